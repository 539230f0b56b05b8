/*
 * Writes the outcome of one sent batch into the store and reports which record ids went which way.
 * reconcile() hands the saved records to recordSaved(), then the conflicts it picked out of the
 * failures to resolveConflicts(), each inside its own transaction. Both helpers fold the journal
 * before they touch a document, so they work on rows that already hold the latest local edits.
 * They open no transaction themselves.
 */
#include "core/sync/SentChangesReconciler.h"

#include "core/cloud/CloudError.h"
#include "core/support/Logging.h"
#include "core/sync/SyncModel.h"
#include "core/sync/SyncRepository.h"
#include "core/sync/SyncStateKey.h"

namespace brovik {

SentChangesReconciler::Result
SentChangesReconciler::reconcile(const QList<CloudRecord>& savedRecords,
                                 const QList<CloudModifyResults::FailedSave>& failures,
                                 const std::map<CloudRecordID, SyncDocument>& sent) {
    Result result;
    if (!savedRecords.isEmpty()) {
        repository_.transaction([&] {
            // The ids reach `result` only once the helper has returned, so a run that throws
            // midway leaves none of its own behind.
            Result attempt;
            recordSaved(savedRecords, sent, attempt);
            result.saved = attempt.saved;
        });
    }
    QList<CloudModifyResults::FailedSave> conflicts;
    for (const CloudModifyResults::FailedSave& failure : failures) {
        if (CloudError::is(failure.error, CloudError::serverRecordChanged))
            conflicts.append(failure);
    }
    if (!conflicts.isEmpty()) {
        repository_.transaction([&] {
            Result attempt;
            resolveConflicts(conflicts, attempt);
            result.resolved = attempt.resolved;
            result.deferred = attempt.deferred;
        });
    }
    return result;
}

void SentChangesReconciler::recordSaved(const QList<CloudRecord>& savedRecords,
                                        const std::map<CloudRecordID, SyncDocument>& sent, Result& result) {
    // Edits that arrived while the batch was in flight belong to their documents first.
    repository_.foldJournal(0);
    for (const CloudRecord& record : savedRecords) {
        const QByteArray systemFields = record.encodeSystemFields();
        // markSent() gets the document as it was uploaded, not the row's present one, which may
        // hold edits folded in just above.
        if (const auto found = sent.find(record.recordID()); found != sent.end()) {
            repository_.markSent(found->second, systemFields);
        } else {
            qCInfo(lcSync, "Saved record was not in this session's outbox: %s",
                   qUtf8Printable(record.recordID().recordName));
            // The row keeps its document and stays pending; its next upload
            // goes out over the server's new copy.
            if (ManagedObject* row = repository_.row(SyncModel::recordEntity, record.recordID().recordName))
                repository_.upsertRecord(repository_.document(*row), true, systemFields);
        }
        result.saved.append(record.recordID());
    }
    if (!result.saved.isEmpty()) {
        // Adds to the stored total, or to a default one when nothing is stored: 40 uploaded before
        // and 3 saved now gives 43.
        SyncTransferProgress progress = repository_.stateTransferProgress(SyncTransferProgress::stateKey)
                                            .value_or(SyncTransferProgress{});
        progress.uploaded += result.saved.size();
        repository_.setStateTransferProgress(SyncTransferProgress::stateKey, progress);
        repository_.setStateDate(SyncStateKey::lastSend, QDateTime::currentDateTimeUtc());
    }
    // Reached only when the batch saved something, so one in which every record failed leaves the
    // count standing.
    repository_.setStateInteger(SyncStateKey::failureCount, 0);
}

void SentChangesReconciler::resolveConflicts(const QList<CloudModifyResults::FailedSave>& conflicts,
                                             Result& result) {
    repository_.foldJournal(0);
    bool mergedClipGroup = false;
    for (const CloudModifyResults::FailedSave& conflict : conflicts) {
        const CloudRecordID& recordID = conflict.record.recordID();
        std::optional<SyncDocument> document;
        const std::optional<CloudRecord> server = CloudError::serverRecord(conflict.error);
        // `document` is filled only from `server`, so `server` has a value wherever the loop gets
        // past the test below.
        if (server)
            document = codec_.decodeIfComplete(*server);
        if (!document) {
            qCInfo(lcSync, "Deferring conflict to fetch; server record incomplete: %s",
                   qUtf8Printable(recordID.recordName));
            result.deferred.append(recordID);
            continue;
        }
        repository_.receive(*document, server->encodeSystemFields());
        result.resolved.append(recordID);
        if (recordID.recordName.startsWith(SyncDocument::pinboardEntity + QLatin1Char(':')))
            mergedClipGroup = true;
    }
    // Done once after the loop, so every group merged in this batch is in the store by then,
    // whatever the order of the conflicts.
    if (mergedClipGroup)
        repository_.relinkClipGroups();
}

} // namespace brovik
