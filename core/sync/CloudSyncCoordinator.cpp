/*
 * Runs one cloud sync session at a time for a store tied to a single history zone. A session takes
 * a lease, loads the stored status, checks activation, account and zone, then drives the engine
 * through upload and fetch passes and records the outcome. Stops come from a caller or from a
 * watchdog thread and go through one cancellation token, held in work_ during the session. mutex_
 * guards that token, the engine pointer and the status, while publishing_ keeps notifications in
 * order; where both are held, publishing_ is taken first. A failed session goes through
 * handleSessionError() and then cleanUp().
 */
#include "core/sync/CloudSyncCoordinator.h"

#include "core/cloud/CloudError.h"
#include "core/model/PersistenceController.h"
#include "core/support/DetachedThreads.h"
#include "core/support/Logging.h"
#include "core/sync/CloudHistoryJoin.h"
#include "core/sync/RecentSyncPrefetch.h"
#include "core/sync/SyncFailure.h"
#include "core/sync/SyncLease.h"
#include "core/sync/SyncManifest.h"
#include "core/sync/SyncMigration.h"
#include "core/sync/SyncRetry.h"
#include "core/sync/SyncStartup.h"
#include "core/sync/SyncStateKey.h"

#include <QDir>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace brovik {

namespace {

// Errors that are not ours (a library's) end a session like any failure.
Error asError(const std::exception& exception) {
    return Error(QStringLiteral("BrovikCore.Sync"), 1, QString::fromUtf8(exception.what()));
}

} // namespace

// The codec is built from zoneID_ and directory_, not from the parameters, because `directory` has
// been moved from by then. Both members must therefore be declared before codec_ in the class, as
// members are initialised in declaration order.
CloudSyncCoordinator::CloudSyncCoordinator(const PersistenceController& persistence, QString directory,
                                           const QString& zoneName, std::shared_ptr<CloudContainer> container,
                                           Changed changed, std::shared_ptr<SyncClock> clock)
    : repository_(persistence)
    , container_(std::move(container))
    , directory_(std::move(directory))
    , zoneID_{zoneName}
    , codec_(zoneID_, QDir(directory_).filePath(SyncStartup::uploadsFolderName))
    , changed_(std::move(changed))
    , clock_(std::move(clock)) {
    Q_ASSERT_X(zoneName.startsWith(CloudHistoryJoin::zonePrefix), "CloudSyncCoordinator",
               "not a history zone");
    Q_ASSERT(container_ && clock_);
}

CloudSyncCoordinator::~CloudSyncCoordinator() = default;

// MARK: - Status

CloudSyncStatus CloudSyncCoordinator::snapshot() const {
    std::lock_guard lock(mutex_);
    return status_;
}

// Applies a change to the status and hands a copy to the observer. publishing_ is held throughout,
// so observers see the copies in the order the changes were made. The callback runs after mutex_
// is released, so it may call snapshot(). cancel() gets here with publishing_ already held, which
// requires a recursive mutex.
void CloudSyncCoordinator::update(const std::function<void(CloudSyncStatus&)>& change) {
    std::lock_guard publishing(publishing_);
    CloudSyncStatus copy;
    {
        std::lock_guard lock(mutex_);
        change(status_);
        // The flag is copied from running_ after the change has run, so a change function cannot
        // set it to a different value.
        status_.running = running_;
        copy = status_;
    }
    if (changed_)
        changed_(copy);
}

void CloudSyncCoordinator::publish(const QString& message, std::optional<CloudSyncStatus::Phase> phase) {
    update([&](CloudSyncStatus& status) {
        status.message = message;
        if (phase)
            status.phase = *phase;
    });
}

// The repository is read without mutex_, on a copy of the status. Just the three transfer fields
// are copied back, so that other fields changed meanwhile are not overwritten with old values.
// Observers hear nothing until the next update().
void CloudSyncCoordinator::reloadTransferProgress() {
    CloudSyncStatus reloaded;
    {
        std::lock_guard lock(mutex_);
        reloaded = status_;
    }
    SyncRetry::reloadTransferProgress(repository_, reloaded);
    std::lock_guard lock(mutex_);
    status_.receivedChanges = reloaded.receivedChanges;
    status_.uploadedChanges = reloaded.uploadedChanges;
    status_.lastReceive = reloaded.lastReceive;
}

