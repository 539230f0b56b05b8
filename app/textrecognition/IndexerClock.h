#pragma once

#include <QDateTime>

#include <functional>
#include <memory>

namespace brovik {

// The time of the image text indexer: wall-clock dates for its retry times and
// one-shot timers on the main thread for its pauses. Replaceable so that tests
// can move time by hand.
class IndexerClock {
public:
    // A pending timer; cancelling or destroying it before it fires means it never
    // does. Either may be done from inside its own work.
    class Timer {
    public:
        virtual ~Timer() = default;
        virtual void cancel() = 0;
    };

    virtual ~IndexerClock() = default;
    virtual QDateTime now() const = 0;
    // Calls `fire` once, `seconds` from now, on the thread that asked.
    virtual std::unique_ptr<Timer> after(double seconds, std::function<void()> fire) = 0;

    // The system clock with precise Qt timers.
    static std::shared_ptr<IndexerClock> system();
};

} // namespace brovik
