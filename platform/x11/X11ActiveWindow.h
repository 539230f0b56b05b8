#pragma once

#include <QtGlobal>

#include <xcb/xcb.h>

#include <optional>

namespace brovik::x11 {

// The window manager's active window (_NET_ACTIVE_WINDOW), over the application's own
// X11 connection: read it before our windows take the keyboard, give the focus back to
// it afterwards. Does nothing off X11. Main thread only.
class X11ActiveWindow {
public:
    X11ActiveWindow();

    // The active window when it belongs to another program (its _NET_WM_PID is not
    // ours), else 0.
    quint32 currentForeign();
    quint32 current();
    // Asks the window manager to activate `window`, when it still exists and is not
    // active already. Returns whether a request was sent.
    bool activate(quint32 window);
    // The window an activation was last asked for, when that was within the last
    // two seconds; taken once (the paste keystroke waits for it to be active).
    static std::optional<quint32> takeRecentActivation();

private:
    xcb_atom_t atom(const char* name);

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t activeWindowAtom_ = XCB_NONE;
    xcb_atom_t pidAtom_ = XCB_NONE;
};

} // namespace brovik::x11
