#include "app/bar/panel/BarState.h"

#include "BarStoreFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brovik;
using namespace brovik::testing;

namespace {

using Zone = ClippingDropZone;
using Outcome = ClippingDropOutcome;

class BarStateDragTest : public BarStoreTest {
protected:
    BarState state;
    ObjectID card;
    ObjectID work;
    ObjectID home;

    BarStateDragTest() {
        card = addText(QStringLiteral("dragged"), 0)->objectID();
        work = addPinboard(QStringLiteral("Work"), 0)->objectID();
        home = addPinboard(QStringLiteral("Home"), 1)->objectID();
        save();
    }

    // The bottom layout: a tab strip 400 wide showing the history tab, the Work
    // tab, and the Home tab half scrolled out on the right.
    void bottomLayout() {
        state.setClippingDropFrames({
            {Zone::tabStrip(), QRectF(100, 10, 400, 30)},
            {Zone::history(), QRectF(100, 10, 150, 30)},
            {Zone::forGroup(work), QRectF(260, 10, 150, 30)},
            {Zone::forGroup(home), QRectF(420, 10, 160, 30)},
        });
    }
    // A side layout: the selector, and a drop picker of 300 points below it with
    // its rows (reported once the picker is open).
    void sideLayout() {
        state.setPosition(CarouselPosition::left);
        state.setClippingDropFrames({{Zone::selector(), QRectF(10, 10, 200, 30)}});
    }
    ClippingDropFrames pickerFrames() const {
        return {
            {Zone::selector(), QRectF(10, 10, 200, 30)},      {Zone::groupMenu(), QRectF(10, 50, 200, 300)},
            {Zone::history(), QRectF(10, 50, 200, 40)},       {Zone::forGroup(work), QRectF(10, 90, 200, 40)},
            {Zone::forGroup(home), QRectF(10, 340, 200, 40)}, // mostly scrolled out below
        };
    }
};

TEST_F(BarStateDragTest, BottomLayoutTargetsAreTheVisiblePartsOfTheTabs) {
    bottomLayout();
    state.beginDrag(card);
    struct Case {
        QPointF point;
        std::optional<Zone> expected;
    };
    const Case cases[] = {
        {{120, 20}, Zone::history()},
        {{100, 10}, Zone::history()}, // the top-left edge belongs to the tab
        {{250, 20}, std::nullopt},    // its right edge does not: the gap between tabs
        {{255, 20}, std::nullopt},    // the strip's empty area between tabs
        {{260, 39.9}, Zone::forGroup(work)},
        {{260, 40}, std::nullopt},         // the bottom edge belongs to what lies below
        {{450, 20}, Zone::forGroup(home)}, // the visible half of a half-scrolled tab
        {{520, 20}, std::nullopt},         // its hidden half
        {{120, 60}, std::nullopt},         // over the cards
    };
    for (const auto& c : cases) {
        EXPECT_EQ(state.dropZone(c.point), c.expected) << c.point.x() << "," << c.point.y();
        state.updateDrag(c.point);
        EXPECT_EQ(state.clippingDropTarget(), c.expected);
        EXPECT_FALSE(state.showsGroupDropPicker()); // never in the bottom layout
    }
    EXPECT_EQ(state.dropOutcome(true, {120, 20}), (Outcome{Outcome::Kind::history, {}}));
    EXPECT_EQ(state.dropOutcome(true, {300, 20}), (Outcome{Outcome::Kind::group, work}));
    EXPECT_EQ(state.dropOutcome(true, {255, 20}), Outcome{});
    EXPECT_EQ(state.dropOutcome(true, {120, 60}), Outcome{});
    // Outside the bar decides first, even over a tab's reported frame.
    EXPECT_EQ(state.dropOutcome(false, {120, 20}), (Outcome{Outcome::Kind::pinToScreen, {}}));
}

TEST_F(BarStateDragTest, SideLayoutOpensThePickerAndResolvesItsRowsOnly) {
    sideLayout();
    state.beginDrag(card);
    state.updateDrag({100, 70});
    EXPECT_EQ(state.clippingDropTarget(), std::nullopt); // no tab strip, no picker yet
    EXPECT_FALSE(state.showsGroupDropPicker());

    state.updateDrag({100, 20}); // touching the selector opens the picker
    EXPECT_TRUE(state.showsGroupDropPicker());
    // The picker's rows arrive with the next report and are resolved at once.
    state.setClippingDropFrames(pickerFrames());
    EXPECT_EQ(state.clippingDropTarget(), std::nullopt); // the pointer is still on the selector

    state.updateDrag({100, 100});
    EXPECT_EQ(state.clippingDropTarget(), Zone::forGroup(work));
    EXPECT_TRUE(state.showsGroupDropPicker()); // it stays open away from the selector
    state.updateDrag({100, 345});
    EXPECT_EQ(state.clippingDropTarget(), Zone::forGroup(home)); // the row's visible sliver
    state.updateDrag({100, 355});
    EXPECT_EQ(state.clippingDropTarget(), std::nullopt); // below the picker
    EXPECT_EQ(state.dropOutcome(true, {100, 60}), (Outcome{Outcome::Kind::history, {}}));
}

TEST_F(BarStateDragTest, ThePickerScrollsNearItsEdges) {
    sideLayout();
    state.beginDrag(card);
    EXPECT_EQ(state.dropScrollDirection({100, 60}), 0); // picker closed
    state.updateDrag({100, 20});
    state.setClippingDropFrames(pickerFrames());
    struct Case {
        double below;
        int expected;
    };
    for (const auto& c : {Case{10, -1}, Case{290, 1}, Case{150, 0}, Case{21.9, -1}, Case{22, 0}, Case{278, 0},
                          Case{278.5, 1}, Case{-5, 0}, Case{300, 0}}) {
        const QPointF point(100, 50 + c.below);
        EXPECT_EQ(state.dropScrollDirection(point), c.expected) << c.below;
        state.updateDrag(point);
        EXPECT_EQ(state.groupDropScrollDirection(), c.expected) << c.below;
    }
    EXPECT_EQ(state.dropScrollDirection({300, 60}), 0); // beside the picker
}

TEST_F(BarStateDragTest, WritesOnlyWhatChanges) {
    bottomLayout();
    state.beginDrag(card);
    QSignalSpy spy(&state, &BarState::changed);
    state.updateDrag({120, 20});
    state.updateDrag({121, 21});
    state.updateDrag({122, 22});
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.front().at(0).value<BarState::Field>(), BarState::Field::clippingDropTarget);
    EXPECT_EQ(state.clippingDragPoint(), QPointF(122, 22));

