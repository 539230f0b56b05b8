/*
 * Sends the paste keystroke to real windows and checks what arrives, which keys stay down and what
 * becomes of the keyboard layout. The first tests use a Qt line edit, held by the fixture and
 * focused before each test. The layout tests use a Tk entry instead, since it depends on the
 * symbol the key types. Keys, layout and locked group are state of the X server shared by all
 * tests, so the tests put back what they change. The helpers query the server over the
 * application's own connection.
 */
#include "platform/x11/X11Keyboard.h"
#include "platform/x11/X11PasteKeystroke.h"
#include "tests/support/TkEntry.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/x11/XcbXkb.h"

#include <cstdlib>

#include <algorithm>
#include <utility>
#include <vector>

using namespace brovik;

namespace {

// Asks the X server which keys are down. Each bit stands for one key, so one nonzero byte is
// enough to say that something is held.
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
        // The keystroke goes to whichever window has the focus, so no test may start before this
        // one is active.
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
    // The xdotool process ends with the keys still down, and the server keeps them pressed until
    // something releases them.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {"keydown", "super+shift+alt"}), 0);
    QTest::qWait(100);
    // Proves that the keys are really held; otherwise the last check of this test would pass
    // without anything having been released.
    ASSERT_TRUE(anyKeyDown());

    ASSERT_TRUE(x11::sendPasteKeystroke());
    EXPECT_TRUE(QTest::qWaitFor([&] { return field.text() == QLatin1String("despite held keys"); }, 5000))
        << qPrintable(field.text());
    EXPECT_FALSE(anyKeyDown());
}

// Records the key presses a widget receives.
class KeyRecorder : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            presses.push_back({key->key(), key->modifiers()});
        }
        // False lets the event go on to the widget, so recording does not change how the field
        // reacts.
        return false;
    }
    std::vector<std::pair<int, Qt::KeyboardModifiers>> presses;
};

void setWindowClass(QWidget& window, const QByteArray& instance, const QByteArray& className) {
    // WM_CLASS holds two strings in one property, each ended by a zero byte, instance first. For
    // "xterm" and "XTerm" that makes 6 + 6 = 12 bytes, and the size passed below has to count both
    // zeros.
    const QByteArray value = instance + '\0' + className + '\0';
    xcb_connection_t* connection = x11::applicationConnection()->connection;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()), XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, quint32(value.size()), value.constData());
    // Sends the buffered request now. The class is read back over the same connection, and the
    // server handles one connection's requests in order, so the read sees the new value.
    xcb_flush(connection);
}

// A window standing in for a terminal by its class gets the keystroke that terminal
// pastes with; before Shift+Insert (which pastes PRIMARY), PRIMARY is offered.
TEST_F(PasteKeystroke, TheFocusedWindowsClassChoosesTheKeystroke) {
    struct Case {
        QByteArray instance, className;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool primary;
    };
    const Case cases[] = {
        {"xterm", "XTerm", Qt::Key_Insert, Qt::ShiftModifier, true},
        {"xfce4-terminal", "Xfce4-terminal", Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, false},
        {"mousepad", "Mousepad", Qt::Key_V, Qt::ControlModifier, false},
    };
    KeyRecorder recorder;
    field.installEventFilter(&recorder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className.constData());
        setWindowClass(field, c.instance, c.className);
        const std::optional<WindowClass> focused =
            x11::focusedWindowClass(x11::applicationConnection()->connection);
        ASSERT_TRUE(focused);
        EXPECT_EQ(*focused, (WindowClass{QString::fromLatin1(c.instance), QString::fromLatin1(c.className)}));
        recorder.presses.clear();
        bool offered = false;
        ASSERT_TRUE(x11::pasteIntoFocusedWindow(PasteKeystrokes(), [&] { offered = true; }));
        // Control and Shift arrive as key presses of their own before V or Insert, so the wait and
        // the checks look at the last press recorded.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !recorder.presses.empty() && recorder.presses.back().first == c.key; }, 5000));
        ASSERT_FALSE(recorder.presses.empty());
        EXPECT_EQ(recorder.presses.back().first, c.key);
        // Insert may be reported as a keypad key; masking that flag leaves just the modifiers the
        // keystroke is meant to hold.
        EXPECT_EQ(recorder.presses.back().second & ~Qt::KeypadModifier, c.modifiers);
        EXPECT_EQ(offered, c.primary);
        EXPECT_FALSE(anyKeyDown());
    }
    field.removeEventFilter(&recorder);
}

