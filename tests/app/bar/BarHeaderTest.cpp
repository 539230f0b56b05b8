/*
 * Exercises the bar's header (search row, filter menu, group selector, tab strip) as widgets wired
 * to one BarState and the fixture's store. Input goes in at the widget end, as clicks, keystrokes
 * or menu triggers, and is read back from the state; changes made to the state or store directly
 * are read back from the widgets. Tests that show records in a BarView add and save them first,
 * then build the view on the same state and store. Several tests preset a value, such as a nonzero
 * selected index, so that a later reset can be told from the starting value.
 */
#include "app/bar/groups/GroupSelector.h"
#include "app/bar/groups/GroupTabStrip.h"
#include "app/bar/panel/BarView.h"
#include "app/bar/search/SearchRow.h"
#include "app/bar/search/SearchRowContent.h"
#include "app/bar/strip/CardStrip.h"
#include "BarStoreFixture.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace brovik;
using brovik::testing::BarStoreTest;

namespace {

class BarHeaderTest : public BarStoreTest {
protected:
    // Matches the exact visible text and returns the first hit. Only the menu's own entries are
    // searched, so an item in a submenu has to be looked up on that submenu. Callers use the
    // result at once, so the text passed in must name an existing item.
    QAction* action(QMenu* menu, const QString& text) {
        for (QAction* entry : menu->actions()) {
            if (entry->text() == text)
                return entry;
        }
        // ADD_FAILURE rather than a fatal ASSERT, because the ASSERT macros can only be used in
        // functions that return void.
        ADD_FAILURE() << "no menu item " << qPrintable(text);
        return nullptr;
    }
    // The app name is set after the clipping has been added, so the caller has to save() once its
    // records are complete.
    Clipping* addFrom(const QString& text, const QString& app, qint64 seconds) {
        Clipping* clipping = addText(text, seconds);
        clipping->setSourceAppName(app);
        return clipping;
    }

    // GoogleTest builds a new fixture for each test, so no query, filter or selection carries
    // over. As a fixture member it also outlives the views, which are locals of the test bodies.
    BarState state;
};

TEST_F(BarHeaderTest, TheClearButtonShowsOnlyWithTextAndEmptiesTheField) {
    BarView view(state, *store);
    view.resize(1000, 290);
    // isVisible() is false for any child of a hidden window, so without show() the first check of
    // the clear button would prove nothing and the one after typing would fail.
    view.show();
    SearchRow* row = view.searchRow();
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->clearButton()->isVisible());
    EXPECT_EQ(row->field()->placeholderText(), QStringLiteral("Search clippings and image text"));

    // A nonzero index, so that the 0 expected after typing shows a reset.
    state.setSelectedIndex(4);
    QTest::keyClicks(row->field(), QStringLiteral("q"));
    EXPECT_EQ(state.query(), QStringLiteral("q"));
    EXPECT_EQ(state.selectedIndex(), 0); // typing shows the first card
    EXPECT_TRUE(row->clearButton()->isVisible());

    // One click has to empty both the state's query and the field's text; clearing only one would
    // leave them out of step.
    row->clearButton()->click();
    EXPECT_EQ(state.query(), QString());
    EXPECT_EQ(row->field()->text(), QString());
    EXPECT_FALSE(row->clearButton()->isVisible());

    // The state's own changes (Escape in the bar) reach the field.
    state.setQuery(QStringLiteral("from elsewhere"));
    EXPECT_EQ(row->field()->text(), QStringLiteral("from elsewhere"));
}

