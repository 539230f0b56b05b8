#pragma once

#include <QByteArray>
#include <QStringList>

#include <xcb/xcb.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace brovik::testing {

// Another X11 client owning the CLIPBOARD selection, as a real program would:
// it offers the given targets and answers conversions from a thread of its own,
// sending data larger than `incrementalChunk` incrementally (INCR), the way
// toolkits send large copies. It can also misbehave in the ways real owners do.
// Needs $DISPLAY.
class ScriptedSelectionOwner {
public:
    enum class Behaviour {
        answers,
        // Never answers at all, not even the list of targets.
        silent,
        // Lists its targets but never sends any data.
        listsButNeverSends,
        // Starts every incremental transfer but never sends its chunks.
        stallsIncremental,
        // Sends every target incrementally, announcing 300 MiB (larger than a
        // reader takes), then sends what it holds.
        announcesOversized,
    };

    ScriptedSelectionOwner(std::vector<std::pair<QByteArray, QByteArray>> targets,
                           Behaviour behaviour = Behaviour::answers, int incrementalChunk = 64 * 1024);
    ~ScriptedSelectionOwner();
    ScriptedSelectionOwner(const ScriptedSelectionOwner&) = delete;
    ScriptedSelectionOwner& operator=(const ScriptedSelectionOwner&) = delete;

    // The target names it was asked to convert, in order.
    QStringList requested() const;

    // A new copy in the same program: new contents, and the selection taken again.
    void replace(std::vector<std::pair<QByteArray, QByteArray>> targets);

private:
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        QByteArray data;
        qsizetype sent = 0;
    };

    xcb_atom_t atom(const char* name);
    void serve();
    void answer(const xcb_selection_request_event_t& request);
    void continueTransfer(const xcb_property_notify_event_t& notify);

    std::vector<std::pair<QByteArray, QByteArray>> targets_;
    Behaviour behaviour_;
    int chunk_;
    xcb_connection_t* connection_;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t targetsAtom_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
    std::vector<xcb_atom_t> atoms_;
    std::vector<Transfer> transfers_;
    mutable std::mutex mutex_;
    QStringList requested_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace brovik::testing
