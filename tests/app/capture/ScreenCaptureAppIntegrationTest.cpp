// Screen capture in the real application, in the test session's X server: started as a
// user would start it with a fresh home folder, an area captured with the capture hot
// key and a drag over a drawn pattern becomes a "Screenshot" clipping with exactly the
// pattern's pixels, a full-screen capture from the tray menu becomes one of the whole
// screen, a text capture over rendered words copies those words, and a scrolling
// capture of a page scrolled by the mouse wheel becomes one tall picture of every row
// that was shown. An area capture's preview tile copies the screenshot from its menu, and
// the colour picker's hot key and a click on a drawn square save its colour once.
#include "tests/support/ScrollingPage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include "tests/support/DesktopProbe.h"
#include "tests/support/RunningApp.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>

using brovik::testing::appExecutable;
using brovik::testing::openTrayMenu;
using brovik::testing::RunningApp;
using brovik::testing::runTool;
using brovik::testing::shownWindows;
using brovik::testing::shownWindowsNamed;
using brovik::testing::trayIconCentre;
using brovik::testing::xdotool;

namespace {

struct StoredClipping {
    int type = -1;
    QString title;
    QByteArray binary;
    QString text;
    QString sourceAppName;
};

// The clippings in the store file, newest first.
QList<StoredClipping> clippings(const QString& storePath) {
    QList<StoredClipping> found;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(storePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return found;
    }
    sqlite3_busy_timeout(db, 1000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(
            db,
            "SELECT typeRaw, title, binaryContent, textContent, sourceAppName FROM \"Clipping\" "
            "ORDER BY createdAt DESC",
            -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            StoredClipping clipping;
            clipping.type = sqlite3_column_int(statement, 0);
            if (const auto* title = sqlite3_column_text(statement, 1))
                clipping.title = QString::fromUtf8(reinterpret_cast<const char*>(title));
            if (const void* blob = sqlite3_column_blob(statement, 2))
                clipping.binary =
                    QByteArray(static_cast<const char*>(blob), sqlite3_column_bytes(statement, 2));
            if (const auto* text = sqlite3_column_text(statement, 3))
                clipping.text = QString::fromUtf8(reinterpret_cast<const char*>(text));
            if (const auto* source = sqlite3_column_text(statement, 4))
                clipping.sourceAppName = QString::fromUtf8(reinterpret_cast<const char*>(source));
            found.append(clipping);
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return found;
}

// The picture of the newest clipping in the store file.
QImage newestPicture(const QString& storePath) {
    return QImage::fromData(clippings(storePath).front().binary, "PNG").convertToFormat(QImage::Format_RGB32);
}

// Shows a window of the test and gives it a moment to be painted; false when it was not shown.
bool showSettled(QWidget& window) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    QTest::qWait(300);
    return true;
}

// The tray icon's centre, once the tray host shows it; none after 20 seconds.
std::optional<QPoint> waitForTrayIcon() {
    std::optional<QPoint> icon;
    if (!QTest::qWaitFor([&] { return (icon = trayIconCentre()).has_value(); }, 20000))
        return std::nullopt;
    QTest::qWait(500);
    return icon;
}

// Chooses the tray menu's item `downs` steps below its top.
void chooseTrayItem(const QPoint& icon, int downs) {
    ASSERT_TRUE(openTrayMenu(icon, QStringLiteral("3"))) << "the menu did not open";
    QStringList keys{QStringLiteral("key")};
    for (int i = 0; i < downs; ++i)
        keys << QStringLiteral("Down");
    keys << QStringLiteral("Return");
    xdotool(keys);
}

// Chooses a capture from the tray menu whose area is chosen next, and waits until the
// picker holds the keyboard.
void openPickerFromTrayMenu(const RunningApp& app, const QPoint& icon, int downs) {
    const int before = shownWindows();
    chooseTrayItem(icon, downs);
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownWindows() > before; }, 10000))
        << "no picker: " << qPrintable(app.log);
    QTest::qWait(1000); // the overlays are up and hold the keyboard
}

// Drags with the left button from one point to another, in steps, as a hand would.
void drag(QPoint from, QPoint to) {
    xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y())});
    QTest::qWait(100);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 5; ++step) {
        const QPoint at = from + (to - from) * step / 5;
        QTest::qWait(40);
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    }
    QTest::qWait(100);
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

