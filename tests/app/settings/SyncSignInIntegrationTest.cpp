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

#include "tests/support/PostgresTestServer.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/RunningApp.h"

#include <sqlite3.h>

#include <optional>

using brovik::fixtures::PostgresTestServer;
using brovik::testing::appExecutable;
using brovik::testing::PrivateXServer;
using brovik::testing::RunningApp;
using brovik::testing::writeDefaults;

namespace {

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(5000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool shown(const QString& title) {
    return !run(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title})
                .isEmpty();
}

int shownWindows() {
    return int(run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--class"), QStringLiteral("pandelworth")})
                   .split('\n', Qt::SkipEmptyParts)
                   .size());
}

// Where the tray host shows the application's icon, in root coordinates.
std::optional<QPoint> trayIconCentre() {
    static const QRegularExpression line(
        QStringLiteral(R"(\("pandelworth" "[^"]*"\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+))"));
    bool inTray = false;
    for (const QString& text :
         run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}).split('\n')) {
        if (text.contains(QStringLiteral("\"trayer\")")))
            inTray = true;
        const QRegularExpressionMatch match = line.match(text);
        if (inTray && match.hasMatch())
            return QPoint(match.captured(3).toInt() + match.captured(1).toInt() / 2,
                          match.captured(4).toInt() + match.captured(2).toInt() / 2);
    }
    return std::nullopt;
}

bool openTrayMenu(const QPoint& icon) {
    const int before = shownWindows();
    const QStringList click{QStringLiteral("mousemove"), QString::number(icon.x()), QString::number(icon.y()),
                            QStringLiteral("click"), QStringLiteral("3")};
    for (int attempt = 0; attempt < 2; ++attempt) {
        xdotool(click);
        if (QTest::qWaitFor([&] { return shownWindows() > before; }, 3000))
            return true;
    }
    return false;
}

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

bool storeHasText(const QString& storePath, const QString& text) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(storePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 1000);
    sqlite3_stmt* statement = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM \"Clipping\" WHERE textContent = ?1", -1, &statement,
                           nullptr) == SQLITE_OK) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        found = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) > 0;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return found;
}

// A session bus of the test's own, so the second computer does not hand over to the first.
class PrivateSessionBus {
public:
    PrivateSessionBus() {
        daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address")});
        if (daemon_.waitForStarted(5000) &&
            QTest::qWaitFor([&] { return daemon_.canReadLine() || daemon_.waitForReadyRead(100); }, 5000))
            address_ = QString::fromLocal8Bit(daemon_.readLine()).trimmed();
    }
    ~PrivateSessionBus() {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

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
    ASSERT_TRUE(openTrayMenu(*icon)) << "the menu did not open";
    ASSERT_TRUE(xdotool(
        {QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")}));
    ASSERT_TRUE(QTest::qWaitFor([] { return shown(QStringLiteral("^Pandelworth Settings$")); }, 10000))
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
        << qPrintable(run(QStringLiteral("xdotool"),
                          {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")}));
    const QString stored = fileText(firstSettings);
    EXPECT_FALSE(stored.contains(password));
    const QString conninfo =
        QJsonDocument::fromJson(stored.toUtf8()).object().value(QStringLiteral("syncServer")).toString();
    ASSERT_FALSE(conninfo.isEmpty()) << qPrintable(stored);
    EXPECT_EQ(run(QStringLiteral("secret-tool"),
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