    // Beginning the same drag again closes the menu but does not write the card again.
    state.setShowsGroupMenu(true);
    spy.clear();
    state.beginDrag(card);
    EXPECT_FALSE(state.showsGroupMenu());
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.front().at(0).value<BarState::Field>(), BarState::Field::showsGroupMenu);
}

TEST_F(BarStateDragTest, WithoutADragNothingHappensAndReleasesMeanNothing) {
    bottomLayout();
    QSignalSpy spy(&state, &BarState::changed);
    state.updateDrag({120, 20});
    EXPECT_TRUE(spy.isEmpty());
    EXPECT_FALSE(state.clippingDragPoint());
    EXPECT_EQ(state.dropOutcome(true, {120, 20}), Outcome{});
    EXPECT_EQ(state.dropOutcome(false, {120, 20}), Outcome{});
}

TEST_F(BarStateDragTest, EndingADragClearsItsStateButKeepsTheFrames) {
    sideLayout();
    state.beginDrag(card);
    state.updateDrag({100, 20});
    state.setClippingDropFrames(pickerFrames());
    state.updateDrag({100, 60});
    EXPECT_EQ(state.groupDropScrollDirection(), -1);
    state.endDrag();
    EXPECT_FALSE(state.draggedClippingID());
    EXPECT_FALSE(state.clippingDragPoint());
    EXPECT_FALSE(state.clippingDropTarget());
    EXPECT_FALSE(state.showsGroupDropPicker());
    EXPECT_EQ(state.groupDropScrollDirection(), 0);
    EXPECT_EQ(state.clippingDropFrames().size(), 5);

    QSignalSpy spy(&state, &BarState::changed);
    state.endDrag(); // nothing left to clear: nothing written
    EXPECT_TRUE(spy.isEmpty());
}

TEST(ClippingDropFramesTest, MergingLetsTheLaterReportWin) {
    const ClippingDropFrames merged = DropFrames::merged(
        {{Zone::history(), QRectF(0, 0, 10, 10)}, {Zone::tabStrip(), QRectF(0, 0, 50, 10)}},
        {{Zone::history(), QRectF(5, 0, 10, 10)}});
    EXPECT_EQ(merged.size(), 2);
    EXPECT_EQ(merged.value(Zone::history()), QRectF(5, 0, 10, 10));
    EXPECT_TRUE(DropFrames::merged({}, {}).isEmpty());
}

} // namespace
