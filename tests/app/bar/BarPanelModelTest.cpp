/*
 * Checks the sizing, placement and visibility decisions behind the bar panel without opening a
 * window. The first tests call static functions that turn a screen's visible frame, a position and
 * a zoom into a rectangle, or a pointer into a screen. The fixture tests then drive one model over
 * a shared BarState and AppSettings: show copies settings into the state and resets it, and hide,
 * outside clicks and layout changes act on what show left behind. Slides and re-layouts finish
 * later, so the model hands out generation numbers that tell a late completion whether it still
 * applies. The last test covers the texts and region choices of the bar's content.
 */
#include "app/bar/panel/BarPanelModel.h"
#include "app/bar/panel/BarState.h"
#include "app/bar/panel/BarViewContent.h"
#include "core/model/AppSettings.h"
#include "core/model/UserDefaults.h"

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// A 1440 x 900 screen whose visible frame leaves out a 25-point panel at the top.
const QRectF visible(0, 25, 1440, 875);

// Bottom heights fit 90 + 200 x zoom: 290 at zoom 1 and 590 at 2.5. Zoom 2 would give 490, so the
// manager's minimum of 500 takes over there but not at 2.5. The panel keeps its bottom edge at
// 900, so a taller panel has a smaller y: 900 - 290 = 610. A side panel fills the visible height,
// so waiting captures cannot make it taller.
TEST(BarPanelModelTest, FramesForEveryLayoutWithTheirCaps) {
    const struct {
        const char* name;
        CarouselPosition position;
        double zoom;
        // Only whether this is above zero matters to the height: 1 and 2 both add the same 60
        // points, and they are added after the raise to 500, which gives 560 when the manager is
        // open too.
        int pending;
        bool managing;
        QRectF frame;
    } cases[] = {
        {"bottom at zoom 1", CarouselPosition::bottom, 1, 0, false, {0, 610, 1440, 290}},
        {"with waiting captures", CarouselPosition::bottom, 1, 2, false, {0, 550, 1440, 350}},
        {"while the manager is open", CarouselPosition::bottom, 1, 0, true, {0, 400, 1440, 500}},
        {"both", CarouselPosition::bottom, 1, 1, true, {0, 340, 1440, 560}},
        {"a large zoom is raised to 500 by the manager",
         CarouselPosition::bottom,
         2,
         0,
         true,
         {0, 400, 1440, 500}},
        {"a larger one is not", CarouselPosition::bottom, 2.5, 0, true, {0, 310, 1440, 590}},
        {"left at zoom 0.8 is raised to 244", CarouselPosition::left, 0.8, 0, false, {0, 25, 244, 875}},
        {"right at zoom 2", CarouselPosition::right, 2, 3, true, {1000, 25, 440, 875}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BarPanelModel::targetFrame(visible, c.position, c.zoom, c.pending, c.managing), c.frame);
    }
    // Never taller or wider than the visible frame.
    EXPECT_EQ(BarPanelModel::targetFrame(QRectF(0, 0, 800, 300), CarouselPosition::bottom, 1, 1, true),
              QRectF(0, 0, 800, 300));
    // The last argument is left out here, so the manager counts as closed. Zoom 2 asks for 440
    // points of width, and the 200-point screen limits it.
    EXPECT_EQ(BarPanelModel::targetFrame(QRectF(0, 0, 200, 600), CarouselPosition::left, 2, 0),
              QRectF(0, 0, 200, 600));

    // Slides start and end one full length past the panel's edge.
    const QRectF bottom(0, 610, 1440, 290);
    // Only the axis of the slide moves and the size stays: 610 + 290 = 900 for the bottom, 0 - 244
    // = -244 for the left, 1000 + 440 = 1440 for the right.
    EXPECT_EQ(BarPanelModel::outsideFrame(bottom, CarouselPosition::bottom), QRectF(0, 900, 1440, 290));
    EXPECT_EQ(BarPanelModel::outsideFrame(QRectF(0, 25, 244, 875), CarouselPosition::left),
              QRectF(-244, 25, 244, 875));
    EXPECT_EQ(BarPanelModel::outsideFrame(QRectF(1000, 25, 440, 875), CarouselPosition::right),
              QRectF(1440, 25, 440, 875));
}

