/*
 * Checks the tray menu as plain data, with no menu on screen. The functions under test turn state,
 * such as hot keys, picked colours, the updater or the sync status, into lists of item
 * descriptions, and the tests compare their titles, shortcuts, tool tips, actions and attached
 * data. Separators are items too, so they count in the indexes used here. SyncMenuItemModel is
 * tested last, with a fixed current time so that its relative times come out the same on each run.
 */
#include "app/shell/StatusMenuContent.h"
#include "app/shell/SyncMenuItemModel.h"
#include "core/services/HotkeyManager.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace brovik;
using namespace brovik::StatusMenuContent;

namespace {

constexpr quint32 command = HotkeyManager::commandModifier;
constexpr quint32 shift = HotkeyManager::shiftModifier;
constexpr quint32 option = HotkeyManager::optionModifier;

// Flattens one level of a menu into its titles, with "-" for a separator, so that order and
// grouping can be compared in one go. Submenus are not entered.
QStringList titles(const MenuDescription& menu) {
    QStringList result;
    for (const MenuItemDescription& item : menu)
        result << (item.isSeparator() ? QStringLiteral("-") : item.title);
    return result;
}

// The alpha and the time of picking are fixed, so test colours differ only in their channels.
PickedColor color(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return {red, green, blue, 255, QDateTime::fromSecsSinceEpoch(1765880000, Qt::UTC)};
}

} // namespace

