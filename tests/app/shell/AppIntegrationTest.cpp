// The real application in the test session's X server: started as a user would
// start it, with a fresh home folder, it shows its tray icon, keeps what is
// copied with xclip as clippings on disk, reads the text inside a copied image
// so that search finds it, hands a second launch over to the
// running one, and ends cleanly on SIGTERM.
#include <QBuffer>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/shell/TrayIconLook.h"
#include "tests/support/DesktopProbe.h"
#include "tests/support/RunningApp.h"
#include "tests/support/StoreProbe.h"

#include <sqlite3.h>

#include <map>
#include <optional>

using namespace brovik::testing;

namespace {

// Whether the process has a library of that name (a part of it) mapped.
bool mapsLibrary(qint64 pid, const char* name) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

// Whether the tray host has docked a window of the application: trayer embeds
// each tray icon's window into its own.
bool trayHostShowsIcon() {
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!tree.waitForFinished(5000))
        return false;
    const QStringList lines = QString::fromLocal8Bit(tree.readAllStandardOutput()).split(QLatin1Char('\n'));
    auto depth = [](const QString& line) { return line.size() - line.trimmed().size(); };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].contains(QStringLiteral("\"trayer\"")))
            continue;
        for (qsizetype j = i + 1; j < lines.size() && depth(lines[j]) > depth(lines[i]); ++j) {
            if (lines[j].contains(QStringLiteral("pandelworth"), Qt::CaseInsensitive))
                return true;
        }
    }
    return false;
}

} // namespace

TEST(Application, ShowsItsTrayIconKeepsCopiesHandsOverASecondLaunchAndQuitsOnSigterm) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    QTemporaryDir home;
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral(".config/Brovik"))));
    {
        // A user who finished the welcome with the history kept on this computer,
        // and who shows a taskbar entry (so a reopen reaches the bar).
        QFile defaults(home.filePath(QStringLiteral(".config/Brovik/defaults.json")));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write(R"({"welcomeCompleted": true, "iCloudSync": false, "showDockIcon": true})");
    }
    const QString storePath = home.filePath(QStringLiteral(".local/share/Brovik/SyncV2/Brovik.sqlite"));

    RunningApp app(home.path());
    app.process.start(appExecutable(), {});
    ASSERT_TRUE(app.process.waitForStarted(10000));

    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(storePath); }, 20000)) << qPrintable(app.log);
    EXPECT_TRUE(QTest::qWaitFor([] { return trayHostShowsIcon(); }, 20000)) << "no tray icon docked";
    // The tray icon shows while the history still opens; copies count from the
    // moment the application runs.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.log.contains(QStringLiteral("Brovik: running after")); }, 20000))
        << qPrintable(app.log);
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral(".cache/Brovik"))));
    // Sync to a server and text recognition load their libraries on first use only.
    for (const char* library :
         {"libpq.so", "libtesseract.so", "pandelworth-postgres.so", "pandelworth-tesseract.so"})
        EXPECT_FALSE(mapsLibrary(app.process.processId(), library)) << library;

    // A text, an image and a file list, each copied with xclip.
    ASSERT_EQ(
        runShell(QStringLiteral("printf 'copied from the integration test' | xclip -selection clipboard")),
        0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedKinds(storePath)[0] == 1; }, 10000))
        << qPrintable(app.log);

    // A picture of words that appear nowhere else.
    QImage image(900, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(40);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(30, 75, QStringLiteral("quokkaline harbour"));
    }
    const QString imagePath = home.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(image.save(imagePath, "PNG"));
    ASSERT_EQ(runShell(QStringLiteral("xclip -selection clipboard -t image/png -i '%1'").arg(imagePath)), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedKinds(storePath)[2] == 1; }, 10000))
        << qPrintable(app.log);

    const QString notes = home.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("notes");
    }
    ASSERT_EQ(runShell(QStringLiteral("printf '%1\\n' | xclip -selection clipboard -t text/uri-list")
                           .arg(QUrl::fromLocalFile(notes).toString())),
              0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedKinds(storePath)[3] == 1; }, 10000))
        << qPrintable(app.log);
    QTest::qWait(600); // a few more polls: nothing is stored twice
    EXPECT_EQ(storedKinds(storePath), (std::map<int, int>{{0, 1}, {2, 1}, {3, 1}}));

    // The background indexer reads the picture's words into the index beside the store.
    const QString indexPath = QFileInfo(storePath).dir().filePath(QStringLiteral("ImageTextIndex.json"));
    auto indexed = [&] {
        QFile index(indexPath);
        return index.open(QIODevice::ReadOnly) && index.readAll().contains("quokkaline");
    };
    EXPECT_TRUE(QTest::qWaitFor(indexed, 180000)) << qPrintable(app.log);
    EXPECT_TRUE(mapsLibrary(app.process.processId(), "pandelworth-tesseract.so"));
    EXPECT_FALSE(mapsLibrary(app.process.processId(), "pandelworth-postgres.so"));

    // A second launch hands over to the running one and exits.
    RunningApp second(home.path());
    second.process.start(appExecutable(), {});
    ASSERT_TRUE(second.process.waitForFinished(15000));
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0) << qPrintable(second.log);
    EXPECT_EQ(app.process.state(), QProcess::Running);
    EXPECT_TRUE(QTest::qWaitFor([] { return barShown(); }, 5000))
        << "the running application reopens: " << qPrintable(app.log);

    // SIGTERM ends it cleanly.
    app.process.terminate();
    ASSERT_TRUE(app.process.waitForFinished(15000));
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0) << qPrintable(app.log);
}

