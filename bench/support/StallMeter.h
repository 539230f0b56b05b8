#pragma once

#include <QElapsedTimer>
#include <QTimer>

namespace brovik::bench {

// The time this thread has waited for a processor while it was ready to run
// (the second field of its schedstat), in nanoseconds; 0 where not kept.
qint64 runQueueWaitNs();

// The longest time the event loop of this thread went without running: as
// the clock tells it, and without the time the thread only waited for a
// processor that other programs held (the machine's load, not its work).
// Measures from its making while the thread runs its event loop.
class StallMeter {
public:
    StallMeter();
    double longestMs() const;
    double longestBusyMs() const;

private:
    void tick();

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
    qint64 longestBusy_ = 0;
    qint64 waited_ = 0;
};

} // namespace brovik::bench
