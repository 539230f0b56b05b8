/*
 * Runs a grabbing thread that overwrites a single frame slot, and lets a consumer poll that slot.
 * One mutex guards the slot, the two generation counters, the failure and the stop flag, while the
 * grab itself runs unlocked so a slow one never blocks the consumer. The stream ends by stop() or
 * by the first failed grab, and cannot be restarted.
 */
#include "app/capture/scrolling/ScrollingScreenSource.h"

#include <exception>

namespace brovik {

ScrollingScreenSource::ScrollingScreenSource(Grab grab, Screenshot screenshot, Timing timing)
    : grab_(std::move(grab))
    , screenshot_(std::move(screenshot))
    , timing_(timing) {
    // Started in the body, when every member the thread reads has been initialized.
    producer_ = std::thread([this] { produce(); });
}

ScrollingScreenSource::~ScrollingScreenSource() {
    stop();
}

void ScrollingScreenSource::produce() {
    auto next = Clock::now();
    for (;;) {
        {
            std::lock_guard lock(lock_);
            if (stopped_)
                return;
        }
        try {
            QImage frame = grab_(); // outside the lock
            std::lock_guard lock(lock_);
            // stop() may have run during the grab; storing now would refill the slot it has just
            // emptied.
            if (stopped_)
                return;
            latest_ = std::move(frame);
            ++frameGeneration_;
        } catch (...) {
            Error error;
            try {
                // Rethrown to sort it by type. Nothing may escape here, since an exception leaving
                // a thread's function terminates the process; one of an unknown type leaves the
                // default Error.
                throw;
            } catch (const Error& e) {
                error = e;
            } catch (const std::exception& e) {
                error = Error(QStringLiteral("Brovik.ScreenCapture"), 1, QString::fromUtf8(e.what()));
            }
            std::lock_guard lock(lock_);
            failure_ = std::move(error); // the stream ended on its own
            return;
        }
        // Paced from the schedule, not from the end of the grab: with 66 ms intervals a 20 ms grab
        // is followed by a wait of about 46 ms, a 100 ms grab by none.
        next += timing_.frameInterval;
        const auto now = Clock::now();
        if (next < now)
            next = now; // running late: no burst of catch-up grabs
        std::unique_lock lock(lock_);
        wake_.wait_until(lock, next, [this] { return stopped_; });
    }
}

QImage ScrollingScreenSource::nextImage(std::stop_token stop) {
    const auto start = Clock::now();
    for (;;) {
        if (stop.stop_requested())
            throw CancellationError::make();
        std::optional<QImage> frame;
        {
            std::lock_guard lock(lock_);
            // Comparing generations skips missed frames: if 3 was delivered and 6 is stored, the
            // caller gets 6 and never sees 4 or 5.
            if (deliveredGeneration_ < frameGeneration_ && latest_) {
                frame = latest_;
                deliveredGeneration_ = frameGeneration_;
            }
            // Tested before the stop flag, so a stream that failed keeps reporting its failure
            // after stop() too.
            if (failure_)
                throw *failure_;
            if (stopped_)
                throw CancellationError::make();
        }
        if (frame)
            return *frame;
        if (Clock::now() - start > timing_.waitLimit)
            throw Error(CocoaError::domain, CocoaError::fileReadUnknown);
        // Sleep one poll interval; a stop request cuts it short.
        std::mutex sleepMutex;
        // Nothing notifies this local condition; only the stop token or the timeout ends the wait.
        // A call to stop() is therefore noticed at the next poll.
        std::condition_variable_any sleeper;
        std::unique_lock sleepLock(sleepMutex);
        sleeper.wait_for(sleepLock, stop, timing_.pollInterval, [] { return false; });
        if (stop.stop_requested())
            throw CancellationError::make();
    }
}

QImage ScrollingScreenSource::finalImage(std::stop_token stop) {
    if (!screenshot_)
        throw CancellationError::make();
    return screenshot_(stop);
}

void ScrollingScreenSource::stop() {
    {
        std::lock_guard lock(lock_);
        stopped_ = true;
        latest_.reset();
    }
    wake_.notify_all();
    // A thread cannot join itself, so a call from inside the grab only sets the flag. Otherwise
    // this waits for a running grab to return; a repeated call finds nothing to join.
    if (producer_.joinable() && producer_.get_id() != std::this_thread::get_id())
        producer_.join();
}

qint64 ScrollingScreenSource::frameGeneration() const {
    std::lock_guard lock(lock_);
    return frameGeneration_;
}

} // namespace brovik