TEST(Application, TrayMenuItemsReachTheBarTheColourPickerAndQuit) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    QTemporaryDir home;
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral(".config/Brovik"))));
    {
        QFile defaults(home.filePath(QStringLiteral(".config/Brovik/defaults.json")));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write(R"({"welcomeCompleted": true, "iCloudSync": false})");
    }
    RunningApp app(home.path());
    app.process.start(appExecutable(), {});
    ASSERT_TRUE(app.process.waitForStarted(10000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.log.contains(QStringLiteral("Brovik: running after")); }, 20000))
        << qPrintable(app.log);
    std::optional<QPoint> icon;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = trayIconCentre()).has_value(); }, 20000))
        << "no tray icon";

    // The first item: "Open Clipboard Bar"; Escape hides the bar again.
    ASSERT_TRUE(openTrayMenu(*icon, QStringLiteral("3"))) << "the menu did not open";
    xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
    EXPECT_TRUE(QTest::qWaitFor([] { return barShown(); }, 5000)) << qPrintable(app.log);
    QTest::qWait(300);
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(QTest::qWaitFor([] { return !barShown(); }, 5000));

    // "Pick Colour", eight items further down past the greyed sync item, covers the
    // screen with the colour sampler; Escape cancels it. A left click opens the menu too.
    ASSERT_TRUE(QTest::qWaitFor([] { return shownWindows() <= 1; }, 5000));
    ASSERT_TRUE(openTrayMenu(*icon, QStringLiteral("1"))) << "the menu did not open";
    QStringList keys{QStringLiteral("key")};
    for (int i = 0; i < 8; ++i)
        keys << QStringLiteral("Down");
    keys << QStringLiteral("Return");
    xdotool(keys);
    EXPECT_TRUE(
        QTest::qWaitFor([] { return windowNamedShown(QStringLiteral("Pandelworth colour picker")); }, 5000))
        << qPrintable(app.log);
    QTest::qWait(300);
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(
        QTest::qWaitFor([] { return !windowNamedShown(QStringLiteral("Pandelworth colour picker")); }, 5000));

    // "Quit Pandelworth", the last item, quits.
    ASSERT_TRUE(QTest::qWaitFor([] { return shownWindows() <= 1; }, 5000));
    ASSERT_TRUE(openTrayMenu(*icon, QStringLiteral("3"))) << "the menu did not open";
    xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")});
    ASSERT_TRUE(app.process.waitForFinished(15000)) << qPrintable(app.log);
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0) << qPrintable(app.log);
}

TEST(Application, SigtermWithACaptureWaitingToSaveAsksBeforeQuitting) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    QTemporaryDir home;
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral(".config/Brovik"))));
    {
        QFile defaults(home.filePath(QStringLiteral(".config/Brovik/defaults.json")));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write(R"({"welcomeCompleted": true, "iCloudSync": false})");
    }
    const QString storePath = home.filePath(QStringLiteral(".local/share/Brovik/SyncV2/Brovik.sqlite"));
    RunningApp app(home.path());
    app.process.start(appExecutable(), {});
    ASSERT_TRUE(app.process.waitForStarted(10000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.log.contains(QStringLiteral("Brovik: running after")); }, 20000))
        << qPrintable(app.log);

    // A trigger refuses every new clipping: the copy cannot be saved and waits.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(storePath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuseClippings BEFORE INSERT ON \"Clipping\" "
                           "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    ASSERT_EQ(runShell(QStringLiteral("printf 'waiting to be saved' | xclip -selection clipboard")), 0);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return app.log.contains(QStringLiteral("History save failed")); }, 20000))
        << qPrintable(app.log);

    // SIGTERM asks first; "Keep Open" (Escape) keeps the application running.
    const int before = shownWindows();
    app.process.terminate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownWindows() > before; }, 20000)) << qPrintable(app.log);
    EXPECT_EQ(app.process.state(), QProcess::Running);
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownWindows() == before; }, 10000));
    QTest::qWait(500);
    EXPECT_EQ(app.process.state(), QProcess::Running) << qPrintable(app.log);

    // Once the store is free, the next SIGTERM saves the capture and quits at once.
    EXPECT_EQ(sqlite3_exec(db, "DROP TRIGGER refuseClippings", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    app.process.terminate();
    ASSERT_TRUE(app.process.waitForFinished(20000)) << qPrintable(app.log);
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0) << qPrintable(app.log);
    EXPECT_EQ(storedKinds(storePath)[0], 1);
}