void CloudSyncCoordinator::logFailure(const Error& error) {
    const std::optional<SyncFailure> failure = SyncFailureError::from(error);
    qCCritical(lcSync, "Sync session failed: %s %lld %s", qUtf8Printable(error.domain), error.code,
               failure ? qUtf8Printable(SyncFailureError::caseName(*failure)) : "");
}

// MARK: - Stopping

bool CloudSyncCoordinator::isStopRequested() const {
    std::lock_guard lock(mutex_);
    return work_ && work_->isCancelled();
}

// Called between the steps of a session to end it early. A stored failure goes before a stop
// request, so the session reports the cause rather than a plain cancellation.
void CloudSyncCoordinator::checkWork() {
    if (failure_)
        throw *failure_;
    if (isStopRequested())
        throw CancellationError::make();
}

// Stops the current session from any thread. Passing a token limits the call to the session that
// owns it: a late watchdog or caller from an earlier session finds another token in work_, or
// none, and does nothing. With a null argument and no session running, the message is still
// published.
void CloudSyncCoordinator::cancel(const std::shared_ptr<SyncCancellation>& ifMatching) {
    std::shared_ptr<SyncCancellation> target;
    std::shared_ptr<CloudSyncEngine> engine;
    {
        std::lock_guard lock(mutex_);
        if (ifMatching && ifMatching != work_)
            return;
        target = ifMatching ? ifMatching : work_;
        engine = engine_;
    }
    {
        // The stopped session publishes its pause after this message, never before.
        std::lock_guard publishing(publishing_);
        if (target)
            target->cancel();
        publish(CloudSyncStatus::cancelledMessage);
    }
    // The engine is told to stop after both locks are released, so callbacks it may make can take
    // them.
    if (engine)
        engine->cancelOperations();
}

// MARK: - Session

void CloudSyncCoordinator::syncNow(double timeout, std::shared_ptr<SyncCancellation> cancellation,
                                   bool ignoringBackoff) {
    // A token passed in is used as it is; `timeout` then sets just the watchdog's deadline.
    std::shared_ptr<SyncCancellation> work =
        cancellation ? std::move(cancellation) : SyncCancellation::make(timeout, clock_);
    {
        std::lock_guard lock(mutex_);
        // Testing and setting running_ under one lock lets a single caller through; a second call
        // during a session returns without touching its state.
        if (running_)
            return;
        running_ = true;
        work_ = work;
        status_.needsContinuation = false;
    }
    // From here on the session's transactions are tied to its token. The flags below are reset
    // after running_ is claimed, so a rejected call cannot clear those of a session in progress.
    repository_.setCancellation(work);
    failure_.reset();
    engineStopped_ = false;
    fetchedThisSession_ = false;

    // The watchdog stops the session when its time is up, even when a call
    // that nothing else interrupts (the engine's) hangs.
    const auto span = std::chrono::duration_cast<SyncClock::Instant>(
        std::chrono::duration<double>(std::clamp(std::isnan(timeout) ? 0.0 : timeout, 0.0, 1e9)));
    struct Watchdog {
        std::stop_source stop;
        // Shared with the watching thread, which may still be inside set_value
        // when the wait below returns.
        std::shared_ptr<std::promise<void>> ended = std::make_shared<std::promise<void>>();
        std::future<void> joined = ended->get_future();
        // Stops the watch and waits until it has let go of the coordinator.
        ~Watchdog() {
            stop.request_stop();
            joined.wait();
        }
    } watchdog;
    DetachedThreads::start(
        [this, work, until = clock_->now() + span, stop = watchdog.stop.get_token(), ended = watchdog.ended] {
            // The deadline cancels this session's token by name, so the call has no effect on any
            // other session.
            if (clock_->sleepUntil(until, stop))
                cancel(work);
            // This must be the thread's last step: once the promise is set, syncNow() may go on,
            // and the coordinator may be destroyed.
            ended->set_value();
        });

    std::unique_ptr<SyncLease> lease;
    std::optional<Error> sessionError;
    try {
        work->check();
        // The lease comes before any stored state is read or written. If taking it throws, the
        // pointer stays null, which tells handleSessionError() to leave the retry state alone.
        lease =
            std::make_unique<SyncLease>(QDir(directory_).filePath(SyncMigration::engineLockFileName), true);
        const std::optional<QDateTime> retryAfter = loadStatus();
        // While a retry time lies in the future the session just shows it and ends, unless the
        // caller overrides the wait. A time already past, or none, lets the session run.
        if (!ignoringBackoff && retryAfter && *retryAfter > QDateTime::currentDateTimeUtc()) {
            update([&](CloudSyncStatus& status) {
                status.message = CloudSyncStatus::nextRetryMessage(*retryAfter);
            });
        } else {
            runSession();
        }
    } catch (const Error& error) {
        sessionError = error;
    } catch (const std::exception& error) {
        sessionError = asError(error);
    }
    // A watchdog that fired has published its message by the time it is joined,
    // so the session's own outcome is always the last word.
    watchdog.stop.request_stop();
    watchdog.joined.wait();
    // The error is handled before the clean-up, which releases the lease and resets work_;
    // handling needs the first to write retry state and the second to tell a stop from a failure.
    if (sessionError)
        handleSessionError(*sessionError, lease != nullptr);
    cleanUp(lease);
}

