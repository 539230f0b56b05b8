/*
 * Opens a white window on an X connection of its own and labels it with the properties by which
 * window managers and tools recognise programs. The constructor does all the work and sets
 * `window_` last, so isOpen() stays false when the connection failed. No events are read
 * afterwards; the server itself paints the background.
 */
#include "tests/support/StandInWindow.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace brovik::testing {

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (!reply)
        return XCB_NONE;
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

} // namespace

StandInWindow::StandInWindow(const QByteArray& instance, const QByteArray& windowClass,
                             const QByteArray& title) {
    connection_ = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, so the error has to be asked for; the
    // destructor still disconnects it.
    if (xcb_connection_has_error(connection_))
        return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t window = xcb_generate_id(connection_);
    const uint32_t values[] = {screen->white_pixel};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 100, 100, 480, 320, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
    // WM_CLASS holds two strings, each ended by a zero byte: "editor" and "Editor" make 14 bytes.
    QByteArray classes = instance + '\0' + windowClass + '\0';
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        uint32_t(classes.size()), classes.constData());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(title.size()), title.constData());
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom(connection_, "_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
    // Mapped only after the properties are set, so a window manager finds them when it takes the
    // window on.
    xcb_map_window(connection_, window);
    xcb_flush(connection_);
    window_ = window;
}

StandInWindow::~StandInWindow() {
    if (window_ != XCB_NONE)
        xcb_destroy_window(connection_, window_);
    if (connection_) {
        xcb_flush(connection_);
        xcb_disconnect(connection_);
    }
}

} // namespace brovik::testing
