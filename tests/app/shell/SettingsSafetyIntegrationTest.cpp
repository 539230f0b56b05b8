// The files the real application reads, damaged as disks, editors and crashes
// damage them, never cost the history nor keep it away: a retention value that
// names no period purges nothing; an unreadable settings or activation file
// still reaches the running application with every clipping; and the settings
// window is reached without the tray icon, by launching with --settings.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "core/sync/SyncMigration.h"
#include "tests/support/DesktopProbe.h"
#include "tests/support/RunningApp.h"
#include "tests/support/StoreProbe.h"

namespace brovik::testing {
namespace {

const QString storeFile = QStringLiteral(".local/share/Brovik/SyncV2/Brovik.sqlite");
const QString activationFile = QStringLiteral(".local/share/Brovik/SyncV2/activation.json");
const QString settingsFile = QStringLiteral(".config/Brovik/defaults.json");
const QByteArray plainSettings = R"({"welcomeCompleted": true, "iCloudSync": false})";
constexpr int textKind = 0;

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A history of `texts`, made by the application from copies, in `home`.
void makeHistory(const QString& home, const QStringList& texts) {
    ASSERT_TRUE(writeDefaults(home, plainSettings));
    RunningApp app(home);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilRunning()) << qPrintable(app.log);
    const QString store = QDir(home).filePath(storeFile);
    for (const QString& text : texts) {
        ASSERT_TRUE(copyText(text));
        ASSERT_TRUE(QTest::qWaitFor([&] { return storeHasText(store, text); }, 10000)) << qPrintable(app.log);
    }
}

// Every clipping made `days` older, as if copied that long ago.
bool ageHistory(const QString& home, int days) {
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(QDir(home).filePath(storeFile));
    bool aged = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    const QByteArray update =
        "UPDATE \"Clipping\" SET createdAt = createdAt - " + QByteArray::number(qint64(days) * 86400000);
    aged = aged && sqlite3_exec(db, update.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return aged;
}

// The running application's automation answers on the session bus.
bool answersOverDBus() {
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("app.brovik.Brovik"), QStringLiteral("/app/brovik/Brovik/Automation"),
        QStringLiteral("app.brovik.Brovik.Automation"), QStringLiteral("CopyLatestClipping"));
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
}

void launchAgain(const QString& home, const QStringList& arguments = {}) {
    RunningApp second(home);
    ASSERT_TRUE(second.start(arguments));
    ASSERT_TRUE(second.process.waitForFinished(15000));
    EXPECT_EQ(second.process.exitCode(), 0) << qPrintable(second.log);
}

} // namespace

TEST(SettingsSafety, ClippingsSixtyDaysOldSurviveARetentionThatNamesNoPeriod) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    QTemporaryDir home;
    const QStringList texts{QStringLiteral("from two months ago"), QStringLiteral("also from then")};
    makeHistory(home.path(), texts);
    ASSERT_TRUE(ageHistory(home.path(), 60));
    const QString store = home.filePath(storeFile);
    ASSERT_EQ(storedCount(store, textKind), 2);

    for (const QByteArray& retention :
         {QByteArray("\"forever\""), QByteArray("-1"), QByteArray("1e20"), QByteArray("null")}) {
        SCOPED_TRACE(retention.constData());
        ASSERT_TRUE(
            writeDefaults(home.path(), R"({"welcomeCompleted": true, "iCloudSync": false, "retention": )" +
                                           retention + "}"));
        RunningApp app(home.path());
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitUntilRunning()) << qPrintable(app.log);
        // The purge at start says why it keeps everything, naming the key and the value.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return app.log.contains(QStringLiteral("The setting \"retention\" holds")); }, 10000))
            << qPrintable(app.log);
        EXPECT_TRUE(app.log.contains(QString::fromUtf8(retention == "1e20" ? "1e+20" : retention)))
            << qPrintable(app.log);
        QTest::qWait(500);
        EXPECT_EQ(storedCount(store, textKind), 2);
    }

    // A month, read as such, does purge them: the test sees a purge when there is one.
    ASSERT_TRUE(
        writeDefaults(home.path(), R"({"welcomeCompleted": true, "iCloudSync": false, "retention": 2})"));
    RunningApp app(home.path());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilRunning()) << qPrintable(app.log);
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedCount(store, textKind) == 0; }, 10000));
}

