#include "platform/x11/X11PasteKeystroke.h"

#include "platform/x11/X11Keyboard.h"

#include <xcb/xtest.h>

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

#include <algorithm>

namespace brovik::x11 {

namespace {

// The evdev keycode of the key in the V position, for layouts without a V.
constexpr xcb_keycode_t vPosition = 55;

bool isModifierKey(xcb_keysym_t keysym) {
    switch (keysym) {
    case XK_Shift_L:
    case XK_Shift_R:
    case XK_Control_L:
    case XK_Control_R:
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R:
        return true;
    default:
        return false;
    }
}

// The key that types the keysym without any modifier, if there is one.
std::optional<xcb_keycode_t> plainKey(const KeySymbols& symbols, xcb_keysym_t keysym) {
    for (const xcb_keycode_t keycode : symbols.keycodes(keysym)) {
        if (symbols.keysym(keycode, 0) == keysym)
            return keycode;
    }
    return std::nullopt;
}

void fake(xcb_connection_t* connection, quint8 type, xcb_keycode_t keycode) {
    xcb_test_fake_input(connection, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

} // namespace

bool isXTestAvailable(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_test_id);
    return extension && extension->present;
}

bool sendPasteKeystroke(xcb_connection_t* connection) {
    if (!isXTestAvailable(connection))
        return false;
    const KeySymbols symbols(connection);
    const std::optional<xcb_keycode_t> control = plainKey(symbols, XK_Control_L);
    const xcb_keycode_t v = plainKey(symbols, XK_v).value_or(vPosition);
    if (!control)
        return false;

    const PressedKeys pressed = queryPressedKeys(connection);
    for (int keycode = 8; keycode < 256; ++keycode) {
        const auto code = static_cast<xcb_keycode_t>(keycode);
        if (isPressed(pressed, code) &&
            (isModifierKey(symbols.keysym(code, 0)) || isModifierKey(symbols.keysym(code, 1))))
            fake(connection, XCB_KEY_RELEASE, code);
    }
    fake(connection, XCB_KEY_PRESS, *control);
    fake(connection, XCB_KEY_PRESS, v);
    fake(connection, XCB_KEY_RELEASE, v);
    fake(connection, XCB_KEY_RELEASE, *control);
    xcb_flush(connection);
    return true;
}

bool isPasteKeystrokeAvailable() {
    const std::optional<Connection> x11 = applicationConnection();
    return x11 && isXTestAvailable(x11->connection);
}

bool sendPasteKeystroke() {
    const std::optional<Connection> x11 = applicationConnection();
    return x11 && sendPasteKeystroke(x11->connection);
}

} // namespace brovik::x11
