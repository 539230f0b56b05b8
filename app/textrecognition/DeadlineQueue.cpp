/*
 * Scheduled items wait in a map ordered by due time while one detached thread sleeps until the
 * earliest of them, moves the due ones out under the queue's lock and runs them with no lock held.
 * Cancelling and running both empty the item through take(), so whichever comes first gets the
 * work and the other finds nothing.
 */
#include "app/textrecognition/DeadlineQueue.h"

#include "core/support/NamedThread.h"

#include <thread>
#include <utility>
#include <vector>

namespace brovik {

void DeadlineQueue::Item::cancel() {
    std::function<void()> dropped = take(); // released outside the lock
}

bool DeadlineQueue::Item::isCancelled() const {
    std::lock_guard guard(lock_);
    return !work_;
}

std::function<void()> DeadlineQueue::Item::take() {
    std::lock_guard guard(lock_);
    return std::exchange(work_, nullptr);
}

DeadlineQueue& DeadlineQueue::shared() {
    // Never destroyed: its thread serves the whole process.
    static DeadlineQueue* queue = new DeadlineQueue;
    return *queue;
}

DeadlineQueue::DeadlineQueue() {
    startNamedThread("Brovik.Deadline", [this] { run(); }).detach();
}

void DeadlineQueue::schedule(std::shared_ptr<Item> item, Clock::time_point when) {
    {
        std::lock_guard guard(lock_);
        items_.emplace(when, std::move(item));
    }
    // The thread may be asleep towards a later deadline; waking it makes run() reread the first
    // key, so an earlier newcomer is served on time.
    changed_.notify_one();
}

void DeadlineQueue::run() {
    std::unique_lock lock(lock_);
    for (;;) {
        if (items_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const auto first = items_.begin()->first;
        if (Clock::now() < first) {
            changed_.wait_until(lock, first);
            continue;
        }
        std::vector<std::shared_ptr<Item>> due;
        const auto now = Clock::now();
        while (!items_.empty() && items_.begin()->first <= now) {
            due.push_back(std::move(items_.begin()->second));
            items_.erase(items_.begin());
        }
        // Unlocked while work runs, so that work can itself call schedule() without deadlock.
        lock.unlock();
        for (const auto& item : due) {
            if (auto work = item->take())
                work();
        }
        due.clear();
        lock.lock();
    }
}

} // namespace brovik