// The capture hot key, then a drag from one point to another once the picker holds the
// keyboard.
void captureAreaWithHotKey(const RunningApp& app, QPoint from, QPoint to) {
    const int before = shownWindows();
    xdotool({QStringLiteral("key"), QStringLiteral("super+shift+2")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownWindows() > before; }, 10000))
        << "no picker: " << qPrintable(app.log);
    QTest::qWait(1000); // the overlays are up and hold the keyboard
    drag(from, to);
}

// A window of this test showing a picture exactly, placed by the test, not the window manager.
class PictureWindow : public QWidget {
public:
    PictureWindow(QImage picture, QPoint at)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                               Qt::WindowStaysOnTopHint)
        , picture_(std::move(picture)) {
        setGeometry(QRect(at, picture_.size()));
    }
    void setPicture(QImage picture) {
        picture_ = std::move(picture);
        repaint();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, picture_); }

private:
    QImage picture_;
};

// Every pixel differs from its neighbours: a shift by one would show.
QImage pattern(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256));
    }
    return image;
}

// A page longer than its window, scrolled by the mouse wheel: 40 rows a notch.
class ScrollingPageWindow : public QWidget {
public:
    ScrollingPageWindow(QImage page, QRect geometry)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                               Qt::WindowStaysOnTopHint)
        , page_(std::move(page)) {
        setGeometry(geometry);
    }
    int offset() const { return offset_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).drawImage(QPoint(0, 0), page_, QRect(0, offset_, width(), height()));
    }
    void wheelEvent(QWheelEvent* event) override {
        const int notches = -event->angleDelta().y() / 120;
        offset_ = std::clamp(offset_ + notches * 40, 0, page_.height() - height());
        update();
    }

private:
    QImage page_;
    int offset_ = 0;
};

// The geometry of the first shown window whose name is `name`, as xdotool gives it.
std::optional<QRect> windowGeometry(const QString& name) {
    const QStringList found = shownWindowsNamed(name);
    if (found.isEmpty())
        return std::nullopt;
    const QString shell = runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                              QStringLiteral("--shell"), found.front()});
    QRect geometry;
    for (const QString& line : shell.split('\n', Qt::SkipEmptyParts)) {
        const QString value = line.section('=', 1);
        if (line.startsWith(QStringLiteral("X=")))
            geometry.moveLeft(value.toInt());
        else if (line.startsWith(QStringLiteral("Y=")))
            geometry.moveTop(value.toInt());
        else if (line.startsWith(QStringLiteral("WIDTH=")))
            geometry.setWidth(value.toInt());
        else if (line.startsWith(QStringLiteral("HEIGHT=")))
            geometry.setHeight(value.toInt());
    }
    return geometry;
}

// Where a window's own content is on the screen. (xdotool's position of a window
// the window manager decorated counts the decoration's offset twice: a title bar's
// height lower than the window is.)
std::optional<QRect> clientArea(const QString& name) {
    const QStringList found = shownWindowsNamed(name);
    if (found.isEmpty())
        return std::nullopt;
    const QRect area = brovik::testing::windowFrame(found.front());
    if (area.x() < 0 || area.y() < 0 || area.width() <= 0 || area.height() <= 0)
        return std::nullopt;
    return area;
}

// The application with a fresh home folder whose settings skip the welcome.
struct FreshHome {
    FreshHome() {
        brovik::testing::writeDefaults(home.path(), R"({"welcomeCompleted": true, "iCloudSync": false})");
    }
    QTemporaryDir home;
};

class FreshApp : private FreshHome, public RunningApp {
public:
    FreshApp()
        : RunningApp(home.path()) {}

    // Replaces the settings; before start().
    void setDefaults(const QByteArray& json) { brovik::testing::writeDefaults(home.path(), json); }
    // Starts it and waits until it runs.
    bool start() { return RunningApp::start() && waitUntilRunning(); }
    QString storePath() const {
        return home.filePath(QStringLiteral(".local/share/Brovik/SyncV2/Brovik.sqlite"));
    }
};

} // namespace

