#pragma once

#include "core/support/Error.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <variant>

namespace brovik {

// What an awaited step of a capture delivers: its value or its error.
template <typename T> using CaptureOutcome = std::variant<T, Error>;

// The value of a step that delivers nothing.
struct CaptureDone {};

// One capture task as its owner sees it: the stop that cancels it, and its suspended
// frame while it has not ended. Interface thread only.
struct CaptureTaskState {
    std::stop_source stop;
    // The task's frame; empty once the task has ended.
    std::coroutine_handle<> frame;

    bool hasEnded() const { return !frame; }
    // Destroys the frame of a task that never ended (its owner goes away while it
    // waits); what it waited for is then dropped when it arrives.
    void abandon() {
        std::coroutine_handle<> waiting = std::exchange(frame, {});
        if (waiting)
            waiting.destroy();
    }
};

// A task on the interface thread written as a coroutine: it starts at once, runs until
// its first suspension, and continues on the interface thread whenever what it waits
// for arrives. Its first parameter is its state, which its owner keeps.
class CaptureTask {
public:
    struct promise_type {
        std::shared_ptr<CaptureTaskState> state;

        template <typename... Args>
        explicit promise_type(const std::shared_ptr<CaptureTaskState>& taskState, const Args&...)
            : state(taskState) {}

        CaptureTask get_return_object() {
            state->frame = std::coroutine_handle<promise_type>::from_promise(*this);
            return {};
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept {
            state->frame = {};
            return {};
        }
        void return_void() {}
        // A task handles its errors itself.
        void unhandled_exception() noexcept { std::terminate(); }
    };
};

// Suspends a capture task until an operation delivers its outcome, or, when the task's
// stop is requested first, until the cancellation error arrives. The operation gets a
// delivery function that may be called from any thread, any number of times: the first
// outcome counts and the task always continues later on the interface thread, never
// inside the call that delivered. An outcome that arrives after the task went away is
// dropped.
template <typename T> class CaptureSuspension {
public:
    using Deliver = std::function<void(CaptureOutcome<T>)>;
    using Start = std::function<void(Deliver)>;

    // A step that the task's stop does not interrupt gets no stop token.
    CaptureSuspension(Start start, std::stop_token stop = {})
        : start_(std::move(start))
        , stop_(std::move(stop)) {}
    CaptureSuspension(const CaptureSuspension&) = delete;
    CaptureSuspension& operator=(const CaptureSuspension&) = delete;
    ~CaptureSuspension() {
        onStop_.reset();
        if (slot_)
            slot_->frame = {};
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> frame) {
        slot_ = std::make_shared<Slot>();
        slot_->frame = frame;
        Deliver deliver = [weak = std::weak_ptr<Slot>(slot_)](CaptureOutcome<T> outcome) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak, outcome = std::move(outcome)]() mutable {
                    const std::shared_ptr<Slot> slot = weak.lock();
                    if (!slot || !slot->frame || slot->outcome)
                        return;
                    slot->outcome = std::move(outcome);
                    std::exchange(slot->frame, {}).resume();
                },
                Qt::QueuedConnection);
        };
        if (stop_.stop_possible())
            onStop_.emplace(stop_, [deliver] { deliver(CancellationError::make()); });
        start_(std::move(deliver));
    }

    T await_resume() {
        onStop_.reset();
        CaptureOutcome<T> outcome = std::move(*slot_->outcome);
        if (Error* error = std::get_if<Error>(&outcome))
            throw *error;
        return std::move(std::get<T>(outcome));
    }

private:
    struct Slot {
        std::coroutine_handle<> frame;
        std::optional<CaptureOutcome<T>> outcome;
    };

    Start start_;
    std::stop_token stop_;
    std::shared_ptr<Slot> slot_;
    std::optional<std::stop_callback<std::function<void()>>> onStop_;
};

// Runs `work` through `run` (a worker thread in the application) and suspends the task
// until it returns or throws. The work gets the stop token; an error other than an
// Error arrives as one of the domain "Brovik.ScreenCapture".
template <typename T>
CaptureSuspension<T> inBackground(const std::function<void(std::function<void()>)>& run,
                                  std::function<T(std::stop_token)> work, std::stop_token stop,
                                  bool interruptible = true) {
    return CaptureSuspension<T>(
        [run, work = std::move(work), stop](typename CaptureSuspension<T>::Deliver deliver) {
            run([work, stop, deliver] {
                try {
                    deliver(work(stop));
                } catch (const Error& error) {
                    deliver(error);
                } catch (const std::exception& error) {
                    deliver(
                        Error(QStringLiteral("Brovik.ScreenCapture"), 1, QString::fromUtf8(error.what())));
                }
            });
        },
        interruptible ? stop : std::stop_token());
}

// Throws the cancellation error when the task's stop has been requested.
inline void checkCancellation(const std::stop_token& stop) {
    if (stop.stop_requested())
        throw CancellationError::make();
}

} // namespace brovik
