#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace brovik {

// Listens for the sync server's notifications of one account's committed
// changes (the push of the cloud layer) on a connection and a thread of its
// own, and calls `changed` on that thread for each. A dropped connection, or
// one whose server does not answer a question asked after 10 s of quiet
// within 6 s (a frozen server keeps its connections open), is opened again
// after a pause (every 0.5 s in the first minute the server is away, then
// every 2 s), and
// `changed` is called once it listens again, for the changes it could not hear
// meanwhile; nothing is missed that matters, since the listener's owner fetches
// all changes after each call anyway.
class PostgresChangeListener {
public:
    // `channel` is the one PostgresCloudDevice::notificationChannel names.
    // `connected` (optional) is called each time the listener is listening.
    PostgresChangeListener(QString connectionString, QString channel, std::function<void()> changed,
                           std::function<void()> connected = {});
    ~PostgresChangeListener();
    PostgresChangeListener(const PostgresChangeListener&) = delete;
    PostgresChangeListener& operator=(const PostgresChangeListener&) = delete;

private:
    void run(std::stop_token stop);

    const QString connectionString_;
    const QString channel_;
    const std::function<void()> changed_;
    const std::function<void()> connected_;
    std::jthread thread_;
};

} // namespace brovik
