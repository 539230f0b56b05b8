// The real application's life as a user meets it, in the test session's X server
// with its window manager and tray host: quitting from the tray ends the process
// at once, whatever text recognition is doing; launching it again opens the bar,
// with the tray icon hidden and on a desktop without a tray host; a copy is
// credited to the program the user copied from, never to our own windows.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/PersistenceController.h"
#include "core/model/Pinboard.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/support/AppPaths.h"
#include "core/sync/SyncStartup.h"
#include "tests/support/DesktopProbe.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/RunningApp.h"
#include "tests/support/StandInWindow.h"

#include <memory>
#include <optional>

namespace brovik::testing {
namespace {

const QString storeFile = QStringLiteral(".local/share/Brovik/SyncV2/Brovik.sqlite");

// A white picture with `lines` lines of black words, the first being `first`.
QImage wordsPicture(const QString& first, int lines) {
    QImage image(1600, 60 + lines * 50, QImage::Format_RGB32);
    image.fill(Qt::white);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(34);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(30, 60, first);
    for (int line = 1; line < lines; ++line)
        painter.drawText(30, 60 + line * 50,
                         QStringLiteral("line %1 of harbour words and quiet lanterns by the sea").arg(line));
    return image;
}

bool copyPicture(const QTemporaryDir& home, const QString& name, const QImage& image) {
    const QString path = home.filePath(name);
    return image.save(path, "PNG") &&
           runShell(QStringLiteral("xclip -selection clipboard -t image/png -i '%1'").arg(path)) == 0;
}

bool indexHolds(const QTemporaryDir& home, const char* word) {
    QFile index(QFileInfo(home.filePath(storeFile)).dir().filePath(QStringLiteral("ImageTextIndex.json")));
    return index.open(QIODevice::ReadOnly) && index.readAll().contains(word);
}

// Points the X utilities the test runs (xdotool, xwininfo) at another display
// while it exists.
class UtilitiesOnDisplay {
public:
    explicit UtilitiesOnDisplay(const QByteArray& display)
        : saved_(qgetenv("DISPLAY")) {
        qputenv("DISPLAY", display);
    }
    ~UtilitiesOnDisplay() { qputenv("DISPLAY", saved_); }
    UtilitiesOnDisplay(const UtilitiesOnDisplay&) = delete;
    UtilitiesOnDisplay& operator=(const UtilitiesOnDisplay&) = delete;

private:
    QByteArray saved_;
};

// A launch while the application runs: it hands over and ends at once.
void launchAgain(const QString& home, const QProcessEnvironment& environment = {}) {
    RunningApp second(home, environment);
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.process.waitForFinished(15000));
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0) << qPrintable(second.log);
}

// The notices shown: windows named like the application (its bar has a name of its own).
int noticesShown() {
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QStringLiteral("^Pandelworth$")});
    search.waitForFinished(5000);
    return int(search.readAllStandardOutput().split('\n').count() - 1);
}

// The source application (name, identifier) stored with the text clipping of
// that text; none until it is stored.
std::optional<std::pair<QString, QString>> sourceOf(const QTemporaryDir& home, const QString& text) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(home.filePath(storeFile)).constData(), &db, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return std::nullopt;
    }
    sqlite3_busy_timeout(db, 1000);
    std::optional<std::pair<QString, QString>> source;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(
            db,
            "SELECT coalesce(sourceAppName, ''), coalesce(sourceBundleID, '') FROM \"Clipping\" "
            "WHERE textContent = ?",
            -1, &statement, nullptr) == SQLITE_OK) {
        const QByteArray bytes = text.toUtf8();
        sqlite3_bind_text(statement, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW)
            source.emplace(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))),
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return source;
}

