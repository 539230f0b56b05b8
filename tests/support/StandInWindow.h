#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

namespace brovik::testing {

// Another program's top-level window, as an editor's would be: it has a class
// (WM_CLASS instance and class), a title and the process ID of this process, and
// no _GTK_APPLICATION_ID, so that only the installed desktop entries name it. The
// window manager manages it like any other; it goes with the object. Needs $DISPLAY.
class StandInWindow {
public:
    StandInWindow(const QByteArray& instance, const QByteArray& windowClass, const QByteArray& title);
    ~StandInWindow();
    StandInWindow(const StandInWindow&) = delete;
    StandInWindow& operator=(const StandInWindow&) = delete;

    bool isOpen() const { return window_ != XCB_NONE; }
    // The window's ID, for xdotool.
    quint32 id() const { return window_; }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
};

} // namespace brovik::testing
