// Sync against a server that goes away: one stopped in the middle of an upload
// and started again 20 s later, and one that stops answering (SIGSTOP) for a
// minute. Each runs on a cluster of its own, since the shared one serves other
// tests meanwhile. The devices' wiring stands in for the application's: a
// change listener whose return starts a session at once, and sessions bounded
// as the driver bounds them.
#include "core/sync/SyncRetry.h"
#include "platform/postgres/PostgresChangeListener.h"

#include "tests/core/sync/SyncDeviceFixture.h"
#include "tests/support/AppSyncDevice.h"
#include "tests/support/SourceTree.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace brovik;
using fixtures::SyncDevice;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

const QString alice = QStringLiteral("_alice");

// A throw-away cluster of the test's own (scripts/pg-cluster), which can be
// halted, resumed, frozen and thawed.
class OwnCluster {
public:
    OwnCluster() {
        // The server's user must reach the cluster's folder.
        QFile::setPermissions(parent_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                  QFileDevice::ExeGroup);
        dir_ = parent_.filePath(QStringLiteral("pg"));
        QString output;
        if (!script(QStringLiteral("start"), &output))
            return;
        const auto value = [&](const QString& name) {
            return QRegularExpression(name + QStringLiteral("='([^']*)'")).match(output).captured(1);
        };
        server_ = std::make_unique<fixtures::PostgresTestServer>(value(QStringLiteral("BROVIK_PG_HOST")),
                                                                 QStringLiteral("postgres"),
                                                                 value(QStringLiteral("BROVIK_PG_PASSFILE")));
    }
    ~OwnCluster() {
        thaw();
        script(QStringLiteral("stop"));
    }

    fixtures::PostgresTestServer* server() { return server_.get(); }
    bool halt() { return script(QStringLiteral("halt")); }
    bool resume() { return script(QStringLiteral("resume")); }

