/*
 * Subscribes to raw button presses on the root window and keeps a running sum of wheel steps that
 * the caller fetches and clears. Events reach read() through the socket notifier when data arrives
 * and directly from take(); both feed the same counter, which has no lock and so ties the object
 * to one thread.
 */
#include "platform/x11/X11WheelMonitor.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace brovik::x11 {

namespace {

// The wheel's buttons in X11: 4 turns up, 5 turns down.
constexpr quint32 wheelUp = 4;
constexpr quint32 wheelDown = 5;

} // namespace

std::unique_ptr<X11WheelMonitor> X11WheelMonitor::start() {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return nullptr;
    }
    // This data belongs to libxcb and must not be freed, unlike the version reply. XInput 2 wants
    // the client's version announced before its other requests, so the query precedes the event
    // selection.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_input_id);
    xcb_input_xi_query_version_reply_t* version =
        extension && extension->present
            ? xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 0),
                                               nullptr)
            : nullptr;
    const bool usable = version && version->major_version >= 2;
    std::free(version);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!usable || !screens.rem) {
        xcb_disconnect(connection);
        return nullptr;
    }
    // Raw events go to the root window only, from every master device.
    struct {
        // The request expects the mask words directly behind the header; the 1 below says that one
        // 32-bit word follows.
        xcb_input_event_mask_t head;
        quint32 mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    xcb_void_cookie_t selected =
        xcb_input_xi_select_events_checked(connection, screens.data->root, 1, &selection.head);
    if (xcb_generic_error_t* error = xcb_request_check(connection, selected)) {
        std::free(error);
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11WheelMonitor>(new X11WheelMonitor(connection, extension->major_opcode));
}

X11WheelMonitor::X11WheelMonitor(xcb_connection_t* connection, quint8 extension)
    : connection_(connection)
    , extension_(extension) {
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { read(); });
}

X11WheelMonitor::~X11WheelMonitor() {
    // Must go before the disconnect closes the descriptor it watches; QObject's child cleanup
    // would come too late.
    delete notifier_;
    xcb_disconnect(connection_);
}

void X11WheelMonitor::read() {
    // Drains the queue, since libxcb can take several events off the socket at once and the
    // notifier does not fire for those already in memory.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
            const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
            // Extensions share the generic event code, so the opcode tells them apart.
            if (raw->extension == extension_ && raw->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
                if (raw->detail == wheelDown)
                    ++steps_;
                else if (raw->detail == wheelUp)
                    --steps_;
            }
        }
        std::free(event);
    }
}

int X11WheelMonitor::take() {
    read(); // events already queued count too
    // Three steps down and one up give 2; the next call starts from 0.
    const int steps = steps_;
    steps_ = 0;
    return steps;
}

} // namespace brovik::x11
