#pragma once

#include <xcb/xcb.h>

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

struct xkb_context;
struct xkb_keymap;

namespace brovik::x11 {

// The keyboard's whole keymap as XKB describes it, with every group (layout) the user
// has set up, and the group in use: read from the server when made, not updated.
// A user with a Russian and a US layout has the Latin letters in one group only; one
// with a Russian layout alone has them in none.
class X11Keymap {
public:
    // Where a keysym is typed.
    struct Place {
        xcb_keycode_t keycode = 0;
        quint32 group = 0;
        quint32 level = 0;
    };

    // The keymap of the connection's core keyboard; none without XKB.
    static std::unique_ptr<X11Keymap> read(xcb_connection_t* connection);
    ~X11Keymap();
    X11Keymap(const X11Keymap&) = delete;
    X11Keymap& operator=(const X11Keymap&) = delete;

    // Every key code that produces the keysym, in any group at any level.
    std::vector<xcb_keycode_t> keycodes(xcb_keysym_t keysym) const;
    // Where the keysym is typed without modifiers: in the group in use when it has
    // it there, else in the first group that has it.
    std::optional<Place> plainPlace(xcb_keysym_t keysym) const;
    // The key code of the key with that XKB name ("AB04" is the key right of C on a
    // PC keyboard), if the keyboard has it.
    std::optional<xcb_keycode_t> keyNamed(const char* name) const;
    // The keysyms the key types without modifiers: in the group in use first, then in
    // the others in order (each once).
    std::vector<xcb_keysym_t> plainKeysyms(xcb_keycode_t keycode) const;
    // The key's XKB name ("AB04"), empty when the keymap has no such key.
    QByteArray keyName(xcb_keycode_t keycode) const;
    // The highest key code that produces nothing in any group, free to be mapped for a moment.
    std::optional<xcb_keycode_t> spareKeycode() const;

    quint32 group() const { return group_; }
    qint32 deviceId() const { return deviceId_; }

private:
    X11Keymap() = default;

    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    qint32 deviceId_ = -1;
    quint32 group_ = 0;
};

} // namespace brovik::x11
