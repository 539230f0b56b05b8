/*
 * Asks the window manager for window changes and queries the pointer over the X connection that Qt
 * already holds. Each public function fetches that connection anew and does nothing, or returns an
 * empty result, when the application does not run on X11. The connection stays Qt's, so it is not
 * closed here. libxcb only queues changes, which is why the setters end with a flush, while the
 * queries block for their reply.
 */
#include "platform/x11/X11WindowState.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace brovik::x11 {

namespace {

xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootOf(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return result;
}

// Sent to the root window with both substructure masks, which is where a window manager listens.
// It is a request: the window manager carries out the change, and the window's own properties are
// not written here.
void sendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, std::uint32_t d0,
                std::uint32_t d1) {
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = 0;
    event.data.data32[3] = 1; // from an application
    xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

} // namespace

void setOnAllDesktops(quint32 window) {
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t sticky = atom(c, "_NET_WM_STATE_STICKY");
    // 0xFFFFFFFF is the EWMH value for all desktops.
    if (desktop != XCB_NONE)
        sendToRoot(c, window, desktop, 0xFFFFFFFF, 0);
    if (state != XCB_NONE && sticky != XCB_NONE)
        sendToRoot(c, window, state, 1 /* add */, sticky);
    xcb_flush(c);
}

void setTaskbarEntry(quint32 window, bool shows) {
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE");
    // The types the toolkit gave the window, kept on the window while it is a normal one.
    const xcb_atom_t saved = atom(c, "_BROVIK_TOOLKIT_WINDOW_TYPE");
    const xcb_atom_t normal = atom(c, "_NET_WM_WINDOW_TYPE_NORMAL");
    if (type == XCB_NONE || saved == XCB_NONE || normal == XCB_NONE)
        return;
    auto read = [&](xcb_atom_t property) {
        // Reads at most 32 atoms. Existence is returned apart from the list because a property can
        // be present but empty, and an empty saved list must still count as saved.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 32), nullptr);
        std::vector<xcb_atom_t> atoms;
        if (reply && reply->format == 32) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            atoms.assign(values, values + xcb_get_property_value_length(reply) / 4);
        }
        const bool exists = reply && reply->type != XCB_NONE;
        std::free(reply);
        return std::make_pair(exists, atoms);
    };
    const auto [hasSaved, savedTypes] = read(saved);
    if (shows) {
        // The saved property doubles as the marker that the entry is shown. With toolkit types
        // [UTILITY, NORMAL], the first call with true saves both and sets [NORMAL]; a second one
        // finds the marker and does not overwrite the saved list with [NORMAL]. A call with false
        // puts [UTILITY, NORMAL] back and deletes the marker, so repeating it changes nothing.
        // Saving has to come before the type is replaced.
        if (!hasSaved) {
            const std::vector<xcb_atom_t> current = read(type).second;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, saved, XCB_ATOM_ATOM, 32,
                                std::uint32_t(current.size()), current.data());
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, type, XCB_ATOM_ATOM, 32, 1, &normal);
    } else if (hasSaved) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, type, XCB_ATOM_ATOM, 32,
                            std::uint32_t(savedTypes.size()), savedTypes.data());
        xcb_delete_property(c, window, saved);
    }
    xcb_flush(c);
}

Qt::MouseButtons pointerButtons() {
    xcb_connection_t* c = connection();
    if (!c)
        return Qt::NoButton;
    xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, rootOf(c)), nullptr);
    Qt::MouseButtons buttons = Qt::NoButton;
    // A failed query gives the same result as no button held. Buttons beyond the first three are
    // ignored.
    if (reply) {
        if (reply->mask & XCB_BUTTON_MASK_1)
            buttons |= Qt::LeftButton;
        if (reply->mask & XCB_BUTTON_MASK_2)
            buttons |= Qt::MiddleButton;
        if (reply->mask & XCB_BUTTON_MASK_3)
            buttons |= Qt::RightButton;
    }
    std::free(reply);
    return buttons;
}

std::optional<QPoint> pointerInWindow(quint32 window) {
    xcb_connection_t* c = connection();
    if (!c || window == XCB_NONE)
        return std::nullopt;
    xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, window), nullptr);
    std::optional<QPoint> position;
    // The position is relative to the window's origin and not limited to its area: with the window
    // at (100, 50) and the pointer at (80, 60) it is (-20, 10). When the pointer is on another
    // screen there is no such position, so nothing is returned.
    if (reply && reply->same_screen)
        position = QPoint(reply->win_x, reply->win_y);
    std::free(reply);
    return position;
}

} // namespace brovik::x11
