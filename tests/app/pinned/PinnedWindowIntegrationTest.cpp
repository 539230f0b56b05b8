// Pinned windows of the real application in the test session's X server, with
// the window manager: a text and a picture pinned from their cards' menus; a
// rectangle drawn on the picture with the pointer (XTest); Ctrl+C puts a PNG
// with the mark on the clipboard (read back with xclip) and adds exactly one
// clipping to the history, the original picture staying; both windows stay
// above the bar when it opens again.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/DesktopProbe.h"
#include "tests/support/RunningApp.h"
#include "tests/support/StoreProbe.h"

#include <map>
#include <optional>

using namespace brovik::testing;

namespace {

void debugShot(const QString& name) {
    const QString folder = qEnvironmentVariable("BROVIK_PINNED_DEBUG_DIR");
    if (folder.isEmpty())
        return;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(QDir(folder).filePath(name));
}

void pointerTo(const QPoint& point) {
    xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
    QTest::qWait(80);
}

// Moves a window and waits until the window manager has put it there and it
// stays put, so pointer positions computed from its frame land on it.
QRect moveWindow(const QString& window, const QPoint& to) {
    xdotool({QStringLiteral("windowmove"), window, QString::number(to.x()), QString::number(to.y())});
    QRect frame;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QRect now = windowFrame(window);
            const bool settled = now == frame && now.left() >= to.x() && now.top() >= to.y();
            frame = now;
            return settled;
        },
        5000))
        << "window " << qPrintable(window) << " stayed at " << frame.x() << "," << frame.y();
    return frame;
}

class PinnedWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
        ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral(".config/Brovik"))));
        QFile defaults(home.filePath(QStringLiteral(".config/Brovik/defaults.json")));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        // Pictures open with the rectangle tool, so a drag draws one.
        defaults.write(
            R"({"welcomeCompleted": true, "iCloudSync": false, "markupDefaultTool": "rectangle"})");
        defaults.close();
        storePath = home.filePath(QStringLiteral(".local/share/Brovik/SyncV2/Brovik.sqlite"));
        app = std::make_unique<RunningApp>(home.path());
        ASSERT_TRUE(app->start());
        ASSERT_TRUE(app->waitUntilRunning()) << qPrintable(app->log);
    }

    // Opens the bar with its hot key; its window.
    QString openBar() {
        pointerTo(QPoint(700, 300));
        xdotool({QStringLiteral("key"), QStringLiteral("super+shift+v")});
        QStringList bars;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !(bars = shownWindowsNamed(QStringLiteral("^Clipboard Bar$"))).isEmpty(); }, 5000))
            << qPrintable(app->log);
        QTest::qWait(2500); // slid in, its cards listed
        return bars.value(0);
    }

    // Opens the pinned window of the bar's card at `index` through its menu's
    // "Markup", and answers the new window.
    QString pinFromCardMenu(int index) {
        const QString bar = openBar();
        const QRect frame = windowFrame(bar);
        debugShot(QStringLiteral("bar-%1.png").arg(index));
        const QStringList before = shownWindowsNamed(QStringLiteral(".+"));
        pointerTo(cardCentre(frame, index));
        xdotool({QStringLiteral("click"), QStringLiteral("3")});
        QTest::qWait(500);
        debugShot(QStringLiteral("menu-%1.png").arg(index));
        // From the bottom of the menu: Delete, Preview, Rename…, Move to Clip Group, Markup.
        for (int i = 0; i < 5; ++i)
            xdotool({QStringLiteral("key"), QStringLiteral("Up")});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QString opened;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (const QString& window : shownWindowsNamed(QStringLiteral(".+"))) {
                    if (!before.contains(window) && windowFrame(window).width() >= 300)
                        opened = window;
                }
                return !opened.isEmpty();
            },
            5000))
            << qPrintable(app->log);
        QTest::qWait(300);
        return opened;
    }

    static QPoint cardCentre(const QRect& bar, int index) {
        // Cards are 200 points square, 10 apart, from the strip's leading edge.
        return QPoint(bar.left() + 24 + 100 + index * 210, bar.top() + bar.height() / 2 + 16);
    }

    QTemporaryDir home;
    QString storePath;
    std::unique_ptr<RunningApp> app;
};

