/*
 * Checks the geometry of the copy bubble and the press tracking as plain calculations, with no
 * widget or event loop. The placement cases feed a selection and a screen to one function and
 * compare the frame and the pointer's edge. The pointer tests then cover where the tip may sit and
 * what the outline covers. The tracker cases replay a press, a drag and a release, in that order,
 * because the drag leaves state that the release reads.
 */
#include "app/cards/CopyBubblePlacement.h"
#include "app/cards/TextPressTracker.h"

#include <gtest/gtest.h>

using namespace brovik;
using namespace brovik::CopyBubblePlacement;

namespace {

// The expected frames follow from a gap of 8 beside the selection, 6 above or below it, and a
// margin of 6 to the screen edge. In the first case x is 100 + 50 + 8 = 158, and y is the
// selection's centre 210 less half of 44, so 188. With the selection ending at 950, the right side
// would need 950 + 8 + 98 = 1056, past the limit of 994, so the left side is tried: 800 - 8 - 98 =
// 694.
TEST(CopyBubblePlacementTest, BesideBelowOrAboveTheSelectionInsideTheScreen) {
    const QRectF screen(0, 0, 1000, 800);
    struct Case {
        const char* what;
        QRectF selection;
        Placement expected;
    };
    const Case cases[] = {
        {"room on the right", QRectF(100, 200, 50, 20), {QRectF(158, 188, 98, 44), PointerEdge::left}},
        {"just enough room on the right",
         QRectF(780, 200, 100, 20),
         {QRectF(888, 188, 98, 44), PointerEdge::left}},
        {"at the right screen edge: left",
         QRectF(800, 200, 150, 20),
         {QRectF(694, 188, 98, 44), PointerEdge::right}},
        {"no room on either side: below, right-aligned",
         QRectF(50, 200, 900, 20),
         {QRectF(852, 226, 98, 44), PointerEdge::top}},
        {"no room below either: above",
         QRectF(50, 750, 900, 20),
         {QRectF(852, 700, 98, 44), PointerEdge::bottom}},
        {"below, kept 6 points inside the right edge",
         QRectF(2, 300, 996, 20),
         {QRectF(896, 326, 98, 44), PointerEdge::top}},
        {"beside, near the top: moved down inside",
         QRectF(100, 0, 50, 10),
         {QRectF(158, 6, 98, 44), PointerEdge::left}},
        {"beside, near the bottom: moved up inside",
         QRectF(100, 790, 50, 10),
         {QRectF(158, 750, 98, 44), PointerEdge::left}},
    };
    for (const auto& c : cases) {
        const Placement placement = place(c.selection, screen);
        EXPECT_EQ(placement.frame, c.expected.frame) << c.what;
        EXPECT_EQ(placement.pointerEdge, c.expected.pointerEdge) << c.what;
    }
    // A screen not at the origin.
    EXPECT_EQ(place(QRectF(1800, 500, 20, 20), QRectF(1920, 0, 1280, 1024)).frame.left(), 1926);
}

TEST(CopyBubblePlacementTest, ThePointerStaysTwelvePointsInsideTheBody) {
    const QRectF bounds(0, 0, 98, 44);
    struct Case {
        QPointF target;
        QPointF expected;
    };
    // The anchor is clamped to 18 from each edge of the bounds, so x runs from 18 to 80 and y from
    // 18 to 26. A target already within that range is returned unchanged.
    for (const auto& c : {Case{{-50, -50}, {18, 18}}, Case{{500, 500}, {80, 26}}, Case{{40, 20}, {40, 20}}})
        EXPECT_EQ(pointerAnchor(c.target, bounds), c.expected);
    // The outline reaches the panel's edge only at the pointer's tip.
    const QPainterPath left = outline(bounds, PointerEdge::left, {-50, 22});
    EXPECT_TRUE(left.contains(QPointF(1, 22)));
    EXPECT_FALSE(left.contains(QPointF(1, 10)));
    // The target x of 500 is clamped to 80, so the tip touches the top edge there and not at 40.
    const QPainterPath top = outline(bounds, PointerEdge::top, {500, 0});
    EXPECT_TRUE(top.contains(QPointF(80, 1)));
    EXPECT_FALSE(top.contains(QPointF(40, 1)));
}

TEST(TextPressTrackerTest, ClicksDragsAndSelections) {
    using O = TextPressTracker::Outcome;
    struct Case {
        const char* what;
        bool onCharacter;
        int clickCount;
        QPointF to;
        O drag;
        O release;
    };
    // The diagonal case pins down how distance is measured: 2.8 each way is about 3.96 in a
    // straight line, under 4, while adding both axes would give 5.6.
    const Case cases[] = {
        {"3.9 points is a click", true, 1, {3.9, 0}, O::waiting, O::singleClick},
        {"4 points is a drag that selects", true, 1, {0, 4}, O::startSelection, O::nothing},
        {"a diagonal under 4 points", false, 1, {2.8, 2.8}, O::waiting, O::singleClick},
        {"a second press is a double click", true, 2, {1, 1}, O::waiting, O::doubleClick},
        {"a triple press does nothing", true, 3, {0, 0}, O::waiting, O::nothing},
        {"a drag from blank space selects nothing", false, 1, {30, 0}, O::waiting, O::nothing},
    };
    for (const auto& c : cases) {
        TextPressTracker tracker({10, 10}, c.onCharacter, c.clickCount);
        const QPointF point = QPointF(10, 10) + c.to;
        // A drag from blank space still answers waiting, as a small movement does. Only the
        // release tells them apart, giving nothing in place of a click.
        EXPECT_EQ(tracker.drag(point), c.drag) << c.what;
        EXPECT_EQ(tracker.release(point), c.release) << c.what;
    }
    // Once moved it stays moved, even back at the press point.
    TextPressTracker back({0, 0}, false, 1);
    back.drag({10, 0});
    EXPECT_EQ(back.release({0, 0}), O::nothing);
}

} // namespace
