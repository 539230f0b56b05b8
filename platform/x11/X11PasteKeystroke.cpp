#include "platform/x11/X11PasteKeystroke.h"

#include "core/support/Logging.h"
#include "platform/x11/X11Keyboard.h"
#include "platform/x11/X11Keymap.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QTimer>

#include "platform/x11/XcbXkb.h"
#include <xcb/xtest.h>

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace brovik::x11 {

namespace {

// The evdev keycode of the key in the V position, for when nothing better is found.
constexpr xcb_keycode_t vPosition = 55;
// How long a spare key stays mapped to V after a keystroke: programs read the
// changed mapping when they handle the key, which may be a while on a busy desktop.
constexpr int spareRestoreMilliseconds = 2000;

bool isModifierKey(xcb_keysym_t keysym) {
    switch (keysym) {
    case XK_Shift_L:
    case XK_Shift_R:
    case XK_Control_L:
    case XK_Control_R:
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R:
        return true;
    default:
        return false;
    }
}

// The key that types the keysym without any modifier, if there is one.
std::optional<xcb_keycode_t> plainKey(const KeySymbols& symbols, xcb_keysym_t keysym) {
    for (const xcb_keycode_t keycode : symbols.keycodes(keysym)) {
        if (symbols.keysym(keycode, 0) == keysym)
            return keycode;
    }
    return std::nullopt;
}

void fake(xcb_connection_t* connection, quint8 type, xcb_keycode_t keycode) {
    xcb_test_fake_input(connection, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void sync(xcb_connection_t* connection) {
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Modifier keys the user still holds would turn the keystroke into another shortcut.
void releaseHeldModifiers(xcb_connection_t* connection, const KeySymbols& symbols) {
    const PressedKeys pressed = queryPressedKeys(connection);
    for (int keycode = 8; keycode < 256; ++keycode) {
        const auto code = static_cast<xcb_keycode_t>(keycode);
        if (isPressed(pressed, code) &&
            (isModifierKey(symbols.keysym(code, 0)) || isModifierKey(symbols.keysym(code, 1))))
            fake(connection, XCB_KEY_RELEASE, code);
    }
}

// Shift+Insert: no layout has the Insert key elsewhere.
bool sendShiftInsert(xcb_connection_t* connection) {
    const KeySymbols symbols(connection);
    const std::optional<xcb_keycode_t> shift = plainKey(symbols, XK_Shift_L);
    const std::optional<xcb_keycode_t> insert = plainKey(symbols, XK_Insert);
    if (!shift || !insert)
        return false;
    releaseHeldModifiers(connection, symbols);
    fake(connection, XCB_KEY_PRESS, *shift);
    fake(connection, XCB_KEY_PRESS, *insert);
    fake(connection, XCB_KEY_RELEASE, *insert);
    fake(connection, XCB_KEY_RELEASE, *shift);
    sync(connection);
    return true;
}

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

std::optional<WindowClass> windowClassOf(xcb_connection_t* connection, xcb_window_t window) {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
            nullptr),
        &std::free);
    if (!reply || reply->format != 8 || xcb_get_property_value_length(reply.get()) <= 0)
        return std::nullopt;
    // The instance name and the class name, each ending in a zero byte.
    const QByteArray value(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           xcb_get_property_value_length(reply.get()));
    const QList<QByteArray> parts = value.split('\0');
    return WindowClass{QString::fromLatin1(parts.value(0)), QString::fromLatin1(parts.value(1))};
}

// The spare key mapped to V for the keystroke on layouts without a V, until restored.
struct SpareKey {
    xcb_connection_t* connection = nullptr;
    xcb_keycode_t keycode = 0;
    QTimer* restore = nullptr;
};
SpareKey& spareKey() {
    static SpareKey key;
    return key;
}

void mapKey(xcb_connection_t* connection, xcb_keycode_t keycode, xcb_keysym_t lower, xcb_keysym_t upper) {
    const xcb_keysym_t keysyms[] = {lower, upper};
    xcb_change_keyboard_mapping(connection, 1, keycode, 2, keysyms);
}

void restoreSpareKey() {
    SpareKey& spare = spareKey();
    if (!spare.connection)
        return;
    mapKey(spare.connection, spare.keycode, XCB_NO_SYMBOL, XCB_NO_SYMBOL);
    xcb_flush(spare.connection);
    spare.connection = nullptr;
    spare.keycode = 0;
}

// A key that types V on the layout in use: mapped to a spare key code, which stays
// mapped for a while (each keystroke extends it) and is then given back.
std::optional<xcb_keycode_t> mappedSpareKey(xcb_connection_t* connection, const X11Keymap& keymap) {
    SpareKey& spare = spareKey();
    const std::vector<xcb_keycode_t> vKeys = keymap.keycodes(XK_v);
    const bool stillMapped =
        spare.connection == connection && std::ranges::find(vKeys, spare.keycode) != vKeys.end();
    if (!stillMapped) {
        // Given back already, or gone with a new layout.
        if (spare.connection != connection)
            restoreSpareKey();
        const std::optional<xcb_keycode_t> keycode = keymap.spareKeycode();
        if (!keycode)
            return std::nullopt;
        mapKey(connection, *keycode, XK_v, XK_V);
        spare.connection = connection;
        spare.keycode = *keycode;
    }
    if (QCoreApplication::instance()) {
        if (!spare.restore) {
            spare.restore = new QTimer(QCoreApplication::instance());
            spare.restore->setSingleShot(true);
            QObject::connect(spare.restore, &QTimer::timeout, [] { restoreSpareKey(); });
            // The key is given back at the latest when the application ends.
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                             [] { restoreSpareKey(); });
        }
        spare.restore->start(spareRestoreMilliseconds);
    }
    return spare.keycode;
}

std::optional<quint8> lockedGroup(xcb_connection_t* connection, qint32 device) {
    xcb_xkb_get_state_reply_t* reply = xcb_xkb_get_state_reply(
        connection, xcb_xkb_get_state(connection, xcb_xkb_device_spec_t(device)), nullptr);
    if (!reply)
        return std::nullopt;
    const quint8 group = reply->lockedGroup;
    std::free(reply);
    return group;
}

void lockGroup(xcb_connection_t* connection, qint32 device, quint8 group) {
    xcb_xkb_latch_lock_state(connection, xcb_xkb_device_spec_t(device), 0, 0, 1, group, 0, 0, 0);
}

} // namespace

std::optional<xcb_keycode_t> pasteKeystrokeSpareKeycode() {
    const SpareKey& spare = spareKey();
    return spare.connection ? std::optional<xcb_keycode_t>(spare.keycode) : std::nullopt;
}

bool isXTestAvailable(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_test_id);
    return extension && extension->present;
}