// Reads the stored values in one transaction, so they belong to the same moment, and takes mutex_
// only afterwards, so snapshot() does not wait for the database. The retry time is returned to the
// caller and is not part of the status.
std::optional<QDateTime> CloudSyncCoordinator::loadStatus() {
    struct Loaded {
        std::optional<QDateTime> lastSync, lastFetch, lastSend, lastReceive, retryAfter;
        SyncTransferProgress progress;
        qint64 pending = 0;
    };
    const Loaded loaded = repository_.transaction([&] {
        Loaded result;
        result.lastSync = repository_.stateDate(SyncStateKey::lastSync);
        result.lastFetch = repository_.stateDate(SyncStateKey::lastFetch);
        result.lastSend = repository_.stateDate(SyncStateKey::lastSend);
        result.lastReceive = repository_.stateDate(SyncStateKey::lastReceive);
        result.progress = repository_.stateTransferProgress(SyncTransferProgress::stateKey)
                              .value_or(SyncTransferProgress{});
        result.pending = repository_.pendingCount();
        result.retryAfter = repository_.stateDate(SyncStateKey::retryAfter);
        return result;
    });
    std::lock_guard lock(mutex_);
    status_.lastSync = loaded.lastSync;
    status_.lastFetch = loaded.lastFetch;
    status_.lastSend = loaded.lastSend;
    status_.lastReceive = loaded.lastReceive;
    status_.receivedChanges = loaded.progress.received;
    status_.uploadedChanges = loaded.progress.uploaded;
    status_.pending = loaded.pending;
    return loaded.retryAfter;
}

