/*
 * Starts a dbus-daemon as a child process, takes the bus's address from the first line it prints
 * and ends it with the object.
 */
#include "tests/support/PrivateSessionBus.h"

#include <QTest>

namespace brovik::testing {

PrivateSessionBus::PrivateSessionBus() {
    // With --nofork the daemon stays the process that daemon_ started, so kill() in the destructor
    // reaches it.
    daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address")});
    if (daemon_.waitForStarted(5000) &&
        QTest::qWaitFor([&] { return daemon_.canReadLine() || daemon_.waitForReadyRead(100); }, 5000))
        address_ = QString::fromLocal8Bit(daemon_.readLine()).trimmed();
}

PrivateSessionBus::~PrivateSessionBus() {
    daemon_.kill();
    daemon_.waitForFinished(5000);
}

} // namespace brovik::testing
