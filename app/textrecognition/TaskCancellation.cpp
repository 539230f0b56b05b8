/*
 * The flag and the handlers change under one lock, but handlers run outside it, so they may call
 * back into the token. A handler runs either from cancel() or, when the flag was already set,
 * directly from addHandler().
 */
#include "app/textrecognition/TaskCancellation.h"

#include <utility>

namespace brovik {

bool TaskCancellation::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

void TaskCancellation::cancel() {
    std::map<HandlerID, std::function<void()>> handlers;
    {
        std::lock_guard guard(lock_);
        if (cancelled_)
            return;
        cancelled_ = true;
        handlers.swap(handlers_);
    }
    for (auto& [id, handler] : handlers)
        handler();
}

TaskCancellation::HandlerID TaskCancellation::addHandler(std::function<void()> handler) {
    {
        std::lock_guard guard(lock_);
        if (!cancelled_) {
            // IDs start at 1, which leaves 0 to mean that nothing was registered.
            const HandlerID id = nextID_++;
            handlers_.emplace(id, std::move(handler));
            return id;
        }
    }
    handler();
    return 0;
}

void TaskCancellation::removeHandler(HandlerID id) {
    std::function<void()> removed; // destroyed outside the lock
    std::lock_guard guard(lock_);
    // Once cancel() has taken the handlers, nothing is found here, and the call does not wait for
    // one still running.
    const auto it = handlers_.find(id);
    if (it == handlers_.end())
        return;
    removed = std::move(it->second);
    handlers_.erase(it);
}

} // namespace brovik
