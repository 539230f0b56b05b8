#pragma once

#include <QColor>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

namespace brovik {

struct MenuItemDescription;
using MenuDescription = std::vector<MenuItemDescription>;

// One item of a menu as plain data: what it shows, whether it can be chosen, and
// what choosing it sends. MenuFactory turns a description into a QMenu.
struct MenuItemDescription {
    enum class Kind { item, separator };

    Kind kind = Kind::item;
    QString title = {};
    bool enabled = true;
    // The shortcut as the desktop writes it ("Super+Shift+2"); shown beside the
    // title, never bound as a key.
    QString shortcut = {};
    QString toolTip = {};
    // The symbol of the item's icon (see menuIcon); empty for none.
    QString symbol = {};
    // A colour swatch in place of a symbol.
    std::optional<QColor> swatch = {};
    // Whether choosing it destroys something (the action carries the
    // "destructive" property).
    bool destructive = false;
    // What choosing the item sends (empty: nothing) and its value.
    QString action = {};
    QVariant data = {};
    std::vector<MenuItemDescription> submenu = {};

    static MenuItemDescription separator() { return {.kind = Kind::separator}; }
    bool isSeparator() const { return kind == Kind::separator; }

    bool operator==(const MenuItemDescription&) const = default;
};

// The first item with this title, searched depth-first; none when missing.
const MenuItemDescription* findMenuItem(const MenuDescription& menu, const QString& title);

} // namespace brovik
