/*
 * Translates stored hot-key codes and modifier masks into X11 keysyms, XKB key names and modifier
 * states, and turns keysyms and names back into stored codes. Two constant tables drive the
 * lookups, one from code to keysym and one from code to key position. A keysym without a table
 * code travels inside the stored code itself, marked by keysymKeyCodeBit. Nothing here asks the X
 * server: the modifier bits in use come in as an argument.
 */
#include "platform/x11/X11KeyTable.h"

#include <QHash>

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

namespace brovik::x11 {

namespace {

// Stored virtual key code → keysym of the key in the same place on a PC keyboard.
const QHash<quint32, quint32>& keysymTable() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Each keysym may appear only once, because keyCodeForKeysym inverts this table
    // and a duplicate would lose one of its codes.
    static const QHash<quint32, quint32> table{
        // Letters and digits.
        {0, XK_a},
        {1, XK_s},
        {2, XK_d},
        {3, XK_f},
        {4, XK_h},
        {5, XK_g},
        {6, XK_z},
        {7, XK_x},
        {8, XK_c},
        {9, XK_v},
        {11, XK_b},
        {12, XK_q},
        {13, XK_w},
        {14, XK_e},
        {15, XK_r},
        {16, XK_y},
        {17, XK_t},
        {31, XK_o},
        {32, XK_u},
        {34, XK_i},
        {35, XK_p},
        {37, XK_l},
        {38, XK_j},
        {40, XK_k},
        {45, XK_n},
        {46, XK_m},
        {18, XK_1},
        {19, XK_2},
        {20, XK_3},
        {21, XK_4},
        {23, XK_5},
        {22, XK_6},
        {26, XK_7},
        {28, XK_8},
        {25, XK_9},
        {29, XK_0},
        // Punctuation.
        {24, XK_equal},
        {27, XK_minus},
        {30, XK_bracketright},
        {33, XK_bracketleft},
        {39, XK_apostrophe},
        {41, XK_semicolon},
        {42, XK_backslash},
        {43, XK_comma},
        {44, XK_slash},
        {47, XK_period},
        {50, XK_grave},
        // Editing and navigation. 117 is forward delete; 114 (Help) sits where Insert is.
        {36, XK_Return},
        {48, XK_Tab},
        {49, XK_space},
        {51, XK_BackSpace},
        {53, XK_Escape},
        {114, XK_Insert},
        {115, XK_Home},
        {116, XK_Prior},
        {117, XK_Delete},
        {119, XK_End},
        {121, XK_Next},
        {123, XK_Left},
        {124, XK_Right},
        {125, XK_Down},
        {126, XK_Up},
        // Function keys.
        {122, XK_F1},
        {120, XK_F2},
        {99, XK_F3},
        {118, XK_F4},
        {96, XK_F5},
        {97, XK_F6},
        {98, XK_F7},
        {100, XK_F8},
        {101, XK_F9},
        {109, XK_F10},
        {103, XK_F11},
        {111, XK_F12},
        {105, XK_F13},
        {107, XK_F14},
        {113, XK_F15},
        {106, XK_F16},
        {64, XK_F17},
        {79, XK_F18},
        {80, XK_F19},
        {90, XK_F20},
        // Keypad.
        {65, XK_KP_Decimal},
        {67, XK_KP_Multiply},
        {69, XK_KP_Add},
        {75, XK_KP_Divide},
        {76, XK_KP_Enter},
        {78, XK_KP_Subtract},
        {81, XK_KP_Equal},
        {82, XK_KP_0},
        {83, XK_KP_1},
        {84, XK_KP_2},
        {85, XK_KP_3},
        {86, XK_KP_4},
        {87, XK_KP_5},
        {88, XK_KP_6},
        {89, XK_KP_7},
        {91, XK_KP_8},
        {92, XK_KP_9},
    };
    return table;
}

// Stored virtual key code → the XKB name of the key in the same place.
const QHash<quint32, const char*>& keyNameTable() {
    // Must name the same physical key as keysymTable does for a code. The two part ways on other
    // layouts: code 6 is XK_z and AB01, but on a German layout the key at AB01 types y.
    static const QHash<quint32, const char*> names{
        {0, "AC01"},  {1, "AC02"},  {2, "AC03"},  {3, "AC04"},  {4, "AC06"},  {5, "AC05"},  {6, "AB01"},
        {7, "AB02"},  {8, "AB03"},  {9, "AB04"},  {11, "AB05"}, {12, "AD01"}, {13, "AD02"}, {14, "AD03"},
        {15, "AD04"}, {16, "AD06"}, {17, "AD05"}, {18, "AE01"}, {19, "AE02"}, {20, "AE03"}, {21, "AE04"},
        {22, "AE06"}, {23, "AE05"}, {24, "AE12"}, {25, "AE09"}, {26, "AE07"}, {27, "AE11"}, {28, "AE08"},
        {29, "AE10"}, {30, "AD12"}, {31, "AD09"}, {32, "AD07"}, {33, "AD11"}, {34, "AD08"}, {35, "AD10"},
        {37, "AC09"}, {38, "AC07"}, {39, "AC11"}, {40, "AC08"}, {41, "AC10"}, {42, "BKSL"}, {43, "AB08"},
        {44, "AB10"}, {45, "AB06"}, {46, "AB07"}, {47, "AB09"}, {50, "TLDE"},
    };
    return names;
}

} // namespace

