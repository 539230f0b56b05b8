#pragma once

#include "core/support/Error.h"

namespace brovik {

// A cloud connection whose next calls can be made to fail or to hang, for tests
// and load runs. The in-memory device keeps the script itself; the PostgreSQL
// backend keeps it on the server.
class CloudFaultScript {
public:
    // The calls a fault can be aimed at.
    enum class Call { any, userRecordName, zones, databaseChanges, zoneChanges, modifyRecords, query };

    virtual ~CloudFaultScript() = default;

    // The next `count` calls of that kind fail with `error` (its code and
    // retry-after; give it one with CloudError::withRetryAfter).
    virtual void failNext(Call call, int count, Error error) = 0;
    // The next `count` calls of that kind wait without answering until their
    // caller stops them.
    virtual void hangNext(Call call, int count) = 0;
    // Calls made so far, of one kind.
    virtual int calls(Call call) const = 0;
    // Calls waiting in a hang right now.
    virtual int hangingCalls() const = 0;
};

} // namespace brovik
