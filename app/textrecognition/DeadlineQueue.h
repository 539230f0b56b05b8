#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace brovik {

// Work that runs once at a given time on one shared thread of its own, unless it
// is cancelled first: the deadlines of text recognition jobs. Every member is
// safe to call from any thread.
class DeadlineQueue {
public:
    using Clock = std::chrono::steady_clock;

    // A piece of work that can be cancelled before (or while) it is scheduled.
    // Cancelling drops the work at once, so whatever it holds is released then.
    class Item {
    public:
        explicit Item(std::function<void()> work)
            : work_(std::move(work)) {}
        void cancel();
        bool isCancelled() const;

    private:
        friend class DeadlineQueue;
        // Takes the work out (empty once cancelled or run).
        std::function<void()> take();

        mutable std::mutex lock_;
        std::function<void()> work_;
    };

    // The process-wide queue; its thread starts on first use.
    static DeadlineQueue& shared();

    static std::shared_ptr<Item> makeItem(std::function<void()> work) {
        return std::make_shared<Item>(std::move(work));
    }
    // Runs the item's work on the queue's thread at `when` (at once when it has
    // passed), unless the item is cancelled by then.
    void schedule(std::shared_ptr<Item> item, Clock::time_point when);

private:
    DeadlineQueue();
    void run();

    std::mutex lock_;
    std::condition_variable changed_;
    std::multimap<Clock::time_point, std::shared_ptr<Item>> items_;
};

} // namespace brovik
