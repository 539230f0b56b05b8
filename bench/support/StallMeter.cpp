/*
 * Times the gaps between ticks of a 1 ms timer; a blocked event loop delays the tick and lengthens
 * the gap.
 */
#include "bench/support/StallMeter.h"

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace brovik::bench {

qint64 runQueueWaitNs() {
    // The path resolves at opening, so the descriptor stays with the first calling thread.
    static const int file = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    char line[128] = {};
    if (file < 0 || ::pread(file, line, sizeof line - 1, 0) <= 0)
        return 0;
    qint64 running = 0;
    qint64 waiting = 0;
    return std::sscanf(line, "%lld %lld", &running, &waiting) == 2 ? waiting : 0;
}

StallMeter::StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    waited_ = runQueueWaitNs();
    clock_.start();
    timer_.start();
}

double StallMeter::longestMs() const {
    // Counts the gap still open, so a stall shows before its tick arrives.
    return double(std::max(longest_, clock_.nsecsElapsed())) / 1e6;
}

double StallMeter::longestBusyMs() const {
    return double(longestBusy_) / 1e6;
}

void StallMeter::tick() {
    const qint64 elapsed = clock_.nsecsElapsed();
    const qint64 waited = runQueueWaitNs();
    longest_ = std::max(longest_, elapsed);
    // A 12 ms gap with 5 ms of queueing counts as 7 ms busy; the clamp keeps the result within 0
    // and the gap.
    longestBusy_ = std::max(longestBusy_, elapsed - std::clamp<qint64>(waited - waited_, 0, elapsed));
    waited_ = waited;
    clock_.restart();
}

} // namespace brovik::bench