std::optional<quint32> keysymForKeyCode(quint32 keyCode) {
    // Tested before the table, since a marked code carries its own answer: 0x4000FFD2 gives keysym
    // 0xFFD2 (XK_F21). Table codes are all far below this bit, so the two kinds cannot collide.
    if (keyCode & keysymKeyCodeBit)
        return keyCode & ~keysymKeyCodeBit;
    const auto it = keysymTable().constFind(keyCode);
    if (it == keysymTable().cend())
        return std::nullopt;
    return *it;
}

std::optional<quint32> keyCodeForKeysym(quint32 keysym) {
    // Inverted once, on first use. Only the listed symbols match: XK_v gives 9, while the shifted
    // XK_V gives none.
    static const QHash<quint32, quint32> codes = [] {
        QHash<quint32, quint32> reverse;
        for (auto it = keysymTable().cbegin(); it != keysymTable().cend(); ++it)
            reverse.insert(it.value(), it.key());
        return reverse;
    }();
    const auto it = codes.constFind(keysym);
    if (it == codes.cend())
        return std::nullopt;
    // Zero is a real code here (XK_a), so callers must test the optional and not the number.
    return *it;
}

quint32 keyCodeOrKeysymCode(quint32 keysym) {
    // Keysyms take at most 29 bits, so the marked code keeps the whole keysym.
    return keyCodeForKeysym(keysym).value_or(keysymKeyCodeBit | (keysym & 0x1FFFFFFF));
}

// The range from Shift_L to Hyper_R also takes in Caps_Lock and the Meta keys. Mode_switch,
// Num_Lock and Scroll_Lock lie outside it and are named one by one. The ISO keysyms are given as
// numbers because keysymdef.h defines their names only under XK_XKB_KEYS, which is not set above.
bool isModifierKeysym(quint32 keysym) {
    // Shift_L … Hyper_R, the ISO level and group shifts and locks, Mode_switch, Num_Lock.
    return (keysym >= XK_Shift_L && keysym <= XK_Hyper_R) || (keysym >= 0xfe01 && keysym <= 0xfe13) ||
           keysym == XK_Mode_switch || keysym == XK_Num_Lock || keysym == XK_Scroll_Lock;
}

const char* keyNameForKeyCode(quint32 keyCode) {
    // Keys such as Space (49) and codes with keysymKeyCodeBit give nullptr. The string is a
    // literal, so the caller must not free it.
    return keyNameTable().value(keyCode, nullptr);
}

std::optional<quint32> keyCodeForKeyName(const char* name) {
    if (!name)
        return std::nullopt;
    // The table is keyed by code, so a name needs a scan. The text is compared, not the pointers,
    // and the name must be null-terminated.
    for (auto it = keyNameTable().cbegin(); it != keyNameTable().cend(); ++it) {
        if (qstrcmp(it.value(), name) == 0)
            return it.key();
    }
    return std::nullopt;
}

quint16 x11Modifiers(quint32 storedModifiers, const ModifierBits& bits) {
    // Each stored bit adds its X11 bits independently: 0x300 (command and shift) with the default
    // ModifierBits gives 0x40 | 0x01 = 0x41.
    quint16 state = 0;
    if (storedModifiers & 0x100)
        state |= bits.super;
    if (storedModifiers & 0x200)
        state |= bits.shift;
    if (storedModifiers & 0x800)
        state |= bits.alt;
    if (storedModifiers & 0x1000)
        state |= bits.control;
    return state;
}

} // namespace brovik::x11
