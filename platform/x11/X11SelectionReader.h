#pragma once

#include "platform/x11/SelectionContents.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QStringList>

#include <xcb/xcb.h>

#include <functional>
#include <memory>
#include <optional>

namespace brovik::x11 {

// Reads the CLIPBOARD selection on a private X11 connection: the owner's list of
// targets and the data of single targets, incremental (INCR) transfers included.
// Every wait for the owner is bounded (`answerTimeoutMs` for each answer or
// chunk, `transferTimeoutMs` for a whole transfer) and so is the size of what
// is taken (`maximumBytes`).
//
// The calls block, so the reader belongs on a thread of its own, where an owner
// that never answers costs that thread a bounded wait and nobody else anything.
// One thread uses it at a time; only wake() may be called from another thread.
class X11SelectionReader {
public:
    static constexpr int answerTimeoutMs = 1000;
    static constexpr int transferTimeoutMs = 10000;
    static constexpr qint64 maximumBytes = qint64(256) * 1024 * 1024;

    // Tells a read under way to stop; it answers as soon as it sees it.
    using Cancelled = std::function<bool()>;

    // On the display named by $DISPLAY; none when it cannot be opened.
    static std::unique_ptr<X11SelectionReader> open();
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    // The atom names of the targets the owner offers, in its order (empty when
    // there is no owner or it refuses); none when it did not answer in time or
    // the read was cancelled.
    std::optional<QStringList> targets(const Cancelled& cancelled = {});
    // The owner's data for one target.
    SelectionContents::Transfer convert(const QString& target, const Cancelled& cancelled = {});
    // The whole contents as the clipboard watcher reads them (see
    // SelectionContents::read); empty when the owner does not list its targets.
    SelectionContents read(const Cancelled& cancelled = {});

    // Any thread: ends the current wait early so that it checks its Cancelled.
    void wake();

private:
    X11SelectionReader(xcb_connection_t* connection, int wakeDescriptor);
    xcb_atom_t intern(const QString& name);
    QString atomName(xcb_atom_t atom);
    QStringList atomNames(const xcb_atom_t* atoms, int count);
    xcb_window_t makeRequestor();
    // Waits for the next event that `matches` (others are dropped); null at the
    // deadline, on cancellation or on a broken connection. Free the event.
    xcb_generic_event_t* waitFor(const std::function<bool(const xcb_generic_event_t*)>& matches,
                                 const QDeadlineTimer& deadline, const Cancelled& cancelled);
    xcb_generic_event_t* waitForNotify(xcb_window_t requestor, const QDeadlineTimer& deadline,
                                       const Cancelled& cancelled);

    xcb_connection_t* connection_;
    int wakeDescriptor_;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t clipboard_ = XCB_NONE;
    xcb_atom_t targets_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
    QHash<xcb_atom_t, QString> names_;
    QHash<QString, xcb_atom_t> atoms_;
};

} // namespace brovik::x11
