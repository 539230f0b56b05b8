// Which keystroke pastes the clipboard into a window, by the window's class: the
// terminals' own keystrokes, the user's entries from the settings file, Ctrl+V
// everywhere else.
#include "core/services/PasteKeystrokes.h"

#include "core/model/UserDefaults.h"

#include <gtest/gtest.h>

using namespace brovik;

namespace {

using enum PasteKeystroke;

std::optional<WindowClass> window(const char* instance, const char* className) {
    return WindowClass{QString::fromLatin1(instance), QString::fromLatin1(className)};
}

TEST(PasteKeystrokes, TerminalClassesTakeTheirOwnKeystroke) {
    struct Case {
        std::optional<WindowClass> window;
        PasteKeystroke expected;
    };
    // WM_CLASS as each program sets it.
    const Case cases[] = {
        {window("xterm", "XTerm"), shiftInsert},
        {window("xterm", "UXTerm"), shiftInsert},
        {window("urxvt", "URxvt"), shiftInsert},
        {window("st-256color", "st-256color"), shiftInsert},
        {window("gnome-terminal-server", "Gnome-terminal"), controlShiftV},
        {window("konsole", "konsole"), controlShiftV},
        {window("xfce4-terminal", "Xfce4-terminal"), controlShiftV},
        {window("tilix", "Tilix"), controlShiftV},
        {window("Alacritty", "Alacritty"), controlShiftV},
        {window("kitty", "kitty"), controlShiftV},
        {window("org.wezfurlong.wezterm", "org.wezfurlong.wezterm"), controlShiftV},
        {window("kgx", "org.gnome.Console"), controlShiftV},
        // Only the instance name known (a program that sets an unusual class).
        {window("konsole", "Launcher"), controlShiftV},
        // Programs that are no terminals, and windows without a class.
        {window("mousepad", "Mousepad"), controlV},
        {window("chromium", "Chromium"), controlV},
        {window("xtermish", "Xtermish"), controlV},
        {window("", ""), controlV},
        {std::nullopt, controlV},
    };
    const PasteKeystrokes keystrokes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window ? qPrintable(c.window->instance + QLatin1Char('/') + c.window->className)
                              : "none");
        EXPECT_EQ(keystrokes.forWindow(c.window), c.expected);
        EXPECT_EQ(PasteKeystrokes::pastesPrimary(keystrokes.forWindow(c.window)), c.expected == shiftInsert);
    }
}

TEST(PasteKeystrokes, TheSettingsFileAddsClassesAndOverridesTheTable) {
    UserDefaults defaults;
    defaults.set(QStringLiteral("terminalPasteKeys"),
                 QVariantMap{{QStringLiteral("XTerm"), QStringLiteral("Ctrl+Shift+V")},
                             {QStringLiteral("my-terminal"), QStringLiteral(" shift + insert ")},
                             {QStringLiteral("Kitty"), QStringLiteral("ctrl+v")},
                             // Left out: a keystroke that is none of the three, or no text.
                             {QStringLiteral("mousepad"), QStringLiteral("Ctrl+Alt+V")},
                             {QStringLiteral("chromium"), 3}});
    const PasteKeystrokes keystrokes = PasteKeystrokes::fromSettings(defaults);
    EXPECT_EQ(keystrokes.forWindow(window("xterm", "XTerm")), controlShiftV);
    EXPECT_EQ(keystrokes.forWindow(window("my-terminal", "My-terminal")), shiftInsert);
    EXPECT_EQ(keystrokes.forWindow(window("kitty", "kitty")), controlV);
    EXPECT_EQ(keystrokes.forWindow(window("mousepad", "Mousepad")), controlV);
    EXPECT_EQ(keystrokes.forWindow(window("chromium", "Chromium")), controlV);
    // The rest of the table stands.
    EXPECT_EQ(keystrokes.forWindow(window("urxvt", "URxvt")), shiftInsert);

    // Anything but a dictionary reads as no entries.
    defaults.set(QStringLiteral("terminalPasteKeys"), QStringLiteral("XTerm"));
    EXPECT_EQ(PasteKeystrokes::fromSettings(defaults).forWindow(window("xterm", "XTerm")), shiftInsert);
}

TEST(PasteKeystrokes, TextForms) {
    for (const PasteKeystroke keystroke : {controlV, controlShiftV, shiftInsert})
        EXPECT_EQ(PasteKeystrokes::fromText(PasteKeystrokes::text(keystroke)), keystroke);
    EXPECT_EQ(PasteKeystrokes::text(controlShiftV), QStringLiteral("Ctrl+Shift+V"));
    EXPECT_EQ(PasteKeystrokes::fromText(QStringLiteral("SHIFT+INSERT")), shiftInsert);
    EXPECT_EQ(PasteKeystrokes::fromText(QStringLiteral("Shift+Control+v")), controlShiftV);
    EXPECT_FALSE(PasteKeystrokes::fromText(QStringLiteral("Ctrl+Ctrl+V")));
    EXPECT_FALSE(PasteKeystrokes::fromText(QStringLiteral("Shift+V")));
    EXPECT_FALSE(PasteKeystrokes::fromText(QStringLiteral("Ctrl+Insert")));
    EXPECT_FALSE(PasteKeystrokes::fromText(QStringLiteral("V")));
    EXPECT_FALSE(PasteKeystrokes::fromText(QString()));
}

} // namespace
