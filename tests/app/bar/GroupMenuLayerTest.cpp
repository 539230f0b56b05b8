// The side layouts' clip-group menu and drop picker over a bar view.
#include "app/bar/groups/GroupMenuLayer.h"
#include "app/bar/groups/ClippingGroupDropPicker.h"
#include "app/bar/groups/ClippingGroupMenu.h"
#include "app/bar/groups/GroupSelector.h"
#include "app/bar/panel/BarView.h"
#include "app/bar/strip/CardStrip.h"
#include "BarStoreFixture.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace brovik;
using brovik::testing::BarStoreTest;

namespace {

class GroupMenuLayerTest : public BarStoreTest {
protected:
    // The second group gets an empty name on purpose, so that a test can check the title shown in
    // its place. The position equals the index, which keeps the groups in the same order as the
    // menu's rows.
    void addGroups(int count) {
        for (int i = 0; i < count; ++i)
            groups << addPinboard(i == 1 ? QString() : QStringLiteral("Group %1").arg(i), i);
        save();
    }
    void showView() {
        // The side position is set before the view is built, so the view starts out in the layout
        // that has the group selector.
        state.setPosition(CarouselPosition::left);
        view = std::make_unique<BarView>(state, *store);
        view->resize(300, 800);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // The pending layout has to be done before the drop frames are reported; otherwise the
        // drag tests would be matched against outdated positions.
        QCoreApplication::processEvents();
        view->reportDropFrames();
    }
    // The selector's frame in the view's coordinates, which the menu, the picker and the drag
    // positions are compared in.
    QRectF selectorFrame() const {
        const GroupSelector* selector = view->groupSelector();
        return {QPointF(selector->mapTo(view.get(), QPoint(0, 0))), QSizeF(selector->size())};
    }
    // Null while the menu is closed, so the tests use it to check for presence too.
    ClippingGroupMenu* menu() const { return view->groupMenuLayer()->menu(); }
    ClippingGroupDropPicker* picker() const { return view->groupMenuLayer()->picker(); }