TEST(ScreenCaptureApp, HotKeyAreaTrayFullScreenAndTextCapturesReachTheHistory) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    FreshApp app;
    const QString storePath = app.storePath();

    // The pattern, away from the capture toolbar at the top of the screen.
    const QPoint at(300, 400);
    const QImage drawn = pattern(QSize(400, 300));
    PictureWindow window(drawn, at);
    ASSERT_TRUE(showSettled(window));

    ASSERT_TRUE(app.start()) << qPrintable(app.log);

    // 1. The capture hot key (Super+Shift+2 by default), then a drag over the pattern.
    captureAreaWithHotKey(app, at + QPoint(50, 40), at + QPoint(250, 190));
    if (HasFatalFailure())
        return;
    auto newestIsScreenshot = [&](int count) {
        const QList<StoredClipping> all = clippings(storePath);
        return all.size() == count && all.front().type == 2 &&
               all.front().title == QStringLiteral("Screenshot");
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return newestIsScreenshot(1); }, 15000)) << qPrintable(app.log);
    {
        const QImage saved = newestPicture(storePath);
        ASSERT_EQ(saved.size(), QSize(200, 150));
        EXPECT_EQ(saved, drawn.copy(QRect(QPoint(50, 40), QSize(200, 150))));
    }
    // It is on the clipboard too.
    EXPECT_TRUE(runTool(QStringLiteral("xclip"),
                        {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                         QStringLiteral("TARGETS"), QStringLiteral("-o")})
                    .contains(QStringLiteral("image/png")));

    // 2. "Capture Full Screen" from the tray menu: the whole screen under the pointer.
    const std::optional<QPoint> icon = waitForTrayIcon();
    ASSERT_TRUE(icon) << "no tray icon";
    chooseTrayItem(*icon, 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return newestIsScreenshot(2); }, 15000)) << qPrintable(app.log);
    {
        const QImage saved = QImage::fromData(clippings(storePath).front().binary, "PNG");
        EXPECT_FALSE(saved.isNull());
        EXPECT_GE(saved.width(), 800);
    }

    // 3. "Capture Text" over rendered words: the words reach the clipboard and the history.
    window.hide();
    QImage words(700, 120, QImage::Format_RGB32);
    words.fill(Qt::white);
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(40);
        QPainter painter(&words);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(30, 75, QStringLiteral("marmalade harbour"));
    }
    PictureWindow text(words, at);
    ASSERT_TRUE(showSettled(text));
    openPickerFromTrayMenu(app, *icon, 6);
    if (HasFatalFailure())
        return;
    drag(at + QPoint(10, 10), at + QPoint(690, 110));
    auto copied = [] {
        return runTool(QStringLiteral("xclip"),
                       {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")})
            .contains(QStringLiteral("marmalade harbour"));
    };
    EXPECT_TRUE(QTest::qWaitFor(copied, 60000)) << qPrintable(app.log);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<StoredClipping> all = clippings(storePath);
            return !all.isEmpty() && all.front().type == 0 &&
                   all.front().text.contains(QStringLiteral("marmalade harbour"));
        },
        10000))
        << qPrintable(app.log);
}