bool sendPasteKeystroke(xcb_connection_t* connection, PasteKeystroke keystroke) {
    if (!isXTestAvailable(connection))
        return false;
    if (keystroke == PasteKeystroke::shiftInsert)
        return sendShiftInsert(connection);
    const KeySymbols symbols(connection);
    const std::optional<xcb_keycode_t> control = plainKey(symbols, XK_Control_L);
    if (!control)
        return false;
    std::optional<xcb_keycode_t> shift;
    if (keystroke == PasteKeystroke::controlShiftV) {
        shift = plainKey(symbols, XK_Shift_L);
        if (!shift)
            return false;
    }

    // The key and group that type V: in the group in use if it has a V; else in a
    // group that has one (a Latin layout beside a Russian one), in use for the
    // keystroke only; else a spare key mapped to V for a while.
    xcb_keycode_t v = vPosition;
    std::optional<quint8> switchTo, switchBack;
    const std::unique_ptr<X11Keymap> keymap = X11Keymap::read(connection);
    const X11Keymap::Place place =
        keymap ? keymap->plainPlace(XK_v).value_or(X11Keymap::Place{}) : X11Keymap::Place{};
    const bool placed = place.keycode != 0;
    const std::optional<xcb_keycode_t> spare = pasteKeystrokeSpareKeycode();
    if (!keymap) {
        v = plainKey(symbols, XK_v).value_or(vPosition);
    } else if (placed && !(spare && place.keycode == *spare)) {
        v = place.keycode;
        if (place.group != keymap->group()) {
            switchBack = lockedGroup(connection, keymap->deviceId());
            if (switchBack)
                switchTo = quint8(place.group);
        }
    } else if (const std::optional<xcb_keycode_t> mapped = mappedSpareKey(connection, *keymap)) {
        // The spare key mapped by an earlier keystroke is kept mapped a while longer.
        v = *mapped;
    }

    releaseHeldModifiers(connection, symbols);
    if (switchTo)
        lockGroup(connection, keymap->deviceId(), *switchTo);
    fake(connection, XCB_KEY_PRESS, *control);
    if (shift)
        fake(connection, XCB_KEY_PRESS, *shift);
    fake(connection, XCB_KEY_PRESS, v);
    fake(connection, XCB_KEY_RELEASE, v);
    if (shift)
        fake(connection, XCB_KEY_RELEASE, *shift);
    fake(connection, XCB_KEY_RELEASE, *control);
    // The keys carry the group they were typed in; the user's own group comes back at once.
    if (switchBack && switchTo)
        lockGroup(connection, keymap->deviceId(), *switchBack);
    sync(connection);
    return true;
}

bool isPasteKeystrokeAvailable() {
    const std::optional<Connection> x11 = applicationConnection();
    return x11 && isXTestAvailable(x11->connection);
}

bool sendPasteKeystroke(PasteKeystroke keystroke) {
    const std::optional<Connection> x11 = applicationConnection();
    return x11 && sendPasteKeystroke(x11->connection, keystroke);
}

std::optional<WindowClass> focusedWindowClass(xcb_connection_t* connection) {
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr), &std::free);
    if (!focus)
        return std::nullopt;
    xcb_window_t window = focus->focus;
    // The focus may be in a child of the program's top-level window, which names the class.
    for (int depth = 0; depth < 64 && window != XCB_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT; ++depth) {
        if (std::optional<WindowClass> windowClass = windowClassOf(connection, window))
            return windowClass;
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &std::free);
        if (!tree || tree->parent == XCB_NONE || window == tree->root)
            return std::nullopt;
        window = tree->parent;
    }
    return std::nullopt;
}

bool pasteIntoFocusedWindow(const PasteKeystrokes& keystrokes, const std::function<void()>& offerPrimary) {
    const std::optional<Connection> x11 = applicationConnection();
    if (!x11)
        return false;
    const std::optional<WindowClass> windowClass = focusedWindowClass(x11->connection);
    const PasteKeystroke keystroke = keystrokes.forWindow(windowClass);
    if (keystroke != PasteKeystroke::controlV)
        qCInfo(lcBrovik, "Brovik: pasting into a terminal (%s) with %s",
               qUtf8Printable(windowClass->className), qUtf8Printable(PasteKeystrokes::text(keystroke)));
    // The selection is ours before the terminal asks for it.
    if (PasteKeystrokes::pastesPrimary(keystroke) && offerPrimary)
        offerPrimary();
    return sendPasteKeystroke(x11->connection, keystroke);
}

} // namespace brovik::x11
