#include "core/support/DetachedThreads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace brovik;
using namespace std::chrono_literals;

namespace {

// Waits until `ready` holds, for at most five seconds.
template <typename F> bool waitFor(F&& ready) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

TEST(DetachedThreads, AFinishedThreadTakesTheNextJob) {
    std::promise<std::thread::id> first;
    DetachedThreads::start([&] { first.set_value(std::this_thread::get_id()); });
    const std::thread::id firstThread = first.get_future().get();
    EXPECT_NE(firstThread, std::this_thread::get_id());
    ASSERT_TRUE(waitFor([] { return DetachedThreads::idleCount() > 0; }));

    const int idle = DetachedThreads::idleCount();
    std::promise<std::thread::id> second;
    std::promise<void> counted; // the job waits, so its thread cannot be idle again yet
    std::shared_future<void> release = counted.get_future().share();
    DetachedThreads::start([&second, release] {
        second.set_value(std::this_thread::get_id());
        release.wait();
    });
    EXPECT_EQ(DetachedThreads::idleCount(), idle - 1); // taken, not a new thread
    counted.set_value();
    const std::thread::id secondThread = second.get_future().get();
    EXPECT_NE(secondThread, std::this_thread::get_id());
    // The job went to a waiting thread, which waits again once it is done.
    EXPECT_TRUE(waitFor([&] { return DetachedThreads::idleCount() == idle; }));
}

TEST(DetachedThreads, AJobThatNeverEndsHoldsUpNoOther) {
    // Each job waits for the next one to start: they only finish if all run at once.
    constexpr int jobs = 6;
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int finished = 0;
    for (int i = 0; i < jobs; ++i) {
        DetachedThreads::start([&] {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            changed.wait(lock, [&] { return started == jobs; });
            ++finished;
            changed.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 5s, [&] { return finished == jobs; }))
        << started << " of " << jobs << " jobs started";
}

TEST(DetachedThreads, WhatAJobHoldsGoesWhenItEnds) {
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    std::promise<void> ran;
    DetachedThreads::start([held = std::move(held), &ran] { ran.set_value(); });
    ran.get_future().get();
    // The waiting thread keeps nothing of the job it ran.
    EXPECT_TRUE(waitFor([&] { return watch.expired(); }));
}
