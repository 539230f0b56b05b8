#pragma once

#include <chrono>
#include <functional>
#include <vector>

namespace brovik::testing {

// Deferred work run by hand: work scheduled through defer() runs only when
// the test moves time past its due moment with advance(), in due order (work
// scheduled while advancing runs too if it falls due in the same advance).
class ManualTimers {
public:
    using Work = std::function<void()>;

    std::function<void(std::chrono::milliseconds, Work)> defer() {
        return [this](std::chrono::milliseconds delay, Work work) {
            pending_.push_back({now_ + delay, sequence_++, std::move(work)});
        };
    }

    std::chrono::milliseconds now() const { return now_; }
    std::size_t pendingCount() const { return pending_.size(); }

    void advance(std::chrono::milliseconds by) {
        const auto until = now_ + by;
        for (;;) {
            auto next = pending_.end();
            for (auto it = pending_.begin(); it != pending_.end(); ++it) {
                if (it->due <= until && (next == pending_.end() || it->due < next->due ||
                                         (it->due == next->due && it->sequence < next->sequence)))
                    next = it;
            }
            if (next == pending_.end())
                break;
            now_ = next->due;
            Work work = std::move(next->work);
            pending_.erase(next);
            work();
        }
        now_ = until;
    }

private:
    struct Entry {
        std::chrono::milliseconds due;
        unsigned long sequence;
        Work work;
    };
    std::vector<Entry> pending_;
    std::chrono::milliseconds now_{0};
    unsigned long sequence_ = 0;
};

} // namespace brovik::testing
