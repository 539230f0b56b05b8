/*
 * Fetches the clipboard from whichever client owns it, acting as the requestor in the ICCCM
 * exchange. A request creates a throwaway window, asks for a conversion into a property on it,
 * waits for the owner's SelectionNotify and then reads that property, in one piece or chunk by
 * chunk. Waiting for events goes through one loop that watches the X socket and an eventfd, which
 * is how another thread interrupts it. The two atom tables filled along the way save repeated
 * round trips.
 */
#include "platform/x11/X11SelectionReader.h"

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace brovik::x11 {

namespace {

// Enough 32-bit units to hold the largest accepted value and tell that a larger
// one is too large.
constexpr uint32_t propertyWords = uint32_t(X11SelectionReader::maximumBytes / 4 + 1);

// libxcb hands out replies and events as malloc'ed blocks, so they go back through free() and not
// delete.
struct ReplyDeleter {
    void operator()(void* reply) const { std::free(reply); }
};
using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, ReplyDeleter>;
using Event = std::unique_ptr<xcb_generic_event_t, ReplyDeleter>;

} // namespace

std::unique_ptr<X11SelectionReader> X11SelectionReader::open() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect reports failure as an error state on a connection object, and even that object
    // has to be released with xcb_disconnect.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return nullptr;
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    // From here the reader owns the connection and the descriptor, so the return below releases
    // both through the destructor. The constructor cannot report a missing screen or a failed
    // intern, it just leaves XCB_NONE; checking once here lets the other methods use these members
    // untested.
    auto reader = std::unique_ptr<X11SelectionReader>(new X11SelectionReader(connection, wake));
    if (reader->root_ == XCB_NONE || reader->clipboard_ == XCB_NONE || reader->targets_ == XCB_NONE ||
        reader->incr_ == XCB_NONE || reader->property_ == XCB_NONE)
        return nullptr;
    return reader;
}

X11SelectionReader::X11SelectionReader(xcb_connection_t* connection, int wakeDescriptor)
    : connection_(connection)
    , wakeDescriptor_(wakeDescriptor) {
    if (const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data)
        root_ = screen->root;
    clipboard_ = intern(QStringLiteral("CLIPBOARD"));
    targets_ = intern(QStringLiteral("TARGETS"));
    incr_ = intern(QStringLiteral("INCR"));
    property_ = intern(QStringLiteral("BROVIK_SELECTION"));
}

X11SelectionReader::~X11SelectionReader() {
    xcb_disconnect(connection_);
    ::close(wakeDescriptor_);
}

void X11SelectionReader::wake() {
    const uint64_t one = 1;
    // The eventfd keeps a counter, so a wake sent before the wait begins is not lost: the next
    // poll() returns at once. Several wakes before a read merge into one.
    [[maybe_unused]] const ssize_t written = ::write(wakeDescriptor_, &one, sizeof one);
}

// Answers from the cache or makes a blocking round trip. The 0 has the server create an atom that
// does not exist yet, so XCB_NONE means the request failed; that is not cached, and the next call
// tries again.
xcb_atom_t X11SelectionReader::intern(const QString& name) {
    if (auto known = atoms_.constFind(name); known != atoms_.constEnd())
        return *known;
    const QByteArray latin1 = name.toLatin1();
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, uint16_t(latin1.size()), latin1.constData()), nullptr);
    if (!reply)
        return XCB_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    atoms_.insert(name, atom);
    names_.insert(atom, name);
    return atom;
}

QString X11SelectionReader::atomName(xcb_atom_t atom) {
    return atomNames(&atom, 1).value(0);
}

