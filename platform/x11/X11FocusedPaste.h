#pragma once

#include <QTimer>

#include <xcb/xcb.h>

#include <chrono>
#include <functional>

namespace brovik::x11 {

// The paste keystroke, posted only once the window it is meant for has the keyboard
// again. After our bar hides, the window manager is asked to activate the window that
// had the keyboard before (X11ActiveWindow::activate); it does so when it gets to it,
// later on a busy desktop. So the keystroke waits until the window manager reports
// that window active (_NET_ACTIVE_WINDOW) and the keyboard focus is in it, for up to
// `bound`. When it never comes back, no keystroke is sent (it would go to whatever
// has the keyboard) and `focusNotReturned` is called: the clipping stays on the
// clipboard. With no activation asked for just before, the keystroke goes at once to
// whichever window has the keyboard. Main thread only.
class X11FocusedPaste {
public:
    static constexpr std::chrono::milliseconds defaultBound{2000};

    // `send` posts the keystroke (x11::sendPasteKeystroke by default).
    explicit X11FocusedPaste(std::function<void()> focusNotReturned,
                             std::chrono::milliseconds bound = defaultBound, std::function<bool()> send = {});
    ~X11FocusedPaste();
    X11FocusedPaste(const X11FocusedPaste&) = delete;
    X11FocusedPaste& operator=(const X11FocusedPaste&) = delete;

    // Posts the keystroke now or once the window is back; a paste still waiting is
    // replaced by this one.
    void paste();
    bool isWaiting() const { return timer_.isActive(); }

private:
    void check();
    bool targetHasKeyboard() const;

    std::function<void()> focusNotReturned_;
    std::chrono::milliseconds bound_;
    std::function<bool()> send_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t activeWindowAtom_ = XCB_NONE;
    xcb_window_t target_ = XCB_NONE;
    std::chrono::steady_clock::time_point deadline_;
    QTimer timer_;
};

} // namespace brovik::x11