TEST(StatusMenuContent, MenuShortcutShowsOneCharacterKeysOfRegisteredHotkeysAndAlwaysKeepsTheModifiers) {
    struct Case {
        bool enabled, registered;
        quint32 keyCode, modifiers;
        // Holds the key, the modifiers and the text for display. The key and the text may differ:
        // the space bar has " " as its key but reads "Super+Space".
        MenuShortcut expected;
    };
    const Case cases[] = {
        // The capture default: 2 with command and shift.
        {true,
         true,
         19,
         command | shift,
         {QStringLiteral("2"), command | shift, QStringLiteral("Super+Shift+2")}},
        // A letter is taken lowercased; the menu writes it as the desktop does.
        {true,
         true,
         8,
         command | option,
         {QStringLiteral("c"), command | option, QStringLiteral("Super+Alt+C")}},
        {true, true, 49, command, {QStringLiteral(" "), command, QStringLiteral("Super+Space")}},
        // A key whose name is longer than one character shows nothing, modifiers kept.
        {true, true, 53, command | shift, {QString(), command | shift, QString()}},
        // Held by another program, or switched off: nothing shown.
        {true, false, 19, command | shift, {QString(), command | shift, QString()}},
        {false, true, 19, command | shift, {QString(), command | shift, QString()}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menuShortcut(c.enabled, c.registered, c.keyCode, c.modifiers), c.expected)
            << c.keyCode << " enabled " << c.enabled << " registered " << c.registered;
}

TEST(StatusMenuContent, TheMenuHasItsThirteenItemsAndTheHotkeyItemsShowTheirShortcutOrTheirConflict) {
    StatusMenuState state;
    // The four hot keys cover the combinations that matter: the bar and the colour picker are
    // enabled and registered, the capture is enabled but not registered, and the repeat is
    // registered but switched off.
    state.bar = {true, true, 9, command | shift};
    state.captureArea = {true, false, 19, command | shift};
    state.repeatArea = {false, true, 19, command | shift | option};
    state.colorPicker = {true, true, 8, command | option};
    state.syncItem = {.title = QStringLiteral("Sync with Pandelworth Sync"), .enabled = false};
    state.updateItem = updateMenuItem({});
    const MenuDescription menu = statusMenu(state);
    // Thirteen items and five separators. The sync and update titles come from the state passed
    // in, the update one from a default state without an update source.
    EXPECT_EQ(titles(menu),
              (QStringList{"Open Clipboard Bar", "-", "Sync with Pandelworth Sync", "-", "Capture Area",
                           "Repeat Last Capture Area", "Capture Full Screen", "Scrolling Capture",
                           "Capture Text", "Self-Timer", "-", "Pick Colour", "Recent Colours", "-",
                           "Settings…", noUpdateSourceTitle, "-", "Quit Pandelworth"}));

    EXPECT_EQ(findMenuItem(menu, QStringLiteral("Open Clipboard Bar"))->shortcut,
              QStringLiteral("Super+Shift+V"));
    const MenuItemDescription* capture = findMenuItem(menu, QStringLiteral("Capture Area"));
    // Enabled but not registered means that the combination is held elsewhere: the shortcut
    // disappears and the tool tip explains the conflict.
    EXPECT_EQ(capture->shortcut, QString());
    EXPECT_EQ(capture->toolTip, captureAreaConflictToolTip);
    const MenuItemDescription* repeat = findMenuItem(menu, QStringLiteral("Repeat Last Capture Area"));
    EXPECT_EQ(repeat->shortcut, QString());
    const MenuItemDescription* picker = findMenuItem(menu, QStringLiteral("Pick Colour"));
    EXPECT_EQ(picker->shortcut, QStringLiteral("Super+Alt+C"));
    EXPECT_EQ(picker->toolTip, colorPickerToolTip);
    EXPECT_EQ(findMenuItem(menu, QStringLiteral("Quit Pandelworth"))->action, Action::quit);

    // The registrations are turned round to check the other side of each choice. The menu has to
    // be built again, since the earlier description is a snapshot of the old state.
    state.bar.registered = false;
    state.captureArea.registered = true;
    state.colorPicker.registered = false;
    const MenuDescription again = statusMenu(state);
    EXPECT_EQ(findMenuItem(again, QStringLiteral("Open Clipboard Bar"))->shortcut, QString());
    EXPECT_EQ(findMenuItem(again, QStringLiteral("Capture Area"))->shortcut, QStringLiteral("Super+Shift+2"));
    EXPECT_EQ(findMenuItem(again, QStringLiteral("Capture Area"))->toolTip, captureAreaToolTip);
    EXPECT_EQ(findMenuItem(again, QStringLiteral("Pick Colour"))->toolTip, colorPickerConflictToolTip);
    EXPECT_EQ(findMenuItem(again, QStringLiteral("Pick Colour"))->shortcut, QString());
}

TEST(StatusMenuContent, SelfTimerItemsCarryTheirDelayAndFullScreenAsAHundredPlusTheDelay) {
    const MenuDescription menu = selfTimerMenu();
    EXPECT_EQ(titles(menu), (QStringList{"Area in 3 Seconds…", "Full Screen in 3 Seconds…", "-",
                                         "Area in 5 Seconds…", "Full Screen in 5 Seconds…", "-",
                                         "Area in 10 Seconds…", "Full Screen in 10 Seconds…"}));
    // The data tells area and full screen apart in a single number: 3 is the area after 3 seconds,
    // 105 the full screen after 5. Index 4 is the second full-screen item, because the separator
    // at index 2 counts.
    EXPECT_EQ(menu[0].data.toInt(), 3);
    EXPECT_EQ(menu[4].data.toInt(), 105);
    EXPECT_EQ(menu[7].data.toInt(), 110);

    // The way back from the number to the capture: 105 splits into full screen and 5, while 3
    // stays an area capture. It has to match what selfTimerMenu() writes.
    EXPECT_EQ(selfTimerCapture(105), (SelfTimerCapture{ScreenCaptureKind::fullScreen, 5}));
    EXPECT_EQ(selfTimerCapture(3), (SelfTimerCapture{ScreenCaptureKind::area, 3}));
    EXPECT_EQ(selfTimerCapture(110), (SelfTimerCapture{ScreenCaptureKind::fullScreen, 10}));
}

TEST(StatusMenuContent, RecentColoursListEachColourWithItsCopyFormatsOrSayThatNoneWasPicked) {
    // With no colours there is a single greyed line without an action, and no item for clearing
    // the list.
    const MenuDescription none = recentColorsMenu({}, ColorFormat::hex);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].title, QStringLiteral("No colours picked yet"));
    EXPECT_FALSE(none[0].enabled);
    EXPECT_TRUE(none[0].action.isEmpty());

    const PickedColor orange = color(255, 128, 0);
    const PickedColor blue = color(0, 0, 255);
    // The format passed in decides the titles of the colour items; the submenu lists all the
    // formats regardless.
    const MenuDescription menu = recentColorsMenu({orange, blue}, ColorFormat::rgb);
    EXPECT_EQ(titles(menu),
              (QStringList{ColorFormat(ColorFormat::rgb).string(orange),
                           ColorFormat(ColorFormat::rgb).string(blue), "-", "Clear Recent Colours"}));
    const MenuDescription& copies = menu[0].submenu;
    // Seven formats, a separator and the remove item. ASSERT protects the indexes below from a
    // shorter list.
    ASSERT_EQ(copies.size(), 9u);
    for (std::size_t i = 0; i < 7; ++i) {
        const ColorFormat format = ColorFormat::allCases()[i];
        EXPECT_EQ(copies[i].title, QStringLiteral("Copy ") + format.string(orange));
        EXPECT_EQ(copies[i].toolTip, format.rawValue());
        EXPECT_EQ(copies[i].action, Action::copyColor);
        // The item carries both the colour and the format, so the copy action needs nothing else
        // from the menu.
        EXPECT_EQ(copies[i].data.value<ColorCopyAction>(), (ColorCopyAction{orange, format}));
    }
    EXPECT_TRUE(copies[7].isSeparator());
    EXPECT_EQ(copies[8].title, QStringLiteral("Remove from Recent Colours"));
    EXPECT_EQ(copies[8].data.value<PickedColor>(), orange);
    EXPECT_EQ(menu[0].swatch, QColor(255, 128, 0));
    // Two colours and a separator come first, which puts the clear item at index 3.
    EXPECT_EQ(menu[3].action, Action::clearColors);
}

