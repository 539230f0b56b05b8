#include "platform/x11/X11ActiveWindow.h"
#include "platform/x11/X11FocusedPaste.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace brovik;
using namespace std::chrono_literals;

namespace {

// Our bar has the keyboard; the window to paste into is to get it back. The
// keystroke records whether that window was active when it went.
class FocusedPaste : public ::testing::Test {
protected:
    void SetUp() override {
        bar.setWindowTitle(QStringLiteral("bar"));
        bar.setGeometry(100, 300, 300, 40);
        bar.show();
        bar.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&bar, 5000));
        // Not shown yet: the window manager cannot activate it until the test shows it.
        target.setWindowTitle(QStringLiteral("paste target"));
        target.setGeometry(100, 100, 300, 40);
        target.winId();
    }
    quint32 targetWindow() { return quint32(target.winId()); }

    QLineEdit bar;
    QLineEdit target;
    x11::X11ActiveWindow activeWindow;
    std::optional<bool> sentWhileTargetActive;
    int notReturned = 0;
    x11::X11FocusedPaste paste{[this] { ++notReturned; }, 1500ms,
                               [this] {
                                   sentWhileTargetActive = activeWindow.current() == targetWindow();
                                   return true;
                               }};
};

TEST_F(FocusedPaste, TheKeystrokeWaitsUntilTheWindowGivenTheKeyboardBackIsActive) {
    ASSERT_TRUE(activeWindow.activate(targetWindow()));
    paste.paste();
    QTest::qWait(400);
    EXPECT_FALSE(sentWhileTargetActive.has_value()) << "sent before the window was back";
    EXPECT_TRUE(paste.isWaiting());

    target.show();
    target.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentWhileTargetActive.has_value(); }, 3000));
    EXPECT_TRUE(*sentWhileTargetActive);
    EXPECT_EQ(notReturned, 0);
}

TEST_F(FocusedPaste, AWindowThatNeverGetsTheKeyboardBackGetsNoKeystrokeAndTheUserIsTold) {
    ASSERT_TRUE(activeWindow.activate(targetWindow()));
    paste.paste();
    EXPECT_TRUE(QTest::qWaitFor([&] { return notReturned == 1; }, 4000));
    EXPECT_FALSE(sentWhileTargetActive.has_value());
    EXPECT_FALSE(paste.isWaiting());
}

TEST_F(FocusedPaste, WithNoWindowToWaitForTheKeystrokeGoesAtOnce) {
    paste.paste();
    ASSERT_TRUE(sentWhileTargetActive.has_value());
    EXPECT_FALSE(*sentWhileTargetActive); // to the bar, which has the keyboard
    EXPECT_EQ(notReturned, 0);
}

} // namespace
