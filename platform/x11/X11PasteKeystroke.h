#pragma once

#include <xcb/xcb.h>

namespace brovik::x11 {

// The paste keystroke: Ctrl+V posted with the XTest extension to whichever window
// has the keyboard focus. Modifier keys the user still holds (Shift, Control, Alt,
// Super, from the hot key that opened the bar, say) would turn it into another
// shortcut, so releases for them are sent first; every key pressed here is released
// again, so no key is left down.

// Whether the connection's server offers XTest (and so keystrokes can be posted).
bool isXTestAvailable(xcb_connection_t* connection);
// Posts the keystroke; false when it cannot (no XTest, no Control or V key).
bool sendPasteKeystroke(xcb_connection_t* connection);

// The same on the application's own connection; false when not running on X11.
bool isPasteKeystrokeAvailable();
bool sendPasteKeystroke();

} // namespace brovik::x11
