#pragma once

#include <chrono>
#include <memory>
#include <stop_token>

namespace brovik {

// The clock of sync deadlines: monotonic, and it keeps counting while the
// computer sleeps, so a deadline is never stretched by a suspend. Replaceable
// so that tests can move time by hand.
class SyncClock {
public:
    using Instant = std::chrono::nanoseconds;

    virtual ~SyncClock() = default;
    virtual Instant now() const = 0;
    // Blocks until now() reaches `instant` (true) or a stop is requested (false).
    virtual bool sleepUntil(Instant instant, std::stop_token stop) = 0;

    // The system's boot-time clock (CLOCK_BOOTTIME), shared by every token.
    static std::shared_ptr<SyncClock> boot();
};

} // namespace brovik
