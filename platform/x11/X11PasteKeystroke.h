#pragma once

#include "core/services/PasteKeystrokes.h"

#include <xcb/xcb.h>

#include <functional>
#include <optional>

namespace brovik::x11 {

// The paste keystroke: Ctrl+V (or, for a terminal, Ctrl+Shift+V or Shift+Insert,
// see PasteKeystrokes) posted with the XTest extension to whichever window has the
// keyboard focus. Modifier keys the user still holds (Shift, Control, Alt,
// Super, from the hot key that opened the bar, say) would turn it into another
// shortcut, so releases for them are sent first; every key pressed here is released
// again, so no key is left down.
//
// The keystroke types V on the layout in use: the V key of the group in use; else
// the V key of another group that has one, that group locked for the keystroke and
// the user's group locked again right after; else (a Russian layout alone, say) a
// spare key code mapped to V, given back a moment later.

// Whether the connection's server offers XTest (and so keystrokes can be posted).
bool isXTestAvailable(xcb_connection_t* connection);
// Posts the keystroke; false when it cannot (no XTest, no Control, Shift, V or Insert key).
bool sendPasteKeystroke(xcb_connection_t* connection, PasteKeystroke keystroke = PasteKeystroke::controlV);

// The class (WM_CLASS) of the window that has the keyboard focus: of the focus
// window, or of the nearest window above it that has one; none when no window has it.
std::optional<WindowClass> focusedWindowClass(xcb_connection_t* connection);

// The spare key code mapped to V for the keystroke, while it is.
std::optional<xcb_keycode_t> pasteKeystrokeSpareKeycode();

// The same on the application's own connection; false when not running on X11.
bool isPasteKeystrokeAvailable();
bool sendPasteKeystroke(PasteKeystroke keystroke = PasteKeystroke::controlV);

// Pastes into the window that has the keyboard with the keystroke its class pastes
// the clipboard with (`keystrokes`); before a keystroke that pastes PRIMARY,
// `offerPrimary` is called to own PRIMARY with the clipboard's contents. On the
// application's own connection; false when the keystroke cannot be posted.
bool pasteIntoFocusedWindow(const PasteKeystrokes& keystrokes, const std::function<void()>& offerPrimary);

} // namespace brovik::x11
