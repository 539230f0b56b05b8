// The coordinator as the sync engine's delegate: the outgoing batches, and the
// events the engine reports while a pass sends or fetches.
#include "core/sync/CloudSyncCoordinator.h"

#include "core/cloud/CloudError.h"
#include "core/support/Logging.h"
#include "core/sync/SentChangesReconciler.h"
#include "core/sync/SyncFailure.h"
#include "core/sync/SyncModel.h"
#include "core/sync/SyncRetry.h"
#include "core/sync/SyncStateKey.h"

#include <algorithm>
#include <type_traits>

namespace brovik {

namespace {

using PendingKind = CloudPendingRecordZoneChange::Kind;

// A fetched record and its archived system fields.
struct FetchedDocument {
    // Decoded from the record before any database transaction begins.
    SyncDocument document;
    // Handed to the repository together with the document, so that both are stored by the same
    // merge.
    QByteArray systemFields;
};

} // namespace

// MARK: - Outgoing batches

void CloudSyncCoordinator::queuePendingChanges(CloudSyncEngine& engine,
                                               const std::optional<QStringList>& among) {
    // Counts calls, not records: a call that finds nothing to queue still adds one.
    ++queueCalls_;
    // Drained first so that local edits still in the journal count as pending when the keys are
    // read below.
    repository_.drainJournal();
    const QStringList keys = repository_.transaction([&] {
        if (!among)
            return repository_.pendingKeys();
        QStringList pending;
        // Narrows the given keys to those the repository still reports as pending, so a record
        // whose upload has just been settled is not queued again.
        for (const SyncRepository::UploadEntry& entry : repository_.uploadBatch(0, among))
            pending.append(entry.document.key);
        return pending;
    });
    QList<CloudPendingRecordZoneChange> changes;
    changes.reserve(keys.size());
    for (const QString& key : keys) {
        CloudRecordID recordID{key, zoneID_};
        // A deferred record stays pending in the store but is kept out of the engine's queue;
        // otherwise this pass would send it again.
        if (!deferred_.contains(recordID))
            changes.append({PendingKind::saveRecord, std::move(recordID)});
    }
    engine.state().add(changes);
}

std::optional<CloudSyncEngine::RecordZoneChangeBatch>
CloudSyncCoordinator::nextRecordZoneChangeBatch(const CloudSyncEngine::SendChangesContext& context,
                                                CloudSyncEngine& engine) {
    // Once the session has failed or been asked to stop, the engine gets no further batch, even if
    // saves are still queued.
    if (failure_ || isStopRequested())
        return std::nullopt;
    const CloudSyncEngine::Scope& scope = context.options.scope;
    // A row may go out only if it is within the scope of this send and the engine still holds a
    // save for it.
    const auto isQueued = [&](const QString& key) {
        const CloudRecordID recordID{key, zoneID_};
        return scope.contains(recordID) && engine.state().contains({PendingKind::saveRecord, recordID});
    };
    std::vector<SyncRepository::UploadEntry> rows;
    try {
        repository_.drainJournal();
        rows = repository_.transaction([&] {
            // Usually every pending row is queued: then the smallest pending
            // rows are the batch, and the store need not match a long key list.
            std::vector<SyncRepository::UploadEntry> smallest = repository_.uploadBatch(batchLimit);
            // With 50 pending rows, all queued, the 20 smallest are returned here. If one of those
            // 20 is not queued, for example because it was deferred, the slower path below starts
            // from the engine's own list instead. With no pending rows the test holds trivially
            // and the result is empty.
            if (std::all_of(smallest.begin(), smallest.end(), [&](const SyncRepository::UploadEntry& entry) {
                    return isQueued(entry.document.key);
                }))
                return smallest;
            QStringList candidates;
            // The candidates are not limited to 20 here; the limit is applied by the repository
            // when it picks pending rows among them.
            for (const CloudPendingRecordZoneChange& change : engine.state().pendingRecordZoneChanges()) {
                if (change.kind == PendingKind::saveRecord && change.recordID.zoneID == zoneID_ &&
                    scope.contains(change.recordID))
                    candidates.append(change.recordID.recordName);
            }
            return repository_.uploadBatch(batchLimit, candidates);
        });
    } catch (const Error& error) {
        // Recorded rather than thrown, so the error does not travel through the engine that made
        // this call; the session finds it in `failure_`.
        handleDelegateFailure(error, engine);
        return std::nullopt;
    }

    CloudSyncEngine::RecordZoneChangeBatch batch;
    for (const SyncRepository::UploadEntry& row : rows) {
        // The engine may have dropped a save since the candidates were read.
        if (!isQueued(row.document.key))
            continue;
        const CloudRecordID recordID{row.document.key, zoneID_};
        try {
            // The row's stored system fields go into the record along with the document's content.
            batch.recordsToSave.append(codec_.encode(row.document, row.systemFields));
        } catch (const Error& error) {
            // One document that cannot be encoded gives up the whole batch, including the records
            // already appended.
            handleDelegateFailure(error, engine);
            return std::nullopt;
        }
        // Keeps the document exactly as it was sent, because the row may be edited before the
        // result arrives; the reconciler is given this copy. Sending the same record again
        // replaces the earlier copy.
        sent_.insert_or_assign(recordID, row.document);
        if (batch.recordsToSave.size() == batchLimit)
            break;
    }
    if (batch.recordsToSave.isEmpty())
        return std::nullopt;
    // Records succeed or fail one by one, so a single conflict does not reject the other 19 of a
    // full batch. This is why one sent event can carry both saved and failed records.
    batch.atomicByZone = false;
    return batch;
}

// MARK: - Events

void CloudSyncCoordinator::handleEvent(const CloudSyncEngineEvent& event, CloudSyncEngine& engine) {
    // State updates are dropped here too. After fetched changes could not be applied, storing a
    // later engine state could mark them as received, and the next session would not fetch them
    // again.
    if (failure_ || isStopRequested())
        return;
    {
        // The lock covers just this comparison. The handlers below take `mutex_` themselves, and
        // it is not recursive, so holding it any longer would deadlock.
        std::lock_guard lock(mutex_);
        // An event of an earlier session's engine.
        if (engine_.get() != &engine)
            return;
    }
    namespace Events = CloudSyncEngineEvents;
    try {
        // Event kinds without a branch here are ignored. Handlers report trouble by throwing, and
        // the catch blocks below turn that into a stopped engine.
        std::visit(
            [&](const auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<Kind, Events::StateUpdate>) {
                    repository_.transaction(
                        [&] { repository_.setState(SyncStateKey::engine, kind.stateSerialization.data); });
                } else if constexpr (std::is_same_v<Kind, Events::AccountChange>) {
                    handleAccountChange(kind);
                } else if constexpr (std::is_same_v<Kind, Events::FetchedDatabaseChanges>) {
                    for (const CloudZoneDeletion& deletion : kind.deletions) {
                        if (deletion.zoneID == zoneID_)
                            throw SyncFailureError::make(SyncFailure::zoneRemoved);
                    }
                } else if constexpr (std::is_same_v<Kind, Events::FetchedRecordZoneChanges>) {
                    handleFetchedRecordZoneChanges(kind);
                } else if constexpr (std::is_same_v<Kind, Events::SentRecordZoneChanges>) {
                    handleSentRecordZoneChanges(kind, engine);
                } else if constexpr (std::is_same_v<Kind, Events::DidFetchRecordZoneChanges>) {
                    if (kind.zoneID == zoneID_ && kind.error) {
                        if (CloudError::is(*kind.error, CloudError::zoneNotFound) ||
                            CloudError::is(*kind.error, CloudError::userDeletedZone))
                            throw SyncFailureError::make(SyncFailure::zoneRemoved);
                        // Other fetch errors keep their own code and text, so
                        // `handleDelegateFailure` can tell a stop from a real failure.
                        throw *kind.error;
                    }
                }
            },
            event);
    } catch (const Error& error) {
        handleDelegateFailure(error, engine);
    } catch (const std::exception& error) {
        // Exceptions of other types are wrapped as an `Error`, so they take the same path and do
        // not escape into the engine.
        handleDelegateFailure(Error(QStringLiteral("BrovikCore.Sync"), 1, QString::fromUtf8(error.what())),
                              engine);
    }
}

