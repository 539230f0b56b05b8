#include "platform/x11/X11SelectionProbe.h"

#include <QDeadlineTimer>

#include <cstdlib>
#include <cstring>
#include <poll.h>

namespace brovik::x11 {

std::unique_ptr<X11SelectionProbe> X11SelectionProbe::open() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return nullptr;
    }
    auto probe = std::unique_ptr<X11SelectionProbe>(new X11SelectionProbe(connection));
    if (probe->root_ == XCB_NONE || probe->clipboard_ == XCB_NONE || probe->targets_ == XCB_NONE ||
        probe->property_ == XCB_NONE)
        return nullptr;
    return probe;
}

X11SelectionProbe::X11SelectionProbe(xcb_connection_t* connection)
    : connection_(connection) {
    if (const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data)
        root_ = screen->root;
    clipboard_ = intern("CLIPBOARD");
    targets_ = intern("TARGETS");
    property_ = intern("BROVIK_SELECTION_TARGETS");
}

X11SelectionProbe::~X11SelectionProbe() {
    xcb_disconnect(connection_);
}

xcb_atom_t X11SelectionProbe::intern(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (!reply)
        return XCB_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

QStringList X11SelectionProbe::atomNames(const xcb_atom_t* atoms, int count) {
    // Ask for every unknown name at once, then collect the replies.
    QList<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> pending;
    for (int i = 0; i < count; ++i) {
        if (atoms[i] != XCB_NONE && !names_.contains(atoms[i]))
            pending.append({atoms[i], xcb_get_atom_name(connection_, atoms[i])});
    }
    for (const auto& [atom, cookie] : pending) {
        if (xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(connection_, cookie, nullptr)) {
            names_.insert(atom, QString::fromLatin1(xcb_get_atom_name_name(reply),
                                                    xcb_get_atom_name_name_length(reply)));
            std::free(reply);
        }
    }
    QStringList names;
    for (int i = 0; i < count; ++i) {
        const QString name = names_.value(atoms[i]);
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

std::optional<QStringList> X11SelectionProbe::targets(int timeoutMs) {
    if (xcb_connection_has_error(connection_))
        return std::nullopt;
    // A fresh window per request, so that a late answer to an earlier request
    // that timed out can never be taken for this one's.
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_convert_selection(connection_, window, clipboard_, targets_, property_, XCB_CURRENT_TIME);
    xcb_flush(connection_);

    std::optional<QStringList> result;
    bool answered = false;
    const QDeadlineTimer deadline(timeoutMs);
    while (!answered && !xcb_connection_has_error(connection_)) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection_);
        if (!event) {
            const qint64 remaining = deadline.remainingTime();
            if (remaining <= 0)
                break;
            pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&descriptor, 1, int(remaining));
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
            if (notify->requestor == window) {
                answered = true;
                result = QStringList();
                if (notify->property != XCB_NONE) {
                    xcb_get_property_reply_t* reply = xcb_get_property_reply(
                        connection_,
                        xcb_get_property(connection_, 1, window, notify->property, XCB_ATOM_ANY, 0, 1024),
                        nullptr);
                    // An atom list (typed ATOM or TARGETS); an incremental transfer
                    // (INCR) of a huge list is not followed and reads as empty.
                    if (reply && reply->format == 32 &&
                        (reply->type == XCB_ATOM_ATOM || reply->type == targets_))
                        result = atomNames(static_cast<const xcb_atom_t*>(xcb_get_property_value(reply)),
                                           xcb_get_property_value_length(reply) / 4);
                    std::free(reply);
                }
            }
        }
        std::free(event);
    }
    xcb_destroy_window(connection_, window);
    xcb_flush(connection_);
    return result;
}

} // namespace brovik::x11
