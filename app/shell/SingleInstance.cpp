/*
 * Holds a name on the session bus for the first launch and lets later launches call the process
 * that holds it. claim takes the name and serves this object; the static functions need no
 * instance and only talk to the bus. A call from a later launch arrives in one of the two slots,
 * which pass it on as a signal.
 */
#include "app/shell/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace brovik {

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent) {}

SingleInstance::~SingleInstance() {
    // Only a successful claim set this, so a launch that lost the name leaves the bus alone.
    if (!registered_)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(serviceName);
    bus.unregisterObject(objectPath);
}

SingleInstance::Claim SingleInstance::claim() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Claim::noBus;
    // The object first, so that a call can never reach the name before it is served.
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots))
        return Claim::alreadyRunning;
    // Without queueing, a taken name fails immediately instead of being handed over later when its
    // owner quits.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        // The object was registered before the name, so a failed claim has to take it back.
        bus.unregisterObject(objectPath);
        return Claim::alreadyRunning;
    }
    registered_ = true;
    return Claim::first;
}

bool SingleInstance::isRunning() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(serviceName);
    return reply.isValid() && reply.value();
}

namespace {

bool callRunning(const QString& method, int timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        SingleInstance::serviceName, SingleInstance::objectPath, SingleInstance::interfaceName, method);
    // Blocks the calling thread until the reply or the timeout; an error reply gives false.
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

bool SingleInstance::askRunningToReopen(int timeoutMs) {
    return callRunning(QStringLiteral("Reopen"), timeoutMs);
}

bool SingleInstance::askRunningToOpenSettings(int timeoutMs) {
    return callRunning(QStringLiteral("OpenSettings"), timeoutMs);
}

// The bus finds this slot by its name, which must match the string in askRunningToReopen.
void SingleInstance::Reopen() {
    emit reopenRequested();
}

void SingleInstance::OpenSettings() {
    emit settingsRequested();
}

} // namespace brovik
