/*
 * Reads keyboard state from the X server: the root window to work on, the keysyms of each keycode,
 * the bits that Alt, Super and NumLock occupy, and the keys held down. The queries wait for the
 * server's reply, and a failed one yields a usable default instead of an error. queryModifierBits
 * relies on a KeySymbols object, which should come from the same connection so that keycodes and
 * keysyms agree.
 */
#include "platform/x11/X11Keyboard.h"

#include <QGuiApplication>

#include <xcb/xcb_keysyms.h>

#define XK_MISCELLANY
#include <X11/keysymdef.h>

#include <cstdlib>
#include <memory>

namespace brovik::x11 {

namespace {

// xcb allocates replies with malloc and leaves them to the caller, so they need free and not
// delete.
template <typename T> struct FreeDeleter {
    void operator()(T* pointer) const { std::free(pointer); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

xcb_window_t rootOfDefaultScreen(xcb_connection_t* connection) {
    int screenNumber = 0;
    char* host = nullptr;
    int display = 0;
    // Reads the DISPLAY variable: ":0.1" sets screenNumber to 1, the second screen. The host
    // string is allocated only on success; on failure the first screen is used.
    if (xcb_parse_display(nullptr, &host, &display, &screenNumber))
        std::free(host);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i) {
        if (i == screenNumber)
            return it.data->root;
    }
    // The loop has used up the iterator, so it starts again to fall back on the first screen when
    // the number matches none.
    it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return it.rem > 0 ? it.data->root : XCB_NONE;
}

} // namespace

std::optional<Connection> applicationConnection() {
    // qGuiApp is null until the application object exists, and the interface is null on other
    // platforms.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return std::nullopt;
    Connection result{x11->connection(), rootOfDefaultScreen(x11->connection())};
    if (result.root == XCB_NONE)
        return std::nullopt;
    return result;
}

KeySymbols::KeySymbols(xcb_connection_t* connection)
    : symbols_(xcb_key_symbols_alloc(connection)) {}

KeySymbols::~KeySymbols() {
    if (symbols_)
        xcb_key_symbols_free(symbols_);
}

std::vector<xcb_keycode_t> KeySymbols::keycodes(xcb_keysym_t keysym) const {
    std::vector<xcb_keycode_t> result;
    if (!symbols_)
        return result;
    std::unique_ptr<xcb_keycode_t, FreeDeleter<xcb_keycode_t>> codes(
        xcb_key_symbols_get_keycode(symbols_, keysym));
    // The array ends with XCB_NO_SYMBOL (0), which no real keycode equals. It is null when nothing
    // matches, and the result is then empty.
    for (const xcb_keycode_t* code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code)
        result.push_back(*code);
    return result;
}

xcb_keysym_t KeySymbols::keysym(xcb_keycode_t keycode, int level) const {
    return symbols_ ? xcb_key_symbols_get_keysym(symbols_, keycode, level) : XCB_NO_SYMBOL;
}

ModifierBits queryModifierBits(xcb_connection_t* connection, const KeySymbols& symbols) {
    ModifierBits bits;
    Reply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!reply)
        return bits;
    const int perModifier = reply->keycodes_per_modifier;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply.get());
    std::optional<quint16> alt, super, numLock;
    // Shift, Lock and Control are fixed; Mod1 … Mod5 (indices 3 … 7) are assigned by the mapping.
    for (int modifier = 3; modifier < 8; ++modifier) {
        // The mapping is one row of perModifier keycodes per modifier. With 4 per row, Mod4 (index
        // 6) occupies entries 24 to 27 and has bit 1 << 6 = 0x40.
        const auto bit = static_cast<quint16>(1u << modifier);
        for (int k = 0; k < perModifier; ++k) {
            const xcb_keycode_t keycode = keycodes[modifier * perModifier + k];
            // Rows are padded with zeros, so an empty slot may come before a used one.
            if (keycode == 0)
                continue;
            for (int level = 0; level < 4; ++level) {
                switch (symbols.keysym(keycode, level)) {
                case XK_Alt_L:
                case XK_Alt_R:
                    // The first modifier found wins: with Alt_L on Mod1 and Alt_R on Mod5, alt
                    // stays 0x08.
                    alt = alt.value_or(bit);
                    break;
                case XK_Super_L:
                case XK_Super_R:
                    super = super.value_or(bit);
                    break;
                case XK_Num_Lock:
                    numLock = numLock.value_or(bit);
                    break;
                default:
                    break;
                }
            }
        }
    }
    // Alt and Super keep their usual bits when no key carries them.
    bits.alt = alt.value_or(bits.alt);
    bits.super = super.value_or(bits.super);
    // No NumLock on this keyboard: no NumLock variants to grab.
    bits.numLock = numLock.value_or(0);
    return bits;
}

PressedKeys queryPressedKeys(xcb_connection_t* connection) {
    PressedKeys keys{};
    Reply<xcb_query_keymap_reply_t> reply(
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr));
    // Both arrays hold 32 bytes, one bit for each of 256 keycodes: keycode 38 is bit 6 of byte 4,
    // as isPressed reads it.
    if (reply)
        std::copy(std::begin(reply->keys), std::end(reply->keys), keys.begin());
    return keys;
}

} // namespace brovik::x11