TEST(ScreenCaptureApp, AScrollingCaptureWithALongPauseStoresEveryRowItShowed) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    FreshApp app;
    const QString storePath = app.storePath();

    const QImage page = brovik::testing::noisePage(360, 4000, 11);
    const QRect windowFrame(300, 300, 360, 400);
    ScrollingPageWindow window(page, windowFrame);
    ASSERT_TRUE(showSettled(window));

    ASSERT_TRUE(app.start()) << qPrintable(app.log);

    // "Scrolling Capture" from the tray menu, then the area: the window less 20 points
    // all round.
    const std::optional<QPoint> icon = waitForTrayIcon();
    ASSERT_TRUE(icon) << "no tray icon";
    openPickerFromTrayMenu(app, *icon, 5);
    if (HasFatalFailure())
        return;
    const QPoint at = windowFrame.topLeft();
    drag(at + QPoint(20, 20), at + QPoint(340, 380));

    // The panel stands right of the area, its top level with the area's.
    const QString panelName = QStringLiteral("Pandelworth scrolling capture");
    std::optional<QRect> panel;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = windowGeometry(panelName)).has_value(); }, 10000))
        << qPrintable(app.log);
    EXPECT_EQ(panel->topLeft(), QPoint(at.x() + 340 + 12, at.y() + 20));
    EXPECT_EQ(panel->size(), QSize(300, 480));
    QTest::qWait(1000); // the first frame is stitched

    // Scroll with the wheel over the page, pause six seconds, scroll on.
    const QPoint centre = windowFrame.center();
    xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())});
    auto scroll = [&](int notches) {
        for (int i = 0; i < notches; ++i) {
            xdotool({QStringLiteral("click"), QStringLiteral("5")});
            QTest::qWait(250);
        }
    };
    scroll(8);
    QTest::qWait(6000);
    scroll(8);
    QTest::qWait(1000);
    const int offset = window.offset();
    ASSERT_EQ(offset, 16 * 40);

    // Finish, at the right end of the panel's button row.
    panel = windowGeometry(panelName);
    ASSERT_TRUE(panel);
    xdotool({QStringLiteral("mousemove"), QString::number(panel->right() - 50),
             QString::number(panel->bottom() - 30), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<StoredClipping> all = clippings(storePath);
            return all.size() == 1 && all.front().type == 2 &&
                   all.front().title == QStringLiteral("Screenshot");
        },
        15000))
        << qPrintable(app.log);
    const QImage saved = QImage::fromData(clippings(storePath).front().binary, "PNG");
    ASSERT_EQ(saved.size(), QSize(320, offset + 360));
    EXPECT_TRUE(brovik::testing::samePixels(saved, page.copy(QRect(20, 20, 320, offset + 360))));
    // The capture has ended: the panel is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !windowGeometry(panelName).has_value(); }, 5000));
}

// The picture of a screen area, from the X server (as the application takes it).
QImage screenArea(const QRect& area) {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage()
                  : QImage();
}

TEST(ScreenCaptureApp, AScrollingCaptureOverATerminalScrollingALogStitchesEveryLine) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    FreshApp app;
    const QString storePath = app.storePath();

    // xterm with 40 lines of 13-row text and no border, holding a log of 2,000 lines that
    // differ only in their counter, scrolled back to its start.
    QTemporaryDir folder;
    QFile log(folder.filePath(QStringLiteral("service.log")));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    for (int i = 1; i <= 2000; ++i)
        log.write(QStringLiteral("2026-12-17 21:04:05 worker[311]: processed item %1 in 3 ms, queue ok\n")
                      .arg(i, 6, 10, QLatin1Char('0'))
                      .toUtf8());
    log.close();
    const int lines = 40;
    const int lineHeight = 13;
    const QPoint at(300, 200);
    QProcess terminal;
    terminal.start(QStringLiteral("xterm"),
                   {QStringLiteral("-fn"), QStringLiteral("6x13"), QStringLiteral("-b"), QStringLiteral("0"),
                    QStringLiteral("-bw"), QStringLiteral("0"), QStringLiteral("-sl"), QStringLiteral("3000"),
                    QStringLiteral("-title"), QStringLiteral("service log"), QStringLiteral("-geometry"),
                    QStringLiteral("100x%1+%2+%3").arg(lines).arg(at.x()).arg(at.y()), QStringLiteral("-e"),
                    QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("cat '%1'; exec sleep 600").arg(log.fileName())});
    auto stopTerminal = qScopeGuard([&] {
        terminal.kill();
        terminal.waitForFinished(3000);
    });
    std::optional<QRect> frame;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (frame = clientArea(QStringLiteral("service log"))).has_value(); }, 10000));
    ASSERT_EQ(frame->height(), lines * lineHeight);
    QTest::qWait(1000); // the log is shown
    const QPoint centre = frame->center();
    xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())});
    // Back to the log's start: the wheel scrolls five lines a notch.
    for (int i = 0; i < 2000 / 5 / 10 + 2; ++i)
        xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("10"),
                 QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("4")});
    QTest::qWait(500);
    // The area: the terminal's text less a margin at the sides, whole lines high.
    const QRect area(frame->x() + 12, frame->y(), frame->width() - 40, lines * lineHeight);
    const QImage first = screenArea(area);

    ASSERT_TRUE(app.start()) << qPrintable(app.log);
    const std::optional<QPoint> icon = waitForTrayIcon();
    ASSERT_TRUE(icon) << "no tray icon";
    openPickerFromTrayMenu(app, *icon, 5);
    if (HasFatalFailure())
        return;
    drag(area.topLeft(), area.topLeft() + QPoint(area.width(), area.height()));
    const QString panelName = QStringLiteral("Pandelworth scrolling capture");
    std::optional<QRect> panel;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = windowGeometry(panelName)).has_value(); }, 10000))
        << qPrintable(app.log);
    QTest::qWait(1000); // the first frame is stitched

    // Down the log, a notch (five lines) at a time, sometimes two at once.
    xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())});
    int notches = 0;
    for (int i = 0; notches < 24; ++i) {
        const int now = i % 3 == 2 ? 2 : 1;
        xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(now),
                 QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("5")});
        notches += now;
        QTest::qWait(300);
    }
    QTest::qWait(1000);
    const QImage last = screenArea(area);

    panel = windowGeometry(panelName);
    ASSERT_TRUE(panel);
    xdotool({QStringLiteral("mousemove"), QString::number(panel->right() - 50),
             QString::number(panel->bottom() - 30), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<StoredClipping> all = clippings(storePath);
            return all.size() == 1 && all.front().type == 2;
        },
        15000))
        << qPrintable(app.log);
    const QImage saved = QImage::fromData(clippings(storePath).front().binary, "PNG");
    // Every line shown once: the first screen, then five lines a notch.
    ASSERT_EQ(saved.size(), QSize(area.width(), area.height() + notches * 5 * lineHeight))
        << qPrintable(app.log);
    EXPECT_GT(saved.height(), 2 * area.height());
    EXPECT_TRUE(brovik::testing::samePixels(saved.copy(0, 0, area.width(), area.height()), first));
    EXPECT_TRUE(brovik::testing::samePixels(
        saved.copy(0, saved.height() - area.height(), area.width(), area.height()), last));
}