void CloudSyncCoordinator::handleAccountChange(const CloudSyncEngineEvents::AccountChange& change) {
    const std::optional<QString> stored =
        repository_.transaction([&] { return repository_.stateString(SyncStateKey::account); });
    // The one change let through is a sign-in as the account already stored. With no stored
    // account, even a sign-in ends the session.
    if (change.kind == CloudSyncEngineEvents::AccountChange::Kind::signIn && change.currentUser && stored &&
        *change.currentUser == *stored)
        return;
    // Signed out, switched, or signed in as someone this store does not belong to.
    throw SyncFailureError::make(SyncFailure::accountChanged);
}

void CloudSyncCoordinator::handleFetchedRecordZoneChanges(
    const CloudSyncEngineEvents::FetchedRecordZoneChanges& changes) {
    // This program never deletes cloud records (a deletion travels as a
    // document marked deleted): a deleted record means the zone was tampered
    // with, and nothing of it is applied.
    for (const CloudRecordDeletion& deletion : changes.deletions) {
        if (deletion.recordID.zoneID == zoneID_)
            throw SyncFailureError::make(SyncFailure::zoneRemoved);
    }
    // Every record is decoded before the store is touched, so one that cannot be decoded leaves
    // the whole event unapplied.
    std::vector<FetchedDocument> fetched;
    for (const CloudRecord& record : changes.modifications) {
        if (record.recordID().zoneID != zoneID_)
            continue;
        // Thrown rather than returned, so that `handleDelegateFailure` also stops the engine.
        // Nothing of this event has been stored yet.
        if (isStopRequested())
            throw CancellationError::make();
        fetched.push_back({codec_.decode(record), record.encodeSystemFields()});
    }

    repository_.drainJournal();
    repository_.transaction([&] {
        // Local edits still in the journal join their documents before any
        // remote document is merged.
        repository_.foldJournal(0);
        // Set by any live pinboard document; relinking then runs once, after the whole event is
        // merged, so the order of the records within it does not matter.
        bool liveClipGroup = false;
        for (const FetchedDocument& pair : fetched) {
            repository_.receive(pair.document, pair.systemFields);
            if (!pair.document.deleted &&
                SyncDocument::entityName(pair.document.key) == SyncDocument::pinboardEntity)
                liveClipGroup = true;
        }
        if (!fetched.empty()) {
            // The counter changes in the same transaction as the documents, so the two cannot
            // disagree after a rollback. With 120 received before and 3 documents here it becomes
            // 123; documents marked deleted count as well.
            SyncTransferProgress progress = repository_.stateTransferProgress(SyncTransferProgress::stateKey)
                                                .value_or(SyncTransferProgress{});
            progress.received += qint64(fetched.size());
            repository_.setStateTransferProgress(SyncTransferProgress::stateKey, progress);
            repository_.setStateDate(SyncStateKey::lastReceive, QDateTime::currentDateTimeUtc());
        }
        if (liveClipGroup)
            repository_.relinkClipGroups();
    });
    reloadTransferProgress();
    // The change is empty, but the call still publishes the status with the progress just
    // reloaded.
    update([](CloudSyncStatus&) {});
}

