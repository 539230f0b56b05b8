#pragma once

#include "core/cloud/CloudDatabase.h"
#include "core/cloud/CloudRecord.h"
#include "core/cloud/CloudRecordID.h"
#include "core/sync/CloudRecordCodec.h"
#include "core/sync/SyncDocument.h"

#include <QList>

#include <map>

namespace brovik {

class SyncRepository;

// Brings the outbox up to date with the outcome of one sent batch: saved
// records lose their pending mark (unless edited since they were sent) and
// keep the server's system fields; records the server refused because its copy
// had changed are merged with that copy when it came complete, or left to the
// next fetch. Made afresh for every sent-changes event.
class SentChangesReconciler {
public:
    struct Result {
        // Every saved record, in event order.
        QList<CloudRecordID> saved;
        // Conflicts whose server copy was merged into the store: send again.
        QList<CloudRecordID> resolved;
        // Conflicts whose server copy was missing or incomplete: wait for a fetch.
        QList<CloudRecordID> deferred;
    };

    SentChangesReconciler(SyncRepository& repository, const CloudRecordCodec& codec)
        : repository_(repository)
        , codec_(codec) {}

    // Runs one transaction for the saved records (when there are any) and one
    // for the server-record-changed failures (when there are any); failures
    // with other codes are left to the caller. A failing transaction rolls back
    // and its error is thrown; a failure of the first prevents the second.
    Result reconcile(const QList<CloudRecord>& savedRecords,
                     const QList<CloudModifyResults::FailedSave>& failures,
                     const std::map<CloudRecordID, SyncDocument>& sent);

private:
    void recordSaved(const QList<CloudRecord>& savedRecords,
                     const std::map<CloudRecordID, SyncDocument>& sent, Result& result);
    void resolveConflicts(const QList<CloudModifyResults::FailedSave>& conflicts, Result& result);

    SyncRepository& repository_;
    const CloudRecordCodec& codec_;
};

} // namespace brovik
