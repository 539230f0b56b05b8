/*
 * Checks the cancellation token that sync operations share and the race that runs an operation
 * against it. The tests either move a manual clock to the deadline, cancel the token, or stop the
 * waiting thread, and then look at what the waiting caller gets and what the operation sees. A
 * Gate stands in for the operation: it reports that it has started, blocks, and records whether a
 * stop was requested. Tests wait for that start before they cancel, so the race is under way when
 * its end comes.
 */
#include "core/sync/SyncCancellation.h"

#include "tests/core/sync/SyncClockFixture.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

using namespace brovik;
using namespace std::chrono_literals;

namespace {

// An operation that blocks until released or stopped, and says when it began and ended.
struct Gate {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool released = false;
    // Atomic, because the test thread polls it while the operation runs on another thread.
    std::atomic<bool> started = false;
    std::atomic<bool> sawStop = false;
    // A promise can be fulfilled only once, so a Gate serves a single call of `wait`.
    std::promise<void> finished;

    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
    // Blocks until released (ignoring stop requests when `ignoreStop`).
    QString wait(std::stop_token stop, bool ignoreStop) {
        started = true;
        std::unique_lock lock(mutex);
        if (ignoreStop)
            changed.wait(lock, [&] { return released; });
        else
            changed.wait(lock, stop, [&] { return released; });
        // Recorded before `finished` is fulfilled, so a test that has waited for the future can
        // read the final value.
        sawStop = stop.stop_requested();
        finished.set_value();
        return QStringLiteral("late");
    }
    void waitUntilStarted() {
        while (!started)
            std::this_thread::sleep_for(1ms);
    }
};

// False both when nothing is thrown and when the Error is of another kind. Exceptions of other
// types pass through and fail the test.
bool throwsCancellation(const std::function<void()>& body) {
    try {
        body();
    } catch (const Error& error) {
        return CancellationError::matches(error);
    }
    return false;
}

} // namespace

TEST(SyncCancellation, ATokenWithoutTimeLeftHasFiredBeforeAnythingStarts) {
    for (double timeout : {0.0, -5.0}) {
        const auto token = SyncCancellation::make(timeout);
        EXPECT_TRUE(token->isCancelled());
        EXPECT_TRUE(throwsCancellation([&] { token->check(); }));
        bool ran = false;
        // An expired token must refuse before the operation is started, so `ran` stays false and
        // no handler is left behind.
        EXPECT_TRUE(throwsCancellation([&] {
            SyncCancellation::race<QString>(token, [&](std::stop_token) {
                ran = true;
                return QString();
            });
        }));
        EXPECT_FALSE(ran);
        EXPECT_EQ(token->handlerCount(), 0u);
    }
}

TEST(SyncCancellation, ExpiresByTheClockAtTheDeadlineItself) {
    auto clock = std::make_shared<fixtures::ManualSyncClock>();
    const auto token = SyncCancellation::make(12, clock);
    EXPECT_DOUBLE_EQ(token->timeout(), 12);
    // One nanosecond short of 12 seconds the token is still live; the next nanosecond reaches the
    // deadline exactly, and that already counts as expired.
    clock->advance(12s - 1ns);
    EXPECT_FALSE(token->isCancelled());
    EXPECT_NO_THROW(token->check());
    clock->advance(1ns);
    EXPECT_TRUE(token->isCancelled());
}