TEST_F(BarHeaderTest, ThePlaceholderIsWholeOrShortNeverCut) {
    // The bottom layout makes the row as wide as the whole placeholder needs.
    BarView view(state, *store);
    view.resize(1000, 290);
    view.show();
    SearchRow* row = view.searchRow();
    ASSERT_TRUE(row);
    // Measured with the field's own font, so the expected width follows whatever font the test
    // machine provides.
    const QFontMetricsF metrics(row->field()->font());
    EXPECT_GE(row->width(), 230);
    EXPECT_EQ(row->field()->placeholderText(), SearchRowContent::placeholder());
    // Four pixels of the field's width do not count as room for the text: a text 200 pixels wide
    // needs a field of at least 204.
    EXPECT_GE(row->field()->width() - 4, metrics.horizontalAdvance(SearchRowContent::placeholder()));
    EXPECT_TRUE(row->field()->toolTip().isEmpty());

    // A row too narrow for it says "Search", with the whole text as its help.
    SearchRow narrow(state, *barStore);
    // This row stands alone, outside a BarView, so no layout overrides the width given to it.
    narrow.resize(150, 34);
    narrow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&narrow));
    EXPECT_EQ(narrow.field()->placeholderText(), QStringLiteral("Search"));
    EXPECT_EQ(narrow.field()->toolTip(), SearchRowContent::placeholder());
    // Widened, it shows the whole placeholder again.
    narrow.resize(narrow.widthForWholePlaceholder(), 34);
    QCoreApplication::processEvents();
    EXPECT_EQ(narrow.field()->placeholderText(), SearchRowContent::placeholder());
}

TEST_F(BarHeaderTest, TheFilterMenuChoosesOneAppAndOneKindAndClearsThem) {
    addFrom(QStringLiteral("one"), QStringLiteral("Editor"), 10);
    addFrom(QStringLiteral("two"), QStringLiteral("Browser"), 20);
    save();
    BarView view(state, *store);
    SearchRow* row = view.searchRow();
    // Kept for the end of the test, where clearing the filters must bring this same text back.
    const QString idleHelp = row->filterButton()->toolTip();
    EXPECT_EQ(idleHelp, QStringLiteral("Filter by app and clipping type"));
    EXPECT_EQ(row->filterButton()->accessibleName(), QStringLiteral("Filter by app and clipping type"));

    QMenu* menu = row->filterMenu();
    EXPECT_FALSE(action(menu, QStringLiteral("Clear filters"))->isEnabled());
    EXPECT_TRUE(action(menu, QStringLiteral("All apps"))->isChecked());
    EXPECT_TRUE(action(menu, QStringLiteral("All types"))->isChecked());

    state.setSelectedIndex(3);
    action(menu, QStringLiteral("Browser"))->trigger();
    // The state holds a key, not the name shown in the menu, so the expected value comes from the
    // same function that makes such keys.
    EXPECT_EQ(state.appFilter(), ClippingKind::sourceAppKey(QStringLiteral("Browser"), std::nullopt));
    EXPECT_EQ(state.selectedIndex(), 0);
    EXPECT_EQ(row->filterButton()->toolTip(),
              QStringLiteral("App or type filters active. Click to change or clear them."));

    // The menu is fetched again after each change, so that the checkmarks and enabled items read
    // here belong to the current filters.
    menu = row->filterMenu();
    EXPECT_TRUE(action(menu, QStringLiteral("Browser"))->isChecked());
    EXPECT_FALSE(action(menu, QStringLiteral("All apps"))->isChecked());
    action(menu, QStringLiteral("Link"))->trigger();
    EXPECT_EQ(state.kindFilter(), ClippingKind::link);

    // "All apps" leaves the kind alone.
    menu = row->filterMenu();
    action(menu, QStringLiteral("All apps"))->trigger();
    EXPECT_EQ(state.appFilter(), std::nullopt);
    EXPECT_EQ(state.kindFilter(), ClippingKind::link);

    menu = row->filterMenu();
    // Only the kind filter is left at this point, so one filter alone must be enough to enable the
    // item.
    QAction* clear = action(menu, QStringLiteral("Clear filters"));
    ASSERT_TRUE(clear->isEnabled());
    state.setSelectedIndex(2);
    clear->trigger();
    EXPECT_FALSE(state.hasActiveFilters());
    EXPECT_EQ(state.selectedIndex(), 0);
    EXPECT_EQ(row->filterButton()->toolTip(), idleHelp);
}

