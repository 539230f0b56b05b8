// The main road with the real application in the test session: texts copied in
// another program (xclip) become clippings; the hot key opens the bar over a
// window that has the keyboard; choosing a card with the keys hides the bar,
// gives the keyboard back to that window and pastes the text into it, and the
// pasted clipping moves to the top of the history.
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/DesktopProbe.h"

#include "tests/support/RunningApp.h"

#include <optional>

using brovik::testing::appExecutable;
using brovik::testing::RunningApp;
using brovik::testing::writeDefaults;

using brovik::testing::activeWindow;
using brovik::testing::barWindow;
using brovik::testing::xdotool;

namespace {

// Copies a text as another program does; xclip keeps the selection until
// someone else takes it.
void xclip(const QString& text) {
    QProcess process;
    process.start(QStringLiteral("xclip"),
                  {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                   QStringLiteral("UTF8_STRING"), QStringLiteral("-i")});
    ASSERT_TRUE(process.waitForStarted(5000));
    process.write(text.toUtf8());
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(5000));
    ASSERT_EQ(process.exitCode(), 0);
}

TEST(BarPaste, TheChosenCardIsPastedIntoTheWindowThatHadTheKeyboard) {
    ASSERT_TRUE(QFileInfo(appExecutable()).isExecutable()) << qPrintable(appExecutable());
    QTemporaryDir home;
    ASSERT_TRUE(writeDefaults(home.path(), R"({"welcomeCompleted": true, "iCloudSync": false})"));
    RunningApp app(home.path());
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilRunning()) << qPrintable(app.log);

    // The window the user works in, with the keyboard.
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("Test editor"));
    field.setGeometry(300, 200, 500, 40);
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    const quint64 fieldWindow = field.winId();
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(fieldWindow)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == fieldWindow; }, 5000));
    field.setFocus();

    // Three copies in another program; the newest is the first card.
    for (const QString& text :
         {QStringLiteral("first copy"), QStringLiteral("second copy"), QStringLiteral("third copy")}) {
        xclip(text);
        QTest::qWait(700); // the watcher reads each change
    }

    const auto openBar = [&] {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("900"), QStringLiteral("500")});
        xdotool({QStringLiteral("key"), QStringLiteral("super+shift+v")});
        std::optional<quint64> bar;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (bar = barWindow()).has_value(); }, 5000))
            << qPrintable(app.log);
        ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == *bar; }, 5000));
        QTest::qWait(500); // the slide in and the listing
    };

    // Right moves to the second card ("second copy"); Return pastes it into the
    // window that had the keyboard.
    openBar();
    xdotool({QStringLiteral("key"), QStringLiteral("Right"), QStringLiteral("Return")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !barWindow(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == fieldWindow; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == QLatin1String("second copy"); }, 5000))
        << qPrintable(field.text()) << qPrintable(app.log);

    // The pasted clipping went to the top: the history reads second, third,
    // first, so Ctrl+2 now pastes "third copy".
    openBar();
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+2")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !barWindow(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == QLatin1String("second copythird copy"); }, 5000))
        << qPrintable(field.text()) << qPrintable(app.log);

    // Ctrl+3 then pastes the oldest, "first copy": the pastes added no clippings.
    openBar();
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+3")});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return field.text() == QLatin1String("second copythird copyfirst copy"); }, 5000))
        << qPrintable(field.text()) << qPrintable(app.log);
}

} // namespace
