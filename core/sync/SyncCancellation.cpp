#include "core/sync/SyncCancellation.h"

#include "core/support/DetachedThreads.h"

#include <chrono>
#include <cmath>
#include <vector>

namespace brovik {

namespace {

SyncClock::Instant durationOf(double seconds) {
    if (!(seconds > 0))
        return SyncClock::Instant::zero();
    // About 146 years; anything longer never expires in practice.
    constexpr double limit = 4.6e9;
    return std::chrono::duration_cast<SyncClock::Instant>(
        std::chrono::duration<double>(std::min(seconds, limit)));
}

} // namespace

SyncCancellation::SyncCancellation(double timeoutSeconds, std::shared_ptr<SyncClock> clock)
    : clock_(std::move(clock))
    , timeout_(timeoutSeconds)
    , deadline_(clock_->now() + durationOf(timeoutSeconds)) {}

bool SyncCancellation::firedLocked() const {
    return cancelled_ || clock_->now() >= deadline_;
}

bool SyncCancellation::isCancelled() const {
    std::lock_guard lock(lock_);
    return firedLocked();
}

bool SyncCancellation::wasCancelled() const {
    std::lock_guard lock(lock_);
    return cancelled_;
}

bool SyncCancellation::hasExpired() const {
    return clock_->now() >= deadline_;
}

void SyncCancellation::check() const {
    if (isCancelled())
        throw CancellationError::make();
}

void SyncCancellation::cancel() {
    std::vector<std::function<void()>> toRun;
    {
        std::lock_guard lock(lock_);
        cancelled_ = true;
        toRun.reserve(handlers_.size());
        for (auto& [id, handler] : handlers_)
            toRun.push_back(std::move(handler));
        handlers_.clear();
    }
    for (const auto& handler : toRun)
        handler();
}

std::size_t SyncCancellation::handlerCount() const {
    std::lock_guard lock(lock_);
    return handlers_.size();
}

bool SyncCancellation::Stream::finish(const std::function<void()>& store) {
    {
        std::lock_guard lock(mutex);
        if (finished)
            return false;
        store();
        finished = true;
    }
    ended.notify_all();
    return true;
}

void SyncCancellation::Stream::finishWithError(std::exception_ptr e) {
    finish([&] { error = std::move(e); });
}

void SyncCancellation::run(const std::shared_ptr<SyncCancellation>& token,
                           const std::shared_ptr<Stream>& stream, std::function<void(std::stop_token)> body,
                           std::stop_token caller) {
    {
        std::lock_guard lock(token->lock_);
        if (token->firedLocked())
            throw CancellationError::make();
    }
    const QUuid handlerID = QUuid::createUuid();
    {
        std::weak_ptr<Stream> weakStream = stream;
        std::lock_guard lock(token->lock_);
        token->handlers_.emplace(handlerID, [weakStream] {
            if (auto s = weakStream.lock())
                s->finishWithError(std::make_exception_ptr(CancellationError::make()));
        });
    }
    std::stop_source stop;
    // Whatever happens below, the operation and the deadline watch are told to
    // stop and the handler goes, without waiting for either thread.
    struct Cleanup {
        SyncCancellation& token;
        std::stop_source& stop;
        QUuid id;
        ~Cleanup() {
            stop.request_stop();
            std::lock_guard lock(token.lock_);
            token.handlers_.erase(id);
        }
    } cleanup{*token, stop, handlerID};

    // A cancel between the first test and the registration would have missed the handler.
    if (token->isCancelled())
        token->cancel();

    // Both threads own what they use: an abandoned operation may finish long
    // after this call returned.
    DetachedThreads::start([token, stream, body = std::move(body), stopToken = stop.get_token()] {
        if (token->isCancelled()) {
            stream->finishWithError(std::make_exception_ptr(CancellationError::make()));
            return;
        }
        try {
            body(stopToken);
        } catch (...) {
            stream->finishWithError(std::current_exception());
        }
        // A body that returned without a value (it cannot, but be safe) ends the stream too.
        stream->finishWithError(std::make_exception_ptr(CancellationError::make()));
    });
    DetachedThreads::start([token, stopToken = stop.get_token()] {
        if (token->clock_->sleepUntil(token->deadline_, stopToken))
            token->cancel();
    });

    // The waiting thread being stopped cancels the whole token.
    const std::stop_callback callerStopped(caller, [&token] { token->cancel(); });
    std::unique_lock lock(stream->mutex);
    stream->ended.wait(lock, [&] { return stream->finished; });
    if (stream->error)
        std::rethrow_exception(stream->error);
}

} // namespace brovik
