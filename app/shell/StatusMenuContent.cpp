/*
 * Builds the tray menus as plain data from the state passed in, without widgets or stored state of
 * its own. statusMenu() puts the running menu together, calling selfTimerMenu() and
 * recentColorsMenu() for its submenus and menuShortcut() for key hints, while the sync and update
 * items arrive ready made in the state. Each item that does something carries an action string,
 * some with data in a QVariant, and whoever fills the menu hands both back when the item is
 * chosen. Tags and data types written here must therefore match what StatusMenu::trigger() reads.
 */
#include "app/shell/StatusMenuContent.h"

#include "core/services/HotkeyManager.h"

namespace brovik::StatusMenuContent {

namespace {

using Item = MenuItemDescription;

Item item(const QString& title, const QString& action, const QString& symbol) {
    return {.title = title, .symbol = symbol, .action = action};
}

} // namespace

// Asks for the key's name without modifiers to decide whether it can be shown. A name "A" gives
// the key "a" and a text with the modifiers; a name "F5" has two characters and isn't "Space", so
// key and text both stay empty.
MenuShortcut menuShortcut(bool enabled, bool registered, quint32 keyCode, quint32 modifiers) {
    MenuShortcut shortcut{.modifiers = modifiers};
    // The modifiers are already set, so they are returned even for a hot key that is off or not
    // registered.
    if (!enabled || !registered)
        return shortcut;
    const QString name = HotkeyManager::description(keyCode, 0);
    if (name.size() == 1)
        shortcut.key = name.toLower();
    else if (name == QStringLiteral("Space"))
        shortcut.key = QStringLiteral(" ");
    if (!shortcut.key.isEmpty())
        shortcut.text = HotkeyManager::description(keyCode, modifiers);
    return shortcut;
}

SelfTimerCapture selfTimerCapture(int tag) {
    // Splits the tag at 100: 10 is an area after 10 s, and 110 is a full screen after 110 % 100 =
    // 10 s. Delays must stay below 100 for this to work.
    return {tag > 99 ? ScreenCaptureKind::fullScreen : ScreenCaptureKind::area, tag % 100};
}

MenuItemDescription updateMenuItem(const UpdateItemState& state) {
    Item update = item(QStringLiteral("Check for Updates…"), Action::checkForUpdates,
                       QStringLiteral("arrow.down.circle"));
    // Comes before the pending version, so without a source the item never offers an update.
    if (!state.hasUpdateSource) {
        update.title = noUpdateSourceTitle;
        update.toolTip = noUpdateSourceToolTip;
        update.enabled = false;
        return update;
    }
    update.enabled = state.canCheckForUpdates;
    // Only the title changes: the action is still checkForUpdates, and the item stays disabled
    // while no check can start. A pending "2.4" reads "Update to 2.4…".
    if (state.pendingVersion)
        update.title = QStringLiteral("Update to ") + *state.pendingVersion + QStringLiteral("…");
    return update;
}

MenuDescription recentColorsMenu(const QList<PickedColor>& colors, ColorFormat format) {
    MenuDescription menu;
    if (colors.isEmpty()) {
        menu.push_back({.title = QStringLiteral("No colours picked yet"), .enabled = false});
        return menu;
    }
    for (const PickedColor& color : colors) {
        // The colour's own item has no action; it only opens the submenu with the copies and the
        // removal.
        Item entry{.title = format.string(color),
                   .swatch = QColor(color.red, color.green, color.blue, color.alpha)};
        for (const ColorFormat copyFormat : ColorFormat::allCases()) {
            Item copy = item(QStringLiteral("Copy ") + copyFormat.string(color), Action::copyColor,
                             QStringLiteral("doc.on.doc"));
            copy.toolTip = copyFormat.rawValue();
            // The colour and format travel in the item instead of a position in the list, so a
            // choice still means the same colour if the history has changed since the menu was
            // filled.
            copy.data = QVariant::fromValue(ColorCopyAction{color, copyFormat});
            entry.submenu.push_back(std::move(copy));
        }
        entry.submenu.push_back(Item::separator());
        Item remove =
            item(QStringLiteral("Remove from Recent Colours"), Action::removeColor, QStringLiteral("trash"));
        // A bare PickedColor, not a ColorCopyAction: trigger() checks for exactly this type before
        // it removes anything.
        remove.data = QVariant::fromValue(color);
        entry.submenu.push_back(std::move(remove));
        menu.push_back(std::move(entry));
    }
    menu.push_back(Item::separator());
    menu.push_back(
        item(QStringLiteral("Clear Recent Colours"), Action::clearColors, QStringLiteral("trash")));
    return menu;
}

MenuDescription selfTimerMenu() {
    MenuDescription menu;
    for (const int delay : {3, 5, 10}) {
        const QString after = QStringLiteral(" in %1 Seconds…").arg(delay);
        Item area = item(QStringLiteral("Area") + after, Action::captureWithTimer,
                         QStringLiteral("rectangle.dashed"));
        area.data = delay;
        Item full =
            item(QStringLiteral("Full Screen") + after, Action::captureWithTimer, QStringLiteral("display"));
        // For a delay of 3 the area item carries 3 and this one 103, which selfTimerCapture()
        // takes apart again.
        full.data = 100 + delay;
        menu.push_back(std::move(area));
        menu.push_back(std::move(full));
        // Separates the pairs without leaving a line at the end. The 10 is the last delay in the
        // loop's list, so the two must change together.
        if (delay != 10)
            menu.push_back(Item::separator());
    }
    return menu;
}

MenuDescription provisionalMenu() {
    return {
        {.title = QStringLiteral("Opening Pandelworth…"), .enabled = false},
        {.title = QStringLiteral("Try Again"), .action = Action::connectHistory},
        {.title = QStringLiteral("Quit Pandelworth"),
         .shortcut = QStringLiteral("Ctrl+Q"),
         .action = Action::quit},
    };
}

MenuDescription statusMenu(const StatusMenuState& state) {
    auto hotkeyItem = [](Item entry, const HotkeyItemState& hotkey, const QString& toolTip,
                         const QString& conflictToolTip) {
        entry.shortcut =
            menuShortcut(hotkey.enabled, hotkey.registered, hotkey.keyCode, hotkey.modifiers).text;
        // Depends on registration alone. A hot key that is switched off counts as registered, so
        // it loses its key hint but keeps the normal tooltip.
        entry.toolTip = hotkey.registered ? toolTip : conflictToolTip;
        return entry;
    };

    MenuDescription menu;
    // Both tooltips are empty, so a hot key that could not be registered shows here only by its
    // missing key hint.
    menu.push_back(hotkeyItem(item(QStringLiteral("Open Clipboard Bar"), Action::openBar,
                                   QStringLiteral("rectangle.bottomthird.inset.filled")),
                              state.bar, QString(), QString()));
    menu.push_back(Item::separator());
    menu.push_back(state.syncItem);
    menu.push_back(Item::separator());
    menu.push_back(hotkeyItem(
        item(QStringLiteral("Capture Area"), Action::captureArea, QStringLiteral("rectangle.dashed")),
        state.captureArea, captureAreaToolTip, captureAreaConflictToolTip));
    menu.push_back(hotkeyItem(item(QStringLiteral("Repeat Last Capture Area"), Action::repeatLastArea,
                                   QStringLiteral("arrow.clockwise")),
                              state.repeatArea, QString(), QString()));
    menu.push_back(
        item(QStringLiteral("Capture Full Screen"), Action::captureFullScreen, QStringLiteral("display")));
    menu.push_back(item(QStringLiteral("Scrolling Capture"), Action::captureScrolling,
                        QStringLiteral("arrow.down.to.line")));
    menu.push_back(
        item(QStringLiteral("Capture Text"), Action::captureText, QStringLiteral("text.viewfinder")));
    // An empty action, since this item only opens its submenu.
    Item timer = item(QStringLiteral("Self-Timer"), QString(), QStringLiteral("timer"));
    timer.submenu = selfTimerMenu();
    menu.push_back(std::move(timer));
    menu.push_back(Item::separator());
    menu.push_back(
        hotkeyItem(item(QStringLiteral("Pick Colour"), Action::pickColor, QStringLiteral("ColorPickerIcon")),
                   state.colorPicker, colorPickerToolTip, colorPickerConflictToolTip));
    Item colors = item(QStringLiteral("Recent Colours"), QString(), QStringLiteral("swatchpalette"));
    colors.submenu = recentColorsMenu(state.colors, state.colorFormat);
    menu.push_back(std::move(colors));
    menu.push_back(Item::separator());
    menu.push_back(item(QStringLiteral("Settings…"), Action::openSettings, QStringLiteral("gearshape")));
    // Fixed text, not taken from the hot key settings. back() is the item just added, so this must
    // directly follow its push_back.
    menu.back().shortcut = QStringLiteral("Ctrl+,");
    menu.push_back(state.updateItem);
    menu.push_back(Item::separator());
    menu.push_back(item(QStringLiteral("Quit Pandelworth"), Action::quit, QStringLiteral("power")));
    menu.back().shortcut = QStringLiteral("Ctrl+Q");
    return menu;
}

} // namespace brovik::StatusMenuContent