// The last argument is the screen to fall back on. Where a screen should be found under the
// pointer, the other one is passed as the fallback, so a lookup that missed would return the wrong
// geometry and fail.
TEST(BarPanelModelTest, TheScreenUnderThePointerElseThePrimaryOne) {
    const BarPanelModel::Screen left{QRectF(0, 0, 1440, 900), visible};
    const BarPanelModel::Screen right{QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1040)};
    EXPECT_EQ(BarPanelModel::screenUnder({left, right}, {2000, 500}, left)->geometry, right.geometry);
    // The right screen's first column is its own.
    EXPECT_EQ(BarPanelModel::screenUnder({left, right}, {1440, 500}, left)->geometry, right.geometry);
    // Half a point before the shared edge still belongs to the left screen: a screen owns its left
    // edge but not its right one, so no point falls in both.
    EXPECT_EQ(BarPanelModel::screenUnder({left, right}, {1439.5, 500}, right)->geometry, left.geometry);
    EXPECT_EQ(BarPanelModel::screenUnder({left, right}, {100, 100}, right)->geometry, left.geometry);
    EXPECT_EQ(BarPanelModel::screenUnder({left, right}, {5000, 5000}, right)->geometry, right.geometry);
    // With the pointer on no screen and no primary screen either, the result is empty, and callers
    // must handle that.
    EXPECT_FALSE(BarPanelModel::screenUnder({left, right}, {5000, 5000}, std::nullopt));
}

// Members are built in the order they are declared, so defaults must come before settings, and
// state and settings before the model that is constructed from them.
class BarPanelStateTest : public ::testing::Test {
protected:
    // A zoom of 1 fixes the sizes the tests below expect: 290 points high at the bottom, 244 wide
    // at a side.
    BarPanelStateTest() { settings.setCardZoom(1); }

    // The default pointer lies on the second screen while the first is passed as primary, so a
    // frame starting at x 1440 proves that the pointer decided. The flag says whether the panel is
    // still on screen, as it is during a slide out.
    std::optional<BarPanelModel::Show> show(bool panelVisible = false, QPointF pointer = {2000, 500}) {
        return model.show(screens, pointer, screens.first(), panelVisible);
    }

    UserDefaults defaults;
    AppSettings settings{defaults};
    BarState state;
    BarPanelModel model{state, settings};
    QList<BarPanelModel::Screen> screens{{QRectF(0, 0, 1440, 900), visible},
                                         {QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1040)}};
};

TEST_F(BarPanelStateTest, ShowResetsTheBarOnTheScreenUnderThePointerAndASecondShowDoesNothing) {
    // Position and text size are written to the settings only. They reach the state when show
    // copies them, which is checked below.
    settings.setCarouselPosition(CarouselPosition::right);
    settings.setCardTextSize(15);
    state.setQuery(QStringLiteral("old search"));
    state.setSelectedIndex(7);
    state.setManagingPinboards(true);
    state.setSelectedTab(Tab::pinboard(ObjectID()));
    const int reloads = state.reloadToken();

    const auto shown = show();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(model.barShown());
    // The second screen ends at 1440 + 1920 = 3360, so the 244-point panel starts at 3116. Its
    // height is the visible 1040, not the full 1080.
    EXPECT_EQ(shown->target, QRectF(1440 + 1920 - 244, 0, 244, 1040));
    EXPECT_EQ(shown->start, QRectF(1440 + 1920, 0, 244, 1040)); // from beyond the right edge
    EXPECT_EQ(state.query(), QString());
    EXPECT_EQ(state.selectedIndex(), 0);
    EXPECT_FALSE(state.managingPinboards());
    EXPECT_EQ(state.selectedTab(), Tab::history());
    EXPECT_EQ(state.position(), CarouselPosition::right);
    EXPECT_EQ(state.textSize(), 15);
    EXPECT_EQ(state.reloadToken(), reloads + 1);
    // Kept to show that a refused second show leaves the generation alone. Otherwise, callbacks
    // holding this number would be turned away although the bar never went down.
    const int generation = model.visibilityGeneration();

    // Shown already: nothing is reset again.
    state.setQuery(QStringLiteral("typed"));
    state.setSelectedIndex(3);
    EXPECT_FALSE(show());
    EXPECT_EQ(state.query(), QStringLiteral("typed"));
    EXPECT_EQ(state.selectedIndex(), 3);
    EXPECT_EQ(model.visibilityGeneration(), generation);

    // No screen at all: nothing happens.
    BarState other;
    // A separate state and model are needed because the fixture's model is already shown and would
    // refuse any further show, with or without a screen.
    BarPanelModel lonely(other, settings);
    EXPECT_FALSE(lonely.show({}, {0, 0}, std::nullopt, false));
    EXPECT_FALSE(lonely.barShown());
}

