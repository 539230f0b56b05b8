/*
 * Asks two D-Bus services at once whether the session is locked and gives back one combined
 * answer. Both calls run without blocking and share one Tally, which the reply handlers keep
 * alive. Each reply or failure goes through heard, and the second one runs the callback.
 */
#include "app/shell/SessionLock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

#include <memory>

namespace brovik {

namespace {

// The answers of the two services, combined once both are in.
struct Tally {
    QPointer<QObject> context;
    std::function<void(bool)> answer;
    int outstanding = 0;
    bool locked = false;

    // A yes stands whatever the other service says: a true and then a failed call take the count
    // from 2 to 0 and answer true.
    void heard(bool says) {
        locked = locked || says;
        if (--outstanding == 0 && context)
            answer(locked);
    }
};

void ask(QDBusConnection bus, const QDBusMessage& call, const std::shared_ptr<Tally>& tally,
         std::function<bool(const QDBusMessage&)> read) {
    // A missing bus is counted at once, so with both buses down the callback runs before query
    // returns.
    if (!bus.isConnected()) {
        tally->heard(false);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(
        bus.asyncCall(call, int(DesktopSessionLock::timeLimit.count())), tally->context.data());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [tally, read = std::move(read)](QDBusPendingCallWatcher* finished) {
                         const QDBusMessage reply = finished->reply();
                         // A timeout arrives as an error reply, so it counts as not locked and
                         // read never sees it.
                         tally->heard(reply.type() == QDBusMessage::ReplyMessage && read(reply));
                         finished->deleteLater();
                     });
}

} // namespace

void DesktopSessionLock::query(QObject* context, std::function<void(bool locked)> answer) {
    auto tally = std::make_shared<Tally>();
    tally->context = context;
    tally->answer = std::move(answer);
    // Set in full before the first ask, which may count down immediately; counting up call by call
    // could answer after one service.
    tally->outstanding = 2;

    // "auto" is the caller's own session, or the user's graphical one.
    QDBusMessage lockedHint = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1/session/auto"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    lockedHint << QStringLiteral("org.freedesktop.login1.Session") << QStringLiteral("LockedHint");
    ask(QDBusConnection::systemBus(), lockedHint, tally, [](const QDBusMessage& reply) {
        // Get wraps the property in a variant, hence the second unwrapping; an empty reply ends as
        // false.
        const QVariant value = reply.arguments().value(0);
        return value.value<QDBusVariant>().variant().toBool();
    });

    const QDBusMessage screenSaver = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetActive"));
    ask(QDBusConnection::sessionBus(), screenSaver, tally,
        [](const QDBusMessage& reply) { return reply.arguments().value(0).toBool(); });
}

} // namespace brovik
