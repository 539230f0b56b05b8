#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace brovik {

// A serial queue on a shared thread pool: blocks run one at a time, in the order
// they were posted, each while holding the executor's recursive lock (which
// synchronous callers take too, to run a block inline). The queue's state lives
// as long as a block is pending or running, even past the executor itself.
class SerialExecutor {
public:
    SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    void post(std::function<void()> block);
    std::recursive_mutex& lock() { return state_->lock; }

private:
    struct State {
        std::recursive_mutex lock;
        std::mutex mutex;
        std::deque<std::function<void()>> blocks;
        bool running = false;
    };
    static void drain(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};

} // namespace brovik
