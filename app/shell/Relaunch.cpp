/*
 * Launches a detached copy of the program and polls every 50 ms until it reports itself up.
 */
#include "app/shell/Relaunch.h"

#include "core/support/Logging.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

namespace brovik {

bool relaunchApplication(const QString& program, const QStringList& arguments,
                         const std::function<bool()>& started, std::chrono::milliseconds limit) {
    if (!QProcess::startDetached(program, arguments)) {
        qCWarning(lcBrovik, "Brovik: could not start a new instance of %s", qUtf8Printable(program));
        return false;
    }
    const QDeadlineTimer deadline(limit);
    for (;;) {
        // Asked before the deadline is tested, so even a zero limit asks once. An empty `started`
        // waits out the limit and gives false.
        if (started && started())
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

} // namespace brovik