QString activeWindowName() {
    QProcess active;
    active.start(QStringLiteral("xdotool"),
                 {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
    active.waitForFinished(5000);
    return QString::fromUtf8(active.readAllStandardOutput()).trimmed();
}

void writeEntry(const QTemporaryDir& home, const QString& id, const QByteArray& contents) {
    const QString folder = home.filePath(QStringLiteral(".local/share/applications"));
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(id + QStringLiteral(".desktop")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\n" + contents);
}

// A live history of `expired` texts from 200 to 40 days old, one of them in a
// clip group, and `recent` texts of the last hours, as the application keeps it
// in that home folder.
void fillHistory(const QTemporaryDir& home, int expired, int recent) {
    AppPaths::setDataRootOverride(home.filePath(QStringLiteral(".local/share")));
    {
        std::unique_ptr<PersistenceController> persistence =
            SyncStartup::openLocal(PersistenceController::storeURL());
        ManagedObjectContext& context = *persistence->viewContext();
        Pinboard* group = Pinboard::create(context);
        group->setId(QUuid::createUuid());
        group->setName(QStringLiteral("Kept"));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < expired + recent; ++i) {
            Clipping* clipping = Clipping::create(context);
            clipping->setId(QUuid::createUuid());
            clipping->setCreatedAt(i < expired ? now.addDays(-200).addSecs(i * 60) : now.addSecs(-i));
            clipping->populate(ClipContent::text(QStringLiteral("Clipping %1 of an ordinary day").arg(i)));
            if (i == 0)
                clipping->setPinboard(group);
            if (i % 1000 == 999) {
                context.save();
                context.reset(); // the group's one member is saved by now
            }
        }
        context.save();
    }
    AppPaths::setDataRootOverride({});
}

// The stored history clippings created before `before` and from it on, and the
// clip-group members; nothing while the file cannot be read.
struct StoredAges {
    int older = 0;
    int newer = 0;
    int grouped = 0;
};
std::optional<StoredAges> storedAges(const QTemporaryDir& home, const QDateTime& before) {
    sqlite3* db = nullptr;
    std::optional<StoredAges> ages;
    if (sqlite3_open_v2(QFile::encodeName(home.filePath(storeFile)).constData(), &db, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT count(*) FILTER (WHERE pinboard IS NULL AND createdAt < ?1), "
                               "count(*) FILTER (WHERE pinboard IS NULL AND createdAt >= ?1), "
                               "count(*) FILTER (WHERE pinboard IS NOT NULL) FROM \"Clipping\"",
                               -1, &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(statement, 1, before.toMSecsSinceEpoch());
            if (sqlite3_step(statement) == SQLITE_ROW)
                ages = StoredAges{sqlite3_column_int(statement, 0), sqlite3_column_int(statement, 1),
                                  sqlite3_column_int(statement, 2)};
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return ages;
}

} // namespace

// The start-up purge of a large history goes in batches: SIGTERM in the middle
// of it ends the process at once, with the store as the last whole batch left
// it, and the next start finishes the purge, keeping every clipping inside the
// retention (a month) and every clip-group member.
TEST(ApplicationLifecycle, SigtermDuringTheStartUpPurgeEndsAtOnceAndTheNextStartFinishesIt) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    constexpr int expired = 30'000;
    constexpr int recent = 300;
    QTemporaryDir home;
    ASSERT_TRUE(writeDefaults(home.path(), R"({"welcomeCompleted": true, "iCloudSync": false})"));
    fillHistory(home, expired, recent);
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addDays(-31);

    {
        RunningApp app(home.path());
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitUntilRunning(60000)) << qPrintable(app.log);
        QElapsedTimer quitting;
        quitting.start();
        app.process.terminate();
        ASSERT_TRUE(app.process.waitForFinished(3000))
            << "still running " << quitting.elapsed() << " ms after SIGTERM: " << qPrintable(app.log);
        EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit) << qPrintable(app.log);
        const std::optional<StoredAges> ages = storedAges(home, cutoff);
        ASSERT_TRUE(ages);
        EXPECT_GT(ages->older, 0) << "the purge ended before the quit: " << qPrintable(app.log);
        EXPECT_EQ(ages->newer, recent);
        EXPECT_EQ(ages->grouped, 1);
    }

    RunningApp app(home.path());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilRunning(60000)) << qPrintable(app.log);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app.log.contains(QStringLiteral("Retention purge removed")); }, 240000))
        << qPrintable(app.log);
    const std::optional<StoredAges> ages = storedAges(home, cutoff);
    ASSERT_TRUE(ages);
    EXPECT_EQ(ages->older, 0);
    EXPECT_EQ(ages->newer, recent);
    EXPECT_EQ(ages->grouped, 1);
}

