#pragma once

#include "core/support/Error.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stop_token>

namespace brovik {

// Errors of the cloud service, by its codes. The cloud layer reports no
// account, a network outage or a restriction as one of these; callers pass
// them on unchanged.
namespace CloudError {
inline const QString domain = QStringLiteral("CKErrorDomain");
enum Code : qint64 {
    internalError = 1,
    networkUnavailable = 3,
    networkFailure = 4,
    notAuthenticated = 9,
    serviceUnavailable = 6,
    zoneNotFound = 26,
};
Error make(Code code, const QString& description = {});
} // namespace CloudError

// One cloud container (the application's, by its identifier): the calls that
// the launch and turning on cloud sync make before the sync engine runs.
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
};

} // namespace brovik