TEST_F(BarPanelStateTest, AHideThenAShowWithinTheSlideOutStaysUp) {
    ASSERT_TRUE(show());
    const QRectF frame(1440, 750, 1920, 290);
    const auto hidden = model.hide(true, frame);
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->target, QRectF(1440, 1040, 1920, 290)); // slides down
    // The slide's completion must ask with the number it got from hide. The answer is yes only as
    // long as the bar has not been shown again.
    EXPECT_TRUE(model.slideOutMayFinish(hidden->generation));
    EXPECT_FALSE(model.hide(true, frame)); // hidden already

    // Shown again while the panel is still sliding out: it slides back from where it is.
    const auto again = show(true);
    ASSERT_TRUE(again);
    // No start frame means the panel is not moved to the edge first. Giving one would make it jump
    // outside before sliding in.
    EXPECT_FALSE(again->start);
    EXPECT_FALSE(model.slideOutMayFinish(hidden->generation)); // the late completion leaves it up

    const auto atOnce = model.hide(false, frame);
    ASSERT_TRUE(atOnce);
    // A hide without animation has nowhere to slide to, so it carries no target, but it still
    // returns a value because the bar was up.
    EXPECT_FALSE(atOnce->target);
}

TEST_F(BarPanelStateTest, HidingMidDragCancelsTheDragAndClosesTheGroupMenu) {
    ASSERT_TRUE(show());
    const ObjectID dragged;
    state.beginDrag(dragged);
    state.setShowsGroupMenu(true);
    ASSERT_TRUE(model.hide(true, {}));
    EXPECT_FALSE(state.draggedClippingID());
    EXPECT_FALSE(state.showsGroupMenu());
    // The mark outlives the hide because the button is still down at that point. The next show
    // clears it, so a later drag is not mistaken for the cancelled one.
    EXPECT_TRUE(model.cancelledPinDrag()); // the coming release does nothing
    ASSERT_TRUE(show());
    EXPECT_FALSE(model.cancelledPinDrag());
}

TEST_F(BarPanelStateTest, OutsideClicks) {
    // A left click hides and remembers it; the reopen reads and clears the flag.
    ASSERT_TRUE(show());
    // The first argument is true for the left button. The result tells whether this click hid the
    // bar, so it is false when the bar was down already.
    EXPECT_TRUE(model.outsideClick(true, {}));
    EXPECT_FALSE(model.barShown());
    EXPECT_TRUE(model.outsideClickDismissedBar());
    EXPECT_TRUE(model.takeOutsideClickDismissedBar());
    EXPECT_FALSE(model.outsideClickDismissedBar());

    // A right click hides and clears it; a click while hidden hides nothing.
    ASSERT_TRUE(show());
    EXPECT_TRUE(model.outsideClick(false, {}));
    EXPECT_FALSE(model.outsideClickDismissedBar());
    // Even a left click leaves the mark unset here, since it dismissed nothing.
    EXPECT_FALSE(model.outsideClick(true, {}));
    EXPECT_FALSE(model.outsideClickDismissedBar());
}

