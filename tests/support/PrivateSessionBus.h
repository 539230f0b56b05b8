#pragma once

#include <QProcess>
#include <QString>

namespace brovik::testing {

// A session bus of the test's own (a dbus-daemon ended with the object), so
// that a second instance of the application does not hand over to the first.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // The bus's address for DBUS_SESSION_BUS_ADDRESS; empty when it did not start.
    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

} // namespace brovik::testing
