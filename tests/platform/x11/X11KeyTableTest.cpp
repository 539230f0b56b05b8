#include "platform/x11/X11KeyTable.h"
#include "core/services/HotkeyManager.h"

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon.h>

using namespace brovik;

namespace {

TEST(X11KeyTable, EveryNamedKeyGrabsTheKeyItIsNamedAfter) {
    // The names shown to the user and the keys grabbed come from two tables; they must agree.
    int named = 0;
    for (quint32 code = 0; code < 128; ++code) {
        const QString name = HotkeyManager::description(code, 0);
        if (name.startsWith(QLatin1String("key")))
            continue;
        ++named;
        const std::optional<quint32> keysym = x11::keysymForKeyCode(code);
        ASSERT_TRUE(keysym) << code;
        const quint32 expected = name == QLatin1String("Space") ? 0x20 : name.toLower().at(0).unicode();
        EXPECT_EQ(*keysym, expected) << qPrintable(name);
    }
    EXPECT_EQ(named, 37);
}

TEST(X11KeyTable, TranslatesKeysBeyondTheNamedOnesAndRefusesUnknownCodes) {
    const std::pair<quint32, quint32> cases[] = {
        {36, 0xff0d},  // Return
        {53, 0xff1b},  // Escape
        {51, 0xff08},  // BackSpace
        {117, 0xffff}, // forward delete
        {122, 0xffbe}, // F1
        {111, 0xffc9}, // F12
        {126, 0xff52}, // Up
        {82, 0xffb0},  // keypad 0
        {50, 0x60},    // grave
    };
    for (const auto& [code, keysym] : cases)
        EXPECT_EQ(x11::keysymForKeyCode(code), std::optional<quint32>(keysym)) << code;
    for (const quint32 code : {10u, 52u, 71u, 127u, 500u})
        EXPECT_FALSE(x11::keysymForKeyCode(code)) << code;
}

TEST(X11KeyTable, MapsStoredModifierBitsToTheKeyboardsModifierBits) {
    const x11::ModifierBits standard;
    EXPECT_EQ(x11::x11Modifiers(768, standard), 0x0040 | 0x0001); // Super (Mod4) + Shift
    EXPECT_EQ(x11::x11Modifiers(2816, standard), 0x0040 | 0x0008 | 0x0001);
    EXPECT_EQ(x11::x11Modifiers(0x1000, standard), 0x0004);
    EXPECT_EQ(x11::x11Modifiers(0x400 | 0x4000, standard), 0); // caps lock, right shift: not grabbed

    x11::ModifierBits remapped; // Super on Mod3, Alt on Mod5
    remapped.super = 0x0020;
    remapped.alt = 0x0080;
    EXPECT_EQ(x11::x11Modifiers(0x100 | 0x800, remapped), 0x0020 | 0x0080);
}

// The key named for a stored code is the one that types that code's symbol on a US
// keyboard: the place a hot key falls back to on a layout without the symbol.
TEST(X11KeyTable, EveryLayoutDependentKeyIsNamedByItsPlaceOnAUsKeyboard) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    ASSERT_NE(context, nullptr);
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    ASSERT_NE(keymap, nullptr);
    int named = 0;
    for (quint32 code = 0; code < 128; ++code) {
        const char* name = x11::keyNameForKeyCode(code);
        if (!name)
            continue;
        ++named;
        const xkb_keycode_t key = xkb_keymap_key_by_name(keymap, name);
        ASSERT_NE(key, XKB_KEYCODE_INVALID) << name;
        const xkb_keysym_t* syms = nullptr;
        ASSERT_EQ(xkb_keymap_key_get_syms_by_level(keymap, key, 0, 0, &syms), 1) << name;
        EXPECT_EQ(std::optional<quint32>(syms[0]), x11::keysymForKeyCode(code)) << name;
    }
    EXPECT_EQ(named, 47);                           // the letters, digits and punctuation
    EXPECT_EQ(x11::keyNameForKeyCode(36), nullptr); // Return is Return everywhere
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
}

} // namespace
