// Start at login with the real application in the test session: the General
// page's switch writes a valid autostart entry naming the installed command and
// removes it again, and the session's autostart runner (dex, reading only the
// test's autostart folder) starts the application from the entry.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/DesktopProbe.h"
#include "tests/support/RunningApp.h"

#include <csignal>
#include <optional>

using namespace brovik::testing;

namespace {

// The process that owns the application's name on the session bus, if any.
std::optional<qint64> busNameOwner() {
    int code = 0;
    const QString reply =
        runTool(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                 QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
                 QStringLiteral("string:app.brovik.Brovik")},
                &code);
    static const QRegularExpression pid(QStringLiteral(R"(uint32 (\d+))"));
    const QRegularExpressionMatch match = pid.match(reply);
    if (code != 0 || !match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

} // namespace

TEST(Autostart, OpenAtLoginWritesAnEntryThatTheSessionStarts) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    QTemporaryDir home;
    ASSERT_TRUE(
        brovik::testing::writeDefaults(home.path(), R"({"welcomeCompleted": true, "iCloudSync": false})"));
    const QString autostart = home.filePath(QStringLiteral(".config/autostart"));
    const QString entry = QDir(autostart).filePath(QStringLiteral("app.brovik.Brovik.desktop"));

    // The command installed on the search path, which the entry names rather
    // than the build tree's executable.
    const QString bin = home.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString installed = QDir(bin).filePath(QStringLiteral("pandelworth"));
    ASSERT_TRUE(QFile::link(QFileInfo(appExecutable()).canonicalFilePath(), installed));
    QProcessEnvironment path;
    path.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + qEnvironmentVariable("PATH"));

    {
        RunningApp app(home.path(), path);
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitUntilRunning()) << qPrintable(app.log);
        std::optional<QPoint> icon;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = trayIconCentre()).has_value(); }, 20000))
            << "no tray icon";
        // "Settings…", the item above "Quit Pandelworth"; the window opens on General.
        const QStringList click{QStringLiteral("mousemove"), QString::number(icon->x()),
                                QString::number(icon->y()), QStringLiteral("click"), QStringLiteral("3")};
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            xdotool(click);
            QTest::qWait(700);
            xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Up"),
                     QStringLiteral("Return")});
            opened = QTest::qWaitFor(
                [] { return windowNamedShown(QStringLiteral("^Pandelworth Settings$")); }, 5000);
        }
        ASSERT_TRUE(opened) << qPrintable(app.log);
        QTest::qWait(300);

        // "Open at login" is the page's first control.
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("space")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(entry); }, 5000)) << qPrintable(app.log);
        int valid = -1;
        const QString report = runTool(QStringLiteral("desktop-file-validate"), {entry}, &valid);
        EXPECT_EQ(valid, 0) << qPrintable(report);
        {
            QFile file(entry);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // The installed command (a path without characters that need quoting),
            // which the session skips once it is gone.
            const QByteArray text = file.readAll();
            EXPECT_TRUE(text.contains("\nExec=" + QFile::encodeName(installed) + "\n")) << text.constData();
            EXPECT_TRUE(text.contains("\nTryExec=" + QFile::encodeName(installed) + "\n"))
                << text.constData();
        }

        // Off removes it; on again writes it again.
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("space")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(entry); }, 5000));
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("space")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(entry); }, 5000));
    }
    ASSERT_TRUE(QTest::qWaitFor([] { return !busNameOwner(); }, 15000)) << "the application did not quit";

    // The session logs in again: its autostart runner starts what the folder names.
    QProcess session;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "BROVIK_DATA_HOME", "BROVIK_CONFIG_HOME"})
        variables.remove(QString::fromLatin1(name));
    variables.insert(QStringLiteral("HOME"), home.path());
    variables.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    session.setProcessEnvironment(variables);
    session.setProcessChannelMode(QProcess::ForwardedChannels);
    session.start(QStringLiteral("dex"),
                  {QStringLiteral("--autostart"), QStringLiteral("--search-paths"), autostart});
    ASSERT_TRUE(session.waitForFinished(20000));
    ASSERT_EQ(session.exitCode(), 0);

    std::optional<qint64> owner;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (owner = busNameOwner()).has_value(); }, 30000))
        << "the application did not start from its autostart entry";
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(*owner)).canonicalFilePath(),
              QFileInfo(appExecutable()).canonicalFilePath());
    // It runs for the test's home folder, as the session started it.
    QFile environ(QStringLiteral("/proc/%1/environ").arg(*owner));
    ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
    EXPECT_TRUE(environ.readAll().split('\0').contains("HOME=" + QFile::encodeName(home.path())));

    ::kill(pid_t(*owner), SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([] { return !busNameOwner(); }, 15000));
    if (busNameOwner())
        ::kill(pid_t(*owner), SIGKILL);

    // The command removed (the package uninstalled): the next login passes the
    // entry over without trying to start it (dex reports a start that fails).
    ASSERT_TRUE(QFile::remove(installed));
    session.setProcessChannelMode(QProcess::MergedChannels);
    session.start(QStringLiteral("dex"),
                  {QStringLiteral("--autostart"), QStringLiteral("--search-paths"), autostart});
    ASSERT_TRUE(session.waitForFinished(20000));
    EXPECT_EQ(session.exitCode(), 0);
    EXPECT_EQ(session.readAll(), QByteArray());
    QTest::qWait(3000);
    EXPECT_FALSE(busNameOwner()) << "the entry started the application without its command";
    if (const std::optional<qint64> stray = busNameOwner())
        ::kill(pid_t(*stray), SIGKILL);
}