namespace {

// Runs gdbus against the running application's automation object; the test's
// event loop keeps running meanwhile (the application may ask this process).
struct GdbusResult {
    int exitCode = -1;
    QString output;
    QString error;
};
GdbusResult callAutomation(const QString& method, const QStringList& arguments = {}) {
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"),
                QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                            QStringLiteral("app.brovik.Brovik"), QStringLiteral("--object-path"),
                            QStringLiteral("/app/brovik/Brovik/Automation"), QStringLiteral("--method"),
                            QStringLiteral("app.brovik.Brovik.Automation.") + method} +
                    arguments);
    if (!gdbus.waitForStarted(5000))
        return {};
    if (!QTest::qWaitFor([&] { return gdbus.state() == QProcess::NotRunning; }, 40000))
        return {};
    return {gdbus.exitCode(), QString::fromUtf8(gdbus.readAllStandardOutput()),
            QString::fromUtf8(gdbus.readAllStandardError())};
}

QString clipboardText() {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    xclip.waitForFinished(5000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// A screen saver that says it is active, as the desktop's would while the session is locked.
class ActiveScreenSaver : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QStringLiteral("GetActive"))
            return false;
        connection.send(message.createReply(QVariantList{true}));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

} // namespace

TEST(Application, AutomationOverTheSessionBusCopiesTheLatestClippingAndRefusesWhileLocked) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    QTemporaryDir home;
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral(".config/Brovik"))));
    {
        QFile defaults(home.filePath(QStringLiteral(".config/Brovik/defaults.json")));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write(R"({"welcomeCompleted": true, "iCloudSync": false})");
    }
    const QString storePath = home.filePath(QStringLiteral(".local/share/Brovik/SyncV2/Brovik.sqlite"));
    RunningApp app(home.path());
    app.process.start(appExecutable(), {});
    ASSERT_TRUE(app.process.waitForStarted(10000));

    // Called as soon as the application owns its name: the reply waits for the
    // history to open, and then tells that it is empty.
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bus->isServiceRegistered(QStringLiteral("app.brovik.Brovik")).value(); }, 20000));
    GdbusResult result = callAutomation(QStringLiteral("CopyLatestClipping"));
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(result.error.contains(QStringLiteral("app.brovik.Brovik.Error.EmptyHistory")))
        << qPrintable(result.error);
    EXPECT_TRUE(result.error.contains(QStringLiteral("Clipboard history is empty.")))
        << qPrintable(result.error);

    ASSERT_EQ(runShell(QStringLiteral("printf 'the older copy' | xclip -selection clipboard")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedKinds(storePath)[0] == 1; }, 10000))
        << qPrintable(app.log);
    ASSERT_EQ(runShell(QStringLiteral("printf 'the newest copy' | xclip -selection clipboard")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedKinds(storePath)[0] == 2; }, 10000))
        << qPrintable(app.log);
    // A password manager's copy: never stored, and now on the clipboard.
    ASSERT_EQ(
        runShell(QStringLiteral("printf secret | xclip -selection clipboard -t x-kde-passwordManagerHint")),
        0);
    QTest::qWait(500);

    result = callAutomation(QStringLiteral("CopyLatestClipping"));
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.error);
    EXPECT_TRUE(QTest::qWaitFor([] { return clipboardText() == QStringLiteral("the newest copy"); }, 5000))
        << qPrintable(clipboardText());
    QTest::qWait(600);
    EXPECT_EQ(storedKinds(storePath), (std::map<int, int>{{0, 2}})) << "copying stores nothing new";

    result = callAutomation(QStringLiteral("SuggestedClipGroups"));
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.error);
    EXPECT_EQ(result.output.trimmed(), QStringLiteral("(@a(ss) [],)"));
    {
        // Capture Area opens the area picker; the reply carries the dragged area's PNG.
        QProcess capture;
        capture.start(QStringLiteral("gdbus"),
                      {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                       QStringLiteral("app.brovik.Brovik"), QStringLiteral("--object-path"),
                       QStringLiteral("/app/brovik/Brovik/Automation"), QStringLiteral("--timeout"),
                       QStringLiteral("60"), QStringLiteral("--method"),
                       QStringLiteral("app.brovik.Brovik.Automation.CaptureArea")});
        ASSERT_TRUE(capture.waitForStarted(5000));
        QTest::qWait(2500); // the picker's overlays are up and hold the pointer
        xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("300")});
        QTest::qWait(100);
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; step <= 5; ++step) {
            QTest::qWait(40);
            xdotool({QStringLiteral("mousemove"), QString::number(300 + step * 40),
                     QString::number(300 + step * 30)});
        }
        QTest::qWait(100);
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return capture.state() == QProcess::NotRunning; }, 30000))
            << qPrintable(app.log);
        const QString output = QString::fromUtf8(capture.readAllStandardOutput());
        EXPECT_EQ(capture.exitCode(), 0) << qPrintable(QString::fromUtf8(capture.readAllStandardError()));
        EXPECT_TRUE(output.startsWith(QStringLiteral("([byte 0x89, 0x50, 0x4e, 0x47")))
            << qPrintable(output.left(80));
        EXPECT_TRUE(output.contains(QStringLiteral("'Screenshot.png'"))) << qPrintable(output.right(80));
    }

    // While the screen saver is active, every action is refused.
    ActiveScreenSaver screenSaver;
    QDBusConnection session = QDBusConnection::sessionBus();
    ASSERT_TRUE(session.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver));
    ASSERT_TRUE(session.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    ASSERT_EQ(
        runShell(QStringLiteral("printf secret | xclip -selection clipboard -t x-kde-passwordManagerHint")),
        0);
    result = callAutomation(QStringLiteral("CopyLatestClipping"));
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(result.error.contains(QStringLiteral("app.brovik.Brovik.Error.SessionLocked")))
        << qPrintable(result.error);
    EXPECT_NE(clipboardText(), QStringLiteral("the newest copy"));
    session.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    session.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));

    app.process.terminate();
    ASSERT_TRUE(app.process.waitForFinished(15000));
    EXPECT_EQ(app.process.exitCode(), 0) << qPrintable(app.log);
}

