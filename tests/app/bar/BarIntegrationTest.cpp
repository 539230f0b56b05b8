// The bar of the real application in the test session's X server, with the
// window manager: the main hot key (pressed through XTest) opens it on the screen
// under the pointer with the keyboard, inside the desktop's work area; Escape and
// a click in another window hide it, the keyboard going back to that window; the
// tray menu's "Open Clipboard Bar" opens it.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "tests/support/DesktopProbe.h"
#include "tests/support/RunningApp.h"

#include <optional>

using brovik::testing::appExecutable;
using brovik::testing::RunningApp;
using brovik::testing::writeDefaults;

using brovik::testing::activeWindow;
using brovik::testing::barWindow;
using brovik::testing::openTrayMenu;
using brovik::testing::runTool;
using brovik::testing::trayIconCentre;
using brovik::testing::windowFrame;
using brovik::testing::xdotool;

namespace {

// The desktop's work area (_NET_WORKAREA of the first desktop).
QRect workArea() {
    const QString line =
        runTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")});
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")).match(line);
    return QRect(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                 match.captured(4).toInt());
}

TEST(Bar, OpensWithTheHotKeyUnderThePointerAndHidesOnEscapeAndOnAClickElsewhere) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    QTemporaryDir home;
    ASSERT_TRUE(writeDefaults(home.path(), R"({"welcomeCompleted": true, "iCloudSync": false})"));
    RunningApp app(home.path());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilRunning()) << qPrintable(app.log);

    // Another application's window has the keyboard.
    QWidget editor;
    editor.setWindowTitle(QStringLiteral("Another application"));
    editor.setGeometry(300, 200, 500, 300);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    const quint64 editorWindow = editor.winId();
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(editorWindow)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == editorWindow; }, 5000));

    // The main hot key (Super+Shift+V) opens the bar at the bottom of the work
    // area, with the keyboard; the taskbar's strip stays free.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("900"), QStringLiteral("500")});
    xdotool({QStringLiteral("key"), QStringLiteral("super+shift+v")});
    std::optional<quint64> bar;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (bar = barWindow()).has_value(); }, 5000))
        << qPrintable(app.log);
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == *bar; }, 5000));
    QTest::qWait(300); // the slide in
    const QRect area = workArea();
    const QRect frame = windowFrame(QString::number(*bar));
    EXPECT_EQ(frame.width(), area.width());
    EXPECT_EQ(frame.height(), 290); // zoom 1, nothing waiting
    EXPECT_EQ(frame.bottom(), area.bottom());
    EXPECT_TRUE(area.contains(frame)) << "the bar covers the desktop's panel";
    // On top of other windows and on every virtual desktop.
    const QString states = runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(*bar),
                                                             QStringLiteral("_NET_WM_STATE")});
    EXPECT_TRUE(states.contains(QStringLiteral("_NET_WM_STATE_ABOVE"))) << qPrintable(states);
    // (Openbox has no sticky state: a window on every desktop has the desktop 0xFFFFFFFF.)
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QString all = runTool(QStringLiteral("xprop"),
                                        {QStringLiteral("-id"), QString::number(*bar),
                                         QStringLiteral("_NET_WM_STATE"), QStringLiteral("_NET_WM_DESKTOP")});
            return all.contains(QStringLiteral("_NET_WM_STATE_STICKY")) ||
                   all.contains(QStringLiteral("4294967295"));
        },
        5000));
    // The whole screen with the bar, for review.
    QDir().mkpath(QStringLiteral("bar-shots"));
    QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral("bar-shots/session.png"));

    // Escape hides it and the keyboard goes back to the other window.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !barWindow(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == editorWindow; }, 5000));

    // Opened again, then a click in the other window hides it; that window keeps the keyboard.
    xdotool({QStringLiteral("key"), QStringLiteral("super+shift+v")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return (bar = barWindow()).has_value(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == *bar; }, 5000));
    QTest::qWait(300);
    const QPoint inside = editor.geometry().center();
    xdotool({QStringLiteral("mousemove"), QString::number(inside.x()), QString::number(inside.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !barWindow(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == editorWindow; }, 5000));

    // The tray menu's first item, "Open Clipboard Bar", opens it.
    std::optional<QPoint> icon;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (icon = trayIconCentre()).has_value(); }, 20000))
        << "no tray icon";
    ASSERT_TRUE(openTrayMenu(*icon, QStringLiteral("3"))) << "the menu did not open";
    xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return barWindow().has_value(); }, 5000)) << qPrintable(app.log);
}

} // namespace