TEST_F(BarPanelStateTest, LayoutToggleRelayoutAndZoom) {
    ASSERT_TRUE(show());
    state.setSelectedIndex(4);
    // Re-laying out with an unchanged position keeps the tab and the selection.
    EXPECT_EQ(model.applyLayout(visible), QRectF(0, 610, 1440, 290));
    EXPECT_EQ(state.selectedIndex(), 4);

    // Bottom goes to left, which opens the history at its first card.
    EXPECT_EQ(model.toggleLayout(visible), QRectF(0, 25, 244, 875));
    EXPECT_EQ(settings.carouselPosition(), CarouselPosition::left);
    EXPECT_EQ(state.selectedIndex(), 0);
    // Right goes to bottom, not to left.
    settings.setCarouselPosition(CarouselPosition::right);
    // Without a visible frame no rectangle can be worked out, yet the position is still copied
    // from the settings into the state. The toggle below also works without a frame.
    model.applyLayout(std::nullopt);
    EXPECT_EQ(state.position(), CarouselPosition::right);
    model.toggleLayout(std::nullopt);
    EXPECT_EQ(settings.carouselPosition(), CarouselPosition::bottom);

    // A zoom equal to the stored one neither writes nor re-lays out.
    EXPECT_FALSE(model.zoomChanged(1));
    EXPECT_TRUE(model.zoomChanged(1.5));
    EXPECT_EQ(settings.cardZoom(), 1.5);
    model.textSizeChanged(14);
    EXPECT_EQ(settings.cardTextSize(), 14);
}

// Only two facts count as layout inputs here: whether the manager is open and whether any capture
// is waiting. A change returns a generation for the deferred re-layout, which must check it with
// relayoutMayRun before it runs.
TEST_F(BarPanelStateTest, TheManagerAndWaitingCapturesReLayOutTheShownBarOnly) {
    state.setManagingPinboards(true);
    EXPECT_FALSE(model.layoutInputsChanged()); // hidden
    ASSERT_TRUE(show());                       // closes the manager
    // Show reset the manager flag and laid the bar out with it closed, so the inputs match what is
    // on screen and there is nothing to redo.
    EXPECT_FALSE(model.layoutInputsChanged());
    state.setManagingPinboards(true);
    const auto generation = model.layoutInputsChanged();
    ASSERT_TRUE(generation);
    EXPECT_TRUE(model.relayoutMayRun(*generation));
    EXPECT_FALSE(model.layoutInputsChanged()); // the same inputs again
    state.setPendingCaptureCount(1);
    EXPECT_TRUE(model.layoutInputsChanged());
    state.setPendingCaptureCount(2); // still waiting: no change
    EXPECT_FALSE(model.layoutInputsChanged());
    model.hide(false, {});
    EXPECT_FALSE(model.relayoutMayRun(*generation)); // a deferred re-layout after a hide does nothing
}

TEST(BarViewContentTest, BannerRegionsSlidersAndSwitch) {
    EXPECT_EQ(BarViewContent::bannerTitle(0), QString());
    EXPECT_EQ(BarViewContent::bannerTitle(1), QStringLiteral("1 clipping waiting to save"));
    EXPECT_EQ(BarViewContent::bannerTitle(2), QStringLiteral("2 clippings waiting to save"));

    using Region = BarViewContent::Region;
    // A side panel is too narrow for both, so the open manager takes the whole region there, while
    // the bottom layout keeps the cards next to it.
    EXPECT_EQ(BarViewContent::region(true, CarouselPosition::left), Region::manager);
    EXPECT_EQ(BarViewContent::region(true, CarouselPosition::bottom), Region::managerBesideCards);
    EXPECT_EQ(BarViewContent::region(false, CarouselPosition::right), Region::sideCards);
    EXPECT_EQ(BarViewContent::region(false, CarouselPosition::bottom), Region::bottomCards);

    EXPECT_EQ(BarViewContent::roundedTextSize(13.5), 14);
    EXPECT_EQ(BarViewContent::roundedTextSize(13.4), 13);
    // The help names the layout a click leads to, not the current one.
    EXPECT_EQ(BarViewContent::layoutSwitchHelp(CarouselPosition::bottom),
              QStringLiteral("Switch to left vertical carousel"));
    EXPECT_EQ(BarViewContent::layoutSwitchHelp(CarouselPosition::left),
              QStringLiteral("Switch to bottom carousel"));
}

} // namespace
