#include "core/services/HotkeyManager.h"
#include "platform/x11/X11HotkeySystem.h"
#include "platform/x11/X11Keyboard.h"
#include "platform/x11/X11Keymap.h"
#include "platform/x11/X11KeyTable.h"
#include "platform/x11/X11RecordedKey.h"
#include "tests/support/PhysicalKeys.h"

#include <QProcess>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb_keysyms.h>

#include <gtest/gtest.h>

#include "platform/x11/XcbXkb.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace brovik;

namespace {

constexpr quint32 superShift = HotkeyManager::commandModifier | HotkeyManager::shiftModifier;
constexpr quint32 keyV = 9, keyB = 11, key2 = 19;

void xdotool(const QStringList& arguments) {
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0) << qPrintable(arguments.join(' '));
}

// Another X11 client, with its own connection, that can hold key grabs.
class OtherClient {
public:
    OtherClient()
        : connection_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~OtherClient() { xcb_disconnect(connection_); }

    xcb_keycode_t keycode(xcb_keysym_t keysym) {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        return code;
    }
    bool grab(xcb_keysym_t keysym, quint16 modifiers) {
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_grab_key_checked(connection_, 0, root_, modifiers, keycode(keysym),
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }
    void ungrab(xcb_keysym_t keysym, quint16 modifiers) {
        xcb_ungrab_key(connection_, keycode(keysym), root_, modifiers);
        xcb_flush(connection_);
    }
    // Takes the whole keyboard, as a screen locker or a menu of another program does.
    bool grabKeyboard() {
        xcb_grab_keyboard_reply_t* reply =
            xcb_grab_keyboard_reply(connection_,
                                    xcb_grab_keyboard(connection_, 0, root_, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr);
        const bool grabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        return grabbed;
    }
    void ungrabKeyboard() {
        xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_;
};

constexpr quint16 shiftMask = XCB_MOD_MASK_SHIFT, lockMask = XCB_MOD_MASK_LOCK, superMask = XCB_MOD_MASK_4;

class X11Hotkeys : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(system, nullptr); }

    std::unique_ptr<x11::X11HotkeySystem> system = x11::X11HotkeySystem::create();
};

TEST_F(X11Hotkeys, FiresOncePerPressAndNotWhileTheKeyIsHeld) {
    int fired = 0;
    HotkeyManager manager(*system, keyV, superShift, 1, [&] { ++fired; });
    ASSERT_TRUE(manager.registerHotkey());

    xdotool({"key", "super+shift+v"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired == 1; }, 3000));

    // Held down past the auto-repeat delay, with explicit repeated presses as well.
    xdotool({"keydown", "super+shift+v"});
    QTest::qWait(900);
    xdotool({"keydown", "v"});
    xdotool({"keydown", "v"});
    QTest::qWait(300);
    xdotool({"keyup", "v"});
    xdotool({"keyup", "shift"});
    xdotool({"keyup", "super"});
    QTest::qWait(300);
    EXPECT_EQ(fired, 2);

    xdotool({"key", "super+shift+v"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired == 3; }, 3000));
    QTest::qWait(200);
    EXPECT_EQ(fired, 3);
}

// The window a hot key opens takes the keyboard while the key is still down, so the
// key's release reaches that window and not the root; or our window lets the keyboard
// go again and another program takes it, and the release reaches no window of ours at
// all. Either way the next press fires again.
TEST_F(X11Hotkeys, EveryPressFiresWhenAGrabTakesTheKeysRelease) {
    using brovik::testing::PhysicalKeys;
    PhysicalKeys keys;
    QWidget overlay;
    overlay.setWindowFlags(Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint);
    overlay.setGeometry(0, 0, 200, 200);
    OtherClient other;
    enum class Grab { ourWindow, otherProgram };
    for (const Grab grab : {Grab::ourWindow, Grab::otherProgram}) {
        int fired = 0;
        HotkeyManager manager(*system, key2, superShift, 1, [&] {
            ++fired;
            overlay.show();
            overlay.windowHandle()->setKeyboardGrabEnabled(true);
        });
        ASSERT_TRUE(manager.registerHotkey());
        for (int press = 1; press <= 4; ++press) {
            keys.press(PhysicalKeys::super);
            keys.press(PhysicalKeys::shift);
            keys.press(PhysicalKeys::two);
            EXPECT_TRUE(QTest::qWaitFor([&] { return fired == press; }, 3000))
                << "press " << press << (grab == Grab::ourWindow ? " (our window)" : " (other program)");
            QTest::qWait(100);
            if (grab == Grab::otherProgram) {
                overlay.windowHandle()->setKeyboardGrabEnabled(false);
                const auto x11 = x11::applicationConnection();
                std::free(xcb_get_input_focus_reply(x11->connection, xcb_get_input_focus(x11->connection),
                                                    nullptr));
                EXPECT_TRUE(other.grabKeyboard());
            }
            keys.release(PhysicalKeys::two);
            keys.release(PhysicalKeys::shift);
            keys.release(PhysicalKeys::super);
            QTest::qWait(150);
            overlay.windowHandle()->setKeyboardGrabEnabled(false);
            overlay.hide();
            if (grab == Grab::otherProgram)
                other.ungrabKeyboard();
        }
        EXPECT_EQ(fired, 4);
    }
}

