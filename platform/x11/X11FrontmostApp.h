#pragma once

#include "core/services/ClipboardWatcher.h"
#include "platform/xdg/DesktopEntries.h"

#include <xcb/xcb.h>

#include <optional>

namespace brovik::x11 {

// The frontmost application on X11: the window manager's active window
// (_NET_ACTIVE_WINDOW), identified by its _GTK_APPLICATION_ID or WM_CLASS and
// named through the installed desktop entries. Main thread only.
class X11FrontmostApp {
public:
    // Over the application's own X11 connection; answers nothing off X11.
    explicit X11FrontmostApp(xdg::DesktopEntries& entries);

    ClipboardWatcher::FrontmostApp current();

    // The window properties behind the answer, exposed for tests.
    struct WindowIdentity {
        std::optional<QString> gtkApplicationID;
        std::optional<QString> wmClass;
    };
    std::optional<WindowIdentity> activeWindowIdentity();

private:
    xcb_atom_t atom(const char* name);

    xdg::DesktopEntries& entries_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t activeWindowAtom_ = XCB_NONE;
    xcb_atom_t gtkApplicationIDAtom_ = XCB_NONE;
    xcb_atom_t utf8StringAtom_ = XCB_NONE;
};

} // namespace brovik::x11
