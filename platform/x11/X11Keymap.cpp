/*
 * Reads the core keyboard's keymap from the X server once and answers lookups from that copy, both
 * from keysym to key code and from key code to keysyms. read() is the way in: it returns an object
 * only when the XKB setup, the device, the context and the keymap were all obtained, so the
 * lookups use keymap_ without checking it. The answers describe the moment of reading; a later
 * layout change needs a new read().
 */
#include "platform/x11/X11Keymap.h"

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>

namespace brovik::x11 {

std::unique_ptr<X11Keymap> X11Keymap::read(xcb_connection_t* connection) {
    if (!connection || !xkb_x11_setup_xkb_extension(
                           connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                           XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return nullptr;
    // From here on each early return destroys the half-built object; the destructor copes because
    // the unref functions of xkbcommon accept null.
    std::unique_ptr<X11Keymap> keymap(new X11Keymap);
    keymap->deviceId_ = xkb_x11_get_core_keyboard_device_id(connection);
    if (keymap->deviceId_ < 0)
        return nullptr;
    // The keymap comes from the server, so the context needs neither include paths nor rule names
    // from the environment.
    keymap->context_ = xkb_context_new(
        xkb_context_flags(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!keymap->context_)
        return nullptr;
    keymap->keymap_ = xkb_x11_keymap_new_from_device(keymap->context_, connection, keymap->deviceId_,
                                                     XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap->keymap_)
        return nullptr;
    // The state serves only to learn the group in use. If it cannot be had, group_ stays 0 and the
    // keymap is still returned.
    if (xkb_state* state = xkb_x11_state_new_from_device(keymap->keymap_, connection, keymap->deviceId_)) {
        keymap->group_ = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
        xkb_state_unref(state);
    }
    return keymap;
}

X11Keymap::~X11Keymap() {
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

std::vector<xcb_keycode_t> X11Keymap::keycodes(xcb_keysym_t keysym) const {
    std::vector<xcb_keycode_t> result;
    // xkbcommon allows larger key codes, but an X key code has 8 bits; the cap keeps the casts
    // below from cutting a value.
    const xkb_keycode_t last = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap_), 255);
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap_); key <= last; ++key) {
        // Ends the scan of this key at the first match, so a key with the keysym on several levels
        // is listed once. The result is in ascending order.
        bool produces = false;
        const xkb_layout_index_t groups = xkb_keymap_num_layouts_for_key(keymap_, key);
        for (xkb_layout_index_t group = 0; group < groups && !produces; ++group) {
            const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, key, group);
            for (xkb_level_index_t level = 0; level < levels && !produces; ++level) {
                const xkb_keysym_t* syms = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(keymap_, key, group, level, &syms);
                for (int i = 0; i < count; ++i)
                    produces = produces || syms[i] == keysym;
            }
        }
        if (produces)
            result.push_back(xcb_keycode_t(key));
    }
    return result;
}

std::optional<X11Keymap::Place> X11Keymap::plainPlace(xcb_keysym_t keysym) const {
    // The best match outside the group in use. It is returned only after the whole scan, since a
    // later key may still have the keysym in group_.
    std::optional<Place> elsewhere;
    const xkb_keycode_t last = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap_), 255);
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap_); key <= last; ++key) {
        const xkb_layout_index_t groups = xkb_keymap_num_layouts_for_key(keymap_, key);
        for (xkb_layout_index_t group = 0; group < groups; ++group) {
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap_, key, group, 0, &syms) != 1 || syms[0] != keysym)
                continue;
            // A key with fewer groups than the one in use wraps to its first: it
            // types this keysym in the group in use only when the group is its own.
            if (group == group_)
                return Place{xcb_keycode_t(key), group, 0};
            // The lower group wins, and within one group the lower key code, as an equal group
            // does not replace the match.
            if (!elsewhere || (elsewhere->group > group))
                elsewhere = Place{xcb_keycode_t(key), group, 0};
        }
    }
    return elsewhere;
}

std::optional<xcb_keycode_t> X11Keymap::keyNamed(const char* name) const {
    const xkb_keycode_t key = xkb_keymap_key_by_name(keymap_, name);
    if (key == XKB_KEYCODE_INVALID || key > 255)
        return std::nullopt;
    return xcb_keycode_t(key);
}

std::vector<xcb_keysym_t> X11Keymap::plainKeysyms(xcb_keycode_t keycode) const {
    std::vector<xcb_keysym_t> result;
    const xkb_layout_index_t groups = xkb_keymap_num_layouts_for_key(keymap_, keycode);
    if (groups == 0)
        return result;
    // A key with fewer groups than the one in use types its first group there.
    const xkb_layout_index_t inUse = group_ < groups ? group_ : 0;
    // Skips a level that holds no keysym or several, so the result can be empty even for a key
    // with groups.
    auto add = [&](xkb_layout_index_t group) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap_, keycode, group, 0, &syms) == 1 &&
            std::ranges::find(result, syms[0]) == result.end())
            result.push_back(syms[0]);
    };
    // With group 1 in use on a key with two groups, the calls are add(1), add(0), add(1); the last
    // finds its keysym already listed and adds nothing.
    add(inUse);
    for (xkb_layout_index_t group = 0; group < groups; ++group)
        add(group);
    return result;
}

QByteArray X11Keymap::keyName(xcb_keycode_t keycode) const {
    const char* name = xkb_keymap_key_get_name(keymap_, keycode);
    return name ? QByteArray(name) : QByteArray();
}

std::optional<xcb_keycode_t> X11Keymap::spareKeycode() const {
    // The lower bound of 8 is where X key codes start. It also keeps the unsigned countdown from
    // wrapping below zero, which would never end the loop.
    const xkb_keycode_t first = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap_), 8);
    for (xkb_keycode_t key = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap_), 255); key >= first;
         --key) {
        if (xkb_keymap_num_layouts_for_key(keymap_, key) == 0)
            return xcb_keycode_t(key);
    }
    return std::nullopt;
}

} // namespace brovik::x11
