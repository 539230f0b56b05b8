/*
 * Reads the window manager's active window from a property on the root window, and asks for
 * another one by sending a client message to that root. The constructor borrows Qt's connection
 * and looks up two atoms that the later calls rely on; without a connection those calls return 0
 * or false. Sending a request also records the window and time in one static shared by all
 * instances, which takeRecentActivation() empties.
 */
#include "platform/x11/X11ActiveWindow.h"

#include <QGuiApplication>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace brovik::x11 {

namespace {

struct Activation {
    quint32 window = 0;
    std::chrono::steady_clock::time_point at;
};
std::optional<Activation>& recentActivation() {
    static std::optional<Activation> activation;
    return activation;
}
constexpr std::chrono::seconds activationLifetime{2};

} // namespace

std::optional<quint32> X11ActiveWindow::takeRecentActivation() {
    // Emptied even when the record turns out too old. Asked for at 10.0 s, a window is returned at
    // 11.5 s, but at 12.5 s the answer is none and the record is gone.
    const std::optional<Activation> activation = std::exchange(recentActivation(), std::nullopt);
    if (!activation || std::chrono::steady_clock::now() - activation->at > activationLifetime)
        return std::nullopt;
    return activation->window;
}

X11ActiveWindow::X11ActiveWindow() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    connection_ = x11->connection();
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    activeWindowAtom_ = atom("_NET_ACTIVE_WINDOW");
    pidAtom_ = atom("_NET_WM_PID");
}

xcb_atom_t X11ActiveWindow::atom(const char* name) {
    // Waits for the server's reply, which xcb allocates and the caller must free. The 0 makes the
    // server create a missing atom, so XCB_NONE means the request failed.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return result;
}

quint32 X11ActiveWindow::current() {
    if (!connection_ || activeWindowAtom_ == XCB_NONE)
        return 0;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, activeWindowAtom_, XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    quint32 window = 0;
    // Accepts exactly one 32-bit value; a missing property has format 0 and leaves the result at
    // 0.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        window = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return window;
}

quint32 X11ActiveWindow::currentForeign() {
    const quint32 window = current();
    if (!window || pidAtom_ == XCB_NONE)
        return window;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    // Stays false when the window carries no readable process id, so such a window counts as
    // foreign.
    bool ours = false;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        ours = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply)) == std::uint32_t(getpid());
    std::free(reply);
    return ours ? 0 : window;
}

bool X11ActiveWindow::activate(quint32 window) {
    if (!connection_ || !window || activeWindowAtom_ == XCB_NONE || current() == window)
        return false;
    // Serves only as an existence check: an unknown window gives an error and thus a null reply.
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const bool exists = attributes != nullptr;
    std::free(attributes);
    if (!exists)
        return false;
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = activeWindowAtom_;
    event.data.data32[0] = 2; // from a pager: not subject to focus-stealing prevention
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // xcb buffers requests, so without this the message could sit unsent.
    xcb_flush(connection_);
    recentActivation() = Activation{window, std::chrono::steady_clock::now()};
    return true;
}

} // namespace brovik::x11
