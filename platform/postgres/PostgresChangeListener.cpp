#include "platform/postgres/PostgresChangeListener.h"

#include "core/cloud/CloudError.h"
#include "core/support/Logging.h"
#include "platform/postgres/PostgresConnection.h"

#include <QRegularExpression>

#include <condition_variable>
#include <mutex>
#include <utility>

namespace brovik {

namespace {

// A connection that heard nothing for this long is asked whether the server is
// still there, and given this long to answer (and to connect).
constexpr std::chrono::seconds heartbeatInterval(10);
constexpr std::chrono::seconds heartbeatTimeout(6);

// Channels are "brovik_sync_" and a hash: nothing else is ever listened to,
// since LISTEN takes no parameters.
bool isChannelName(const QString& channel) {
    static const QRegularExpression pattern(QStringLiteral("^brovik_sync_[0-9a-f]{32}$"));
    return pattern.match(channel).hasMatch();
}

} // namespace

PostgresChangeListener::PostgresChangeListener(QString connectionString, QString channel,
                                               std::function<void()> changed, std::function<void()> connected)
    : connectionString_(std::move(connectionString))
    , channel_(std::move(channel))
    , changed_(std::move(changed))
    , connected_(std::move(connected)) {
    if (!isChannelName(channel_))
        throw CloudError::make(CloudError::invalidArguments, QStringLiteral("Not a sync server channel."));
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

PostgresChangeListener::~PostgresChangeListener() {
    thread_.request_stop();
}

void PostgresChangeListener::run(std::stop_token stop) {
    const QByteArray listen = "LISTEN " + channel_.toLatin1();
    std::mutex pauseMutex;
    std::condition_variable_any pause;
    // Logged once per change between listening and not, not on every attempt.
    bool listened = false;
    bool failing = false;
    // A server that went away is tried again often at first (a restart is back
    // in seconds, and its return starts a sync), then every 2 s.
    std::chrono::steady_clock::time_point lostAt = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
        try {
            PostgresConnection connection(connectionString_, heartbeatTimeout);
            connection.execScript(listen.constData(), stop);
            if (failing)
                qCInfo(lcSync, "Sync server notifications resumed");
            failing = false;
            if (connected_)
                connected_();
            // Changes made while the connection was down were not heard.
            if (std::exchange(listened, true))
                changed_();
            while (!stop.stop_requested()) {
                bool heard = false;
                connection.waitForNotifications(
                    stop, heartbeatInterval,
                    [&](const QString& channel, const QString&) { heard = heard || channel == channel_; });
                if (heard)
                    changed_();
                if (!connection.isOpen())
                    break;
                // A quiet server is asked whether it is still there: one that
                // stopped (frozen, or its host gone without a word) fails the
                // question in time, and the listener connects again until it
                // is back, which its owner hears of.
                if (!heard)
                    connection.exec("SELECT 1", {}, stop);
            }
            lostAt = std::chrono::steady_clock::now();
        } catch (const Error& error) {
            if (stop.stop_requested())
                return;
            if (!std::exchange(failing, true)) {
                lostAt = std::chrono::steady_clock::now();
                qCInfo(lcSync, "Sync server notifications paused: %s",
                       qUtf8Printable(error.localizedDescription()));
            }
        }
        const bool recentlyLost = std::chrono::steady_clock::now() - lostAt < std::chrono::minutes(1);
        std::unique_lock lock(pauseMutex);
        pause.wait_for(lock, stop,
                       recentlyLost ? std::chrono::milliseconds(500) : std::chrono::milliseconds(2000),
                       [] { return false; });
    }
}

} // namespace brovik