TEST_F(X11Hotkeys, FiresWithNumLockOrCapsLockOn) {
    int fired = 0;
    HotkeyManager manager(*system, keyV, superShift, 1, [&] { ++fired; });
    ASSERT_TRUE(manager.registerHotkey());

    for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
        xdotool({"key", lock});
        const int before = fired;
        xdotool({"key", "super+shift+v"});
        EXPECT_TRUE(QTest::qWaitFor([&] { return fired == before + 1; }, 3000)) << lock;
        xdotool({"key", lock});
    }
}

TEST_F(X11Hotkeys, TwoManagersEachReceiveOnlyTheirOwnKey) {
    int vFired = 0, twoFired = 0;
    HotkeyManager v(*system, keyV, superShift, 1, [&] { ++vFired; });
    HotkeyManager two(*system, key2, superShift, 2, [&] { ++twoFired; });
    ASSERT_TRUE(v.registerHotkey());
    ASSERT_TRUE(two.registerHotkey());

    xdotool({"key", "super+shift+2"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return twoFired == 1; }, 3000));
    xdotool({"key", "super+shift+v"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return vFired == 1; }, 3000));
    QTest::qWait(200);
    EXPECT_EQ(vFired, 1);
    EXPECT_EQ(twoFired, 1);

    // Other modifiers are another combination.
    xdotool({"key", "super+v"});
    xdotool({"key", "ctrl+shift+v"});
    QTest::qWait(300);
    EXPECT_EQ(vFired, 1);
}

TEST_F(X11Hotkeys, ACombinationHeldByAnotherClientIsRefusedAndLeavesNoGrabBehind) {
    OtherClient other;
    ASSERT_TRUE(other.grab('b', superMask | shiftMask));
    HotkeyManager manager(*system, keyB, superShift, 1, [] {});
    EXPECT_FALSE(manager.registerHotkey());
    other.ungrab('b', superMask | shiftMask);

    // Only the CapsLock variant is taken: the variants granted before the refusal are given back.
    ASSERT_TRUE(other.grab('b', superMask | shiftMask | lockMask));
    EXPECT_FALSE(manager.registerHotkey());
    OtherClient third;
    EXPECT_TRUE(third.grab('b', superMask | shiftMask));
    third.ungrab('b', superMask | shiftMask);
    other.ungrab('b', superMask | shiftMask | lockMask);

    EXPECT_TRUE(manager.registerHotkey());
    EXPECT_FALSE(third.grab('b', superMask | shiftMask));
    manager.unregisterHotkey();
    EXPECT_TRUE(third.grab('b', superMask | shiftMask));
}

TEST_F(X11Hotkeys, OurOwnSecondHotkeyOnTheSameCombinationIsRefused) {
    HotkeyManager first(*system, keyV, superShift, 1, [] {});
    HotkeyManager second(*system, keyV, superShift, 2, [] {});
    ASSERT_TRUE(first.registerHotkey());
    EXPECT_FALSE(second.registerHotkey());
    first.unregisterHotkey();
    EXPECT_TRUE(second.registerHotkey());
}

} // namespace

// While a shortcut is recorded our grabs are let go, so that the combination reaches
// the window (here: another client may grab it, which it cannot while we hold it);
// registering meanwhile still tells whether a combination is free, and resuming takes
// every hot key back.
TEST_F(X11Hotkeys, SuspendedHotKeysHoldNothingAndComeBackAfter) {
    int fired = 0;
    HotkeyManager manager(*system, keyV, superShift, 1, [&] { ++fired; });
    ASSERT_TRUE(manager.registerHotkey());
    OtherClient other;
    ASSERT_FALSE(other.grab('v', shiftMask | superMask));

    system->setSuspended(true);
    ASSERT_TRUE(other.grab('v', shiftMask | superMask));
    other.ungrab('v', shiftMask | superMask);
    xdotool({"key", "super+shift+v"});
    QTest::qWait(300);
    EXPECT_EQ(fired, 0);
    // Registering while suspended: refused when another client holds the combination,
    // granted (and still holding nothing) when it is free.
    ASSERT_TRUE(other.grab('b', shiftMask | superMask));
    HotkeyManager taken(*system, keyB, superShift, 2, [] {});
    EXPECT_FALSE(taken.registerHotkey());
    other.ungrab('b', shiftMask | superMask);
    int firedB = 0;
    HotkeyManager free(*system, keyB, superShift, 3, [&] { ++firedB; });
    EXPECT_TRUE(free.registerHotkey());
    ASSERT_TRUE(other.grab('b', shiftMask | superMask));
    other.ungrab('b', shiftMask | superMask);

    system->setSuspended(false);
    EXPECT_FALSE(other.grab('v', shiftMask | superMask));
    EXPECT_FALSE(other.grab('b', shiftMask | superMask));
    xdotool({"key", "super+shift+v"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired == 1; }, 3000));
    xdotool({"key", "super+shift+b"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return firedB == 1; }, 3000));
}

