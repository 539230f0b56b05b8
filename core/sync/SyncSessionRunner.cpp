/*
 * Runs one session at a time on background threads, while the session's state stays on the
 * runner's own thread. A run makes the token, obtains the lease and starts the operation; the
 * operation's end is queued back to the runner, which then releases the lease and calls the
 * waiting callbacks. Cancelling marks the token and starts the stop beside the operation, without
 * ending the session itself.
 */
#include "core/sync/SyncSessionRunner.h"

#include "core/support/Logging.h"
#include "core/sync/SyncCancellation.h"
#include "core/sync/SyncExecutionLease.h"

#include <QMetaObject>
#include <QPointer>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace brovik {

// The work the runner started that has not returned yet.
struct SyncSessionRunner::Work {
    // Shared with each piece of work, so the mutex and condition outlive the runner while a thread
    // is still leaving its last block.
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
};

SyncSessionRunner::SyncSessionRunner(Protect protect, Operation operation, Stop stop, Background background,
                                     std::shared_ptr<SyncClock> clock, QObject* parent)
    : QObject(parent)
    , protect_(std::move(protect))
    , operation_(std::move(operation))
    , stop_(std::move(stop))
    , background_(std::move(background))
    , clock_(std::move(clock))
    , work_(std::make_shared<Work>()) {
    if (!background_)
        background_ = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
}

SyncSessionRunner::~SyncSessionRunner() {
    // Blocks the runner's thread, so a session end queued meanwhile is not delivered, and that
    // session's callbacks are not called.
    std::unique_lock lock(work_->mutex);
    work_->idle.wait(lock, [this] { return work_->running == 0; });
}

std::optional<QUuid> SyncSessionRunner::sessionID() const {
    if (!session_)
        return std::nullopt;
    return session_->id;
}

SyncSessionRunner::Token SyncSessionRunner::sessionCancellation() const {
    return session_ ? session_->cancellation : nullptr;
}

void SyncSessionRunner::run(double timeout, bool userInitiated, std::function<void()> finished) {
    // The caller joins the running session: its callback is kept, but its timeout and
    // `userInitiated` have no effect.
    if (session_) {
        if (finished)
            session_->finished.push_back(std::move(finished));
        return;
    }
    const QUuid id = QUuid::createUuid();
    Token cancellation = SyncCancellation::make(timeout, clock_);

    std::shared_ptr<SyncExecutionLease> lease;
    if (protect_) {
        // The host may call this after the runner is gone, hence the guarded pointer. It uses the
        // token directly because `session_` is not set until the lease is granted.
        lease = protect_([guard = QPointer<SyncSessionRunner>(this), cancellation] {
            cancellation->cancel();
            if (guard)
                guard->startStop(cancellation);
        });
        if (!lease) {
            if (finished)
                finished();
            return;
        }
    }

    session_ = Session{id, cancellation, std::move(lease), {}};
    if (finished)
        session_->finished.push_back(std::move(finished));
    startWork([this, operation = operation_, cancellation, userInitiated, id] {
        // An exception leaving a plain thread would end the program. It would also skip the queued
        // end below, and every later run would then only join a session that never finishes.
        try {
            operation(cancellation, userInitiated);
        } catch (const std::exception& error) {
            qCWarning(lcSync, "Sync session ended with an error: %s", error.what());
        } catch (...) {
            qCWarning(lcSync, "Sync session ended with an unknown error");
        }
        QMetaObject::invokeMethod(
            this, [this, id] { sessionEnded(id); }, Qt::QueuedConnection);
    });
}

void SyncSessionRunner::cancel() {
    if (session_)
        cancel(session_->id);
}

void SyncSessionRunner::cancel(const QUuid& id) {
    // A late cancel for an ended session must not hit the one that followed it.
    if (!session_ || session_->id != id)
        return;
    session_->cancellation->cancel();
    startStop(session_->cancellation);
}

void SyncSessionRunner::startStop(const Token& cancellation) {
    startWork([stop = stop_, cancellation] {
        try {
            stop(cancellation);
        } catch (const std::exception& error) {
            qCWarning(lcSync, "Stopping a sync session failed: %s", error.what());
        } catch (...) {
            qCWarning(lcSync, "Stopping a sync session failed");
        }
    });
}

void SyncSessionRunner::sessionEnded(const QUuid& id) {
    if (!session_ || session_->id != id)
        return;
    // Moved out before the callbacks run, so a callback that calls run() starts a new session
    // instead of growing the list being walked.
    Session ended = std::move(*session_);
    session_.reset();
    if (ended.lease)
        ended.lease->finish();
    for (const std::function<void()>& finished : ended.finished)
        finished();
}

void SyncSessionRunner::startWork(std::function<void()> work) {
    {
        // Counted before the work is handed over, so the destructor cannot see zero while a thread
        // is still starting.
        std::lock_guard lock(work_->mutex);
        ++work_->running;
    }
    // The counter goes down only after the work has queued what it reports, so
    // the destructor's wait covers every use of the runner from that thread.
    background_([work = std::move(work), state = work_] {
        work();
        std::lock_guard lock(state->mutex);
        if (--state->running == 0)
            state->idle.notify_all();
    });
}

} // namespace brovik