    // Stops (or continues) the server and every one of its processes.
    void freeze() { signalAll(SIGSTOP); }
    void thaw() { signalAll(SIGCONT); }

private:
    bool script(const QString& command, QString* output = nullptr) {
        QProcess process;
        process.start(brovik::fixtures::sourceTreePath(QStringLiteral("scripts/pg-cluster")),
                      {command, dir_});
        process.waitForFinished(120'000);
        if (output)
            *output = QString::fromUtf8(process.readAllStandardOutput());
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    void signalAll(int signal) {
        QFile pidFile(dir_ + QStringLiteral("/data/postmaster.pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return;
        const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toLongLong());
        if (postmaster <= 0)
            return;
        ::kill(postmaster, signal);
        // Its children: every process whose parent it is.
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool numeric = false;
            const pid_t pid = pid_t(entry.toLongLong(&numeric));
            if (!numeric)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ppid ...": the name may hold spaces, so read after its ')'.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1].toLongLong() == postmaster)
                ::kill(pid, signal);
        }
    }

    QTemporaryDir parent_;
    QString dir_;
    std::unique_ptr<fixtures::PostgresTestServer> server_;
};

// Polls until `condition` holds, for at most `milliseconds`.
bool waitFor(const std::function<bool()>& condition, int milliseconds) {
    const auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Counts the listener's connections: a second one means the server is back.
struct Listening {
    std::atomic<int> connections{0};
    std::atomic<int> changes{0};
};

class SyncServerFaultTest : public testing::Test {
protected:
    void SetUp() override {
        BROVIK_REQUIRE_POSTGRES();
        ASSERT_TRUE(cluster.server()) << "the test's own cluster did not start";
        // Calls bounded as the application bounds them (20 s), so that a
        // session of 45 s ends in a failure, not a stop.
        backend = fixtures::CloudBackend::postgres(*cluster.server(), 20s);
        first = std::make_unique<SyncDevice>(backend, alice, true);
        second = std::make_unique<SyncDevice>(backend, alice, false);
        first->addClipping(QStringLiteral("before"));
        first->sync();
        ASSERT_EQ(first->status().message, CloudSyncStatus::upToDateMessage);
        second->sync();
        ASSERT_EQ(second->status().message, CloudSyncStatus::upToDateMessage);
    }

    void listen() {
        const QString connection =
            cluster.server()->connectionString(backend->account(alice), cluster.server()->database());
        PostgresCloudDevice::Options options;
        options.connectionString = connection;
        const QString channel = PostgresCloudDevice::make(options)->notificationChannel({});
        listener = std::make_unique<PostgresChangeListener>(
            connection, channel, [this] { ++listening.changes; }, [this] { ++listening.connections; });
        ASSERT_TRUE(fixtures::waitUntil([&] { return listening.connections == 1; }));
    }

    // Both devices' sessions as the application runs them once the server is
    // back: at once, whatever back-off the failures left.
    void syncBoth() {
        first->sync(45, true);
        second->sync(45, true);
        first->sync(45, true);
    }

    OwnCluster cluster;
    std::shared_ptr<fixtures::CloudBackend> backend;
    std::unique_ptr<SyncDevice> first;
    std::unique_ptr<SyncDevice> second;
    Listening listening;
    std::unique_ptr<PostgresChangeListener> listener;
};

} // namespace

TEST_F(SyncServerFaultTest, AServerStoppedMidUploadAndBackAfter20sHasEveryDeviceConvergedWithin15s) {
    listen();
    QList<QUuid> added;
    for (int i = 0; i < 800; ++i)
        added.append(first->addClipping(QStringLiteral("clipping %1").arg(i)));
    std::thread session([&] { first->sync(); });
    // Stopped once the upload is under way.
    ASSERT_TRUE(waitFor([&] { return first->status().uploadedChanges > 0; }, 20'000));
    ASSERT_TRUE(cluster.halt());
    session.join();
    EXPECT_NE(first->status().message, CloudSyncStatus::upToDateMessage);
    second->sync();
    EXPECT_NE(second->status().message, CloudSyncStatus::upToDateMessage);

    std::this_thread::sleep_for(20s);
    ASSERT_TRUE(cluster.resume());
    const auto restarted = Clock::now();
    // The listener is back at once (it tries again every half second while the
    // server has been away for less than a minute); that is what starts the
    // sessions, whatever back-off the failures left.
    ASSERT_TRUE(waitFor([&] { return listening.connections == 2; }, 10'000));
    const auto heard = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - restarted);
    EXPECT_LT(heard, 3s);
    syncBoth();
    const auto converged = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - restarted);
    std::printf("listening again %lld ms and converged %lld ms after the restart\n", qlonglong(heard.count()),
                qlonglong(converged.count()));
    // What remains is the sessions' own work (the rest of the upload, then the
    // other device's fetch), which the sanitizers slow several times over.
    EXPECT_LT(converged, sanitized ? 30s : 15s);
    EXPECT_EQ(first->status().message, CloudSyncStatus::upToDateMessage);
    EXPECT_EQ(second->status().message, CloudSyncStatus::upToDateMessage);
    EXPECT_EQ(first->fingerprints(), second->fingerprints());
    for (const QUuid& id : {added.first(), added.last()})
        EXPECT_TRUE(second->texts().contains(id));
}

TEST_F(SyncServerFaultTest,
       AServerThatStopsAnsweringForAMinuteShowsAFailureWithinTheSessionAndThenConverges) {
    const QUuid during = first->addClipping(QStringLiteral("during"));
    cluster.freeze();
    const auto frozen = Clock::now();
    first->forgetPublished();
    std::thread session([&] { first->sync(); });
    // Within the session's 45 s the device shows a failure, not "Syncing…".
    const bool failed = waitFor(
        [&] {
            const CloudSyncStatus status = first->status();
            return !status.running && status.message != CloudSyncStatus::upToDateMessage &&
                   status.message != CloudSyncStatus::pausedMessage;
        },
        45'000);
    const auto shown = Clock::now() - frozen;
    EXPECT_TRUE(failed) << qPrintable(first->messages().join(QStringLiteral(" / ")));
    EXPECT_LT(shown, 45s);
    session.join();

    std::this_thread::sleep_for(std::max<Clock::duration>(0s, 60s - (Clock::now() - frozen)));
    cluster.thaw();
    const auto thawed = Clock::now();
    syncBoth();
    EXPECT_LT(Clock::now() - thawed, 30s);
    EXPECT_EQ(first->status().message, CloudSyncStatus::upToDateMessage);
    EXPECT_EQ(second->status().message, CloudSyncStatus::upToDateMessage);
    EXPECT_TRUE(second->texts().contains(during));
}

// Frozen for a minute during a copy, then thawed: with the application's own
// wiring (sync driver, push registration), the other computer has the copy
// within 5 s of the thaw, whatever back-off the failures left.
TEST_F(SyncServerFaultTest, AfterAFrozenMinuteTheOtherComputerHasTheCopyWithin5sOfTheThaw) {
    fixtures::PostgresTestServer& server = *cluster.server();
    const QString account = server.createAccount();
    const QString connection = server.connectionString(account, server.database());
    fixtures::AppSyncDevice a(connection, account, true);
    ASSERT_TRUE(
        fixtures::spinUntil([&] { return a.status().message == CloudSyncStatus::upToDateMessage; }, 30'000));
    fixtures::AppSyncDevice b(connection, account, false);
    ASSERT_TRUE(
        fixtures::spinUntil([&] { return b.status().message == CloudSyncStatus::upToDateMessage; }, 30'000));
    const QUuid before = a.addClipping(QStringLiteral("before the freeze"));
    ASSERT_TRUE(fixtures::spinUntil([&] { return b.has(before); }, 30'000)) << "pushes reach B";

    cluster.freeze();
    const auto frozen = Clock::now();
    const QUuid copied = a.addClipping(QStringLiteral("copied while frozen"));
    fixtures::spinUntil([] { return false; }, 60'000);
    cluster.thaw();
    const auto thawed = Clock::now();
    const bool arrived = fixtures::spinUntil([&] { return b.has(copied); }, 60'000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - thawed);
    std::printf("frozen %lld s; the copy reached the other computer %lld ms after the thaw\n",
                qlonglong(std::chrono::duration_cast<std::chrono::seconds>(thawed - frozen).count()),
                qlonglong(took.count()));
    EXPECT_TRUE(arrived) << qPrintable(a.status().message) << " / " << qPrintable(b.status().message);
    EXPECT_LT(took, sanitized ? 10s : 5s);
}
