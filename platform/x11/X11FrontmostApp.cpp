/*
 * Works out which program the active window belongs to, by reading window properties from the X
 * server with blocking requests. Property changes on the root window lead to noteActiveWindow(),
 * which keeps the identity of the last active window that is not ours in lastForeign_. current()
 * reads the active window afresh, falls back on lastForeign_ when that window is our own, and has
 * the desktop entries turn the identity into a name and bundle ID.
 */
#include "platform/x11/X11FrontmostApp.h"

#include "platform/x11/X11Keyboard.h"

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>

namespace brovik::x11 {

namespace {

// The value of a window property as bytes; none when absent or on error.
std::optional<QByteArray> property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                                   xcb_atom_t type) {
    // An atom that could not be interned stays XCB_NONE, and its property then counts as absent.
    if (name == XCB_NONE)
        return std::nullopt;
    // The length is counted in 4-byte units, so at most 16384 bytes are read.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, type, 0, 4096), nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<QByteArray> value;
    // A property of another type than the one asked for comes back with its real type but no data,
    // so the result can be empty as well as none; callers have to check for both.
    if (reply->type != XCB_NONE && reply->format == 8)
        value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
}

} // namespace

X11FrontmostApp::X11FrontmostApp(xdg::DesktopEntries& entries)
    : entries_(entries) {
    // Off X11 connection_ stays null: activeWindow() then reports no window, and the filter is not
    // installed.
    const std::optional<Connection> x11 = applicationConnection();
    if (!x11)
        return;
    connection_ = x11->connection;
    root_ = x11->root;
    activeWindowAtom_ = atom("_NET_ACTIVE_WINDOW");
    gtkApplicationIDAtom_ = atom("_GTK_APPLICATION_ID");
    utf8StringAtom_ = atom("UTF8_STRING");
    pidAtom_ = atom("_NET_WM_PID");
    // A window that is already active causes no change event, so it is recorded here. The atoms
    // must be interned first, since this reads through them.
    noteActiveWindow();
    // Qt asks for the root window's property changes on this connection.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(this);
}

X11FrontmostApp::~X11FrontmostApp() {
    // Same condition on the connection as for the installation in the constructor.
    if (connection_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11FrontmostApp::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The high bit marks events sent by another client with SendEvent; masking it lets those match
    // too.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
    if (notify->window == root_ && notify->atom == activeWindowAtom_ && activeWindowAtom_ != XCB_NONE)
        noteActiveWindow();
    // The event is only observed: false leaves it to Qt and the other filters.
    return false;
}

xcb_atom_t X11FrontmostApp::atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (!reply)
        return XCB_NONE;
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

xcb_window_t X11FrontmostApp::activeWindow() {
    if (!connection_ || activeWindowAtom_ == XCB_NONE)
        return XCB_NONE;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, activeWindowAtom_, XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    if (!reply)
        return XCB_NONE;
    xcb_window_t window = XCB_NONE;
    // Type, format and length are checked before the copy, so a missing or malformed property
    // reads as no active window.
    if (reply->type == XCB_ATOM_WINDOW && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        std::memcpy(&window, xcb_get_property_value(reply), sizeof window);
    std::free(reply);
    return window;
}

// Compares the window's stated process ID with ours. A window that states none counts as another
// program's.
bool X11FrontmostApp::isOwn(xcb_window_t window) {
    if (pidAtom_ == XCB_NONE)
        return false;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    if (!reply)
        return false;
    quint32 pid = 0;
    const bool has =
        reply->type == XCB_ATOM_CARDINAL && reply->format == 32 && xcb_get_property_value_length(reply) >= 4;
    if (has)
        std::memcpy(&pid, xcb_get_property_value(reply), sizeof pid);
    std::free(reply);
    return has && pid == quint32(QCoreApplication::applicationPid());
}

std::optional<X11FrontmostApp::WindowIdentity> X11FrontmostApp::identityOf(xcb_window_t window) {
    WindowIdentity identity;
    if (auto gtkID = property(connection_, window, gtkApplicationIDAtom_, utf8StringAtom_);
        gtkID && !gtkID->isEmpty())
        identity.gtkApplicationID = QString::fromUtf8(*gtkID);
    // WM_CLASS holds the instance name and the class name, each ending in a zero byte.
    if (auto wmClass = property(connection_, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
        // "xterm\0XTerm\0" splits into "xterm", "XTerm" and an empty part; the second is the class
        // name. Fewer than two parts means no zero byte, hence no class.
        const QList<QByteArray> parts = wmClass->split('\0');
        if (parts.size() >= 2 && !parts[1].isEmpty())
            identity.wmClass = QString::fromLatin1(parts[1]);
    }
    // Either property alone is enough to identify a window.
    if (!identity.gtkApplicationID && !identity.wmClass)
        return std::nullopt;
    return identity;
}

void X11FrontmostApp::noteActiveWindow() {
    const xcb_window_t window = activeWindow();
    if (window == XCB_NONE || isOwn(window))
        return;
    // A window that cannot be identified leaves the previous value in place.
    if (std::optional<WindowIdentity> identity = identityOf(window))
        lastForeign_ = std::move(identity);
}

// Unlike current(), this reports our own windows too and leaves lastForeign_ alone.
std::optional<X11FrontmostApp::WindowIdentity> X11FrontmostApp::activeWindowIdentity() {
    const xcb_window_t window = activeWindow();
    if (window == XCB_NONE)
        return std::nullopt;
    return identityOf(window);
}

ClipboardWatcher::FrontmostApp X11FrontmostApp::current() {
    const xcb_window_t window = activeWindow();
    if (window == XCB_NONE)
        return {};
    std::optional<WindowIdentity> identity;
    if (isOwn(window)) {
        // A copy while our window has the focus is another program's (one that
        // copies without the focus, or one that kept a copy shortcut), or ours,
        // which the watcher passes over: never the application's own.
        identity = lastForeign_;
    } else {
        // Identified directly rather than taken from lastForeign_, because the event announcing
        // this window may still be queued. Storing the result keeps the fallback up to date in
        // that case.
        identity = identityOf(window);
        if (identity)
            lastForeign_ = identity;
    }
    // Reached when the window has neither property, or when ours is active and no other program
    // has been identified yet.
    if (!identity)
        return {};
    const xdg::DesktopEntries::AppIdentity app =
        entries_.identify(identity->gtkApplicationID, identity->wmClass);
    return {app.name, app.bundleID};
}

} // namespace brovik::x11