TEST_F(PinnedWindow, PinnedFromTheCardMenuMarkedUpCopiedAndAboveTheBar) {
    ASSERT_EQ(runShell(QStringLiteral("printf 'pinned words for the window' | xclip -selection clipboard")),
              0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedKinds(storePath)[0] == 1; }, 10000))
        << qPrintable(app->log);
    QTemporaryDir files;
    const QString picturePath = files.filePath(QStringLiteral("picture.png"));
    {
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(Qt::white);
        ASSERT_TRUE(picture.save(picturePath));
    }
    ASSERT_EQ(runShell(QStringLiteral("xclip -selection clipboard -t image/png -i '%1'").arg(picturePath)),
              0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedKinds(storePath)[2] == 1; }, 10000))
        << qPrintable(app->log);
    QTest::qWait(1500); // the picture's text is read in the background meanwhile

    // The text (the second card), moved aside; then the picture (the first card).
    const QString text = pinFromCardMenu(1);
    ASSERT_FALSE(text.isEmpty());
    moveWindow(text, QPoint(0, 0));
    const QString picture = pinFromCardMenu(0);
    ASSERT_FALSE(picture.isEmpty());
    const QRect frame = moveWindow(picture, QPoint(560, 0));
    QTest::qWait(400);
    debugShot(QStringLiteral("pinned.png"));

    // A rectangle dragged across the middle of the picture, each step given
    // time to arrive on a loaded machine.
    const QPoint centre = frame.center() + QPoint(0, 10);
    pointerTo(centre - QPoint(70, 50));
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    QTest::qWait(150);
    for (int step = 1; step <= 6; ++step)
        pointerTo(centre - QPoint(70, 50) + QPoint(140, 100) * step / 6);
    QTest::qWait(150);
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    QTest::qWait(300);
    debugShot(QStringLiteral("marked.png"));

    // Ctrl+C: the marked-up picture on the clipboard and one new clipping.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedKinds(storePath)[2] == 2; }, 5000))
        << qPrintable(app->log);
    // The clipping is saved before the clipboard is taken, so the picture xclip
    // still serves may answer for a moment.
    const auto readClipboard = [] {
        QProcess read;
        read.start(QStringLiteral("xclip"),
                   {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                    QStringLiteral("-t"), QStringLiteral("image/png")});
        read.waitForFinished(5000);
        return QImage::fromData(read.readAllStandardOutput(), "PNG");
    };
    const auto redPixels = [](const QImage& image) {
        int red = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                if (colour.red() > 200 && colour.green() < 120 && colour.blue() < 120)
                    ++red;
            }
        }
        return red;
    };
    QImage copied;
    int marked = 0;
    (void)QTest::qWaitFor(
        [&] {
            copied = readClipboard();
            marked = redPixels(copied);
            return marked > 200;
        },
        5000);
    ASSERT_EQ(copied.size(), QSize(400, 300));
    if (const QString folder = qEnvironmentVariable("BROVIK_PINNED_DEBUG_DIR"); !folder.isEmpty())
        copied.save(QDir(folder).filePath(QStringLiteral("copied.png")));
    EXPECT_GT(marked, 200) << "the rectangle is not in the copied picture";
    QTest::qWait(800);
    EXPECT_EQ(storedKinds(storePath), (std::map<int, int>{{0, 1}, {2, 2}})) << "exactly one clipping more";

    // The bar opens again below both windows.
    const QString bar = openBar();
    QTest::qWait(300);
    debugShot(QStringLiteral("above.png"));
    const QList<quint64> order = stacking();
    EXPECT_GT(order.indexOf(text.toULongLong()), order.indexOf(bar.toULongLong()));
    EXPECT_GT(order.indexOf(picture.toULongLong()), order.indexOf(bar.toULongLong()));
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
}