// Carries out the session proper, from the checks to the passes. The order matters: local refusals
// come before any network call, and the account is compared before the zone is touched or the
// engine created, so no document goes to the wrong account.
void CloudSyncCoordinator::runSession() {
    std::shared_ptr<SyncCancellation> work;
    {
        std::lock_guard lock(mutex_);
        work = work_;
    }
    if (!work)
        throw CancellationError::make();

    // A missing manifest passes; one marked local-only means this store has not been set up for
    // the cloud.
    const std::optional<SyncManifest> activation = SyncMigration::activation(directory_);
    if (activation && activation->localOnly.value_or(false))
        throw SyncFailureError::make(SyncFailure::migrationRequired);

    // prefetchRecent() sets this flag when the zone is gone, and later sessions stop here for as
    // long as it stays set.
    if (repository_.transaction([&] { return repository_.stateFlag(SyncStateKey::zoneBlocked); })
            .value_or(false))
        throw SyncFailureError::make(SyncFailure::zoneRemoved);

    // An unfinished transfer keeps its counts across sessions: stored as 40 received and 10
    // uploaded, it goes on from there, whereas a complete one restarts at 0 and 0.
    const SyncTransferProgress progress = repository_.transaction([&] {
        const std::optional<SyncTransferProgress> stored =
            repository_.stateTransferProgress(SyncTransferProgress::stateKey);
        if (stored && stored->complete) {
            // The last transfer finished: this session starts counting anew.
            repository_.setStateTransferProgress(SyncTransferProgress::stateKey, SyncTransferProgress{});
            return SyncTransferProgress{};
        }
        return stored.value_or(SyncTransferProgress{});
    });
    // These starting counts are what recordStall() compares with to see whether the session moved
    // anything.
    startReceived_ = progress.received;
    startUploaded_ = progress.uploaded;
    update([&](CloudSyncStatus& status) {
        status.receivedChanges = progress.received;
        status.uploadedChanges = progress.uploaded;
        status.message = CloudSyncStatus::checkingMessage;
        status.phase = CloudSyncStatus::Phase::checking;
    });

    const std::shared_ptr<CloudContainer> container = container_;
    const std::optional<QString> account = SyncCancellation::race<std::optional<QString>>(
        work, [container](std::stop_token stop) { return container->fetchUserRecordName(stop); });
    if (!account)
        throw CloudError::make(CloudError::internalError);

    checkWork();
    // A long journal (a large history's first session) is folded in small
    // transactions before the one below folds what is left: one transaction
    // over thousands of edits costs far more than the same edits in batches.
    while (repository_.drainJournal())
        checkWork();

    struct SessionState {
        std::optional<QString> account;
        bool zoneCreated = false;
        std::optional<json::Value> engine;
        qint64 pending = 0;
        std::optional<QDateTime> lastFetch, lastSend;
    };
    // The remaining edits are folded and the state is read in one transaction, so the pending
    // count includes them.
    const SessionState state = repository_.transaction([&] {
        SessionState result;
        repository_.foldJournal(0);
        result.pending = repository_.pendingCount();
        result.lastFetch = repository_.stateDate(SyncStateKey::lastFetch);
        result.lastSend = repository_.stateDate(SyncStateKey::lastSend);
        result.account = repository_.stateString(SyncStateKey::account);
        result.zoneCreated = repository_.stateFlag(SyncStateKey::zoneCreated).value_or(false);
        result.engine = repository_.stateEngineSerialization(SyncStateKey::engine);
        return result;
    });
    {
        std::lock_guard lock(mutex_);
        status_.pending = state.pending;
        status_.lastFetch = state.lastFetch;
        status_.lastSend = state.lastSend;
    }

    checkWork();
    // A store with no recorded account is refused as well; the session does not bind one itself.
    if (!state.account || *state.account != *account)
        throw SyncFailureError::make(SyncFailure::accountChanged);

    const std::shared_ptr<CloudDatabase> database = container_->privateCloudDatabase();
    if (!state.zoneCreated) {
        // Only the device that set the history up creates its zone; a device
        // that joined fails here when the zone does not exist.
        const bool mayCreate =
            repository_.transaction([&] { return repository_.stateFlag(SyncStateKey::mayCreateZone); })
                .value_or(false);
        const std::optional<CloudZoneID> zone = SyncCancellation::race<std::optional<CloudZoneID>>(
            work, [database, zoneID = zoneID_, mayCreate](std::stop_token stop) {
                return mayCreate ? database->saveRecordZone(zoneID, stop)
                                 : database->fetchRecordZone(zoneID, stop);
            });
        if (!zone)
            throw CloudError::make(CloudError::internalError);
        // The flag is stored after the service has returned the zone. If the session ends before
        // this write, the next one asks for the zone again.
        repository_.transaction([&] { repository_.setStateFlag(SyncStateKey::zoneCreated, true); });
    }

    checkWork();
    CloudSyncEngine::Configuration configuration;
    configuration.database = database;
    if (state.engine)
        configuration.stateSerialization = CloudSyncEngineState::Serialization{*state.engine};
    configuration.delegate = this;
    configuration.automaticallySync = false;
    configuration.subscriptionID = CloudHistoryJoin::subscriptionID;
    const auto engine = std::make_shared<CloudSyncEngine>(std::move(configuration));
    {
        std::lock_guard lock(mutex_);
        // From here cancel() can reach the engine from another thread and interrupt a pass.
        engine_ = engine;
    }

    // Local edits go up first, so they do not wait for a long download. The later upload passes
    // send edits made meanwhile and conflicts that a fetch has settled, and the last fetch picks
    // up what changed during the session. An upload pass with nothing pending returns without
    // sending.
    uploadPass(*engine);
    prefetchRecent();
    uploadPass(*engine);
    fetchPass(*engine, false);
    uploadPass(*engine);
    fetchPass(*engine, true);
    finish();
}

