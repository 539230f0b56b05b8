/*
 * Exercises the selection gesture as a plain state machine without a window: points go in through
 * press, drag and release, and a rectangle, or nothing, comes out of release. Positions are in
 * screen points with y growing upwards. The two measuring functions are supplied from outside, and
 * the helper here replaces them with fixed arithmetic, so the expected badge text and frame can be
 * worked out by hand. The static helpers for rounding, text and badge placement are also checked
 * directly.
 */
#include "app/capture/picker/CaptureSelectionGesture.h"

#include <QList>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// A 1512 x 982 screen whose capture is measured at scale 2 and whose badge text is
// always 100 x 14 points (a badge of 120 x 26).
CaptureSelectionGesture gestureOnLaptop(QList<QRectF>* measured = nullptr) {
    CaptureSelectionGesture gesture(QSizeF(1512, 982));
    // The lambda keeps a copy of the pointer, so a list passed in must outlive the gesture; with a
    // null pointer the size is still measured but not recorded.
    gesture.measureSelection = [measured](const QRectF& rect) {
        if (measured)
            measured->append(rect);
        return QSizeF(rect.width() * 2, rect.height() * 2);
    };
    // The fractional size must be rounded up: 99.5 x 13.2 counts as 100 x 14, and the badge adds
    // 20 across and 12 in height.
    gesture.measureText = [](const QString&) { return QSizeF(99.5, 13.2); };
    return gesture;
}

} // namespace

TEST(CaptureSelectionGesture, ReportsOnlySelectionsOfAtLeastSixteenPointsAsIntegralRectangles) {
    struct Case {
        const char* name;
        QPointF from;
        QPointF to;
        std::optional<QRectF> reported;
    };
    // The minimum applies before rounding: from 100 to 115.9 is 15.9 points and is refused,
    // although its whole-number rectangle would be 16 wide. Rounding goes outwards, so 10.5 to
    // 30.2 becomes 10 to 31, a width of 21. Points beyond the screen are cut to it, so 1400 to
    // 1700 leaves 1512 - 1400 = 112.
    const Case cases[] = {
        {"a click", QPointF(100, 100), QPointF(100, 100), std::nullopt},
        {"too narrow", QPointF(100, 100), QPointF(115.9, 400), std::nullopt},
        {"too low", QPointF(100, 100), QPointF(400, 115.9), std::nullopt},
        {"sixteen square", QPointF(100, 100), QPointF(116, 116), QRectF(100, 100, 16, 16)},
        {"up and left", QPointF(300, 300), QPointF(100, 200), QRectF(100, 200, 200, 100)},
        {"fractional edges", QPointF(10.5, 40.25), QPointF(30.2, 70.75), QRectF(10, 40, 21, 31)},
        {"past the edges", QPointF(1400, 900), QPointF(1700, 1100), QRectF(1400, 900, 112, 82)},
        {"past the origin", QPointF(50, 40), QPointF(-20, -30), QRectF(0, 0, 50, 40)},
    };
    for (const Case& c : cases) {
        QList<QRectF> measured;
        CaptureSelectionGesture gesture = gestureOnLaptop(&measured);
        gesture.press(c.from);
        // The halfway point can lie outside the screen too, as (1550, 1000) does in the case past
        // the edges, so a drag has to be clipped as well as a release.
        gesture.drag(QPointF((c.from.x() + c.to.x()) / 2, (c.from.y() + c.to.y()) / 2));
        // The end point is first given here, so release must take its own position into account
        // and not reuse the last drag.
        EXPECT_EQ(gesture.release(c.to), c.reported) << c.name;
        EXPECT_FALSE(gesture.isDragging()) << c.name;
        EXPECT_FALSE(gesture.measurementText()) << c.name;
        // The measure always sees whole-number rectangles.
        for (const QRectF& rect : measured) {
            EXPECT_EQ(rect, CaptureSelectionGesture::integral(rect)) << c.name;
            EXPECT_TRUE(QRectF(0, 0, 1512, 982).contains(rect)) << c.name;
        }
    }
}

