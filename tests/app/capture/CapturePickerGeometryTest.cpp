/*
 * Pins down the picker's pure geometry with worked numbers: where the toolbar starts, where it
 * lands after a drag, which cursor a point gets and what pixel size a selection reports. The cases
 * include a second screen whose origin is not zero, so a rule that ignores the frame's offset
 * fails.
 */
#include "app/capture/picker/CapturePickerGeometry.h"

#include <gtest/gtest.h>

using namespace brovik;
using namespace brovik::CapturePickerGeometry;

TEST(CapturePickerGeometry, ToolbarSitsNearTheTopOfTheVisibleFrame) {
    struct Case {
        QRectF visible;
        QRectF toolbar;
    };
    // The width is 700 or the visible width less 24, whichever is smaller, centred, with 22 points
    // left above. For the first case x is (1512 - 700) / 2 = 406 and y is 944 - 22 - 56 = 866.
    for (const Case& c : {Case{QRectF(0, 0, 1512, 944), QRectF(406, 866, 700, 56)},
                          Case{QRectF(0, 0, 600, 400), QRectF(12, 322, 576, 56)},
                          Case{QRectF(1512, -98, 1920, 1055), QRectF(2122, 879, 700, 56)}}) {
        EXPECT_EQ(toolbarFrame(c.visible), c.toolbar);
    }
}

TEST(CapturePickerGeometry, DroppedToolbarIsPulledBackEightPointsInside) {
    const QRectF visible(0, 0, 1512, 944);
    struct Case {
        const char* name;
        QRectF dropped;
        QRectF kept;
    };
    // The far limit is the visible edge less 8 and the toolbar's size: 1512 - 8 - 700 = 804 across
    // and 944 - 8 - 56 = 880 up. When the toolbar is too large for both margins, the left and
    // bottom ones win and its size is kept.
    const Case cases[] = {
        {"inside", QRectF(100, 100, 700, 56), QRectF(100, 100, 700, 56)},
        {"off the right", QRectF(1200, 100, 700, 56), QRectF(804, 100, 700, 56)},
        {"off the left and top", QRectF(-50, 930, 700, 56), QRectF(8, 880, 700, 56)},
        {"off the bottom", QRectF(300, -40, 700, 56), QRectF(300, 8, 700, 56)},
        {"larger than the screen", QRectF(300, 300, 2000, 1000), QRectF(8, 8, 2000, 1000)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keepInside(c.dropped, visible), c.kept) << c.name;
    // On a second screen, its own visible frame.
    EXPECT_EQ(keepInside(QRectF(3400, 100, 700, 56), QRectF(1512, -98, 1920, 1055)),
              QRectF(2724, 100, 700, 56));
}

TEST(CapturePickerGeometry, CursorFollowsThePointer) {
    const QRectF toolbar(406, 866, 700, 56);
    struct Case {
        QPointF pointer;
        bool leftDown;
        CaptureCursor cursor;
    };
    // The grip is the toolbar's first 32 points, from 406 up to but not including 438. The mouse
    // button matters only there.
    for (const Case& c : {Case{QPointF(410, 890), false, CaptureCursor::openHand},
                          Case{QPointF(437.9, 890), true, CaptureCursor::closedHand},
                          Case{QPointF(438, 890), false, CaptureCursor::arrow},
                          Case{QPointF(1000, 900), true, CaptureCursor::arrow},
                          Case{QPointF(300, 890), false, CaptureCursor::crosshair},
                          Case{QPointF(500, 100), true, CaptureCursor::crosshair}}) {
        EXPECT_EQ(cursorAt(c.pointer, toolbar, c.leftDown), c.cursor)
            << c.pointer.x() << "," << c.pointer.y();
    }
    EXPECT_EQ(cursorAt(QPointF(410, 890), std::nullopt, false), CaptureCursor::crosshair);
}

TEST(CapturePickerGeometry, MeasuresTheCropOfTheFrozenPictureOrThePointsAtScale) {
    const CaptureScreen laptop{7, QRectF(0, 0, 1512, 982), 2};
    const FrozenCaptureDisplay frozen{*CaptureRegion::make(laptop), QImage(3024, 1964, QImage::Format_RGB32)};
    const QRectF rect(10, 20, 100, 50);
    // At scale 2 both rules give 200 x 100 for whole points, with or without a frozen picture.
    EXPECT_EQ(measureSelection(laptop, &frozen, ScreenCaptureKind::area, 0, rect), QSizeF(200, 100));
    EXPECT_EQ(measureSelection(laptop, &frozen, ScreenCaptureKind::area, 3, rect), QSizeF(200, 100));
    EXPECT_EQ(measureSelection(laptop, nullptr, ScreenCaptureKind::area, 0, rect), QSizeF(200, 100));
    // A fractional rectangle: the crop widens to whole pixels, the point rule rounds.
    const QRectF fractional(10.25, 20, 100.25, 50);
    // From 10.25 to 110.5 points is pixel 20.5 to 221, widened to 20 to 221, so 201. The point
    // rule rounds 200.5 to 201 as well, so this rectangle cannot tell the rules apart.
    EXPECT_EQ(measureSelection(laptop, &frozen, ScreenCaptureKind::text, 0, fractional), QSizeF(201, 100));
    EXPECT_EQ(measureSelection(laptop, &frozen, ScreenCaptureKind::scrolling, 0, fractional),
              QSizeF(201, 100));
    const QRectF quarter(10.25, 20, 100, 50);
    // Here they differ: the crop runs from 20.5 to 220.5 and widens to 201, while 100 points at
    // scale 2 are exactly 200. A delay selects the point rule even though a frozen picture is
    // given.
    EXPECT_EQ(measureSelection(laptop, &frozen, ScreenCaptureKind::area, 0, quarter), QSizeF(201, 100));
    EXPECT_EQ(measureSelection(laptop, &frozen, ScreenCaptureKind::area, 5, quarter), QSizeF(200, 100));
    // A frozen picture of another size than the scale gives: the crop's own size.
    const FrozenCaptureDisplay half{*CaptureRegion::make(laptop), QImage(1512, 982, QImage::Format_RGB32)};
    // This picture has one pixel per point, so the crop is 100 x 50; a scrolling capture ignores
    // it and uses the screen's scale.
    EXPECT_EQ(measureSelection(laptop, &half, ScreenCaptureKind::area, 0, rect), QSizeF(100, 50));
    EXPECT_EQ(measureSelection(laptop, &half, ScreenCaptureKind::scrolling, 0, rect), QSizeF(200, 100));
}