void CloudSyncCoordinator::handleSentRecordZoneChanges(
    const CloudSyncEngineEvents::SentRecordZoneChanges& changes, CloudSyncEngine& engine) {
    // Without local edits in the journal, only the records of this event can
    // have become pending without being queued (the engine dropped their saves
    // when it sent them); then they are all that needs queueing again.
    const bool journalWasEmpty = repository_.transaction(
        [&] { return repository_.context()->count(FetchRequest(SyncModel::editEntity)) == 0; });
    // Must come after the emptiness check above, since draining takes the local edits out of the
    // journal.
    repository_.drainJournal();
    SentChangesReconciler reconciler(repository_, codec_);
    // Runs before the errors are examined below, so records that were saved are settled even if
    // another record's failure ends the session.
    const SentChangesReconciler::Result result =
        reconciler.reconcile(changes.savedRecords, changes.failedRecordSaves, sent_);
    // Remembered for later calls too, so `queuePendingChanges` leaves these records out from here
    // on.
    for (const CloudRecordID& recordID : result.deferred)
        deferred_.insert(recordID);
    // An event with nothing but failures leaves the last send time alone. The new time is
    // published by the `update` call below.
    if (!changes.savedRecords.isEmpty()) {
        std::lock_guard lock(mutex_);
        status_.lastSend = QDateTime::currentDateTimeUtc();
    }
    reloadTransferProgress();
    const qint64 pending = repository_.transaction([&] { return qint64(repository_.pendingCount()); });
    update([&](CloudSyncStatus& status) {
        status.pending = pending;
        status.message = CloudSyncStatus::waitingToUploadMessage(pending);
    });

    for (const CloudModifyResults::FailedSave& failed : changes.failedRecordSaves) {
        const Error& error = failed.error;
        if (CloudError::is(error, CloudError::serverRecordChanged)) {
            // Merged here: send the merged document. Otherwise it waits for a fetch.
            if (result.resolved.contains(failed.record.recordID()))
                engine.state().add({{PendingKind::saveRecord, failed.record.recordID()}});
        } else if (CloudError::is(error, CloudError::unknownItem) ||
                   CloudError::is(error, CloudError::zoneNotFound) ||
                   CloudError::is(error, CloudError::userDeletedZone)) {
            // A record or zone missing on the server is treated like a deleted zone, which also
            // sets the blocked flag in `handleDelegateFailure`.
            throw SyncFailureError::make(SyncFailure::zoneRemoved);
        } else if (!SyncRetry::isStopError(error, isStopRequested())) {
            // Errors that merely reflect a stop are passed over; the first other one ends the loop
            // and becomes the session's failure.
            throw error;
        }
    }
    if (isStopRequested())
        return;
    if (journalWasEmpty) {
        // Saved records are included because a document may have been edited after its batch was
        // built. If 20 were sent and 2 are still pending, just those 2 are queued, unless
        // deferred.
        QStringList sentKeys;
        for (const CloudRecord& record : changes.savedRecords)
            sentKeys.append(record.recordID().recordName);
        for (const CloudModifyResults::FailedSave& failed : changes.failedRecordSaves)
            sentKeys.append(failed.record.recordID().recordName);
        queuePendingChanges(engine, sentKeys);
    } else {
        // Edits from the journal may have made any record pending, so the whole pending set is
        // queued.
        queuePendingChanges(engine);
    }
}

