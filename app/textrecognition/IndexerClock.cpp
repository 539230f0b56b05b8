#include "app/textrecognition/IndexerClock.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace brovik {

namespace {

// A Qt single-shot timer whose work can be dropped: the timer itself goes its
// way, so a timer may be cancelled or destroyed from inside its own work.
class QtTimer final : public IndexerClock::Timer {
public:
    QtTimer(double seconds, std::function<void()> fire)
        : fire_(std::make_shared<std::function<void()>>(std::move(fire))) {
        QTimer::singleShot(int(std::ceil(std::max(0.0, seconds) * 1000)), Qt::PreciseTimer, [fire = fire_] {
            if (auto work = std::exchange(*fire, nullptr))
                work();
        });
    }
    ~QtTimer() override { cancel(); }
    void cancel() override { *fire_ = nullptr; }

private:
    std::shared_ptr<std::function<void()>> fire_;
};

class SystemClock final : public IndexerClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::unique_ptr<Timer> after(double seconds, std::function<void()> fire) override {
        return std::make_unique<QtTimer>(seconds, std::move(fire));
    }
};

} // namespace

std::shared_ptr<IndexerClock> IndexerClock::system() {
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace brovik