TEST(ApplicationLifecycle, QuitFromTheTrayEndsWithinThreeSecondsAfterRecognitionAndWhileOneRuns) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    for (const bool whileRecognising : {false, true}) {
        SCOPED_TRACE(whileRecognising ? "a recognition in flight" : "recognition done");
        QTemporaryDir home;
        ASSERT_TRUE(writeDefaults(home.path(), R"({"welcomeCompleted": true, "iCloudSync": false})"));
        RunningApp app(home.path());
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitUntilRunning()) << qPrintable(app.log);
        std::optional<QPoint> icon;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = trayIconCentre()).has_value(); }, 20000))
            << "no tray icon";

        // Two pictures, both recognised and indexed.
        ASSERT_TRUE(
            copyPicture(home, QStringLiteral("first.png"), wordsPicture(QStringLiteral("quokkaline"), 1)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return indexHolds(home, "quokkaline"); }, 120000))
            << qPrintable(app.log);
        ASSERT_TRUE(
            copyPicture(home, QStringLiteral("second.png"), wordsPicture(QStringLiteral("wombatrise"), 2)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return indexHolds(home, "wombatrise"); }, 120000))
            << qPrintable(app.log);
        if (whileRecognising) {
            // A long page, quit while its recognition runs.
            ASSERT_TRUE(copyPicture(home, QStringLiteral("long.png"),
                                    wordsPicture(QStringLiteral("numbatfall"), 60)));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return threadsNamed(app.process.processId(), QStringLiteral("Brovik.TextRec")) > 0; },
                30000))
                << qPrintable(app.log);
        }

        ASSERT_TRUE(quitFromTrayMenu(*icon)) << "the menu did not open";
        QElapsedTimer quitting;
        quitting.start();
        const bool ended = app.process.waitForFinished(3000);
        EXPECT_TRUE(ended) << "still running " << quitting.elapsed()
                           << " ms after Quit: " << qPrintable(app.log);
        if (!ended) {
            // The stack of every thread, to see what it waits for.
            QProcess gdb;
            gdb.start(QStringLiteral("gdb"), {QStringLiteral("-p"), QString::number(app.process.processId()),
                                              QStringLiteral("-batch"), QStringLiteral("-ex"),
                                              QStringLiteral("thread apply all bt")});
            gdb.waitForFinished(60000);
            ADD_FAILURE() << gdb.readAllStandardOutput().right(20000).constData();
            continue;
        }
        EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit) << qPrintable(app.log);
        EXPECT_EQ(app.process.exitCode(), 0) << qPrintable(app.log);
    }
}

TEST(ApplicationLifecycle, ASecondLaunchOpensTheBarWithTheTrayIconHidden) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    QTemporaryDir home;
    // No tray icon and, as by default, no taskbar entry.
    ASSERT_TRUE(writeDefaults(
        home.path(), R"({"welcomeCompleted": true, "iCloudSync": false, "showMenuBarIcon": false})"));
    RunningApp app(home.path());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilRunning()) << qPrintable(app.log);
    QTest::qWait(1000);
    ASSERT_FALSE(trayIconCentre().has_value()) << "the settings hide the icon";
    ASSERT_FALSE(barShown());

    launchAgain(home.path());
    EXPECT_TRUE(QTest::qWaitFor([] { return barShown(); }, 5000)) << qPrintable(app.log);
    EXPECT_EQ(noticesShown(), 0) << "a hidden icon needs no tray";
    // Once more while it is shown: it stays open.
    launchAgain(home.path());
    QTest::qWait(500);
    EXPECT_TRUE(barShown());
    EXPECT_EQ(app.process.state(), QProcess::Running);
}

TEST(ApplicationLifecycle, WithoutATrayHostItSaysSoOnceAndASecondLaunchOpensTheBar) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    // A desktop of its own: a window manager, no tray host.
    PrivateXServer display(QSize(1280, 800));
    ASSERT_TRUE(display.isRunning());
    QProcess windowManager;
    QProcessEnvironment onDisplay = QProcessEnvironment::systemEnvironment();
    onDisplay.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.display()));
    windowManager.setProcessEnvironment(onDisplay);
    windowManager.start(QStringLiteral("openbox"), {});
    ASSERT_TRUE(windowManager.waitForStarted(10000));
    const UtilitiesOnDisplay utilities(display.display());
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            return runShell(QStringLiteral("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'")) ==
                   0;
        },
        10000));

    QTemporaryDir home;
    ASSERT_TRUE(writeDefaults(home.path(), R"({"welcomeCompleted": true, "iCloudSync": false})"));
    QProcessEnvironment appDisplay;
    appDisplay.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.display()));
    {
        RunningApp app(home.path(), appDisplay);
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitUntilRunning()) << qPrintable(app.log);
        EXPECT_TRUE(QTest::qWaitFor([] { return noticesShown() == 1; }, 10000)) << qPrintable(app.log);
        EXPECT_TRUE(app.log.contains(QStringLiteral("No system tray is available"))) << qPrintable(app.log);

        launchAgain(home.path(), appDisplay);
        EXPECT_TRUE(QTest::qWaitFor([] { return barShown(); }, 5000)) << qPrintable(app.log);
        launchAgain(home.path(), appDisplay);
        QTest::qWait(500);
        EXPECT_TRUE(barShown());
        EXPECT_EQ(noticesShown(), 1) << "said once";
        EXPECT_EQ(app.log.count(QStringLiteral("No system tray is available")), 1) << qPrintable(app.log);
    }
    windowManager.terminate();
    windowManager.waitForFinished(5000);
}