void CloudSyncCoordinator::handleDelegateFailure(const Error& error, CloudSyncEngine& engine) {
    // A stop leaves `failure_` unset, which lets the session end paused instead of failed.
    if (SyncRetry::isStopError(error, isStopRequested())) {
        stopAfterDelegateFailure(engine);
        return;
    }
    // From here on the delegate callbacks above return early, so the first failure is the one
    // kept.
    failure_ = error;
    logFailure(error);
    if (SyncFailureError::matches(error, SyncFailure::zoneRemoved)) {
        try {
            // Stored, so the block outlasts this session; a session checks it before it runs.
            repository_.transaction([&] { repository_.setStateFlag(SyncStateKey::zoneBlocked, true); });
        } catch (const Error& stateError) {
            // If the flag cannot be stored, that error takes the place of the zone failure as the
            // session's outcome.
            failure_ = stateError;
        }
    }
    update([&](CloudSyncStatus& status) { status.message = error.localizedDescription(); });
    stopAfterDelegateFailure(engine);
}

void CloudSyncCoordinator::stopAfterDelegateFailure(CloudSyncEngine& engine) {
    // The engine's cancellation only raises a flag that its running calls
    // check, so it is asked for here, once per session.
    if (engineStopped_)
        return;
    // Set before the call, so a callback arriving during cancellation does not cancel again.
    engineStopped_ = true;
    engine.cancelOperations();
}

} // namespace brovik
