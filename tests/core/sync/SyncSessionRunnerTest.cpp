/*
 * Runs the session runner with scripted work that blocks until a test lets it end, so the runner
 * can be examined during a session and after it. The work waits on a thread other than the test's,
 * while the test waits by running Qt's event loop. A session passes from the optional hook that
 * grants a lease to the operation, then to the end of the lease and the completion callbacks.
 * Cancelling goes through the token and the stop function.
 */
#include "core/sync/SyncSessionRunner.h"
#include "core/sync/SyncCancellation.h"
#include "core/sync/SyncExecutionLease.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace brovik;

namespace {

// The work of one session as a test drives it: it blocks until released (or,
// with `endOnCancel`, until its token is cancelled) and records what it saw.
struct ScriptedWork {
    // Guards `released` and goes with `changed`. The counters are atomic because tests poll them
    // without the lock.
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    bool endOnCancel = false;
    std::atomic<int> operations{0};
    std::atomic<int> stops{0};
    std::atomic<bool> returned{false};
    SyncSessionRunner::Token operationToken;
    SyncSessionRunner::Token stopToken;

    void release() {
        {
            // Setting the flag under the lock keeps the notification from falling between the
            // work's check and its wait, which would leave it asleep. A release before the work
            // starts also holds, since the wait checks the flag first.
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }

    // The returned function keeps `this`, so the work must outlive the runner. The tests declare
    // it first for that reason.
    SyncSessionRunner::Operation operation() {
        return [this](const SyncSessionRunner::Token& token, bool) {
            {
                std::unique_lock lock(mutex);
                ++operations;
                operationToken = token;
                // Cancelling the token does not wake this wait by itself. The stop function does,
                // so the token must already be cancelled when that runs.
                changed.wait(lock, [&] { return released || (endOnCancel && token->wasCancelled()); });
            }
            returned = true;
        };
    }
    SyncSessionRunner::Stop stop() {
        return [this](const SyncSessionRunner::Token& token) {
            {
                std::lock_guard lock(mutex);
                ++stops;
                stopToken = token;
            }
            changed.notify_all();
        };
    }
};

bool waitFor(const std::function<bool()>& condition) {
    // Runs the event loop for up to 10 s while it polls; a plain sleep would hold back callbacks
    // due on this thread.
    return QTest::qWaitFor(condition, 10000);
}

} // namespace

TEST(SyncSessionRunner, ASecondRunJoinsTheRunningSessionAndBothReturnWhenItEnds) {
    ScriptedWork work;
    // An empty hook asks for no lease, and the session simply starts.
    SyncSessionRunner runner({}, work.operation(), work.stop());
    int firstDone = 0;
    int secondDone = 0;
    runner.run(45, false, [&] { ++firstDone; });
    ASSERT_TRUE(runner.isRunning());
    runner.run(8, true, [&] { ++secondDone; });
    ASSERT_TRUE(waitFor([&] { return work.operations == 1; }));
    // Gives a completion that comes too early the time to show itself.
    QTest::qWait(50);
    EXPECT_EQ(firstDone + secondDone, 0);

    work.release();
    ASSERT_TRUE(waitFor([&] { return firstDone == 1 && secondDone == 1; }));
    EXPECT_EQ(work.operations, 1);
    // The joining run asked for 8 s, but the session keeps the 45 s it started with.
    EXPECT_DOUBLE_EQ(work.operationToken->timeout(), 45);
    EXPECT_FALSE(runner.isRunning());
}

TEST(SyncSessionRunner, CancelStopsTheRunningSessionOnceAndItEndsWhenItsWorkReturns) {
    ScriptedWork work;
    SyncSessionRunner runner({}, work.operation(), work.stop());

    // Idle: nothing to cancel, nothing stopped.
    runner.cancel();
    QTest::qWait(20);
    EXPECT_EQ(work.stops, 0);

    bool done = false;
    runner.run(45, false, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return work.operations == 1; }));
    // Taken while the session runs, to compare with the token the stop function receives.
    const SyncSessionRunner::Token token = runner.sessionCancellation();
    runner.cancel();
    EXPECT_TRUE(token->wasCancelled()) << "the token is cancelled at once";
    ASSERT_TRUE(waitFor([&] { return work.stops == 1; }));
    EXPECT_EQ(work.stopToken, token);
    // Cancelled, but still running until the work returns.
    QTest::qWait(30);
    EXPECT_TRUE(runner.isRunning());
    EXPECT_FALSE(done);
    // A cancel by another session's identifier changes nothing.
    runner.cancel(QUuid::createUuid());

    work.release();
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(runner.isRunning());
    EXPECT_FALSE(runner.sessionID().has_value());
    EXPECT_EQ(work.stops, 1);
}

