#include "core/objectstore/SerialExecutor.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace brovik {

namespace {

// The contexts' own pool, so that blocks that wait on other contexts never starve
// the application's global pool.
QThreadPool& pool() {
    static QThreadPool* instance = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(16, QThread::idealThreadCount() * 2));
        return p;
    }();
    return *instance;
}

} // namespace

SerialExecutor::SerialExecutor()
    : state_(std::make_shared<State>()) {}

void SerialExecutor::post(std::function<void()> block) {
    std::lock_guard guard(state_->mutex);
    state_->blocks.push_back(std::move(block));
    if (state_->running)
        return;
    state_->running = true;
    pool().start([state = state_] { drain(state); });
}

void SerialExecutor::drain(const std::shared_ptr<State>& state) {
    for (;;) {
        std::function<void()> block;
        {
            std::lock_guard guard(state->mutex);
            if (state->blocks.empty()) {
                state->running = false;
                return;
            }
            block = std::move(state->blocks.front());
            state->blocks.pop_front();
        }
        std::lock_guard guard(state->lock);
        block();
        block = nullptr; // release what the block captured while still holding the lock
    }
}

} // namespace brovik