// Records a completed session. Edits made during the last pass may still be pending, so finishing
// does not always mean up to date: with 3 pending, the fetch date moves on, the sync date stays
// and another session is requested; with 0, both dates are set and the transfer is marked
// complete.
void CloudSyncCoordinator::finish() {
    repository_.drainJournal();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 pending = repository_.transaction([&] {
        repository_.foldJournal(0);
        SyncRetry::resetRetry(repository_);
        repository_.setStateDate(SyncStateKey::lastFetch, now);
        const qint64 count = repository_.pendingCount();
        if (count == 0) {
            repository_.setStateDate(SyncStateKey::lastSync, now);
            SyncTransferProgress progress = repository_.stateTransferProgress(SyncTransferProgress::stateKey)
                                                .value_or(SyncTransferProgress{});
            progress.complete = true;
            repository_.setStateTransferProgress(SyncTransferProgress::stateKey, progress);
        }
        return count;
    });
    stalledSessions_ = 0;
    update([&](CloudSyncStatus& status) {
        status.pending = pending;
        status.lastFetch = now;
        if (pending == 0)
            status.lastSync = now;
        status.needsContinuation = pending > 0;
        if (pending > 0) {
            status.message = CloudSyncStatus::waitingToUploadMessage(pending);
            status.phase = CloudSyncStatus::Phase::waiting;
        } else {
            status.message = CloudSyncStatus::upToDateMessage;
            status.phase = CloudSyncStatus::Phase::complete;
        }
    });
}

void CloudSyncCoordinator::handleSessionError(const Error& caught, bool leaseTaken) {
    // A stored failure replaces the caught error, which may be just the cancellation that followed
    // from it.
    const Error error = failure_ ? *failure_ : caught;
    if (SyncRetry::isStopError(error, isStopRequested())) {
        // Asked to stop: paused, no retry state. The store cannot be read any
        // more (its transactions refuse a fired token), so the count is the
        // last one seen.
        update([](CloudSyncStatus& status) {
            status.needsContinuation = true;
            status.message = status.pending <= 0 ? CloudSyncStatus::pausedMessage
                                                 : CloudSyncStatus::continuingMessage(status.pending);
        });
        recordStall(leaseTaken);
        return;
    }
    stalledSessions_ = 0;
    if (!failure_)
        logFailure(error);
    failure_ = error;
    update([&](CloudSyncStatus& status) { status.message = error.localizedDescription(); });
    // Without the lease another session may be using this store, so nothing is written; the
    // message is all that remains.
    if (!leaseTaken)
        return;
    try {
        repository_.transaction(
            [&] { SyncRetry::recordRetry(repository_, error, QDateTime::currentDateTimeUtc()); });
    } catch (const Error& stateError) {
        update([&](CloudSyncStatus& status) {
            status.message = CloudSyncStatus::retryStateNotSavedMessage(stateError.localizedDescription());
        });
    }
}

