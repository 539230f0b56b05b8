#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

namespace brovik {

class PostgresChangeListener;
struct Error;

// The application's registration for the sync server's pushes: it asks the
// server for the account's notification channel off the main thread, then
// listens on it. Each notification calls `pushed`, a failed registration
// `failed`, and listening again after the connection was lost (the server is
// back) `resumed`, all on the main thread. Registering again while registered
// or registering does nothing.
class PostgresPushRegistration : public QObject {
    Q_OBJECT
public:
    PostgresPushRegistration(std::function<void()> pushed, std::function<void(const Error&)> failed,
                             std::function<void()> resumed = {}, QObject* parent = nullptr);
    // Stops listening, and stops a registration under way.
    ~PostgresPushRegistration() override;

    // Registers with the server of `connectionString` (a libpq connection
    // string without a password).
    void registerWith(const QString& connectionString);
    bool isListening() const { return listener_ != nullptr; }

private:
    void listen(const QString& connectionString, const QString& channel);

    const std::function<void()> pushed_;
    const std::function<void(const Error&)> failed_;
    const std::function<void()> resumed_;
    // How many times the listener has started listening (its thread only).
    int listening_ = 0;
    std::jthread registering_;
    bool registered_ = false;
    std::unique_ptr<PostgresChangeListener> listener_;
};

} // namespace brovik
