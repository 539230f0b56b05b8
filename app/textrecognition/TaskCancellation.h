#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace brovik {

// The cancellation of one piece of asynchronous work that a caller waits for: a
// flag that only ever goes from clear to set, and handlers that run once when it
// is set. The caller keeps the token and calls cancel(); the work checks the flag
// and registers handlers. Shared through std::shared_ptr; every member is safe
// to call from any thread.
class TaskCancellation {
public:
    using HandlerID = std::uint64_t;

    static std::shared_ptr<TaskCancellation> make() { return std::make_shared<TaskCancellation>(); }

    bool isCancelled() const;
    // Sets the flag and runs every registered handler once, on the calling thread,
    // outside the lock. Later calls do nothing.
    void cancel();

    // Registers a handler for cancel(). When the token is already cancelled the
    // handler runs at once on the calling thread and 0 is returned.
    HandlerID addHandler(std::function<void()> handler);
    // Unregisters a handler; an ID that already ran or was removed is ignored.
    void removeHandler(HandlerID id);

private:
    mutable std::mutex lock_;
    bool cancelled_ = false;
    HandlerID nextID_ = 1;
    std::map<HandlerID, std::function<void()>> handlers_;
};

} // namespace brovik
