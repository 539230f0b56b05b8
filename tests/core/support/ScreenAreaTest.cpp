#include "core/support/ScreenArea.h"

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// Two monitors of 1920 x 1080 side by side and a third below the left one.
TEST(ScreenArea, AScreenHoldsItsLeftAndTopEdgesAndNotItsRightAndBottomOnes) {
    const QRectF left(0, 0, 1920, 1080), right(1920, 0, 1920, 1080), below(0, 1080, 1920, 1080);
    struct Case {
        QPointF point;
        bool inLeft, inRight, inBelow;
    };
    const Case cases[] = {
        {{0, 0}, true, false, false},
        {{1919, 500}, true, false, false},
        {{1919.5, 500}, true, false, false}, // half a point short of the edge at scale 2
        {{1920, 500}, false, true, false},   // the right monitor's first column
        {{3839, 1079}, false, true, false},
        {{3840, 500}, false, false, false},
        {{500, 1079.5}, true, false, false},
        {{500, 1080}, false, false, true}, // the lower monitor's first row
        {{-0.5, 500}, false, false, false},
        {{500, -1}, false, false, false},
    };
    for (const Case& c : cases) {
        const auto at = testing::Message() << c.point.x() << "," << c.point.y();
        EXPECT_EQ(screenContains(left, c.point), c.inLeft) << at;
        EXPECT_EQ(screenContains(right, c.point), c.inRight) << at;
        EXPECT_EQ(screenContains(below, c.point), c.inBelow) << at;
    }
}

// The same monitors in global screen points (y up from the primary's bottom edge):
// the toolkit's row y is the global y 1080 - y.
TEST(ScreenArea, InGlobalPointsTheTopEdgeIsTheScreensAndTheBottomEdgeTheOneBelow) {
    const QRectF left(0, 0, 1920, 1080), right(1920, 0, 1920, 1080), below(0, -1080, 1920, 1080);
    struct Case {
        QPointF point;
        bool inLeft, inRight, inBelow;
    };
    const Case cases[] = {
        {{0, 1080}, true, false, false}, // the toolkit's top-left pixel
        {{1919, 500}, true, false, false},  {{1920, 500}, false, true, false},
        {{1920, 1080}, false, true, false}, {{3840, 500}, false, false, false},
        {{500, 1}, true, false, false}, // the primary's last row
        {{500, 0}, false, false, true}, // the lower monitor's first row
        {{500, -1079}, false, false, true}, {{500, -1080}, false, false, false},
        {{500, 1081}, false, false, false},
    };
    for (const Case& c : cases) {
        const auto at = testing::Message() << c.point.x() << "," << c.point.y();
        EXPECT_EQ(globalFrameContains(left, c.point), c.inLeft) << at;
        EXPECT_EQ(globalFrameContains(right, c.point), c.inRight) << at;
        EXPECT_EQ(globalFrameContains(below, c.point), c.inBelow) << at;
    }
}

} // namespace
