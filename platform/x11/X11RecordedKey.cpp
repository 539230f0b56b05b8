/*
 * Turns a pressed X key code into the code stored for a shortcut, trying the key's unmodified
 * keysyms, then its XKB name, then a code made from the keysym itself. The overload without a
 * keymap reads a fresh one for each call.
 */
#include "platform/x11/X11RecordedKey.h"

#include "platform/x11/X11Keyboard.h"
#include "platform/x11/X11Keymap.h"
#include "platform/x11/X11KeyTable.h"

#include <memory>
#include <vector>

namespace brovik::x11 {

std::optional<quint32> recordedKeyCode(const X11Keymap& keymap, xcb_keycode_t keycode) {
    const std::vector<xcb_keysym_t> keysyms = keymap.plainKeysyms(keycode);
    // The front keysym belongs to the group in use if that group types one there, and it alone
    // decides whether the key counts as a modifier.
    if (keysyms.empty() || isModifierKeysym(keysyms.front()))
        return std::nullopt;
    for (const xcb_keysym_t keysym : keysyms) {
        if (const std::optional<quint32> code = keyCodeForKeysym(keysym))
            return code;
    }
    if (const std::optional<quint32> code = keyCodeForKeyName(keymap.keyName(keycode).constData()))
        return code;
    return keyCodeOrKeysymCode(keysyms.front());
}

std::optional<quint32> recordedKeyCode(xcb_keycode_t keycode) {
    const std::optional<Connection> x11 = applicationConnection();
    if (!x11)
        return std::nullopt;
    const std::unique_ptr<X11Keymap> keymap = X11Keymap::read(x11->connection);
    if (!keymap)
        return std::nullopt;
    return recordedKeyCode(*keymap, keycode);
}

} // namespace brovik::x11