TEST_F(BarHeaderTest, TheSelectorTogglesTheGroupMenuAndFallsBackToTheHistory) {
    Pinboard* work = addPinboard(QStringLiteral("Work"));
    work->setColorARGB(0xFFFF9500);
    save();
    // Set before the view is built. In this layout the view has a group selector and no tab strip.
    state.setPosition(CarouselPosition::left);
    BarView view(state, *store);
    GroupSelector* selector = view.groupSelector();
    ASSERT_TRUE(selector);
    EXPECT_FALSE(view.tabStrip());
    EXPECT_EQ(selector->title(), QStringLiteral("Clipboard History"));

    state.setSelectedTab(Tab::pinboard(work->objectID()));
    EXPECT_EQ(selector->title(), QStringLiteral("Work"));
    EXPECT_TRUE(selector->showsColour());

    selector->click();
    EXPECT_TRUE(state.showsGroupMenu());
    EXPECT_EQ(state.groupMenuIndex(), 1); // the open group's row
    selector->click();
    EXPECT_FALSE(state.showsGroupMenu());

    // The open group is deleted: the selector shows the history, the strip lists nothing.
    store->deletePinboardSeparately(work);
    // The state was last given the deleted group's tab and nobody selects another one here, so the
    // selector itself has to fall back when it reads the store again.
    state.bumpReloadToken();
    EXPECT_EQ(selector->title(), QStringLiteral("Clipboard History"));
    EXPECT_FALSE(selector->showsColour());

    // "Edit Clip Groups" opens the manager with nothing to create or rename.
    auto* edit = view.findChild<QToolButton*>(QStringLiteral("EditClipGroups"));
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->toolTip(), QStringLiteral("Edit Clip Groups"));
    // Preset to true, so that the click can be seen to clear it.
    state.setCreatingPinboard(true);
    edit->click();
    EXPECT_TRUE(state.managingPinboards());
    EXPECT_FALSE(state.creatingPinboard());
    EXPECT_FALSE(state.pinboardToRename());
}

TEST_F(BarHeaderTest, TabsSwitchTheListingAndGroupTabsHaveTheirMenu) {
    // The second argument orders the groups: Work at 0 becomes tab 1 and the unnamed group at 1
    // becomes tab 2, as the history takes tab 0.
    Pinboard* work = addPinboard(QStringLiteral("Work"), 0);
    work->setColorARGB(0xFF34C759);
    Pinboard* unnamed = addPinboard(QString(), 1);
    unnamed->setColorARGB(0x8034C759); // a palette colour at another alpha
    save();
    BarView view(state, *store);
    GroupTabStrip* tabs = view.tabStrip();
    ASSERT_TRUE(tabs);
    ASSERT_EQ(tabs->tabs().size(), 3);
    EXPECT_EQ(tabs->tabs()[0]->text(), QStringLiteral("Clipboard History"));
    EXPECT_EQ(tabs->tabs()[0]->contextMenuPolicy(), Qt::DefaultContextMenu); // no menu for the history
    EXPECT_FALSE(tabs->tabs()[0]->item().colour);
    EXPECT_EQ(tabs->tabs()[2]->text(), QStringLiteral("Untitled"));
    EXPECT_TRUE(tabs->tabs()[0]->isCurrent());

    state.setSelectedIndex(5);
    tabs->tabs()[1]->click();
    EXPECT_EQ(state.selectedTab(), Tab::pinboard(work->objectID()));
    EXPECT_EQ(state.selectedIndex(), 0);
    EXPECT_TRUE(tabs->tabs()[1]->isCurrent());
    EXPECT_FALSE(tabs->tabs()[0]->isCurrent());

    // The colour menu: ten colours, the group's own checked only on an exact match.
    std::unique_ptr<QMenu> menu(tabs->menuFor(work->objectID()));
    QStringList items;
    for (QAction* entry : menu->actions())
        items << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
    EXPECT_EQ(items,
              (QStringList{"Rename…", "Colour", "Move Left", "Move Right", "-", "Delete Clip Group…"}));
    QMenu* colours = action(menu.get(), QStringLiteral("Colour"))->menu();
    ASSERT_EQ(colours->actions().size(), 10);
    QStringList checked;
    // The mark on a colour is read from the entry's data as a bool, not from isChecked().
    for (QAction* entry : colours->actions())
        if (entry->data().toBool())
            checked << entry->text();
    EXPECT_EQ(checked, QStringList{"#34C759"});
    std::unique_ptr<QMenu> unnamedMenu(tabs->menuFor(unnamed->objectID()));
    // No entry may be marked: 0x8034C759 has the same red, green and blue as the palette's
    // #34C759, but its alpha is 0x80 instead of 0xFF.
    for (QAction* entry : action(unnamedMenu.get(), QStringLiteral("Colour"))->menu()->actions())
        EXPECT_FALSE(entry->data().toBool()) << qPrintable(entry->text());

    // Recolouring saves the colour and reloads the tabs.
    action(colours, QStringLiteral("#FF9500"))->trigger();
    EXPECT_EQ(work->colorARGB(), 0xFFFF9500);
    // From 0 to 1: one recolouring asks for exactly one reload.
    EXPECT_EQ(state.reloadToken(), 1);
    EXPECT_EQ(*tabs->tabs()[1]->item().colour, QColor(0xFF, 0x95, 0x00));

    // Rename opens the manager on the group; Move Right moves it; Delete asks the owner.
    menu.reset(tabs->menuFor(work->objectID()));
    QList<ObjectID> deleting;
    // Delete only reports the group through this callback. The group stays in the store, which is
    // why the same menu can still move and rename it below.
    view.onDeletePinboard = [&](const ObjectID& group) { deleting << group; };
    action(menu.get(), QStringLiteral("Delete Clip Group…"))->trigger();
    EXPECT_EQ(deleting, QList<ObjectID>{work->objectID()});
    action(menu.get(), QStringLiteral("Move Right"))->trigger();
    // With two groups, one step right turns Work, unnamed into unnamed, Work.
    EXPECT_EQ(store->pinboards().last(), work);
    action(menu.get(), QStringLiteral("Rename…"))->trigger();
    EXPECT_TRUE(state.managingPinboards());
    EXPECT_EQ(state.pinboardToRename(), work->objectID());
}

