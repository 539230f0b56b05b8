// Two computers of one person, each the real application with a home folder
// of its own, its own X display and its own session bus, synced through the
// local test server: what is copied on the first appears in the second's
// history.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/PostgresTestServer.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/RunningApp.h"
#include "tests/support/StoreProbe.h"

using brovik::fixtures::PostgresTestServer;
using brovik::testing::appExecutable;
using brovik::testing::PrivateSessionBus;
using brovik::testing::PrivateXServer;
using brovik::testing::RunningApp;
using brovik::testing::storeHasText;
using brovik::testing::writeDefaults;

namespace {

QString storeOf(const QTemporaryDir& home) {
    return home.filePath(QStringLiteral(".local/share/Brovik/SyncV2/Brovik.sqlite"));
}

} // namespace

TEST(Sync, ATextCopiedOnOneComputerAppearsInTheOthersHistoryWithinThreeSeconds) {
    BROVIK_REQUIRE_POSTGRES();
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    PostgresTestServer& server = *PostgresTestServer::shared();
    const QString database = server.createDatabase();
    const QString account = server.createAccount(database);
    const QByteArray defaults =
        QStringLiteral(R"({"welcomeCompleted": true, "iCloudSync": true, "syncServer": "%1"})")
            .arg(server.connectionString(account, database))
            .toUtf8();
    QTemporaryDir firstHome;
    QTemporaryDir secondHome;
    ASSERT_TRUE(writeDefaults(firstHome.path(), defaults));
    ASSERT_TRUE(writeDefaults(secondHome.path(), defaults));

    // The first computer sets the history up on the server.
    RunningApp first(firstHome.path());
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitUntilRunning(30000)) << qPrintable(first.log);
    auto zones = [&] {
        return server
            .admin(database, "SELECT count(*) FROM brovik_sync.zones WHERE owner = $1 AND removed IS NULL",
                   {brovik::PostgresParam::text(account)})
            .integer(0, 0);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return zones() == 1; }, 20000)) << qPrintable(first.log);

    // The second joins it, on a display and a session bus of its own.
    PrivateXServer display(QSize(800, 600));
    ASSERT_TRUE(display.isRunning());
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    QProcessEnvironment secondEnvironment;
    secondEnvironment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.display()));
    secondEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    RunningApp second(secondHome.path(), secondEnvironment);
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.waitUntilRunning(30000)) << qPrintable(second.log);
    // Both listen for the server's pushes before the copy.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return first.log.contains(QStringLiteral("Listening for Pandelworth Sync changes")) &&
                   second.log.contains(QStringLiteral("Listening for Pandelworth Sync changes"));
        },
        20000))
        << qPrintable(first.log) << qPrintable(second.log);
    QTest::qWait(1500);

    const QString text =
        QStringLiteral("synced between two computers %1").arg(QDateTime::currentMSecsSinceEpoch());
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(QProcess::execute(
                  QStringLiteral("sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("printf '%1' | xclip -selection clipboard >/dev/null 2>&1").arg(text)}),
              0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return storeHasText(storeOf(secondHome), text); }, 20000))
        << "first:\n"
        << qPrintable(first.log) << "\nsecond:\n"
        << qPrintable(second.log);
    const qint64 elapsed = clock.elapsed();
    EXPECT_TRUE(storeHasText(storeOf(firstHome), text));
    EXPECT_LE(elapsed, 3000) << "copied to shown on the other computer";
    RecordProperty("copy_to_other_history_ms", int(elapsed));
}