TEST(ScreenCaptureApp, AnAreaCapturesPreviewTileCopiesTheScreenshotFromItsMenu) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    FreshApp app;
    // The preview stays until dismissed, so the test takes its time.
    app.setDefaults(R"({"welcomeCompleted": true, "iCloudSync": false, "capturePreviewDuration": -1})");
    const QString storePath = app.storePath();

    const QPoint at(600, 300);
    const QImage drawn = pattern(QSize(300, 200));
    PictureWindow window(drawn, at);
    ASSERT_TRUE(showSettled(window));
    ASSERT_TRUE(app.start()) << qPrintable(app.log);

    captureAreaWithHotKey(app, at + QPoint(20, 20), at + QPoint(220, 170));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<StoredClipping> all = clippings(storePath);
            return all.size() == 1 && all.front().type == 2;
        },
        15000))
        << qPrintable(app.log);
    const QByteArray screenshot = clippings(storePath).front().binary;

    // The tile shows at the bottom-left corner of the screen.
    std::optional<QRect> panel;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (panel = windowGeometry(QStringLiteral("Capture Previews"))).has_value(); }, 10000))
        << qPrintable(app.log);
    EXPECT_LT(panel->left(), 100);
    EXPECT_GT(panel->top(), 500);

    // Something else is copied; the tile's "Copy" brings the screenshot back.
    QProcess other;
    other.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")});
    ASSERT_TRUE(other.waitForStarted());
    other.write("something else");
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(5000));
    auto clipboardTargets = [] {
        return runTool(QStringLiteral("xclip"),
                       {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                        QStringLiteral("TARGETS"), QStringLiteral("-o")});
    };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !clipboardTargets().contains(QStringLiteral("image/png")); }, 5000));
    QTest::qWait(500);

    const QPoint tile = panel->topLeft() + QPoint(8 + 108, 8 + 92);
    xdotool({QStringLiteral("mousemove"), QString::number(tile.x()), QString::number(tile.y())});
    QTest::qWait(300);
    const int shown = shownWindows();
    xdotool({QStringLiteral("click"), QStringLiteral("3")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownWindows() > shown; }, 5000))
        << "no menu: " << qPrintable(app.log);
    QTest::qWait(300);
    // An image's menu: "Paste", then "Copy".
    xdotool(
        {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return clipboardTargets().contains(QStringLiteral("image/png")); }, 5000))
        << qPrintable(app.log);
    QProcess png;
    png.start(QStringLiteral("xclip"),
              {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
               QStringLiteral("image/png"), QStringLiteral("-o")});
    ASSERT_TRUE(png.waitForFinished(5000));
    EXPECT_EQ(QImage::fromData(png.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32),
              QImage::fromData(screenshot, "PNG").convertToFormat(QImage::Format_RGB32));
    // The tile stays after a copy.
    EXPECT_TRUE(windowGeometry(QStringLiteral("Capture Previews")).has_value());
}

