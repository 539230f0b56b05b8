#pragma once

#include "platform/x11/X11KeyTable.h"

#include <xcb/xcb.h>

#include <array>
#include <optional>
#include <vector>

struct _XCBKeySymbols;

namespace brovik::x11 {

// The application's X11 connection (owned by Qt) and the root window of its screen.
struct Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
};

// None when the application does not run on X11 (offscreen, Wayland without XWayland).
std::optional<Connection> applicationConnection();

// The keyboard mapping of a connection, read once at construction.
class KeySymbols {
public:
    explicit KeySymbols(xcb_connection_t* connection);
    ~KeySymbols();
    KeySymbols(const KeySymbols&) = delete;
    KeySymbols& operator=(const KeySymbols&) = delete;

    // Every keycode that produces the keysym at any level.
    std::vector<xcb_keycode_t> keycodes(xcb_keysym_t keysym) const;
    xcb_keysym_t keysym(xcb_keycode_t keycode, int level) const;

private:
    _XCBKeySymbols* symbols_;
};

// The modifier bits of Alt, Super and NumLock on the server's current modifier mapping.
ModifierBits queryModifierBits(xcb_connection_t* connection, const KeySymbols& symbols);

// The keys held down now (xcb_query_keymap), one bit per keycode; all zero when the query fails.
using PressedKeys = std::array<quint8, 32>;
PressedKeys queryPressedKeys(xcb_connection_t* connection);
inline bool isPressed(const PressedKeys& keys, xcb_keycode_t keycode) {
    return keys[keycode / 8] & (1u << (keycode % 8));
}

} // namespace brovik::x11
