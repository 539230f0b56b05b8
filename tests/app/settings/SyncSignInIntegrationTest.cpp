// The sync server's sign-in as a user makes it: in a fresh profile of the real
// application, the server and password entered on the Pandelworth Sync page,
// the connection tested and sync turned on, with the password kept by the
// session's secret store (gnome-keyring, which scripts/test runs); a second
// computer signs in through a password file. A copy on one then appears in
// the other's history, and neither settings file nor log holds the password.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/DesktopProbe.h"
#include "tests/support/PostgresTestServer.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/RunningApp.h"
#include "tests/support/StoreProbe.h"

#include <optional>

using brovik::fixtures::PostgresTestServer;
using brovik::testing::appExecutable;
using brovik::testing::openTrayMenu;
using brovik::testing::PrivateSessionBus;
using brovik::testing::PrivateXServer;
using brovik::testing::RunningApp;
using brovik::testing::runTool;
using brovik::testing::storeHasText;
using brovik::testing::trayIconCentre;
using brovik::testing::windowNamedShown;
using brovik::testing::writeDefaults;
using brovik::testing::xdotool;

namespace {

QString fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The role's password, from the password file the fixture's connection string names.
QString passwordOf(const QString& conninfo, const QString& role) {
    const QString passfile =
        QRegularExpression(QStringLiteral("passfile=(\\S+)")).match(conninfo).captured(1);
    for (const QString& line : fileText(passfile).split('\n')) {
        const QStringList parts = line.split(':');
        if (parts.size() == 5 && parts[3] == role)
            return parts[4];
    }
    return {};
}

} // namespace

TEST(SyncSignIn, AServerEnteredOnThePageSyncsAndThePasswordStaysInTheSecretStore) {
    BROVIK_REQUIRE_POSTGRES();
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    PostgresTestServer& server = *PostgresTestServer::shared();
    const QString database = server.createDatabase();
    const QString account = server.createAccount(database);
    const QString password = passwordOf(server.connectionString(account, database), account);
    ASSERT_GE(password.size(), 16);

    // The first computer: a fresh profile on the session's display and bus.
    QTemporaryDir firstHome;
    ASSERT_TRUE(writeDefaults(firstHome.path(), R"({"welcomeCompleted": true, "iCloudSync": false})"));
    const QString firstSettings = firstHome.filePath(QStringLiteral(".config/Brovik/defaults.json"));
    RunningApp first(firstHome.path());
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitUntilRunning(30000)) << qPrintable(first.log);
    std::optional<QPoint> icon;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = trayIconCentre()).has_value(); }, 20000))
        << "no tray icon";
    ASSERT_TRUE(openTrayMenu(*icon, QStringLiteral("3"))) << "the menu did not open";
    ASSERT_TRUE(xdotool(
        {QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")}));
    ASSERT_TRUE(
        QTest::qWaitFor([] { return windowNamedShown(QStringLiteral("^Pandelworth Settings$")); }, 10000))
        << qPrintable(first.log);
    QTest::qWait(300);

    // The sync tab is the sixth (Ctrl+Tab moves along the tabs). Each field has its Alt key.
    const auto typeInto = [](const char* key, const QString& text) {
        return xdotool({QStringLiteral("key"), QString::fromLatin1(key)}) &&
               xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    };
    QStringList keys{QStringLiteral("key")};
    for (int i = 0; i < 5; ++i)
        keys << QStringLiteral("ctrl+Tab");
    ASSERT_TRUE(xdotool(keys));
    QTest::qWait(300);
    ASSERT_TRUE(typeInto("alt+s", server.host()));
    ASSERT_TRUE(typeInto("alt+d", database));
    ASSERT_TRUE(typeInto("alt+u", account));
    ASSERT_TRUE(typeInto("alt+w", password));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+t")}));

    // The test passes: the server is stored, the password is in the secret store.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fileText(firstSettings).contains(QStringLiteral("syncServer")); }, 30000))
        << qPrintable(first.log) << "\nactive window: "
        << qPrintable(runTool(QStringLiteral("xdotool"),
                              {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")}));
    const QString stored = fileText(firstSettings);
    EXPECT_FALSE(stored.contains(password));
    const QString conninfo =
        QJsonDocument::fromJson(stored.toUtf8()).object().value(QStringLiteral("syncServer")).toString();
    ASSERT_FALSE(conninfo.isEmpty()) << qPrintable(stored);
    EXPECT_EQ(runTool(QStringLiteral("secret-tool"),
                      {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("Pandelworth Sync"),
                       QStringLiteral("user"), conninfo}),
              password);

    // Focus is on the switch now: Space turns sync on.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("space")}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return QJsonDocument::fromJson(fileText(firstSettings).toUtf8())
                       .object()
                       .value(QStringLiteral("iCloudSync"))
                       .toBool() &&
                   first.log.contains(QStringLiteral("Listening for Pandelworth Sync changes"));
        },
        30000))
        << qPrintable(first.log);

    // The second computer: its own display and bus (no secret store there), and
    // the password in a password file.
    QTemporaryDir secondHome;
    const QString passfile = secondHome.filePath(QStringLiteral(".pgpass"));
    {
        QFile file(passfile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        file.write(QStringLiteral("*:*:*:%1:%2\n").arg(account, password).toUtf8());
    }
    const QJsonObject secondDefaults{{QStringLiteral("welcomeCompleted"), true},
                                     {QStringLiteral("iCloudSync"), true},
                                     {QStringLiteral("syncServer"), conninfo}};
    ASSERT_TRUE(writeDefaults(secondHome.path(), QJsonDocument(secondDefaults).toJson()));
    PrivateXServer display(QSize(800, 600));
    ASSERT_TRUE(display.isRunning());
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    QProcessEnvironment secondEnvironment;
    secondEnvironment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.display()));
    secondEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    secondEnvironment.insert(QStringLiteral("PGPASSFILE"), passfile);
    RunningApp second(secondHome.path(), secondEnvironment);
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.waitUntilRunning(30000)) << qPrintable(second.log);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return second.log.contains(QStringLiteral("Listening for Pandelworth Sync changes")); }, 30000))
        << qPrintable(second.log);
    QTest::qWait(1500);

    const QString text = QStringLiteral("signed in on the page %1").arg(QDateTime::currentMSecsSinceEpoch());
    ASSERT_EQ(QProcess::execute(
                  QStringLiteral("sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("printf '%1' | xclip -selection clipboard >/dev/null 2>&1").arg(text)}),
              0);
    const QString secondStore =
        secondHome.filePath(QStringLiteral(".local/share/Brovik/SyncV2/Brovik.sqlite"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return storeHasText(secondStore, text); }, 30000))
        << "first:\n"
        << qPrintable(first.log) << "\nsecond:\n"
        << qPrintable(second.log);

    EXPECT_FALSE(fileText(firstSettings).contains(password));
    EXPECT_FALSE(first.log.contains(password));
    EXPECT_FALSE(second.log.contains(password));
}
