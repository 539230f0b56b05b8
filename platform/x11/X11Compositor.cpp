/*
 * Asks the X server whether the compositing-manager selection of the screen named by DISPLAY has
 * an owner. Without a connection, an atom or a reply the answer is false.
 */
#include "platform/x11/X11Compositor.h"

#include <QByteArray>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace brovik::x11 {

bool compositorRunning() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    // The X screen is the part after the dot of the display's name ("host:0.1"), 0 without.
    const QByteArray display = qgetenv("DISPLAY");
    // Searching from the last colon skips dots in a host name: "my.host:0.1" has its colon at 7
    // and the dot at 9, so the screen is 1.
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    const int screen = dot < 0 ? 0 : display.mid(dot + 1).toInt();
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    // The 1 means "only if it exists": a name no client has interned yields XCB_NONE and no new
    // atom.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, std::uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool running = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return running;
}

} // namespace brovik::x11
