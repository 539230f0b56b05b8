#pragma once

#include "core/cloud/CloudContainer.h"
#include "core/cloud/CloudRecordID.h"
#include "core/cloud/CloudSyncEngine.h"
#include "core/support/Error.h"
#include "core/sync/CloudRecordCodec.h"
#include "core/sync/CloudSyncDriving.h"
#include "core/sync/CloudSyncStatus.h"
#include "core/sync/SyncCancellation.h"
#include "core/sync/SyncClock.h"
#include "core/sync/SyncDocument.h"
#include "core/sync/SyncRepository.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace brovik {

class PersistenceController;
class SyncLease;

// Runs sync sessions, one at a time, between the live history store and its
// zone of the user's private cloud database. A session checks that it may run
// (engine lease, retry back-off, activation, blocked zone, account), makes sure
// the zone exists, builds a sync engine from the stored engine state and runs a
// fixed chain: upload, recent prefetch, upload, fetch, upload, final fetch, and
// the finishing step. It ends finished, paused (a stop was asked for: cancel,
// the watchdog or the deadline; no retry time) or failed (the error's text and
// a retry time).
//
// `syncNow` runs the session on the calling thread, which becomes the session
// thread: the engine calls the delegate callbacks inline on it while it sends
// and fetches. `cancel` and `snapshot` may be called from any thread at any
// time; the status is published through `changed`, which may be called on the
// session thread or on the thread that cancels, one call at a time.
class CloudSyncCoordinator final : public CloudSyncCoordinating, private CloudSyncEngine::Delegate {
public:
    // Records per outgoing batch, and resends after server-record-changed
    // failures in one upload pass.
    static constexpr qsizetype batchLimit = 20;
    static constexpr int maximumResends = 2;
    // Paused sessions in a row that reached their deadline without moving
    // anything, after which the back-off of a failure applies.
    static constexpr int stalledSessionLimit = 3;

    // The store opened with the sync engine; `directory` is its "SyncV2"
    // folder (engine lease and upload staging); `zoneName` is a history zone
    // ("BrovikV2-…", asserted). `clock` measures the sessions' deadlines.
    CloudSyncCoordinator(const PersistenceController& persistence, QString directory, const QString& zoneName,
                         std::shared_ptr<CloudContainer> container, Changed changed,
                         std::shared_ptr<SyncClock> clock = SyncClock::boot());
    ~CloudSyncCoordinator() override;
    CloudSyncCoordinator(const CloudSyncCoordinator&) = delete;
    CloudSyncCoordinator& operator=(const CloudSyncCoordinator&) = delete;

    const CloudZoneID& zoneID() const { return zoneID_; }
    SyncRepository& repository() { return repository_; }

    // A copy of the current status.
    CloudSyncStatus snapshot() const override;

    // Stops the running session's work: with `ifMatching`, only when it is the
    // running session's token. Publishes "Sync paused; pending changes are
    // saved for retry" (also when no session runs) and stops the engine's
    // network calls; the session then ends paused.
    void cancel(const std::shared_ptr<SyncCancellation>& ifMatching = nullptr) override;

    // Runs one session of at most `timeout` seconds under `cancellation` (a new
    // token of that timeout when none). Returns at once, changing nothing, while
    // another session runs. Never throws: the outcome is in the status
    // (`needsContinuation`, `message`, `phase`). Unless `ignoringBackoff`, a
    // stored retry time in the future ends the session before any network call.
    void syncNow(double timeout, std::shared_ptr<SyncCancellation> cancellation = nullptr,
                 bool ignoringBackoff = false) override;

    // Whether the error says that the server's copy changed: code 14, or a
    // partial failure (non-empty) whose item errors all do, nested down to depth 7.
    static bool isServerRecordChanged(const Error& error, int depth = 0);

    // The number of times the pending records were queued into the engine
    // (diagnostics and tests).
    int queuedPendingChangesCount() const { return queueCalls_.load(); }

private:
    friend class CloudSyncCoordinatorTestAccess;

    // Session steps.
    void runSession();
    std::optional<QDateTime> loadStatus();
    void handleSessionError(const Error& caught, bool leaseTaken);
    void cleanUp(std::unique_ptr<SyncLease>& lease);
    void finish();
    void recordStall(bool leaseTaken);

    // Passes.
    void uploadPass(CloudSyncEngine& engine);
    void fetchPass(CloudSyncEngine& engine, bool final);
    void prefetchRecent();
    void checkWork();
    bool isStopRequested() const;
    CloudSyncEngine::Scope scope() const;

    // Outgoing batches. Puts a pending save into the engine for every pending
    // record (or every pending one `among` these keys) not deferred.
    void queuePendingChanges(CloudSyncEngine& engine, const std::optional<QStringList>& among = std::nullopt);

    // Engine delegate.
    void handleEvent(const CloudSyncEngineEvent& event, CloudSyncEngine& engine) override;
    std::optional<CloudSyncEngine::RecordZoneChangeBatch>
    nextRecordZoneChangeBatch(const CloudSyncEngine::SendChangesContext& context,
                              CloudSyncEngine& engine) override;
    CloudSyncEngine::FetchChangesOptions
    nextFetchChangesOptions(const CloudSyncEngine::FetchChangesContext& context,
                            CloudSyncEngine& engine) override;
    void handleAccountChange(const CloudSyncEngineEvents::AccountChange& change);
    void handleFetchedRecordZoneChanges(const CloudSyncEngineEvents::FetchedRecordZoneChanges& changes);
    void handleSentRecordZoneChanges(const CloudSyncEngineEvents::SentRecordZoneChanges& changes,
                                     CloudSyncEngine& engine);
    void handleDelegateFailure(const Error& error, CloudSyncEngine& engine);
    void stopAfterDelegateFailure(CloudSyncEngine& engine);

    // Status.
    void publish(const QString& message, std::optional<CloudSyncStatus::Phase> phase = std::nullopt);
    // Calls `changed` with the status after `update` changed it (under the lock).
    void update(const std::function<void(CloudSyncStatus&)>& change);
    void reloadTransferProgress();
    static void logFailure(const Error& error);

    SyncRepository repository_;
    const std::shared_ptr<CloudContainer> container_;
    const QString directory_;
    const CloudZoneID zoneID_;
    const CloudRecordCodec codec_;
    const Changed changed_;
    const std::shared_ptr<SyncClock> clock_;

    // Guards what other threads read or change: the running flag, the
    // session's token and engine, and the status.
    mutable std::mutex mutex_;
    // Keeps the calls of `changed` one at a time and in publishing order.
    std::recursive_mutex publishing_;
    bool running_ = false;
    std::shared_ptr<SyncCancellation> work_;
    std::shared_ptr<CloudSyncEngine> engine_;
    CloudSyncStatus status_;

    // The session thread's own.
    bool engineStopped_ = false;
    std::optional<Error> failure_;
    std::map<CloudRecordID, SyncDocument> sent_;
    QSet<CloudRecordID> deferred_;
    // Transfer counters at the start of the running session, and the paused
    // sessions in a row that moved nothing before their deadline.
    qint64 startReceived_ = 0;
    qint64 startUploaded_ = 0;
    bool fetchedThisSession_ = false;
    int stalledSessions_ = 0;
    std::atomic<int> queueCalls_{0};
};

} // namespace brovik