TEST(StatusMenuContent, TheUpdateItemFollowsTheUpdater) {
    struct Case {
        UpdateItemState state;
        QString title;
        bool enabled;
    };
    // The first flag tells whether there is an update source, the second whether the item can be
    // used now. A known version changes the title even while the item is greyed.
    const Case cases[] = {
        {{true, true, std::nullopt}, QStringLiteral("Check for Updates…"), true},
        {{true, true, QStringLiteral("2.1")}, QStringLiteral("Update to 2.1…"), true},
        // Busy: a check or an installation under way.
        {{true, false, QStringLiteral("2.1")}, QStringLiteral("Update to 2.1…"), false},
        {{true, false, std::nullopt}, QStringLiteral("Check for Updates…"), false},
        {{false, false, std::nullopt}, noUpdateSourceTitle, false},
    };
    for (const Case& c : cases) {
        const MenuItemDescription item = updateMenuItem(c.state);
        EXPECT_EQ(item.title, c.title);
        EXPECT_EQ(item.enabled, c.enabled) << qPrintable(c.title);
        // The action stays the same in all states; only `enabled` keeps a greyed item from being
        // used.
        EXPECT_EQ(item.action, Action::checkForUpdates);
    }
    // A default state counts as having no update source, and the tool tip gives the reason.
    EXPECT_EQ(updateMenuItem({}).toolTip, noUpdateSourceToolTip);
}

TEST(SyncMenuItemModel, IsGreyedWithoutSyncOrDriverBusyDuringASessionAndShowsThePlainCloudWhenUpToDate) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1765880000, Qt::UTC);
    CloudSyncStatus idle;
    CloudSyncStatus running;
    running.running = true;
    running.message = CloudSyncStatus::uploadingMessage;
    CloudSyncStatus synced;
    synced.message = CloudSyncStatus::upToDateMessage;
    // 300 seconds before the fixed time, which the title shows as "5 min ago".
    synced.lastSync = now.addSecs(-300);

    struct Case {
        CloudSyncStatus status;
        bool manual, enabled, driver;
        QString title, symbol;
        bool interaction, checking;
    };
    // Sync switched off adds "(off)" and the crossed-out cloud, while a missing driver only takes
    // away the interaction. A running session and a manual check look the same, although the
    // status is idle in the manual row.
    const Case cases[] = {
        {idle, false, false, true, "Sync with Pandelworth Sync (off)", "icloud.slash", false, false},
        {idle, false, true, false, "Sync with Pandelworth Sync", "icloud", false, false},
        {idle, false, true, true, "Sync with Pandelworth Sync", "icloud", true, false},
        {running, false, true, true, "Syncing with Pandelworth Sync…", "arrow.triangle.2.circlepath.icloud",
         true, true},
        {idle, true, true, true, "Syncing with Pandelworth Sync…", "arrow.triangle.2.circlepath.icloud", true,
         true},
        {synced, false, true, true, "Sync with Pandelworth Sync (5 min ago)", "icloud", true, false},
    };
    for (const Case& c : cases) {
        const SyncMenuItemModel model(c.status, c.manual, c.enabled, c.driver, now);
        EXPECT_EQ(model.title(), c.title);
        EXPECT_EQ(model.symbol(), c.symbol) << qPrintable(c.title);
        EXPECT_EQ(model.isInteractionEnabled(), c.interaction) << qPrintable(c.title);
        EXPECT_EQ(model.isChecking(), c.checking) << qPrintable(c.title);
        // The item needs both conditions: during a session the interaction is still enabled, yet
        // the item is greyed so that no second sync can be started from it.
        EXPECT_EQ(model.item().enabled, c.interaction && !c.checking) << qPrintable(c.title);
        // The tool tip is the status message unchanged, also in the manual row, where the title
        // says syncing but the message is still that of the idle status.
        EXPECT_EQ(model.toolTip(), c.status.message);
    }
}
