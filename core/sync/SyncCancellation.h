#pragma once

#include "core/support/Error.h"
#include "core/sync/SyncClock.h"

#include <QUuid>

#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace brovik {

// The token that bounds one piece of sync work: a cancelled flag, a deadline on
// a clock that keeps counting through suspend, and handlers run once on cancel.
// Shared (through std::shared_ptr) by every thread that works for it; every
// member is safe to call from any thread.
class SyncCancellation {
public:
    // A token whose deadline is `timeoutSeconds` from now; zero or less is
    // expired from the start.
    explicit SyncCancellation(double timeoutSeconds, std::shared_ptr<SyncClock> clock = SyncClock::boot());
    static std::shared_ptr<SyncCancellation> make(double timeoutSeconds,
                                                  std::shared_ptr<SyncClock> clock = SyncClock::boot()) {
        return std::make_shared<SyncCancellation>(timeoutSeconds, std::move(clock));
    }
    SyncCancellation(const SyncCancellation&) = delete;
    SyncCancellation& operator=(const SyncCancellation&) = delete;

    double timeout() const { return timeout_; }
    SyncClock::Instant deadline() const { return deadline_; }

    // Fired: cancelled, or the clock has reached the deadline. Expiry alone does
    // not set the flag or run handlers.
    bool isCancelled() const;
    // Whether `cancel` ran; expiry alone leaves this false.
    bool wasCancelled() const;
    // Whether the clock has reached the deadline, cancelled or not.
    bool hasExpired() const;
    // Throws the cancellation error when the token has fired.
    void check() const;
    // Sets the flag and runs, outside the lock, every handler registered since
    // the previous call, each once.
    void cancel();

    // Runs `operation` on a thread of its own and returns its result or rethrows
    // its error, unless the token fires first (cancel, or the deadline passes
    // while waiting): then it throws the cancellation error at once and leaves
    // the operation to wind down; its stop token is signalled and a late result
    // is dropped. A token that has already fired fails before anything starts.
    // A race still waiting at the deadline cancels the token for all its holders,
    // and so does a stop requested on `caller` (the waiting thread's own stop).
    template <typename T>
    static T race(const std::shared_ptr<SyncCancellation>& token, std::function<T(std::stop_token)> operation,
                  std::stop_token caller = {});

    // Number of registered cancel handlers (diagnostics and tests).
    std::size_t handlerCount() const;

private:
    // The first ending of one race: a value or an error. Later endings are dropped.
    struct Stream {
        std::mutex mutex;
        std::condition_variable ended;
        bool finished = false;
        std::exception_ptr error;

        bool finish(const std::function<void()>& store);
        void finishWithError(std::exception_ptr e);
    };
    template <typename T> struct TypedStream : Stream { std::optional<T> value; };

    bool firedLocked() const;
    static void run(const std::shared_ptr<SyncCancellation>& token, const std::shared_ptr<Stream>& stream,
                    std::function<void(std::stop_token)> body, std::stop_token caller);

    mutable std::mutex lock_;
    bool cancelled_ = false;
    std::map<QUuid, std::function<void()>> handlers_;
    const std::shared_ptr<SyncClock> clock_;
    const double timeout_;
    const SyncClock::Instant deadline_;
};

template <typename T>
T SyncCancellation::race(const std::shared_ptr<SyncCancellation>& token,
                         std::function<T(std::stop_token)> operation, std::stop_token caller) {
    auto stream = std::make_shared<TypedStream<T>>();
    run(
        token, stream,
        [stream, operation = std::move(operation)](std::stop_token stop) {
            T result = operation(stop);
            stream->finish([&] { stream->value.emplace(std::move(result)); });
        },
        std::move(caller));
    // The operation's value arrived; it counts only if the token did not fire with it.
    std::lock_guard lock(token->lock_);
    if (token->firedLocked())
        throw CancellationError::make();
    return std::move(*stream->value);
}

} // namespace brovik