TEST(ScreenCaptureApp, TheColourHotKeyAndAClickOnARedSquareSaveThatRedOnceInTheChosenFormat) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    FreshApp app;
    app.setDefaults(
        R"json({"welcomeCompleted": true, "iCloudSync": false, "colorPickerFormat": "RGB (255, 255, 255)"})json");
    const QString storePath = app.storePath();

    QImage red(200, 200, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    const QPoint at(500, 400);
    PictureWindow window(red, at);
    ASSERT_TRUE(showSettled(window));
    ASSERT_TRUE(app.start()) << qPrintable(app.log);

    // The colour hot key (Super+Alt+C by default) covers the screen with the sampler.
    const QString sampler = QStringLiteral("Pandelworth colour picker");
    xdotool({QStringLiteral("key"), QStringLiteral("super+alt+c")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowGeometry(sampler).has_value(); }, 10000))
        << "no sampler: " << qPrintable(app.log);
    QTest::qWait(300);
    xdotool({QStringLiteral("mousemove"), QString::number(at.x() + 100), QString::number(at.y() + 100)});
    QTest::qWait(200);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});

    const QString expected = QStringLiteral("rgb(255, 0, 0)");
    auto saved = [&] {
        int count = 0;
        for (const StoredClipping& clipping : clippings(storePath))
            count += clipping.text == expected ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved() == 1; }, 10000)) << qPrintable(app.log);
    const StoredClipping newest = clippings(storePath).front();
    EXPECT_EQ(newest.text, expected);
    EXPECT_EQ(newest.sourceAppName, QStringLiteral("Pandelworth Colour Picker"));
    EXPECT_EQ(runTool(QStringLiteral("xclip"),
                      {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")}),
              expected);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !windowGeometry(sampler).has_value(); }, 5000));
    // Saved once: the clipboard write is not captured a second time.
    QTest::qWait(1500);
    EXPECT_EQ(saved(), 1);
    EXPECT_EQ(clippings(storePath).size(), 1);
}

TEST(ScreenCaptureApp, AnAreaIsRememberedOnAScreenWithoutEdidAndRepeatedFromTheTrayMenu) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    FreshApp app;
    const QString storePath = app.storePath();
    const QPoint at(300, 400);
    const QImage drawn = pattern(QSize(400, 300));
    PictureWindow window(drawn, at);
    ASSERT_TRUE(showSettled(window));
    ASSERT_TRUE(app.start()) << qPrintable(app.log);

    // The test session's screen is virtual: it has no EDID.
    captureAreaWithHotKey(app, at + QPoint(60, 30), at + QPoint(220, 150));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(QTest::qWaitFor([&] { return clippings(storePath).size() == 1; }, 15000))
        << qPrintable(app.log);
    const QImage first = newestPicture(storePath);
    ASSERT_EQ(first.size(), QSize(160, 120));

    // "Repeat Last Capture Area", the third item of the tray menu: the same area
    // again, without a picker, over a changed picture (an equal one would only
    // refresh the first clipping).
    QImage changed = drawn;
    changed.invertPixels();
    window.setPicture(changed);
    const std::optional<QPoint> icon = waitForTrayIcon();
    ASSERT_TRUE(icon) << "no tray icon";
    chooseTrayItem(*icon, 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clippings(storePath).size() == 2; }, 15000))
        << qPrintable(app.log);
    const QImage repeated = newestPicture(storePath);
    EXPECT_EQ(repeated, changed.copy(QRect(QPoint(60, 30), QSize(160, 120))));
}