    // Declared before the view, which is built on it. Members are destroyed in reverse order, so
    // the view goes first and never outlives its state.
    BarState state;
    QList<Pinboard*> groups;
    std::unique_ptr<BarView> view;
};

TEST_F(GroupMenuLayerTest, TheMenuListsTheTabsAndTheKeysReachTheManagerRow) {
    addGroups(15);
    showView();
    view->groupSelector()->click();
    ASSERT_TRUE(menu());
    EXPECT_TRUE(menu()->isVisible());
    // Under the selector, 30 points a row plus 80, within the room below it.
    const QRectF selector = selectorFrame();
    EXPECT_EQ(QRectF(menu()->geometry()), QRectF(selector.left(), selector.bottom() + 4, selector.width(),
                                                 std::min(800 - selector.bottom() - 12, 30.0 * 16 + 80)));
    const QList<GroupMenuRow*>& rows = menu()->rows();
    // Row 0 is the history, rows 1 to 15 are the groups and row 16 is the manager. So rows[2] is
    // groups[1], the one with the empty name.
    ASSERT_EQ(rows.size(), 17); // the history, 15 groups, the manager
    EXPECT_EQ(rows.first()->text(), QStringLiteral("Clipboard History"));
    EXPECT_TRUE(rows.first()->isChecked()); // the open tab
    EXPECT_EQ(rows[2]->text(), QStringLiteral("Untitled"));
    EXPECT_EQ(rows.last()->text(), QStringLiteral("Edit Clip Groups…"));

    // End highlights the manager row; the list shows its last group row, no further.
    QScrollBar* scroll = menu()->list()->verticalScrollBar();
    // Without a scroll range, the checks on the scroll value below would compare 0 with 0 and
    // prove nothing.
    ASSERT_GT(scroll->maximum(), 0);
    // The keys go straight to the state, so this doesn't depend on which widget has the focus. The
    // menu follows the state's index.
    EXPECT_TRUE(state.handleGroupMenuKey(Qt::Key_End, view->barStore()));
    EXPECT_EQ(state.groupMenuIndex(), 16);
    EXPECT_EQ(scroll->value(), scroll->maximum());
    EXPECT_TRUE(state.handleGroupMenuKey(Qt::Key_Down, view->barStore()));
    EXPECT_EQ(state.groupMenuIndex(), 16); // the last row stays put
    EXPECT_TRUE(state.handleGroupMenuKey(Qt::Key_Home, view->barStore()));
    EXPECT_EQ(scroll->value(), 0);
    // From row 0, sixteen steps must end exactly on row 16, so no row is skipped on the way to the
    // manager.
    for (int i = 0; i < 16; ++i)
        state.handleGroupMenuKey(Qt::Key_Down, view->barStore());
    EXPECT_EQ(state.groupMenuIndex(), 16);

    // Choosing the manager row opens the manager and closes the menu.
    QTest::mouseClick(rows.last(), Qt::LeftButton);
    EXPECT_TRUE(state.managingPinboards());
    EXPECT_FALSE(state.showsGroupMenu());
}

TEST_F(GroupMenuLayerTest, ChoosingARowOpensItsTabAndAClickElsewhereCloses) {
    addGroups(2);
    showView();
    view->groupSelector()->click();
    ASSERT_TRUE(menu());
    QTest::mouseClick(menu()->rows()[1], Qt::LeftButton);
    EXPECT_EQ(state.selectedTab(), Tab::pinboard(groups[0]->objectID()));
    EXPECT_FALSE(state.showsGroupMenu());
    // The state closes the menu at once, but the widget is only expected to be gone after the
    // events have run.
    QCoreApplication::processEvents();
    EXPECT_FALSE(menu());

    // Opened again on the open group's row; a click on the cards closes it.
    view->groupSelector()->click();
    ASSERT_TRUE(menu());
    EXPECT_EQ(state.groupMenuIndex(), 1);
    EXPECT_TRUE(menu()->rows()[1]->isChecked());
    // With two groups the menu is at most 30 * 3 + 80 = 170 points high, so this point lies among
    // the cards below it. The click goes to the innermost widget there and needs that widget's own
    // coordinates.
    QWidget* below = view->childAt(150, 700);
    ASSERT_TRUE(below);
    QTest::mouseClick(below, Qt::LeftButton, {}, below->mapFrom(view.get(), QPoint(150, 700)));
    EXPECT_FALSE(state.showsGroupMenu());
}

TEST_F(GroupMenuLayerTest, DraggingOverTheSelectorOpensThePickerWhoseRowsAreTargets) {
    const ObjectID dragged = addText(QStringLiteral("drag me"), 0)->objectID();
    save();
    showView();
    CardStrip* strip = view->strip();
    const QRectF selector = selectorFrame();
    // The strip's drag handlers are called directly, with positions in the view's coordinates. Far
    // from the selector, a drag opens no picker.
    strip->onPinDragChanged(dragged, QPointF(150, 700));
    EXPECT_FALSE(picker());
    strip->onPinDragChanged(dragged, selector.center());
    ASSERT_TRUE(picker());
    // Only the history's row without groups: 72 points high.
    EXPECT_EQ(QRectF(picker()->geometry()),
              QRectF(selector.left(), selector.bottom() + 4, selector.width(), 72));
    QCoreApplication::processEvents(); // the picker's frames arrive
    ASSERT_EQ(picker()->rows().size(), 1);
    const DropPickerRow* history = picker()->rows().first();
    const QPointF overHistory =
        QRectF(history->mapTo(view.get(), QPoint(0, 0)), QSizeF(history->size())).center();
    // The target is found by comparing this position with the frames reported to the state, which
    // is why the events had to run first.
    strip->onPinDragChanged(dragged, overHistory);
    EXPECT_EQ(state.clippingDropTarget(), ClippingDropZone::history());
    EXPECT_TRUE(history->isTarget());
    // Ending the drag removes the picker right away, without another round of events.
    strip->onPinDragEnded(dragged, overHistory);
    EXPECT_FALSE(state.showsGroupDropPicker());
    EXPECT_FALSE(picker());
}

TEST_F(GroupMenuLayerTest, ThePickerScrollsWhileThePointerRestsNearItsBottomEdge) {
    addGroups(10);
    const ObjectID dragged = addText(QStringLiteral("drag me"), 0)->objectID();
    save();
    showView();
    CardStrip* strip = view->strip();
    strip->onPinDragChanged(dragged, selectorFrame().center());
    ASSERT_TRUE(picker());
    // Eleven rows, the history and ten groups, would need 36 * 12 = 432 points, so the cap applies
    // and the list has to scroll.
    EXPECT_EQ(picker()->height(), 300); // capped
    QCoreApplication::processEvents();
    // The list's visible area as a drop zone. The edge that starts the scrolling is measured from
    // it, so the test stops if it hasn't been reported.
    const QRectF list = state.clippingDropFrames().value(ClippingDropZone::groupMenu());
    ASSERT_FALSE(list.isEmpty());
    QScrollBar* scroll = picker()->list()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);
    EXPECT_EQ(scroll->value(), 0);

    // Five points inside the bottom edge is close enough to scroll down; the centre of the list,
    // used later, is not.
    strip->onPinDragChanged(dragged, QPointF(list.center().x(), list.bottom() - 5));
    EXPECT_EQ(state.groupDropScrollDirection(), 1);
    EXPECT_TRUE(picker()->autoScrolling());
    // Row by row until the last row shows whole, its bottom edge at the list's.
    const DropPickerRow* last = picker()->rows().last();
    // The scroll value at which the last row's bottom edge meets the bottom of the viewport.
    const int end = last->y() + last->height() - picker()->list()->viewport()->height();
    EXPECT_TRUE(QTest::qWaitFor([&] { return scroll->value() == end; }, 5000))
        << scroll->value() << " " << end;
    // The pointer still rests near the edge, so this wait leaves time for a further step, which
    // must not move the list.
    QTest::qWait(600);
    EXPECT_EQ(scroll->value(), end); // and no further
    // Moved away from the edge: the list holds still.
    strip->onPinDragChanged(dragged, list.center());
    EXPECT_EQ(state.groupDropScrollDirection(), 0);
    EXPECT_FALSE(picker()->autoScrolling());
    // The rows that scrolled into view are targets now.
    const QPointF overLast = QRectF(last->mapTo(view.get(), QPoint(0, 0)), QSizeF(last->size())).center();
    // The row's position is taken after the scrolling, so this matches only if the drop frames
    // have moved along with the rows.
    strip->onPinDragChanged(dragged, overLast);
    EXPECT_EQ(state.clippingDropTarget(), ClippingDropZone::forGroup(groups.last()->objectID()));
}

} // namespace