TEST(ApplicationLifecycle, ACopyIsCreditedToTheEditorByItsOwnEntryAndNeverToOurWindows) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    QTemporaryDir home;
    ASSERT_TRUE(writeDefaults(home.path(), R"({"welcomeCompleted": true, "iCloudSync": false})"));
    // An editor installed as text editors are: its own entry, named after the
    // program but not after its class, a settings entry hidden from menus, and
    // a second entry that starts the same program with arguments.
    writeEntry(home, QStringLiteral("org.example.scribe"), "Name=Scribe\nExec=scribe %U\n");
    writeEntry(home, QStringLiteral("org.example.scribe-settings"),
               "Name=Scribe Settings\nExec=scribe --preferences\nNoDisplay=true\n");
    writeEntry(home, QStringLiteral("aa-scribe-window"),
               "Name=New Scribe Window\nExec=scribe --new-window\n");
    writeEntry(home, QStringLiteral("zz-scribe-root"), "Name=Scribe as Root\nExec=scribe --root %F\n");

    RunningApp app(home.path());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilRunning()) << qPrintable(app.log);

    StandInWindow editor("scribe", "Scribe", "notes.txt - Scribe");
    ASSERT_TRUE(editor.isOpen());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            xdotool({QStringLiteral("windowactivate"), QString::number(editor.id())});
            return activeWindowName() == QStringLiteral("notes.txt - Scribe");
        },
        10000));
    const std::pair<QString, QString> scribe{QStringLiteral("Scribe"), QStringLiteral("org.example.scribe")};

    const QString fromEditor = QStringLiteral("copied in the editor");
    ASSERT_EQ(runShell(QStringLiteral("printf '%1' | xclip -selection clipboard").arg(fromEditor)), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sourceOf(home, fromEditor).has_value(); }, 10000));
    EXPECT_EQ(sourceOf(home, fromEditor), scribe);

    // The bar comes up and takes the focus; a copy made meanwhile (a program
    // that copies without the focus) is the editor's, never the bar's.
    launchAgain(home.path());
    ASSERT_TRUE(QTest::qWaitFor([] { return barShown(); }, 5000)) << qPrintable(app.log);
    ASSERT_TRUE(QTest::qWaitFor([] { return activeWindowName() == QStringLiteral("Clipboard Bar"); }, 5000))
        << qPrintable(activeWindowName());
    const QString whileBarUp = QStringLiteral("copied while the bar is up");
    ASSERT_EQ(runShell(QStringLiteral("printf '%1' | xclip -selection clipboard").arg(whileBarUp)), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sourceOf(home, whileBarUp).has_value(); }, 10000));
    EXPECT_EQ(sourceOf(home, whileBarUp), scribe);

    // The bar hides; wherever the focus went, a copy is not the application's own.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(QTest::qWaitFor([] { return !barShown(); }, 5000));
    const QString afterHiding = QStringLiteral("copied after the bar hid");
    ASSERT_EQ(runShell(QStringLiteral("printf '%1' | xclip -selection clipboard").arg(afterHiding)), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sourceOf(home, afterHiding).has_value(); }, 10000));
    const auto hidden = sourceOf(home, afterHiding);
    ASSERT_TRUE(hidden);
    EXPECT_NE(hidden->first, QStringLiteral("Pandelworth"));
    EXPECT_NE(hidden->second.toLower(), QStringLiteral("pandelworth"));
}

} // namespace brovik::testing
