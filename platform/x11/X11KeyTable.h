#pragma once

#include <QtGlobal>

#include <optional>

namespace brovik::x11 {

// Translation of stored hot-key combinations to X11. Key codes are stored as the
// virtual key codes of the ANSI keyboard (A = 0, V = 9, Space = 49, ...) and modifier
// masks with the bits command 0x100, shift 0x200, option 0x800, control 0x1000; both
// keep those values in the settings and are translated here at registration.

// The keysym of the key with that stored code (the unshifted symbol: 9 → XK_v; a
// code with keysymKeyCodeBit → its keysym), or none for a code that has no
// counterpart on a PC keyboard.
std::optional<quint32> keysymForKeyCode(quint32 keyCode);

// Stored codes of keys that the table below does not know: the key's keysym with
// this bit set, so that the keysym can be read back from the code.
constexpr quint32 keysymKeyCodeBit = 0x40000000;

// The stored code of the key whose unshifted symbol is that keysym (XK_v → 9), or
// none for a keysym the table does not have.
std::optional<quint32> keyCodeForKeysym(quint32 keysym);
// A stored code for any keysym: the table's code when it has one, else the keysym
// with keysymKeyCodeBit (which keysymForKeyCode reads back).
quint32 keyCodeOrKeysymCode(quint32 keysym);
// Keysyms of the modifier and lock keys themselves (Shift_L, Super_R, ISO_Level3_Shift, Num_Lock…).
bool isModifierKeysym(quint32 keysym);

// The XKB name of the key in the place of that stored code on a PC keyboard ("AB04"
// for V, 9), for the keys whose symbol depends on the layout (letters, digits and
// punctuation); none for the others.
const char* keyNameForKeyCode(quint32 keyCode);
// The stored code of the key with that XKB name, for the names keyNameForKeyCode gives.
std::optional<quint32> keyCodeForKeyName(const char* name);

// Which X11 modifier bits (Shift, Lock, Control, Mod1 … Mod5) stand for each key
// on the current keyboard mapping.
struct ModifierBits {
    quint16 shift = 0x0001;    // ShiftMask
    quint16 capsLock = 0x0002; // LockMask
    quint16 control = 0x0004;  // ControlMask
    quint16 alt = 0x0008;      // Mod1Mask
    quint16 numLock = 0x0010;  // Mod2Mask
    quint16 super = 0x0040;    // Mod4Mask

    // The bits a hot key's state is compared on (lock bits and mouse buttons left out).
    quint16 significant() const { return shift | control | alt | super; }
};

// The X11 modifier state of a stored mask: command → Super, option → Alt,
// shift → Shift, control → Control; other bits are ignored.
quint16 x11Modifiers(quint32 storedModifiers, const ModifierBits& bits);

} // namespace brovik::x11