// A server that never answers makes every session wait until its deadline and
// pause, asking for another at once; without a limit that would go on about
// every second for as long as the server hangs. Sessions that keep reaching
// their deadline without moving anything back off as failures do.
void CloudSyncCoordinator::recordStall(bool leaseTaken) {
    std::shared_ptr<SyncCancellation> work;
    qint64 received = 0;
    qint64 uploaded = 0;
    {
        std::lock_guard lock(mutex_);
        work = work_;
        received = status_.receivedChanges;
        uploaded = status_.uploadedChanges;
    }
    // A completed fetch counts as progress even when it brought nothing, because the server did
    // answer.
    const bool progressed = fetchedThisSession_ || received != startReceived_ || uploaded != startUploaded_;
    // A stop before the deadline also resets the count, so sessions ended by a caller do not add
    // up to a stall.
    if (!work || !work->hasExpired() || progressed) {
        stalledSessions_ = 0;
        return;
    }
    // With a limit of 3, two stalls are only counted and the third records a retry. The count is
    // not reset afterwards, so each further stall under a lease records another until a session
    // makes progress or ends differently.
    if (++stalledSessions_ < stalledSessionLimit || !leaseTaken)
        return;
    qCWarning(lcSync,
              "Sync sessions keep reaching their deadline without progress (%d in a row); backing off",
              stalledSessions_);
    // The session's token has fired; this one write is the session's own.
    repository_.setCancellation(nullptr);
    try {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QDateTime retryAfter = repository_.transaction([&] {
            SyncRetry::recordRetry(repository_, CancellationError::make(), now);
            return repository_.stateDate(SyncStateKey::retryAfter).value_or(now);
        });
        update([&](CloudSyncStatus& status) {
            // This withdraws the request for another session that handleSessionError() has just
            // made; otherwise the next session would be due at once despite the retry time.
            status.needsContinuation = false;
            status.message = CloudSyncStatus::nextRetryMessage(retryAfter);
        });
    } catch (const Error& stateError) {
        update([&](CloudSyncStatus& status) {
            status.message = CloudSyncStatus::retryStateNotSavedMessage(stateError.localizedDescription());
        });
    }
}

// Releases what the session held, whether it succeeded or not. running_ is cleared near the end,
// so no new session can start while this one still has an engine, staged files or the lease.
void CloudSyncCoordinator::cleanUp(std::unique_ptr<SyncLease>& lease) {
    std::shared_ptr<CloudSyncEngine> engine;
    {
        std::lock_guard lock(mutex_);
        engine = std::move(engine_);
    }
    if (engine)
        engine->cancelOperations();
    sent_.clear();
    deferred_.clear();
    if (lease) {
        // The staging folder is emptied only under the lease, and before it is released; otherwise
        // files that another session is uploading could be deleted.
        QDir(codec_.staging()).removeRecursively();
        lease.reset();
    }
    // The token may have fired, and transactions refuse a fired token, so leaving it set would
    // block store access after the session.
    repository_.setCancellation(nullptr);
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        work_.reset();
    }
    update([](CloudSyncStatus& status) { status.running = false; });
}

// MARK: - Passes

CloudSyncEngine::Scope CloudSyncCoordinator::scope() const {
    return CloudSyncEngine::Scope::zones({zoneID_});
}

// Tells whether an error consists of nothing but edit conflicts, looking into nested partial
// failures down to a fixed depth. Two conflicting items give true; one conflict beside a network
// failure gives false, so that the other error is not hidden.
bool CloudSyncCoordinator::isServerRecordChanged(const Error& error, int depth) {
    if (depth > SyncRetry::maximumDepth || error.domain != CloudError::domain)
        return false;
    if (error.code == CloudError::serverRecordChanged)
        return true;
    if (error.code != CloudError::partialFailure)
        return false;
    const std::optional<CloudItemErrors> items = CloudError::itemErrors(error);
    // An empty list must be refused here, because all_of() is true for an empty range.
    if (!items || items->isEmpty())
        return false;
    return std::all_of(items->begin(), items->end(), [&](const CloudItemError& item) {
        return isServerRecordChanged(item.error, depth + 1);
    });
}

// Sends what is pending and tries again after conflicts. With a limit of 2 resends there are at
// most three sends; if the last still conflicts, the pass returns normally with the changes queued
// again. Any other error ends the session.
void CloudSyncCoordinator::uploadPass(CloudSyncEngine& engine) {
    checkWork();
    queuePendingChanges(engine);
    const qint64 pending = repository_.transaction([&] { return qint64(repository_.pendingCount()); });
    {
        std::lock_guard lock(mutex_);
        status_.pending = pending;
    }
    if (pending <= 0)
        return;
    publish(CloudSyncStatus::uploadingMessage, CloudSyncStatus::Phase::uploading);
    for (int resends = 0;; ++resends) {
        try {
            engine.sendChanges({scope(), std::nullopt});
        } catch (const Error& error) {
            // A stop or a stored failure may be what made the send fail, so it is reported in
            // place of the engine's error.
            checkWork();
            if (!isServerRecordChanged(error))
                throw;
            queuePendingChanges(engine);
            // The conflicts left wait for the fetch passes.
            if (resends == maximumResends)
                return;
            continue;
        }
        checkWork();
        return;
    }
}