TEST(CaptureSelectionGesture, DragWithoutPressDoesNothingAndSmallRectanglesStayDrawn) {
    CaptureSelectionGesture gesture = gestureOnLaptop();
    // Without a press there is no anchor, so neither the drag nor the release may create a
    // selection.
    gesture.drag(QPointF(200, 200));
    EXPECT_TRUE(gesture.selection().isEmpty());
    EXPECT_EQ(gesture.release(QPointF(300, 300)), std::nullopt);
    EXPECT_TRUE(gesture.selection().isEmpty());

    gesture.press(QPointF(10, 10));
    EXPECT_EQ(gesture.release(QPointF(20, 20)), std::nullopt);
    EXPECT_EQ(gesture.selection(), QRectF(10, 10, 10, 10)); // drawn until the next press
    // A press moves the anchor and drops the old rectangle; until the pointer moves, the new one
    // has no size.
    gesture.press(QPointF(500, 500));
    EXPECT_TRUE(gesture.selection().isEmpty());
    gesture.drag(QPointF(600, 600));
    gesture.clear();
    EXPECT_TRUE(gesture.selection().isEmpty());
    EXPECT_FALSE(gesture.isDragging());
    gesture.drag(QPointF(700, 700)); // cleared: no longer dragging
    EXPECT_TRUE(gesture.selection().isEmpty());
}

TEST(CaptureSelectionGesture, BadgeShowsThePixelSizeNextToThePointer) {
    CaptureSelectionGesture gesture = gestureOnLaptop();
    gesture.press(QPointF(100, 600));
    // The badge keeps 18 points from the pointer: 740.4 + 18 = 758.4 across, and 240.2 - 18 - 26 =
    // 196.2 for its lower edge.
    gesture.drag(QPointF(740.4, 240.2));
    // 640.4 x 359.8 points: integral 641 x 360 (x from 100 to 741, y from 240 to 600),
    // twice that in pixels.
    EXPECT_EQ(gesture.measurementText(), QStringLiteral("1282 \u00d7 720 px"));
    // 120 x 26: right of the pointer and below it (y grows upwards).
    EXPECT_EQ(gesture.measurementFrame(), QRectF(758.4, 196.2, 120, 26));
    // Fractions of a pixel are cut off, not rounded: 1280.9 reads 1280.
    EXPECT_EQ(CaptureSelectionGesture::measurementTextFor(QSizeF(1280.9, 720.2)),
              QStringLiteral("1280 \u00d7 720 px"));

    // Without a measure there is no badge.
    CaptureSelectionGesture unmeasured(QSizeF(100, 100));
    unmeasured.press(QPointF(10, 10));
    unmeasured.drag(QPointF(50, 50));
    EXPECT_FALSE(unmeasured.measurementText());
    EXPECT_FALSE(unmeasured.measurementFrame());
}

TEST(CaptureSelectionGesture, BadgeFlipsNearTheEdgesAndStaysEightPointsInside) {
    const QRectF bounds(0, 0, 1512, 982);
    const QSizeF badge(120, 26);
    struct Case {
        const char* name;
        QPointF pointer;
        QRectF frame;
    };
    // With room, x is 500 + 18 = 518 and y is 500 - 18 - 26 = 456. At x 1400 the badge would end
    // at 1538, beyond 1512 - 8, so it flips to 1400 - 18 - 120 = 1262. At y 30 it would start at
    // -14, so it flips above to 48. Past the top, 956 is held at 982 - 8 - 26 = 948.
    const Case cases[] = {
        {"room everywhere", QPointF(500, 500), QRectF(518, 456, 120, 26)},
        {"near the right edge", QPointF(1400, 500), QRectF(1262, 456, 120, 26)},
        {"near the bottom edge", QPointF(500, 30), QRectF(518, 48, 120, 26)},
        {"in the bottom-right corner", QPointF(1500, 10), QRectF(1362, 28, 120, 26)},
        {"past the top edge", QPointF(500, 1000), QRectF(518, 948, 120, 26)},
        {"past the left edge", QPointF(-200, 500), QRectF(8, 456, 120, 26)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaptureSelectionGesture::badgeFrame(badge, c.pointer, bounds), c.frame) << c.name;
    // Larger than the allowed area: pinned to its left and bottom edges.
    EXPECT_EQ(CaptureSelectionGesture::badgeFrame(QSizeF(200, 60), QPointF(50, 50), QRectF(0, 0, 100, 40)),
              QRectF(8, 8, 200, 60));
}
