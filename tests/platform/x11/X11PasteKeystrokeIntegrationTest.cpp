#include "platform/x11/X11Keyboard.h"
#include "platform/x11/X11PasteKeystroke.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace brovik;

namespace {

bool anyKeyDown() {
    const x11::PressedKeys keys = x11::queryPressedKeys(x11::applicationConnection()->connection);
    return std::ranges::any_of(keys, [](quint8 bits) { return bits != 0; });
}

class PasteKeystroke : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x11::isPasteKeystrokeAvailable());
        field.setWindowTitle(QStringLiteral("paste target"));
        field.resize(400, 40);
        field.show();
        field.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&field, 5000));
        field.setFocus();
    }
    // Never leave keys down for the tests that follow, even after a failure.
    void TearDown() override {
        QProcess::execute(QStringLiteral("xdotool"), {"keyup", "super", "shift", "alt"});
    }

    QLineEdit field;
};

TEST_F(PasteKeystroke, PastesTheClipboardIntoTheFocusedField) {
    QApplication::clipboard()->setText(QStringLiteral("pasted by keystroke"));
    ASSERT_TRUE(x11::sendPasteKeystroke());
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == QLatin1String("pasted by keystroke"); }, 5000))
        << qPrintable(field.text());
    EXPECT_FALSE(anyKeyDown());
}

TEST_F(PasteKeystroke, ReleasesModifiersStillHeldFromTheHotKeyAndLeavesNoKeyDown) {
    QApplication::clipboard()->setText(QStringLiteral("despite held keys"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {"keydown", "super+shift+alt"}), 0);
    QTest::qWait(100);
    ASSERT_TRUE(anyKeyDown());

    ASSERT_TRUE(x11::sendPasteKeystroke());
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == QLatin1String("despite held keys"); }, 5000))
        << qPrintable(field.text());
    EXPECT_FALSE(anyKeyDown());
}

} // namespace