void CloudSyncCoordinator::fetchPass(CloudSyncEngine& engine, bool final) {
    checkWork();
    if (final)
        publish(CloudSyncStatus::finishingMessage, CloudSyncStatus::Phase::finishing);
    else
        publish(CloudSyncStatus::downloadingHistoryMessage, CloudSyncStatus::Phase::downloadingHistory);
    engine.fetchChanges({scope(), std::nullopt});
    // The check comes before the date is stored, so a fetch that was stopped is not recorded as
    // done.
    checkWork();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    repository_.transaction([&] { repository_.setStateDate(SyncStateKey::lastFetch, now); });
    fetchedThisSession_ = true;
    std::lock_guard lock(mutex_);
    status_.lastFetch = now;
}

// Downloads recent items ahead of the full fetch so they appear sooner. It is optional: most
// errors just end it, and the full fetch follows. Those that would make the rest of the session
// pointless, such as a stop, a removed zone or an account problem, are thrown on.
void CloudSyncCoordinator::prefetchRecent() {
    std::shared_ptr<SyncCancellation> work;
    std::optional<QDateTime> lastSync;
    {
        std::lock_guard lock(mutex_);
        work = work_;
        lastSync = status_.lastSync;
    }
    if (!work)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Short sessions (in the background) and devices that synced moments ago
    // go straight to the full fetch.
    if (work->timeout() < RecentSyncPrefetch::minimumSessionTimeout ||
        (lastSync && now < lastSync->addSecs(RecentSyncPrefetch::minimumLastSyncAge)))
        return;
    publish(CloudSyncStatus::downloadingRecentMessage, CloudSyncStatus::Phase::downloadingRecent);
    // The budget has its own token, so running out of it ends the prefetch and leaves the
    // session's token untouched.
    const auto budget = SyncCancellation::make(RecentSyncPrefetch::budgetSeconds, clock_);
    try {
        RecentSyncPrefetch::run(repository_, codec_, lastSync, now, work, budget,
                                container_->privateCloudDatabase(), zoneID_, [this] {
                                    // The counts are reloaded first, so the notification that
                                    // follows carries them.
                                    reloadTransferProgress();
                                    publish(CloudSyncStatus::recentAvailableMessage);
                                });
    } catch (const Error& error) {
        // This is tested before the error codes, because a stop can surface as almost any error
        // from an interrupted call.
        if (work->isCancelled())
            throw CancellationError::make();
        if (CloudError::is(error, CloudError::zoneNotFound) ||
            CloudError::is(error, CloudError::userDeletedZone)) {
            // The flag is stored before the throw, so later sessions stop in runSession() without
            // asking the service again.
            repository_.transaction([&] { repository_.setStateFlag(SyncStateKey::zoneBlocked, true); });
            throw SyncFailureError::make(SyncFailure::zoneRemoved);
        }
        if (CloudError::is(error, CloudError::notAuthenticated) ||
            CloudError::is(error, CloudError::accountTemporarilyUnavailable))
            throw;
        if (CloudError::is(error, CloudError::invalidArguments)) {
            // The server no longer takes the stored cursor: start again next time.
            repository_.transaction(
                [&] { repository_.removeState(RecentSyncPrefetch::Checkpoint::stateKey); });
            return;
        }
        // Anything else (the spent budget among them) only ends the prefetch.
        qCInfo(lcSync, "Recent download ended early: %s %lld", qUtf8Printable(error.domain), error.code);
    }
}

CloudSyncEngine::FetchChangesOptions
CloudSyncCoordinator::nextFetchChangesOptions(const CloudSyncEngine::FetchChangesContext&, CloudSyncEngine&) {
    // Gives the engine the same single-zone scope as the explicit passes, whatever the context.
    return CloudSyncEngine::FetchChangesOptions{scope(), std::nullopt};
}

} // namespace brovik