// Each way a settings or activation file is found damaged: the application
// runs with sync off, answers over D-Bus, opens the bar over every clipping,
// keeps the damaged file beside the new one and (for the settings) says so at once.
TEST(SettingsSafety, EachDamagedFileStillReachesTheRunningApplicationWithEveryClipping) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    QTemporaryDir made;
    const QStringList texts{QStringLiteral("kept through damage"), QStringLiteral("kept as well")};
    makeHistory(made.path(), texts);

    struct Damage {
        const char* name;
        QString file;
        QByteArray bytes;
    };
    // Settings that chose sync: the defaults with them gone would turn it on again.
    const QByteArray syncing =
        R"({"welcomeCompleted": true, "iCloudSync": true, "syncServer": "host=db.lan")";
    const std::vector<Damage> damages = {
        {"settings truncated", settingsFile, syncing.left(syncing.size() - 7)},
        {"settings a top-level array", settingsFile, "[true, false]"},
        {"settings over 16 MiB", settingsFile, "{\"a\": \"" + QByteArray(17 * 1024 * 1024, 'x') + "\"}"},
        {"settings nested 100000 deep", settingsFile, QByteArray(100000, '[') + QByteArray(100000, ']')},
        {"settings not UTF-8", settingsFile, "{\"welcomeCompleted\": \"\xff\xfe\"}"},
        {"activation random bytes", activationFile, QByteArray("\x8f\x01\xfe\x00\x7f{[", 7)},
        {"activation empty", activationFile, QByteArray("")},
        {"activation truncated", activationFile, R"({"version": 1, "zoneName": "Brov)"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        QTemporaryDir home;
        ASSERT_EQ(
            runShell(QStringLiteral("cp -a '%1/.local' '%1/.config' '%2/'").arg(made.path(), home.path())),
            0);
        ASSERT_TRUE(writeFile(home.filePath(damage.file), damage.bytes));
        const bool settingsDamaged = damage.file == settingsFile;

        RunningApp app(home.path());
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitUntilRunning()) << qPrintable(app.log);
        EXPECT_TRUE(answersOverDBus());
        launchAgain(home.path());
        EXPECT_TRUE(QTest::qWaitFor([] { return barShown(); }, 5000)) << qPrintable(app.log);
        EXPECT_EQ(storedCount(home.filePath(storeFile), textKind), 2);
        EXPECT_TRUE(QFileInfo::exists(home.filePath(damage.file) + QStringLiteral(".unreadable")));
        if (settingsDamaged) {
            EXPECT_TRUE(windowNamedShown(QStringLiteral("^Pandelworth$"))) << "the reset notice";
            EXPECT_TRUE(app.log.contains(QStringLiteral("Pandelworth Sync off"))) << qPrintable(app.log);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    QFile settings(home.filePath(settingsFile));
                    return settings.open(QIODevice::ReadOnly) &&
                           settings.readAll().contains("\"iCloudSync\": false");
                },
                5000));
        } else {
            EXPECT_TRUE(app.log.contains(QStringLiteral("could not be read"))) << qPrintable(app.log);
            const std::optional<SyncManifest> activation =
                SyncMigration::activation(QFileInfo(home.filePath(activationFile)).path());
            ASSERT_TRUE(activation);
            EXPECT_TRUE(activation->isLocalOnly());
        }
    }
}

// With the tray icon off, the settings are still reached: a launch with
// --settings opens the window in the running application, and so does the
// first launch with it; Escape closes it; it is a dialog to the window manager.
TEST(SettingsSafety, LaunchingWithSettingsOpensTheSettingsWindowWithoutTheTrayIcon) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    QTemporaryDir home;
    ASSERT_TRUE(writeDefaults(
        home.path(), R"({"welcomeCompleted": true, "iCloudSync": false, "showMenuBarIcon": false})"));
    const QString settingsWindow = QStringLiteral("^Pandelworth Settings$");
    {
        RunningApp app(home.path());
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitUntilRunning()) << qPrintable(app.log);
        EXPECT_TRUE(app.log.contains(QStringLiteral("tray icon hidden by the settings")))
            << qPrintable(app.log);
        ASSERT_FALSE(windowNamedShown(settingsWindow));

        launchAgain(home.path(), {QStringLiteral("--settings")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return windowNamedShown(settingsWindow); }, 5000))
            << qPrintable(app.log);
        EXPECT_FALSE(barShown()) << "--settings opens the settings, not the bar";
        const QStringList windows = shownWindowsNamed(settingsWindow);
        ASSERT_EQ(windows.size(), 1);
        EXPECT_TRUE(runTool(QStringLiteral("xprop"),
                            {QStringLiteral("-id"), windows.first(), QStringLiteral("_NET_WM_WINDOW_TYPE")})
                        .contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG")));
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), windows.first()});
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        EXPECT_TRUE(QTest::qWaitFor([&] { return !windowNamedShown(settingsWindow); }, 5000));
    }
    RunningApp app(home.path());
    ASSERT_TRUE(app.start({QStringLiteral("--settings")}));
    ASSERT_TRUE(app.waitUntilRunning()) << qPrintable(app.log);
    EXPECT_TRUE(QTest::qWaitFor([&] { return windowNamedShown(settingsWindow); }, 5000))
        << qPrintable(app.log);
}

} // namespace brovik::testing
