#pragma once

#include "core/cloud/CloudError.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stop_token>

namespace brovik {

class CloudDatabase;

// One cloud container (the application's, by its identifier): who is signed
// in, and the user's private database.
// Calls block the calling thread until the service answers or fails; `stop`
// tells a call that its caller no longer waits for it (its answer is dropped),
// so it may give up early. Failures are thrown as Error, usually CloudError.
class CloudContainer {
public:
    virtual ~CloudContainer() = default;

    // The record name of the current user's record. None when the service
    // answered with neither a user nor an error.
    virtual std::optional<QString> fetchUserRecordName(std::stop_token stop) = 0;
    // The names of all record zones of the user's private database, in the
    // order the service lists them (possibly none). None when the service
    // answered with neither zones nor an error.
    virtual std::optional<QStringList> fetchPrivateRecordZoneNames(std::stop_token stop) = 0;
    // The current user's private database.
    virtual std::shared_ptr<CloudDatabase> privateCloudDatabase() = 0;
};

} // namespace brovik
