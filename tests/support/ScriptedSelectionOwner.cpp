/*
 * Owns the clipboard over an xcb connection of its own and plays the owner's side of the selection
 * protocol on a background thread. The constructor takes the selection and then starts serve(),
 * which passes conversion requests to answer() and property changes to continueTransfer(). For a
 * large value answer() only announces the transfer and records it; continueTransfer() then moves
 * it on by one chunk per deletion. That list of transfers is used by the thread alone, while the
 * targets, their atoms and the record of requests are shared with the test's thread under
 * `mutex_`.
 */
#include "ScriptedSelectionOwner.h"

#include <cstdlib>
#include <cstring>
#include <poll.h>

namespace brovik::testing {

ScriptedSelectionOwner::ScriptedSelectionOwner(std::vector<std::pair<QByteArray, QByteArray>> targets,
                                               Behaviour behaviour, int incrementalChunk)
    : targets_(std::move(targets))
    , behaviour_(behaviour)
    , chunk_(incrementalChunk)
    , connection_(xcb_connect(nullptr, nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    // Never mapped: a selection owner has to be a window, and this one serves only as that.
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    targetsAtom_ = atom("TARGETS");
    incr_ = atom("INCR");
    // `atoms_` runs parallel to `targets_`: answer() finds the index of an atom in one and takes
    // the name and value from the other.
    for (const auto& [name, value] : targets_)
        atoms_.push_back(atom(name.constData()));
    xcb_set_selection_owner(connection_, window_, atom("CLIPBOARD"), XCB_CURRENT_TIME);
    xcb_flush(connection_);
    // Started last, because the thread reads the fields set above.
    thread_ = std::thread([this] { serve(); });
}

ScriptedSelectionOwner::~ScriptedSelectionOwner() {
    // serve() looks at the flag between events and sleeps 20 ms at most, so the join is short. The
    // connection may go only after it, since the thread uses it until then.
    stop_ = true;
    thread_.join();
    xcb_disconnect(connection_);
}

QStringList ScriptedSelectionOwner::requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
}

void ScriptedSelectionOwner::replace(std::vector<std::pair<QByteArray, QByteArray>> targets) {
    // Interned before the lock is taken, as each name costs a round trip to the server. Both lists
    // then change under one lock, so answer() cannot pair new atoms with old values.
    std::vector<xcb_atom_t> atoms;
    for (const auto& [name, value] : targets)
        atoms.push_back(atom(name.constData()));
    {
        std::lock_guard lock(mutex_);
        targets_ = std::move(targets);
        atoms_ = std::move(atoms);
    }
    xcb_set_selection_owner(connection_, window_, atom("CLIPBOARD"), XCB_CURRENT_TIME);
    xcb_flush(connection_);
}

xcb_atom_t ScriptedSelectionOwner::atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return result;
}

void ScriptedSelectionOwner::serve() {
    while (!stop_) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection_);
        if (!event) {
            // Sleeps until the server sends something or 20 ms pass, so the loop does not spin and
            // still notices `stop_`.
            pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&descriptor, 1, 20);
            continue;
        }
        // The top bit marks events sent by another client; without it both kinds compare alike.
        const int type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST && behaviour_ != Behaviour::silent)
            answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
        else if (type == XCB_PROPERTY_NOTIFY)
            continueTransfer(*reinterpret_cast<xcb_property_notify_event_t*>(event));
        std::free(event);
    }
}

void ScriptedSelectionOwner::answer(const xcb_selection_request_event_t& request) {
    // Copies, so that replace() can run during an answer. The lock ends with this block because
    // the mutex is not recursive and is taken again below to record the request.
    std::vector<std::pair<QByteArray, QByteArray>> targets;
    std::vector<xcb_atom_t> atoms;
    {
        std::lock_guard lock(mutex_);
        targets = targets_;
        atoms = atoms_;
    }
    // Left at XCB_NONE for a target that is not offered, which tells the requestor that the
    // conversion was refused.
    xcb_atom_t property = XCB_NONE;
    if (request.target == targetsAtom_) {
        std::vector<xcb_atom_t> offered = atoms;
        offered.push_back(targetsAtom_);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                            XCB_ATOM_ATOM, 32, uint32_t(offered.size()), offered.data());
        property = request.property;
    } else {
        for (size_t i = 0; i < atoms.size(); ++i) {
            if (request.target != atoms[i])
                continue;
            {
                std::lock_guard lock(mutex_);
                requested_ << QString::fromLatin1(targets[i].first);
            }
            // Returns before the notification, so the request is on record but the requestor is
            // left waiting.
            if (behaviour_ == Behaviour::listsButNeverSends)
                return;
            const QByteArray& value = targets[i].second;
            // A value of exactly the chunk size still goes in one piece; one byte more makes it
            // incremental.
            if (value.size() > chunk_ || behaviour_ == Behaviour::announcesOversized) {
                // Incremental: announce the size, then send chunks as the requestor
                // deletes the property.
                const uint32_t size =
                    behaviour_ == Behaviour::announcesOversized ? 300u * 1024 * 1024 : uint32_t(value.size());
                // The server reports property changes only to clients that select them. This comes
                // before the property is written, so the requestor's first deletion cannot be
                // missed.
                const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(connection_, request.requestor, XCB_CW_EVENT_MASK, &events);
                xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                    incr_, 32, 1, &size);
                transfers_.push_back({request.requestor, request.property, request.target, value});
            } else {
                xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                    request.target, 8, uint32_t(value.size()), value.constData());
            }
            property = request.property;
        }
    }
    // Sent after the property is written, because the requestor reads the property as soon as it
    // gets this.
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(connection_);
}

void ScriptedSelectionOwner::continueTransfer(const xcb_property_notify_event_t& notify) {
    // Writing a chunk raises a property event too, with another state; only a deletion means that
    // the requestor has taken the last piece.
    if (notify.state != XCB_PROPERTY_DELETE || behaviour_ == Behaviour::stallsIncremental)
        return;
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
        if (it->requestor != notify.window || it->property != notify.atom)
            continue;
        // With chunks of 65536 bytes, a value of 65537 goes out as 65536, then 1, then 0 bytes,
        // each after a deletion; the first deletion is that of the size announcement.
        const qsizetype length = std::min<qsizetype>(chunk_, it->data.size() - it->sent);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type, 8,
                            uint32_t(length), it->data.constData() + it->sent);
        it->sent += length;
        if (length == 0) {
            // The empty chunk ends the transfer.
            const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(connection_, it->requestor, XCB_CW_EVENT_MASK, &none);
            // This invalidates `it`, so the loop must not go on; the return below sees to that.
            transfers_.erase(it);
        }
        xcb_flush(connection_);
        return;
    }
}

} // namespace brovik::testing
