#pragma once

#include "core/services/ClipboardWatcher.h"
#include "platform/xdg/DesktopEntries.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <optional>

namespace brovik::x11 {

// The frontmost application on X11: the window manager's active window
// (_NET_ACTIVE_WINDOW), identified by its _GTK_APPLICATION_ID or WM_CLASS and
// named through the installed desktop entries. Our own windows (the bar, the
// capture overlays, a bar that has just hidden and left the focus behind) are
// never the answer: while one of them is active, the answer is the other
// program that was active last, or none. Main thread only.
class X11FrontmostApp : public QAbstractNativeEventFilter {
public:
    // Over the application's own X11 connection; answers nothing off X11.
    explicit X11FrontmostApp(xdg::DesktopEntries& entries);
    ~X11FrontmostApp() override;
    X11FrontmostApp(const X11FrontmostApp&) = delete;
    X11FrontmostApp& operator=(const X11FrontmostApp&) = delete;

    ClipboardWatcher::FrontmostApp current();

    // Follows the changes of the active window, to know which other program was
    // active before one of our windows.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // The window properties behind the answer, exposed for tests.
    struct WindowIdentity {
        std::optional<QString> gtkApplicationID;
        std::optional<QString> wmClass;
    };
    std::optional<WindowIdentity> activeWindowIdentity();

private:
    xcb_atom_t atom(const char* name);
    xcb_window_t activeWindow();
    // Whether the window is one of this process's (its _NET_WM_PID).
    bool isOwn(xcb_window_t window);
    std::optional<WindowIdentity> identityOf(xcb_window_t window);
    // Remembers the active window's program when it is not this one.
    void noteActiveWindow();

    xdg::DesktopEntries& entries_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t activeWindowAtom_ = XCB_NONE;
    xcb_atom_t gtkApplicationIDAtom_ = XCB_NONE;
    xcb_atom_t utf8StringAtom_ = XCB_NONE;
    xcb_atom_t pidAtom_ = XCB_NONE;
    // The last other program seen active.
    std::optional<WindowIdentity> lastForeign_;
};

} // namespace brovik::x11