TEST(Application, TheTrayIconStandsOutOnItsPanel) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    QTemporaryDir home;
    RunningApp app(home.path());
    app.process.start(appExecutable(), {});
    ASSERT_TRUE(app.process.waitForStarted(10000));
    std::optional<QRect> icon;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = trayIconRect()).has_value(); }, 20000))
        << "no tray icon";
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    // The panel's colour around the icon, then the icon's pixels against it once
    // the application has seen the panel.
    const auto shown = [&] {
        return screen->grabWindow(0, icon->x() - 2, icon->y() - 2, icon->width() + 4, icon->height() + 4)
            .toImage()
            .convertToFormat(QImage::Format_ARGB32);
    };
    QImage ring = shown();
    for (int y = 2; y < ring.height() - 2; ++y)
        for (int x = 2; x < ring.width() - 2; ++x)
            ring.setPixel(x, y, qRgba(0, 0, 0, 0));
    const std::optional<QColor> panel = brovik::TrayIconLook::panelColourOf(ring);
    ASSERT_TRUE(panel);
    const auto standingOut = [&] {
        const QImage pixels = shown();
        int count = 0;
        for (int y = 2; y < pixels.height() - 2; ++y)
            for (int x = 2; x < pixels.width() - 2; ++x)
                if (brovik::TrayIconLook::contrastRatio(QColor(pixels.pixel(x, y)), *panel) >= 3.0)
                    ++count;
        return count;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return standingOut() >= icon->width() * 2; }, 5000))
        << "panel " << qPrintable(panel->name()) << ", " << standingOut() << " pixels at 3:1";
    // For scripts/shots: the icon on its panel, four times its size.
    if (qEnvironmentVariableIsSet("BROVIK_SHOTS_DIR")) {
        const QImage shot = shown();
        shot.scaled(shot.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
            .save(QStringLiteral("%1/screen-%2-tray-icon.png")
                      .arg(qEnvironmentVariable("BROVIK_SHOTS_DIR"),
                           qEnvironmentVariable("BROVIK_SHOTS_PANEL", QStringLiteral("test"))));
    }
}
