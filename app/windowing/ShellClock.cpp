/*
 * Backs the shell clock with Qt through one shared instance made on first use. Times are in UTC,
 * so callers convert them before showing local time.
 */
#include "app/windowing/ShellClock.h"

#include <QTimer>

namespace brovik {

namespace {

class SystemClock final : public ShellClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    void singleShot(std::chrono::milliseconds delay, QObject* context,
                    std::function<void()> action) override {
        QTimer::singleShot(delay, context, std::move(action));
    }
};

} // namespace

ShellClock& ShellClock::system() {
    static SystemClock clock;
    return clock;
}

} // namespace brovik