// Sets the layouts as a user would with setxkbmap and locks the group in use.
void useLayouts(const char* layouts, quint8 group) {
    ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QString::fromLatin1(layouts)}), 0) << layouts;
    xcb_connection_t* connection = x11::applicationConnection()->connection;
    // The two zeros before the 1 leave the locked modifiers alone, the 1 asks for the group to be
    // locked, and the last three latch nothing.
    xcb_xkb_latch_lock_state(connection, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
    // The answer itself is not wanted. Waiting for it makes a round trip, after which the server
    // has handled the lock request; xcb replies are freed by the caller.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    QTest::qWait(200);
}

quint8 lockedGroup() {
    xcb_connection_t* connection = x11::applicationConnection()->connection;
    xcb_xkb_get_state_reply_t* reply =
        xcb_xkb_get_state_reply(connection, xcb_xkb_get_state(connection, XCB_XKB_ID_USE_CORE_KBD), nullptr);
    // Without a reply the result is 0xff, which equals neither of the groups used here (0 and 1),
    // so a failed query cannot pass for a kept group.
    const quint8 group = reply ? reply->lockedGroup : 0xff;
    std::free(reply);
    return group;
}

// A Tk entry takes Ctrl+V only when the key types V on the layout in use.
TEST(PasteKeystrokeLayouts, PastesIntoATkEntryOnEveryLayoutAndLeavesTheGroupInUse) {
    struct Case {
        const char* layouts;
        quint8 group;
    };
    const Case cases[] = {
        {"us", 0},    {"de", 0}, {"fr", 0}, {"ru", 0}, // no Latin letters at all
        {"us,ru", 1},                                  // Latin letters in the group not in use
        {"ru,us", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layouts);
        useLayouts(c.layouts, c.group);
        brovik::testing::TkEntry entry;
        ASSERT_TRUE(entry.waitUntilActive());
        // The text names the layout, as in "pasted on us,ru", so a paste left over from the case
        // before cannot match.
        const QString text = QStringLiteral("pasted on %1").arg(QLatin1String(c.layouts));
        QApplication::clipboard()->setText(text);
        ASSERT_TRUE(x11::sendPasteKeystroke());
        EXPECT_EQ(entry.nextPaste(), text);
        EXPECT_EQ(lockedGroup(), c.group);
        EXPECT_FALSE(anyKeyDown());
    }
    // The layout belongs to the X server and would outlast this test.
    QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")});
}

// The spare key mapped to V on a layout without one is given back a moment later.
TEST(PasteKeystrokeLayouts, TheSpareKeyMappedToVIsGivenBack) {
    useLayouts("ru", 0);
    brovik::testing::TkEntry entry;
    ASSERT_TRUE(entry.waitUntilActive());
    QApplication::clipboard()->setText(QStringLiteral("once"));
    ASSERT_TRUE(x11::sendPasteKeystroke());
    EXPECT_EQ(entry.nextPaste(), QStringLiteral("once"));
    // Read right after the paste, while the key is still borrowed, and kept because the code can
    // no longer be asked for once the key is given back.
    const std::optional<xcb_keycode_t> spare = x11::pasteKeystrokeSpareKeycode();
    ASSERT_TRUE(spare);
    EXPECT_TRUE(QTest::qWaitFor([] { return !x11::pasteKeystrokeSpareKeycode(); }, 5000));
    // Built only after the key is given back, so it cannot hold a mapping read earlier. No symbol
    // in the first column means the key types nothing again.
    const x11::KeySymbols symbols(x11::applicationConnection()->connection);
    EXPECT_EQ(symbols.keysym(*spare, 0), xcb_keysym_t(XCB_NO_SYMBOL));
    QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")});
}

} // namespace
