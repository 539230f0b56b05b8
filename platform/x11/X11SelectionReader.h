#pragma once

#include <QHash>
#include <QStringList>

#include <xcb/xcb.h>

#include <memory>
#include <optional>

namespace brovik::x11 {

// Asks the owner of the CLIPBOARD selection for its list of targets on a
// private X11 connection, waiting at most a given time. An owner that never
// answers thus costs one bounded wait instead of blocking the application's
// own connection. Main thread only.
class X11SelectionProbe {
public:
    // None when no X11 display can be opened.
    static std::unique_ptr<X11SelectionProbe> open();
    ~X11SelectionProbe();
    X11SelectionProbe(const X11SelectionProbe&) = delete;
    X11SelectionProbe& operator=(const X11SelectionProbe&) = delete;

    // The atom names of the targets the owner offers, in its order (empty when
    // there is no owner or it refuses); none when it did not answer in time.
    std::optional<QStringList> targets(int timeoutMs);

private:
    explicit X11SelectionProbe(xcb_connection_t* connection);
    xcb_atom_t intern(const char* name);
    QStringList atomNames(const xcb_atom_t* atoms, int count);

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t clipboard_ = XCB_NONE;
    xcb_atom_t targets_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
    QHash<xcb_atom_t, QString> names_;
};

} // namespace brovik::x11
