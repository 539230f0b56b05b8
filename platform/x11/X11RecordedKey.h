#pragma once

#include <xcb/xcb.h>

#include <QtGlobal>

#include <optional>

namespace brovik::x11 {

class X11Keymap;

// The stored key code of a key pressed while a shortcut is recorded: the code of
// the symbol the key types without modifiers in the group in use, else in another
// of the user's groups (a Latin letter beside a Russian layout), else of the key in
// its place on a PC keyboard; a key the table does not know keeps its keysym in a
// code of its own (see keyCodeOrKeysymCode), so that registering the code finds
// the same key again. None for the modifier and lock keys themselves and for keys
// that type nothing.
std::optional<quint32> recordedKeyCode(const X11Keymap& keymap, xcb_keycode_t keycode);

// The same on the application's connection, with the keymap as it is now; none
// when the application does not run on X11.
std::optional<quint32> recordedKeyCode(xcb_keycode_t keycode);

} // namespace brovik::x11
