/*
 * Holds a paste keystroke back until a given window has the keyboard, by polling the X server from
 * a timer. paste() sets the target and the deadline and checks once immediately; check() then runs
 * on each tick until it sends the keystroke or gives up. A target_ of XCB_NONE means nothing is
 * awaited, and both endings set it before they call out.
 */
#include "platform/x11/X11FocusedPaste.h"

#include "core/support/Logging.h"
#include "platform/x11/X11ActiveWindow.h"
#include "platform/x11/X11Keyboard.h"
#include "platform/x11/X11PasteKeystroke.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace brovik::x11 {

namespace {

// How often the window manager's report is read while waiting.
constexpr int checkMilliseconds = 10;

// xcb replies are allocated with malloc, so free is the deleter; it has to be passed each time a
// Reply is built.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

} // namespace

X11FocusedPaste::X11FocusedPaste(std::function<void()> focusNotReturned, std::chrono::milliseconds bound,
                                 std::function<bool()> send)
    : focusNotReturned_(std::move(focusNotReturned))
    , bound_(bound)
    , send_(std::move(send)) {
    if (!send_)
        send_ = [] { return sendPasteKeystroke(); };
    // Off X11 connection_ stays null, and paste() then sends without waiting.
    if (const std::optional<Connection> x11 = applicationConnection()) {
        connection_ = x11->connection;
        root_ = x11->root;
        const char* name = "_NET_ACTIVE_WINDOW";
        Reply<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(connection_,
                                  xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name),
                                  nullptr),
            &std::free);
        activeWindowAtom_ = atom ? atom->atom : XCB_NONE;
    }
    timer_.setInterval(checkMilliseconds);
    QObject::connect(&timer_, &QTimer::timeout, [this] { check(); });
}

X11FocusedPaste::~X11FocusedPaste() = default;

void X11FocusedPaste::paste() {
    // Ends an earlier wait first, so that its ticks cannot act on the new target.
    timer_.stop();
    const std::optional<quint32> target = X11ActiveWindow::takeRecentActivation();
    if (!target || !connection_ || activeWindowAtom_ == XCB_NONE) {
        send_();
        return;
    }
    target_ = *target;
    deadline_ = std::chrono::steady_clock::now() + bound_;
    check();
    // check() clears target_ when it has already finished, in which case there is nothing left to
    // poll for.
    if (target_ != XCB_NONE)
        timer_.start();
}

void X11FocusedPaste::check() {
    if (target_ == XCB_NONE) {
        timer_.stop();
        return;
    }
    if (targetHasKeyboard()) {
        timer_.stop();
        target_ = XCB_NONE;
        send_();
        return;
    }
    // The deadline is looked at only after the focus, so a window that is back by the last tick
    // still gets its keystroke.
    if (std::chrono::steady_clock::now() < deadline_)
        return;
    timer_.stop();
    target_ = XCB_NONE;
    qCWarning(lcBrovik, "Brovik: the window to paste into did not get the keyboard back; nothing was typed");
    // Runs from a local copy, which keeps the callable alive for the whole call even if the member
    // changes meanwhile.
    if (const auto notify = focusNotReturned_)
        notify();
}

bool X11FocusedPaste::targetHasKeyboard() const {
    Reply<xcb_get_property_reply_t> active(
        xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, root_, activeWindowAtom_, XCB_ATOM_WINDOW, 0, 1),
            nullptr),
        &std::free);
    if (!active || active->format != 32 || xcb_get_property_value_length(active.get()) != 4 ||
        *static_cast<const xcb_window_t*>(xcb_get_property_value(active.get())) != target_)
        return false;
    // The window manager names the window before the server has moved the focus
    // into it: the focus must be in the window or one of its children.
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr), &std::free);
    if (!focus)
        return false;
    // Climbs from the focused window towards the root: with the focus two levels below the target,
    // the third pass matches. Reaching the root first means the focus is elsewhere, and the limit
    // of 64 bounds the number of round trips.
    xcb_window_t window = focus->focus;
    for (int depth = 0; depth < 64 && window != XCB_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT; ++depth) {
        if (window == target_)
            return true;
        if (window == root_)
            return false;
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr), &std::free);
        if (!tree)
            return false;
        window = tree->parent;
    }
    return false;
}

} // namespace brovik::x11