// A null lease is the refusal. The completion is called before `run` returns, so a caller is not
// left waiting for a session that never starts.
TEST(SyncSessionRunner, AHookThatRefusesSkipsTheSession) {
    ScriptedWork work;
    int asked = 0;
    SyncSessionRunner runner(
        [&](std::function<void()>) -> std::unique_ptr<SyncExecutionLease> {
            ++asked;
            return nullptr;
        },
        work.operation(), work.stop());
    bool done = false;
    runner.run(45, false, [&] { done = true; });
    EXPECT_TRUE(done) << "returns at once";
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(runner.isRunning());
    QTest::qWait(30);
    EXPECT_EQ(work.operations, 0);
}

TEST(SyncSessionRunner, AGrantedLeaseEndsOnceAfterTheWorkAndItsExpiryStopsTheSession) {
    ScriptedWork work;
    // Nothing calls `release` in this test: only the expiry can end the work.
    work.endOnCancel = true;
    std::function<void()> expire;
    int finishes = 0;
    bool workReturnedAtFinish = false;
    SyncSessionRunner runner(
        [&](std::function<void()> expiry) {
            // Kept so that the test can play the part of the system ending the lease early.
            expire = std::move(expiry);
            return std::make_unique<SyncExecutionLease>([&] {
                ++finishes;
                // Records the order: the lease must cover the work to its end, so the work has to
                // have returned by now.
                workReturnedAtFinish = work.returned;
            });
        },
        work.operation(), work.stop());
    bool done = false;
    runner.run(45, false, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return work.operations == 1; }));
    ASSERT_TRUE(expire);
    EXPECT_EQ(finishes, 0);

    expire();
    EXPECT_TRUE(work.operationToken->wasCancelled());
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(work.stops, 1);
    EXPECT_EQ(finishes, 1);
    EXPECT_TRUE(workReturnedAtFinish);
}

// Since destruction runs nothing, whoever holds a lease has to call `finish` itself. The second
// call has no effect, so the count stays 1.
TEST(SyncExecutionLease, FinishRunsItsActionOnceAndDestructionRunsNone) {
    int runs = 0;
    {
        SyncExecutionLease lease([&] { ++runs; });
        lease.finish();
        lease.finish();
    }
    EXPECT_EQ(runs, 1);
    {
        SyncExecutionLease unused([&] { ++runs; });
    }
    EXPECT_EQ(runs, 1);
}

TEST(SyncSessionRunner, DestructionWaitsForTheWorkItStarted) {
    ScriptedWork work;
    auto runner =
        std::make_unique<SyncSessionRunner>(SyncSessionRunner::Protect{}, work.operation(), work.stop());
    runner->run(45, false);
    ASSERT_TRUE(waitFor([&] { return work.operations == 1; }));
    // The release has to come from another thread, because `reset` blocks this one until the work
    // returns. The 100 ms let the destructor begin its wait first.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        work.release();
    });
    runner.reset();
    EXPECT_TRUE(work.returned) << "the runner outlived its session's work";
    releaser.join();
}
