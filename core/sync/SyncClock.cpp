#include "core/sync/SyncClock.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <mutex>

namespace brovik {

namespace {

class BootClock final : public SyncClock {
public:
    Instant now() const override {
        timespec ts{};
        clock_gettime(CLOCK_BOOTTIME, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    }

    bool sleepUntil(Instant instant, std::stop_token stop) override {
        // Waits in slices of the steady clock, which stops while the computer
        // sleeps; each slice re-reads the boot clock, so a deadline that passed
        // during a suspend is noticed within one slice of waking.
        constexpr Instant slice = std::chrono::seconds(1);
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        for (;;) {
            const Instant remaining = instant - now();
            if (remaining <= Instant::zero())
                return true;
            never.wait_for(lock, stop, std::min(remaining, slice), [] { return false; });
            if (stop.stop_requested())
                return false;
        }
    }
};

} // namespace

std::shared_ptr<SyncClock> SyncClock::boot() {
    static const std::shared_ptr<SyncClock> clock = std::make_shared<BootClock>();
    return clock;
}

} // namespace brovik