TEST(SyncCancellation, RaceReturnsTheResultOrTheOperationsOwnErrorAndRemovesItsHandler) {
    const auto token = SyncCancellation::make(60);
    EXPECT_EQ(SyncCancellation::race<QString>(
                  token, [](std::stop_token) { return QStringLiteral("_defaultOwner"); }),
              QStringLiteral("_defaultOwner"));
    EXPECT_EQ(
        SyncCancellation::race<QStringList>(token,
                                            [](std::stop_token) {
                                                return QStringList{QStringLiteral("a"), QStringLiteral("b")};
                                            }),
        (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    try {
        SyncCancellation::race<QString>(token, [](std::stop_token) -> QString {
            // The operation's own error must come through with domain, code and text intact, and
            // must not cancel the token, which other races may share.
            throw Error(QStringLiteral("CKErrorDomain"), 3, QStringLiteral("offline"));
        });
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error, Error(QStringLiteral("CKErrorDomain"), 3, QStringLiteral("offline")));
    }
    EXPECT_EQ(token->handlerCount(), 0u);
    EXPECT_FALSE(token->isCancelled());
}

TEST(SyncCancellation, DeadlineDuringAnOperationFailsItAndCancelsTheTokenForEveryone) {
    auto clock = std::make_shared<fixtures::ManualSyncClock>();
    const auto token = SyncCancellation::make(2, clock);
    auto gate = std::make_shared<Gate>();
    auto racing = std::async(std::launch::async, [&] {
        // This gate ignores stop requests, so the race can end only by abandoning it. The lambda
        // holds the gate by shared pointer because the operation goes on after the race has
        // thrown.
        return SyncCancellation::race<QString>(
            token, [gate](std::stop_token stop) { return gate->wait(stop, true); });
    });
    gate->waitUntilStarted();
    clock->advance(2s);
    EXPECT_TRUE(throwsCancellation([&] { racing.get(); }));
    EXPECT_EQ(token->handlerCount(), 0u);

    // Later races fail at once; the abandoned operation's late result is dropped safely.
    bool ran = false;
    EXPECT_TRUE(throwsCancellation([&] {
        SyncCancellation::race<QString>(token, [&](std::stop_token) {
            ran = true;
            return QString();
        });
    }));
    EXPECT_FALSE(ran);
    // Released only after the race has failed, so the operation's result is late by design. Its
    // stop token was set although it did not react to it.
    gate->release();
    gate->finished.get_future().wait();
    EXPECT_TRUE(gate->sawStop);
}

TEST(SyncCancellation, CancelFromAnotherHolderEndsEveryWaitingRaceOnce) {
    const auto token = SyncCancellation::make(600);
    constexpr int racers = 3;
    std::vector<std::shared_ptr<Gate>> gates;
    std::vector<std::future<QString>> races;
    for (int i = 0; i < racers; ++i) {
        auto gate = gates.emplace_back(std::make_shared<Gate>());
        races.push_back(std::async(std::launch::async, [token, gate] {
            return SyncCancellation::race<QString>(
                token, [gate](std::stop_token stop) { return gate->wait(stop, false); });
        }));
    }
    for (auto& gate : gates)
        gate->waitUntilStarted();
    // A started operation does not yet prove that its race has registered a handler. Waiting for
    // all three makes the cancel below meet three registered races.
    while (token->handlerCount() < racers)
        std::this_thread::sleep_for(1ms);

    token->cancel();
    for (auto& race : races)
        EXPECT_TRUE(throwsCancellation([&] { race.get(); }));
    EXPECT_EQ(token->handlerCount(), 0u);
    EXPECT_TRUE(token->isCancelled());
    // Operations that honour their stop token end on their own.
    for (auto& gate : gates) {
        gate->finished.get_future().wait();
        EXPECT_TRUE(gate->sawStop);
    }
    token->cancel(); // nothing left to run, and no harm
}

TEST(SyncCancellation, TheBootClockDeadlineStopsAHangingOperation) {
    // Uses the default clock, so 50 milliseconds of real time must pass before the race gives up.
    const auto token = SyncCancellation::make(0.05);
    auto gate = std::make_shared<Gate>();
    EXPECT_TRUE(throwsCancellation([&] {
        SyncCancellation::race<QStringList>(
            token, [gate](std::stop_token stop) { return QStringList{gate->wait(stop, false)}; });
    }));
    EXPECT_TRUE(token->isCancelled());
    // The operation may not even have begun; if it has, its stop token ends it.
    if (gate->started)
        gate->finished.get_future().wait();
}

TEST(SyncCancellation, ExpiryAloneLeavesTheCancelledFlagFalse) {
    auto clock = std::make_shared<fixtures::ManualSyncClock>();
    const auto token = SyncCancellation::make(5, clock);
    clock->advance(5s);
    // `isCancelled` also covers a passed deadline, while `wasCancelled` turns true only with an
    // explicit cancel, even one that comes after the expiry.
    EXPECT_TRUE(token->isCancelled());
    EXPECT_FALSE(token->wasCancelled());
    token->cancel();
    EXPECT_TRUE(token->wasCancelled());
}

TEST(SyncCancellation, StoppingTheWaitingThreadCancelsTheTokenForEveryHolder) {
    const auto token = SyncCancellation::make(600);
    auto gate = std::make_shared<Gate>();
    std::stop_source waiter;
    auto racing = std::async(std::launch::async, [&] {
        // The last argument is the stop token of the waiting caller. Its stop becomes an explicit
        // cancel of the shared token, so later checks by other holders fail as well.
        return SyncCancellation::race<QString>(
            token, [gate](std::stop_token stop) { return gate->wait(stop, false); }, waiter.get_token());
    });
    gate->waitUntilStarted();
    waiter.request_stop();
    EXPECT_TRUE(throwsCancellation([&] { racing.get(); }));
    EXPECT_TRUE(token->wasCancelled());
    EXPECT_TRUE(throwsCancellation([&] { token->check(); }));
    gate->finished.get_future().wait();
    EXPECT_TRUE(gate->sawStop);
}