// Two passes keep the cost near one round trip: with five atoms of which two are cached, three
// requests go out together before the first reply is awaited. The result keeps the input order but
// leaves out XCB_NONE and names that could not be fetched, so it can be shorter than `count`.
QStringList X11SelectionReader::atomNames(const xcb_atom_t* atoms, int count) {
    // Ask for every unknown name at once, then collect the replies.
    QList<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> pending;
    for (int i = 0; i < count; ++i) {
        if (atoms[i] != XCB_NONE && !names_.contains(atoms[i]))
            pending.append({atoms[i], xcb_get_atom_name(connection_, atoms[i])});
    }
    for (const auto& [atom, cookie] : pending) {
        if (xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(connection_, cookie, nullptr)) {
            const QString name =
                QString::fromLatin1(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
            names_.insert(atom, name);
            atoms_.insert(name, atom);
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

xcb_window_t X11SelectionReader::makeRequestor() {
    // A fresh window per request, so that a late answer to an earlier request
    // that was given up can never be taken for this one's.
    const xcb_window_t window = xcb_generate_id(connection_);
    // An incremental owner signals each chunk by changing a property on this window, so the mask
    // must be set before the conversion is requested, or a change could go unseen. The caller
    // destroys the window.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    return window;
}

xcb_generic_event_t*
X11SelectionReader::waitFor(const std::function<bool(const xcb_generic_event_t*)>& matches,
                            const QDeadlineTimer& deadline, const Cancelled& cancelled) {
    // Each round looks at cancellation and the connection first, then at events already here, and
    // only then at the deadline, so an event that has arrived is still taken when time is up.
    for (;;) {
        if ((cancelled && cancelled()) || xcb_connection_has_error(connection_))
            return nullptr;
        if (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if (matches(event))
                return event;
            std::free(event);
            continue;
        }
        const qint64 remaining = deadline.remainingTime();
        if (remaining == 0)
            return nullptr;
        pollfd descriptors[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0},
                                 {wakeDescriptor_, POLLIN, 0}};
        const int ready = ::poll(descriptors, 2, int(remaining));
        // A timeout, X data, a wake or a signal just starts another round. After EINTR the revents
        // fields still hold their initial 0, so the test below does not misfire.
        if (ready < 0 && errno != EINTR)
            return nullptr;
        if (descriptors[1].revents & POLLIN) {
            // Reading resets the counter. Without it the descriptor would stay readable and the
            // loop would spin until the deadline.
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wakeDescriptor_, &count, sizeof count);
        }
    }
}

xcb_generic_event_t* X11SelectionReader::waitForNotify(xcb_window_t requestor, const QDeadlineTimer& deadline,
                                                       const Cancelled& cancelled) {
    return waitFor(
        [requestor](const xcb_generic_event_t* event) {
            // The owner delivers this event with SendEvent, which sets the top bit of
            // response_type: 0x9f & 0x7f gives 31, XCB_SELECTION_NOTIFY.
            return (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
                   reinterpret_cast<const xcb_selection_notify_event_t*>(event)->requestor == requestor;
        },
        deadline, cancelled);
}

std::optional<QStringList> X11SelectionReader::targets(const Cancelled& cancelled) {
    if (xcb_connection_has_error(connection_))
        return std::nullopt;
    const xcb_window_t window = makeRequestor();
    xcb_convert_selection(connection_, window, clipboard_, targets_, property_, XCB_CURRENT_TIME);
    // libxcb buffers requests and waitFor() does not flush, so without this the wait could start
    // before the owner has been asked.
    xcb_flush(connection_);

    std::optional<QStringList> result;
    const Event event(waitForNotify(window, QDeadlineTimer(answerTimeoutMs), cancelled));
    if (event) {
        // An answer has come, so the result is now a list, even if it stays empty, and no longer
        // nullopt.
        result = QStringList();
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        if (notify->property != XCB_NONE) {
            // The request counts in 32-bit units, so at most 65536 atoms are read; the value
            // length comes back in bytes, hence the division by 4.
            const PropertyReply reply(xcb_get_property_reply(
                connection_,
                xcb_get_property(connection_, 1, window, notify->property, XCB_ATOM_ANY, 0, 65536), nullptr));
            // An atom list (typed ATOM or TARGETS); an incremental transfer (INCR)
            // of a list of targets is not followed and reads as empty.
            if (reply && reply->format == 32 && (reply->type == XCB_ATOM_ATOM || reply->type == targets_))
                result = atomNames(static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get())),
                                   xcb_get_property_value_length(reply.get()) / 4);
        }
    }
    // Any property left on the window goes with it, so a reply that was ignored or only partly
    // read needs no cleanup of its own.
    xcb_destroy_window(connection_, window);
    xcb_flush(connection_);
    return result;
}

SelectionContents::Transfer X11SelectionReader::convert(const QString& target, const Cancelled& cancelled) {
    using Outcome = SelectionContents::Transfer::Outcome;
    SelectionContents::Transfer transfer;
    // The outcome turns to refused once the owner's notify is in, and to delivered or tooLarge
    // only when the property shows it. An incremental transfer marked delivered can still be
    // downgraded by a late, unreadable or oversized chunk.
    transfer.outcome = Outcome::unanswered;
    const xcb_atom_t targetAtom = intern(target);
    if (targetAtom == XCB_NONE || xcb_connection_has_error(connection_))
        return transfer;
    const xcb_window_t window = makeRequestor();
    xcb_convert_selection(connection_, window, clipboard_, targetAtom, property_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
    const QDeadlineTimer transferDeadline(transferTimeoutMs);
    // Each wait gets the shorter of the answer limit and what is left of the transfer: 9.6 s in,
    // the next chunk has 400 ms, not 1000. A slow trickle of chunks therefore cannot outlast the
    // total.
    auto nextDeadline = [&] {
        const QDeadlineTimer answer(answerTimeoutMs);
        return answer < transferDeadline ? answer : transferDeadline;
    };
    // The server deletes the property only when the read reaches its end, so a value with
    // bytes_after left stays in place.
    auto takeProperty = [&](xcb_atom_t property) {
        // Deleting the property as it is read also asks an incremental owner for
        // its next chunk.
        return PropertyReply(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, propertyWords),
            nullptr));
    };

    if (const Event event{waitForNotify(window, nextDeadline(), cancelled)}) {
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        const xcb_atom_t property = notify->property;
        transfer.outcome = Outcome::refused;
        if (property != XCB_NONE) {
            const PropertyReply reply = takeProperty(property);
            // An incremental owner announces at least how much it will send.
            const qint64 announced =
                reply && reply->type == incr_ && reply->format == 32 &&
                        xcb_get_property_value_length(reply.get()) >= int(sizeof(uint32_t))
                    ? qint64(*static_cast<const uint32_t*>(xcb_get_property_value(reply.get())))
                    : 0;
            // The announcement is a lower bound, so it can reject early but cannot replace the
            // check on each chunk. For 300 MiB, 314572800 exceeds 268435456 and no chunk is read.
            if (reply && reply->bytes_after == 0 && reply->type == incr_ && announced > maximumBytes) {
                transfer.outcome = Outcome::tooLarge;
            } else if (reply && reply->bytes_after == 0 && reply->type == incr_) {
                transfer.outcome = Outcome::delivered;
                // Taken in one allocation, without the copies of growing into it.
                transfer.data.reserve(announced);
                for (;;) {
                    const Event chunkEvent{waitFor(
                        [window, property](const xcb_generic_event_t* e) {
                            // Only a new value counts. The deletion in takeProperty() raises a
                            // PropertyNotify too, and reading on that one would find no property,
                            // which looks like the empty chunk that ends a transfer and would cut
                            // the data short.
                            if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                                return false;
                            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
                            return p->window == window && p->atom == property &&
                                   p->state == XCB_PROPERTY_NEW_VALUE;
                        },
                        nextDeadline(), cancelled)};
                    if (!chunkEvent) {
                        transfer.outcome = Outcome::unanswered;
                        break;
                    }
                    const PropertyReply chunk = takeProperty(property);
                    if (!chunk) {
                        transfer.outcome = Outcome::refused;
                        break;
                    }
                    const int length = xcb_get_property_value_length(chunk.get());
                    // The first reply had the type INCR, so the real type has to come from a
                    // chunk. Doing this before the length test gives an empty transfer a type too.
                    if (transfer.type.isEmpty())
                        transfer.type = atomName(chunk->type);
                    if (length == 0)
                        break; // the end of the transfer
                    // bytes_after catches a single chunk beyond the read limit, the sum catches
                    // many smaller ones. A total of exactly maximumBytes is accepted.
                    if (chunk->bytes_after != 0 || transfer.data.size() + length > maximumBytes) {
                        transfer.outcome = Outcome::tooLarge;
                        break;
                    }
                    transfer.data.append(static_cast<const char*>(xcb_get_property_value(chunk.get())),
                                         length);
                }
            } else if (reply && reply->type != XCB_NONE && reply->bytes_after != 0) {
                transfer.outcome = Outcome::tooLarge;
            } else if (reply && reply->type != XCB_NONE && reply->bytes_after == 0) {
                // A failed read or a property that does not exist (type XCB_NONE) reaches no
                // branch, so the outcome stays refused.
                transfer.outcome = Outcome::delivered;
                transfer.type = atomName(reply->type);
                transfer.data = QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                           xcb_get_property_value_length(reply.get()));
            }
        }
    }
    // Chunks gathered before a failure are dropped, so partial data does not leave this method;
    // the type may still be set.
    if (transfer.outcome != Outcome::delivered)
        transfer.data.clear();
    xcb_destroy_window(connection_, window);
    xcb_flush(connection_);
    return transfer;
}

SelectionContents X11SelectionReader::read(const Cancelled& cancelled) {
    const std::optional<QStringList> offered = targets(cancelled);
    if (!offered)
        return {};
    // Which targets are fetched is decided in SelectionContents::read. An empty list is passed on
    // as well; only a missing one ends the read above.
    return SelectionContents::read(*offered,
                                   [&](const QString& target) { return convert(target, cancelled); });
}

} // namespace brovik::x11
