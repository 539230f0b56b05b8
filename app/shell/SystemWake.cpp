/*
 * Subscribes to logind's sleep signal on the system bus and passes on the half that follows a
 * wake.
 */
#include "app/shell/SystemWake.h"

#include <QDBusConnection>

namespace brovik {

SystemWake::SystemWake(QObject* parent)
    : QObject(parent) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    watching_ =
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                    SLOT(prepareForSleep(bool)));
}

void SystemWake::prepareForSleep(bool sleeping) {
    // The signal comes twice per sleep: true just before it, false after waking.
    if (!sleeping)
        emit woke();
}

} // namespace brovik