TEST_F(BarHeaderTest, ARefusedRecolourShowsTheAlertAndKeepsTheColour) {
    // No save() follows: a group that has not been saved is the case in which recolourGroup
    // returns false.
    Pinboard* unsaved = addPinboard(QStringLiteral("New"));
    unsaved->setColorARGB(0xFF29ABE2);
    QList<BarState::Alert> alerts;
    // Collects the alerts in a list, so the test can count them and read their text.
    state.presentAlert = [&](const BarState::Alert& alert) { alerts << alert; };
    EXPECT_FALSE(BarViewContent::recolourGroup(*store, state, unsaved->objectID(), 0xFF8E8E93));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().message, QStringLiteral("Could not save history changes"));
    // A refused change must not make the tabs reload; a successful one raises the token to 1.
    EXPECT_EQ(state.reloadToken(), 0);
}

TEST_F(BarHeaderTest, TheHistoryTabIsOutlinedWhileACardIsDraggedOverIt) {
    const ObjectID dragged = addText(QStringLiteral("drag me"), 10)->objectID();
    save();
    BarView view(state, *store);
    view.resize(1200, 290);
    view.show();
    // The cards load asynchronously, so the drag has to wait until the strip is ready.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.strip()->loading(); }, 5000));
    QCoreApplication::processEvents();
    // Drop targets are found by the frames reported here, so this comes after the pending layout
    // events have run; earlier frames might not match the tab's final place.
    view.reportDropFrames();
    GroupTabButton* history = view.tabStrip()->tabs().first();
    // The tab's centre in the view's coordinates: a tab at (20, 10) measuring 100 by 30 gives (70,
    // 25).
    const QPointF over = QRectF(history->mapTo(&view, QPoint(0, 0)), QSizeF(history->size())).center();

    // The card's drag, as the strip reports it in the bar view's coordinates.
    view.strip()->onPinDragChanged(dragged, QPointF(5, 200));
    EXPECT_FALSE(history->isOutlined());
    view.strip()->onPinDragChanged(dragged, over);
    EXPECT_EQ(state.clippingDropTarget(), ClippingDropZone::history());
    EXPECT_TRUE(history->isOutlined());
    view.strip()->onPinDragEnded(dragged, over);
    // The pointer is still over the tab, so the outline must go because the drag ended, not
    // because the card moved away.
    EXPECT_FALSE(history->isOutlined());
    EXPECT_FALSE(state.draggedClippingID());
}

} // namespace
