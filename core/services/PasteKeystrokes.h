#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <utility>

namespace brovik {

class UserDefaults;

// The keystroke that makes a window paste the clipboard. Most programs paste with
// Ctrl+V. Terminals leave Ctrl+V to the program running in them (a shell inserts the
// next key literally), and paste with Ctrl+Shift+V, or with Shift+Insert, which in
// xterm, urxvt and st pastes the PRIMARY selection rather than the clipboard: for
// those the paste also offers the clipping as PRIMARY.
enum class PasteKeystroke {
    controlV,
    controlShiftV,
    shiftInsert,
};

// A window's X11 class (WM_CLASS): its instance name and its class name.
struct WindowClass {
    QString instance;
    QString className;

    bool operator==(const WindowClass&) const = default;
};

// Which keystroke pastes into a window, by its class: a table of the common
// terminals, which the user's entries extend and override. An entry names a window
// class (the instance or the class name of WM_CLASS, in any case) and its keystroke
// in the desktop's text form ("Ctrl+Shift+V", "Shift+Insert" or "Ctrl+V"); entries
// whose keystroke reads as none of these are left out. Any other window pastes with
// Ctrl+V.
class PasteKeystrokes {
public:
    // The key of the user's entries in the settings file.
    static inline const QString settingsKey = QStringLiteral("terminalPasteKeys");

    explicit PasteKeystrokes(const QVariantMap& userEntries = {});
    // With the entries stored under `settingsKey` (a dictionary; anything else
    // counts as none), read afresh for every paste.
    static PasteKeystrokes fromSettings(const UserDefaults& defaults);

    PasteKeystroke forWindow(const std::optional<WindowClass>& window) const;

    // Whether the keystroke pastes PRIMARY rather than the clipboard.
    static bool pastesPrimary(PasteKeystroke keystroke) { return keystroke == PasteKeystroke::shiftInsert; }
    // "Ctrl+V", "Ctrl+Shift+V", "Shift+Insert".
    static QString text(PasteKeystroke keystroke);
    // The keystroke of a text form: its modifiers in any order ("Ctrl" or "Control",
    // "Shift"), in any case, with or without blanks around the "+"; none for anything else.
    static std::optional<PasteKeystroke> fromText(const QString& text);
    // The built-in table: class names in lower case and their keystrokes.
    static const QList<std::pair<QString, PasteKeystroke>>& terminals();

private:
    QList<std::pair<QString, PasteKeystroke>> userEntries_;
};

} // namespace brovik