// The frame the window manager draws round a window, from its _NET_FRAME_EXTENTS.
QRect withFrame(const QString& window) {
    const QRect client = windowFrame(window);
    const QString line = runTool(QStringLiteral("xprop"),
                                 {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")});
    static const QRegularExpression numbers(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)"));
    const QRegularExpressionMatch match = numbers.match(line);
    if (!match.hasMatch())
        return client;
    return client.adjusted(-match.captured(1).toInt(), -match.captured(3).toInt(), match.captured(2).toInt(),
                           match.captured(4).toInt());
}

// A text pinned from its card (near the bottom of the screen, where the bar
// opens) lies wholly on the screen, frame included; Ctrl+S with the bar gone
// brings the save dialog up in front of the window, and saving writes the
// export name.
TEST_F(PinnedWindow, SaveAsComesUpInFrontOfTheWindowAndTheWindowIsOnScreen) {
    ASSERT_EQ(runShell(QStringLiteral("printf 'words to save' | xclip -selection clipboard")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedKinds(storePath)[0] == 1; }, 10000))
        << qPrintable(app->log);
    const QString pinned = pinFromCardMenu(0);
    ASSERT_FALSE(pinned.isEmpty());
    QTest::qWait(1600); // framed, and placed again for its frame
    const QRect frame = withFrame(pinned);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_TRUE(screen.contains(frame)) << "the window's frame " << frame.x() << "," << frame.y() << " "
                                        << frame.width() << "x" << frame.height() << " leaves the screen";
    EXPECT_GT(frame.height(), windowFrame(pinned).height()) << "the window manager drew no title bar";

    // The window is clicked (the bar goes as another window takes the
    // keyboard) and asked to save.
    const QRect client = windowFrame(pinned);
    pointerTo(client.center());
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    QTest::qWait(300);
    debugShot(QStringLiteral("pinned-clicked.png"));
    ASSERT_TRUE(QTest::qWaitFor([] { return !barShown(); }, 5000));
    ASSERT_TRUE(shownWindowsNamed(QStringLiteral(".+")).contains(pinned));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+s")});
    QTest::qWait(300);
    debugShot(QStringLiteral("save-asked.png"));
    QString dialog;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            dialog = shownWindowsNamed(QStringLiteral("^Save as")).value(0);
            return !dialog.isEmpty();
        },
        5000))
        << qPrintable(app->log);
    QTest::qWait(500);
    debugShot(QStringLiteral("save-dialog.png"));
    const QList<quint64> order = stacking();
    EXPECT_GT(order.indexOf(dialog.toULongLong()), order.indexOf(pinned.toULongLong()))
        << "the save dialog is beneath the pinned window";
    const QRect dialogFrame = windowFrame(dialog);
    EXPECT_TRUE(screen.contains(dialogFrame.center()));

    // Return saves under the name offered, and the window closes.
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QStringList saved;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            saved.clear();
            QDirIterator it(home.path(), {QStringLiteral("clipping *.txt")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                saved << it.next();
            return !saved.isEmpty();
        },
        5000))
        << qPrintable(app->log);
    ASSERT_EQ(saved.size(), 1);
    static const QRegularExpression exportName(
        QStringLiteral("/clipping \\d{4}-\\d{2}-\\d{2} \\d{2}\\.\\d{2}\\.\\d{2}\\.txt$"));
    EXPECT_TRUE(exportName.match(saved.first()).hasMatch()) << qPrintable(saved.first());
    QFile file(saved.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArrayLiteral("words to save"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !shownWindowsNamed(QStringLiteral(".+")).contains(pinned); }, 3000));
}

} // namespace
