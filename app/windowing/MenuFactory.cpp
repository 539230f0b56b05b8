#include "app/windowing/MenuFactory.h"

#include "app/windowing/MenuIcons.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace brovik {

const MenuItemDescription* findMenuItem(const MenuDescription& menu, const QString& title) {
    for (const MenuItemDescription& item : menu) {
        if (!item.isSeparator() && item.title == title)
            return &item;
        if (const MenuItemDescription* found = findMenuItem(item.submenu, title))
            return found;
    }
    return nullptr;
}

namespace {

void addItems(QMenu& menu, const MenuDescription& description, const MenuFactory::Handler& handler) {
    for (const MenuItemDescription& item : description) {
        if (item.isSeparator()) {
            menu.addSeparator();
            continue;
        }
        // A shortcut Qt can bind ("Ctrl+Q") works while the menu is open; one it
        // cannot (a global hot key, "Super+Shift+2") goes after a tab, where
        // menus show key hints, so that it is shown without a key of its own.
        QString text = item.title;
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QKeySequence sequence;
        if (!item.shortcut.isEmpty()) {
            sequence = QKeySequence::fromString(item.shortcut, QKeySequence::PortableText);
            if (sequence.count() != 1 || sequence.toString(QKeySequence::PortableText) != item.shortcut) {
                sequence = QKeySequence();
                text += QLatin1Char('\t') + item.shortcut;
            }
        }
        QAction* action = nullptr;
        if (!item.submenu.empty()) {
            auto* submenu = new QMenu(&menu);
            submenu->setToolTipsVisible(true);
            addItems(*submenu, item.submenu, handler);
            action = submenu->menuAction();
            action->setText(text);
            menu.addAction(action);
        } else {
            action = menu.addAction(text);
        }
        action->setEnabled(item.enabled);
        if (item.destructive)
            action->setProperty("destructive", true);
        if (!sequence.isEmpty())
            action->setShortcut(sequence);
        if (!item.toolTip.isEmpty())
            action->setToolTip(item.toolTip);
        if (item.swatch)
            action->setIcon(menuSwatch(*item.swatch));
        else if (!item.symbol.isEmpty())
            action->setIcon(menuIcon(item.symbol).value_or(QIcon()));
        if (!item.action.isEmpty() && item.submenu.empty()) {
            QObject::connect(action, &QAction::triggered, &menu,
                             [handler, name = item.action, data = item.data] {
                                 if (handler)
                                     handler(name, data);
                             });
        }
    }
}

} // namespace

void MenuFactory::fill(QMenu& menu, const MenuDescription& description, const Handler& handler) {
    // Submenus from an earlier fill may be the ones whose item is being chosen:
    // they go once control is back in the event loop.
    for (QMenu* old : menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
        old->menuAction()->setVisible(false);
        old->deleteLater();
    }
    menu.clear();
    menu.setToolTipsVisible(true);
    addItems(menu, description, handler);
}

} // namespace brovik
