// The real application's life as a user meets it, in the test session's X server
// with its window manager and tray host: quitting from the tray ends the process
// at once, whatever text recognition is doing.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/DesktopProbe.h"
#include "tests/support/RunningApp.h"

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

} // namespace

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

} // namespace brovik::testing