// A layout change is followed as soon as its event is handled, before a key event
// queued behind it: French puts A where the US layout has Q. The change event is
// handed over directly, with no turn of the event loop after it.
TEST_F(X11Hotkeys, ALayoutChangeMovesTheGrabBeforeTheNextEventIsHandled) {
    constexpr quint32 keyA = 0;
    ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")}), 0);
    QTest::qWait(300);
    int changes = 0;
    system->setKeyboardChangeHandler([&] { ++changes; });
    HotkeyManager manager(*system, keyA, superShift, 1, [] {});
    ASSERT_TRUE(manager.registerHotkey());
    OtherClient other;
    ASSERT_FALSE(other.grab('a', shiftMask | superMask));

    ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("fr")}), 0);
    const xcb_query_extension_reply_t* xkb =
        xcb_get_extension_data(x11::applicationConnection()->connection, &xcb_xkb_id);
    ASSERT_TRUE(xkb && xkb->present);
    xcb_generic_event_t change{};
    change.response_type = xkb->first_event;
    change.pad0 = XCB_XKB_NEW_KEYBOARD_NOTIFY;
    system->handleEvent(&change);
    // A is held on its new key, and the key it has left (Q now) is free.
    EXPECT_FALSE(other.grab('a', shiftMask | superMask));
    EXPECT_TRUE(other.grab('q', shiftMask | superMask));
    other.ungrab('q', shiftMask | superMask);
    // The handlers hear of it afterwards.
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 2000));

    system->setKeyboardChangeHandler({});
    ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")}), 0);
    QTest::qWait(300);
}

// The stored code of a key pressed while recording, on several layouts: the symbol it
// types without modifiers, a Latin one of another group, the key's place on a PC
// keyboard, or its keysym in a code of its own; and each code registers that key again.
TEST(X11RecordedKeys, KeysTranslateToStoredCodesThatFindTheSameKeyAgain) {
    struct Case {
        const char* layout;
        quint8 group; // the group in use
        xcb_keycode_t keycode;
        std::optional<quint32> stored;
    };
    constexpr quint32 keysymCode = x11::keysymKeyCodeBit;
    const Case cases[] = {
        {"us", 0, 56, 11},                       // B
        {"us", 0, 11, 19},                       // 2 (Shift types @: still 2)
        {"us", 0, 9, 53},                        // Escape
        {"us", 0, 67, 122},                      // F1
        {"us", 0, 65, 49},                       // Space
        {"us", 0, 133, std::nullopt},            // Super alone
        {"us", 0, 50, std::nullopt},             // Shift alone
        {"us", 0, 121, keysymCode | 0x1008FF12}, // XF86AudioMute: outside the table
        {"de", 0, 52, 16},                       // the key typing y on a German keyboard
        {"ru", 0, 56, 11},                       // Cyrillic и, in the place of B
        {"us,ru", 1, 56, 11},                    // in the Russian group, B of the US one
    };
    const auto x11 = x11::applicationConnection();
    ASSERT_TRUE(x11);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " key " + std::to_string(c.keycode));
        ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QString::fromLatin1(c.layout)}), 0);
        xcb_xkb_latch_lock_state(x11->connection, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, c.group, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(x11->connection, xcb_get_input_focus(x11->connection), nullptr));
        std::unique_ptr<x11::X11Keymap> keymap;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                keymap = x11::X11Keymap::read(x11->connection);
                return keymap && keymap->group() == c.group;
            },
            3000));
        EXPECT_EQ(x11::recordedKeyCode(*keymap, c.keycode), c.stored);
        if (c.stored) {
            const std::optional<quint32> keysym = x11::keysymForKeyCode(*c.stored);
            ASSERT_TRUE(keysym);
            const std::vector<xcb_keycode_t> keys = keymap->keycodes(*keysym);
            const char* name = x11::keyNameForKeyCode(*c.stored);
            const bool found = std::ranges::find(keys, c.keycode) != keys.end() ||
                               (keys.empty() && name && keymap->keyNamed(name) == c.keycode);
            EXPECT_TRUE(found);
        }
    }
    QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")});
}
