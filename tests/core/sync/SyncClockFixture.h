#pragma once

#include "core/sync/SyncClock.h"

#include <condition_variable>
#include <mutex>

namespace brovik::fixtures {

// A clock that moves only when told to; sleepers wake when it passes their instant.
class ManualSyncClock : public SyncClock {
public:
    Instant now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    bool sleepUntil(Instant instant, std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        return changed_.wait(lock, stop, [&] { return now_ >= instant; });
    }
    void advance(Instant by) {
        {
            std::lock_guard lock(mutex_);
            now_ += by;
        }
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    Instant now_{0};
};

} // namespace brovik::fixtures
