#pragma once

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <functional>

namespace brovik {

// The time and the deferred work of the application shell: the current date and
// one-shot actions on the main thread. The system clock and Qt's timers in the
// running application; tests use a clock they move by hand.
class ShellClock {
public:
    virtual ~ShellClock() = default;

    virtual QDateTime now() const = 0;
    // Runs `action` on the main thread after `delay`, unless `context` is gone by then.
    virtual void singleShot(std::chrono::milliseconds delay, QObject* context,
                            std::function<void()> action) = 0;

    // The system clock and QTimer.
    static ShellClock& system();
};

} // namespace brovik
