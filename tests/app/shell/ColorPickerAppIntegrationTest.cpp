// The colour picker of the real application picks exactly the pixel under the
// pointer at every scale the toolkit may run at, on two monitors side by side, at
// odd positions and on each monitor's first and last column and row: a display of
// the test's own shows a pattern whose every pixel differs from its neighbours, the
// colour hot key opens the picker, and a click at a display pixel must copy that
// pixel's colour.
#include "tests/support/PrivateXServer.h"
#include "tests/support/RunningApp.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using brovik::testing::appExecutable;
using brovik::testing::PrivateXServer;
using brovik::testing::RunningApp;
using brovik::testing::writeDefaults;

namespace {

// Runs a tool on the test's display; its standard output.
QString onDisplay(const QByteArray& display, const QString& program, const QStringList& arguments,
                  int* exitCode = nullptr) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.waitForFinished(10000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool pickerShown(const QByteArray& display) {
    int exitCode = -1;
    const QString windows =
        onDisplay(display, QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                   QStringLiteral("^Pandelworth colour picker$")},
                  &exitCode);
    return exitCode == 0 && !windows.isEmpty();
}

QString clipboardText(const QByteArray& display) {
    return onDisplay(display, QStringLiteral("xclip"),
                     {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
}

QString rgbText(const QColor& color) {
    return QStringLiteral("rgb(%1, %2, %3)").arg(color.red()).arg(color.green()).arg(color.blue());
}

TEST(ColorPickerApp, AClickPicksThePixelUnderThePointerOnEveryMonitorEdgeAtScalesOneOneAndAHalfAndTwo) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    // One 3840 x 1080 screen, two monitors of 1920 x 1080 side by side.
    PrivateXServer server(QSize(3840, 1080));
    const QImage pattern = PrivateXServer::testPattern(QSize(3840, 1080));
    ASSERT_TRUE(server.isRunning());
    ASSERT_TRUE(server.showPattern(QRect(0, 0, 3840, 1080), pattern));
    ASSERT_TRUE(server.addMonitor("left", QRect(0, 0, 1920, 1080), true, true));
    ASSERT_TRUE(server.addMonitor("right", QRect(1920, 0, 1920, 1080), false, false));

    // Display pixels: odd ones, and each monitor's first and last column and row.
    const QPoint pixels[] = {{1001, 501}, {1919, 1079}, {1919, 0},    {0, 1079},
                             {1920, 0},   {2921, 501},  {3839, 1079}, {1920, 1079}};
    const QByteArray defaults =
        R"json({"welcomeCompleted": true, "iCloudSync": false, "colorPickerFormat": "RGB (255, 255, 255)"})json";
    for (const char* scale : {"1", "1.5", "2"}) {
        SCOPED_TRACE(scale);
        QTemporaryDir home;
        ASSERT_TRUE(writeDefaults(home.path(), defaults));
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server.display()));
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
        RunningApp app(home.path(), environment);
        ASSERT_TRUE(app.start() && app.waitUntilRunning()) << qPrintable(app.log);

        for (const QPoint pixel : pixels) {
            const auto at = ::testing::Message()
                            << "scale " << scale << ", pixel " << pixel.x() << "," << pixel.y();
            // The colour hot key (Super+Alt+C) covers both monitors with the picker.
            onDisplay(server.display(), QStringLiteral("xdotool"),
                      {QStringLiteral("key"), QStringLiteral("super+alt+c")});
            ASSERT_TRUE(QTest::qWaitFor([&] { return pickerShown(server.display()); }, 10000))
                << at << qPrintable(app.log);
            QTest::qWait(300);
            onDisplay(server.display(), QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(pixel.x()), QString::number(pixel.y())});
            QTest::qWait(150);
            onDisplay(server.display(), QStringLiteral("xdotool"),
                      {QStringLiteral("click"), QStringLiteral("1")});
            const QString expected = rgbText(pattern.pixelColor(pixel));
            EXPECT_TRUE(QTest::qWaitFor([&] { return clipboardText(server.display()) == expected; }, 5000))
                << at << ": picked " << qPrintable(clipboardText(server.display())) << ", not "
                << qPrintable(expected);
            // The picker closed with the click.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !pickerShown(server.display()); }, 5000)) << at;
        }
    }
}

} // namespace
