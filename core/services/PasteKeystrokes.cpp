/*
 * Chooses the keystroke that pastes into a window, judging by the window's class and instance
 * names. The constructor turns the user's map into a list of normalised names with parsed
 * keystrokes, and forWindow() searches that list before the built-in table, falling back to
 * Ctrl+V. fromText() reads the written form of a keystroke and text() produces it.
 */
#include "core/services/PasteKeystrokes.h"

#include "core/model/UserDefaults.h"
#include "core/support/Logging.h"

namespace brovik {

namespace {

// Window names and the user's names both pass through here, so " XTerm " and "xterm" meet. The
// built-in table does not, so its names must be written trimmed and in lower case or they can
// never match.
QString normalizedClass(const QString& name) {
    return name.trimmed().toLower();
}

} // namespace

const QList<std::pair<QString, PasteKeystroke>>& PasteKeystrokes::terminals() {
    using enum PasteKeystroke;
    // Names are compared whole, not by prefix, which is why "gnome-terminal" and
    // "gnome-terminal-server" each have an entry.
    static const QList<std::pair<QString, PasteKeystroke>> table{
        // Ctrl+Shift+V pastes the clipboard.
        {QStringLiteral("gnome-terminal"), controlShiftV},
        {QStringLiteral("gnome-terminal-server"), controlShiftV},
        {QStringLiteral("org.gnome.console"), controlShiftV},
        {QStringLiteral("kgx"), controlShiftV},
        {QStringLiteral("org.gnome.ptyxis"), controlShiftV},
        {QStringLiteral("konsole"), controlShiftV},
        {QStringLiteral("org.kde.konsole"), controlShiftV},
        {QStringLiteral("yakuake"), controlShiftV},
        {QStringLiteral("xfce4-terminal"), controlShiftV},
        {QStringLiteral("tilix"), controlShiftV},
        {QStringLiteral("com.gexperts.tilix"), controlShiftV},
        {QStringLiteral("alacritty"), controlShiftV},
        {QStringLiteral("kitty"), controlShiftV},
        {QStringLiteral("org.wezfurlong.wezterm"), controlShiftV},
        {QStringLiteral("wezterm"), controlShiftV},
        {QStringLiteral("terminator"), controlShiftV},
        {QStringLiteral("mate-terminal"), controlShiftV},
        {QStringLiteral("lxterminal"), controlShiftV},
        {QStringLiteral("qterminal"), controlShiftV},
        {QStringLiteral("terminology"), controlShiftV},
        {QStringLiteral("sakura"), controlShiftV},
        {QStringLiteral("guake"), controlShiftV},
        {QStringLiteral("tilda"), controlShiftV},
        {QStringLiteral("roxterm"), controlShiftV},
        {QStringLiteral("deepin-terminal"), controlShiftV},
        {QStringLiteral("foot"), controlShiftV},
        {QStringLiteral("cool-retro-term"), controlShiftV},
        // Shift+Insert pastes PRIMARY.
        {QStringLiteral("xterm"), shiftInsert},
        {QStringLiteral("uxterm"), shiftInsert},
        {QStringLiteral("urxvt"), shiftInsert},
        {QStringLiteral("rxvt"), shiftInsert},
        {QStringLiteral("rxvt-unicode"), shiftInsert},
        {QStringLiteral("st"), shiftInsert},
        {QStringLiteral("st-256color"), shiftInsert},
        {QStringLiteral("eterm"), shiftInsert},
        {QStringLiteral("aterm"), shiftInsert},
    };
    return table;
}

// The map is walked in key order and names that become equal are all kept, the first one winning
// in forWindow(): of "XTerm" and "xterm" the former counts, since capitals sort first.
PasteKeystrokes::PasteKeystrokes(const QVariantMap& userEntries) {
    for (auto entry = userEntries.cbegin(); entry != userEntries.cend(); ++entry) {
        const QString name = normalizedClass(entry.key());
        // The type is checked first because toString() would also convert numbers and other
        // values; only a real string is parsed.
        const std::optional<PasteKeystroke> keystroke =
            entry.value().typeId() == QMetaType::QString ? fromText(entry.value().toString()) : std::nullopt;
        // Only the bad entry is dropped; a window of that name is then judged by the remaining
        // entries and the table.
        if (name.isEmpty() || !keystroke) {
            qCWarning(lcBrovik,
                      "Brovik: the paste keystroke given for the window class \"%s\" is none of "
                      "Ctrl+V, Ctrl+Shift+V and Shift+Insert; it is left out",
                      qUtf8Printable(entry.key()));
            continue;
        }
        userEntries_.append({name, *keystroke});
    }
}

PasteKeystrokes PasteKeystrokes::fromSettings(const UserDefaults& defaults) {
    const QVariant stored = defaults.object(settingsKey);
    // A missing setting or one of another type acts as an empty map, which leaves just the
    // built-in table.
    return PasteKeystrokes(stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap());
}

PasteKeystroke PasteKeystrokes::forWindow(const std::optional<WindowClass>& window) const {
    if (!window)
        return PasteKeystroke::controlV;
    // The class name first (it names the program), then the instance name; the
    // user's entries before the table.
    const QString names[] = {normalizedClass(window->className), normalizedClass(window->instance)};
    // The lists form the outer loop, so a user's entry for the instance name beats a table entry
    // for the class name: with class "XTerm", instance "work" and a user entry "work" set to
    // Ctrl+V, the answer is Ctrl+V, not the Shift+Insert listed for "xterm".
    for (const auto* table : {&userEntries_, &terminals()}) {
        for (const QString& name : names) {
            if (name.isEmpty())
                continue;
            for (const auto& [known, keystroke] : *table) {
                if (known == name)
                    return keystroke;
            }
        }
    }
    return PasteKeystroke::controlV;
}

// The texts given here are ones fromText() accepts, so a keystroke written out and read back is
// the same; a change to one must be matched in the other.
QString PasteKeystrokes::text(PasteKeystroke keystroke) {
    switch (keystroke) {
    case PasteKeystroke::controlV:
        return QStringLiteral("Ctrl+V");
    case PasteKeystroke::controlShiftV:
        return QStringLiteral("Ctrl+Shift+V");
    case PasteKeystroke::shiftInsert:
        return QStringLiteral("Shift+Insert");
    }
    return {};
}

// Case, blanks around the parts and the order of the modifiers do not matter: "shift + Control +
// v" is read as Ctrl+Shift+V.
std::optional<PasteKeystroke> PasteKeystrokes::fromText(const QString& text) {
    const QStringList parts = text.toLower().split(QLatin1Char('+'));
    bool control = false, shift = false;
    // Every part but the last must be a known modifier. An empty text splits into one empty part,
    // so the loop is skipped, last() below still has an element and the result is none.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QString modifier = parts[i].trimmed();
        if (modifier == QLatin1String("ctrl") || modifier == QLatin1String("control"))
            control = true;
        else if (modifier == QLatin1String("shift"))
            shift = true;
        else
            return std::nullopt;
    }
    const QString key = parts.last().trimmed();
    // The number of parts rules out extra or doubled modifiers: "Ctrl+Ctrl+V" has three parts but
    // never sets shift, so it matches neither this test nor the next.
    if (parts.size() == 2 && control && key == QLatin1String("v"))
        return PasteKeystroke::controlV;
    if (parts.size() == 3 && control && shift && key == QLatin1String("v"))
        return PasteKeystroke::controlShiftV;
    if (parts.size() == 2 && shift && key == QLatin1String("insert"))
        return PasteKeystroke::shiftInsert;
    return std::nullopt;
}

} // namespace brovik
