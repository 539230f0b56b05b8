/*
 * Checks how a selection in global screen points, with y running up, becomes a rectangle measured
 * down from its display's top left corner, and then a crop in pixels. The same region is used both
 * to describe a selection and to cut it from a picture of a frozen display. A region that does not
 * belong to that display gives no crop, and the image source turns this into an error.
 */
#include "app/capture/screens/CaptureRegion.h"

#include "app/capture/flow/ScreenCaptureFailure.h"
#include "app/capture/screens/ScreenImageSource.h"

#include <gtest/gtest.h>

using namespace brovik;

namespace {

CaptureScreen screen(quint32 id, QRectF frame, double scale = 1) {
    return CaptureScreen{id, frame, scale};
}

void expectRect(const QRectF& actual, const QRectF& expected) {
    EXPECT_EQ(actual.x(), expected.x());
    EXPECT_EQ(actual.y(), expected.y());
    EXPECT_EQ(actual.width(), expected.width());
    EXPECT_EQ(actual.height(), expected.height());
}

} // namespace

TEST(CaptureRegion, BuildsDisplayRectanglesFromScreenRectangles) {
    const CaptureScreen laptop = screen(7, QRectF(0, 0, 1512, 982), 2);
    const auto region = CaptureRegion::make(laptop, QRectF(10, 20, 100, 50));
    ASSERT_TRUE(region);
    EXPECT_EQ(region->displayID, 7u);
    expectRect(region->screenFrame, QRectF(0, 0, 1512, 982));
    // The y axis is flipped within the screen: 982 - 20 - 50 = 912 from its top to the top of the
    // selection.
    expectRect(region->sourceRect, QRectF(10, 912, 100, 50));
    EXPECT_EQ(region->scale, 2);
    expectRect(CaptureRegion::make(laptop)->sourceRect, QRectF(0, 0, 1512, 982));

    // No display number: the screen cannot be captured.
    EXPECT_FALSE(CaptureRegion::make(CaptureScreen{std::nullopt, QRectF(0, 0, 10, 10), 1}));
}

TEST(CaptureRegion, AreaRectangleInGlobalScreenPoints) {
    struct Case {
        QRectF frame;
        QRectF sourceRect;
        QRectF area;
    };
    // The way back adds the screen's own origin: in the second case x is 1512 + 0 and y is 0 +
    // 1080 - 0 - 100 = 980. The third shows that an empty rectangle on a screen left of the
    // primary one keeps its position.
    for (const Case& c :
         {Case{QRectF(0, 0, 1512, 982), QRectF(10, 912, 100, 50), QRectF(10, 20, 100, 50)},
          Case{QRectF(1512, 0, 1920, 1080), QRectF(0, 0, 100, 100), QRectF(1512, 980, 100, 100)},
          Case{QRectF(-1920, 300, 1920, 1080), QRectF(0, 1080, 0, 0), QRectF(-1920, 300, 0, 0)}}) {
        CaptureRegion region{1, c.frame, c.sourceRect, 1};
        expectRect(region.areaRect(), c.area);
    }
}

TEST(CaptureRegion, CropsFrozenPicturesInPixels) {
    const CaptureScreen laptop = screen(7, QRectF(0, 0, 1512, 982), 2);
    const FrozenCaptureDisplay frozen{*CaptureRegion::make(laptop), QImage(3024, 1964, QImage::Format_RGB32)};
    auto region = [&](QRectF sourceRect) { return CaptureRegion{7, laptop.frame, sourceRect, 2}; };

    struct Case {
        const char* name;
        CaptureRegion selection;
        std::optional<QRect> crop;
    };
    CaptureRegion otherDisplay = region(QRectF(10, 912, 100, 50));
    otherDisplay.displayID = 8;
    CaptureRegion movedScreen = region(QRectF(10, 912, 100, 50));
    // Half a point of difference in the frame is enough to refuse the crop, although the display
    // number still matches.
    movedScreen.screenFrame = QRectF(0, 0, 1512, 982.5);
    // At scale 2 the fractional selection runs from 20.5 to 220.5 pixels, and the crop takes in
    // both partly covered columns: 20 to 220, or 201 wide. The last selection ends at 1513, one
    // point past the 1512 of the display, and is refused rather than trimmed.
    const Case cases[] = {
        {"selection", region(QRectF(10, 912, 100, 50)), QRect(20, 1824, 200, 100)},
        {"fractional start widens", region(QRectF(10.25, 912, 100, 50)), QRect(20, 1824, 201, 100)},
        {"whole display", region(QRectF(0, 0, 1512, 982)), QRect(0, 0, 3024, 1964)},
        {"another display", otherDisplay, std::nullopt},
        {"changed frame", movedScreen, std::nullopt},
        {"empty", region(QRectF(10, 10, 0, 50)), std::nullopt},
        {"outside", region(QRectF(1500, 10, 13, 50)), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frozen.cropRect(c.selection), c.crop) << c.name;
}

TEST(CaptureRegion, PixelLengthsRoundHalvesAwayAndNeverVanish) {
    // 200.5 pixels round up to 201, and 0.2 would round to 0 but is raised to 1, as is a length of
    // 0.
    EXPECT_EQ(pixelLength(100.25, 2), 201);
    EXPECT_EQ(pixelLength(0.2, 1), 1);
    EXPECT_EQ(pixelLength(1512, 2), 3024);
    EXPECT_EQ(pixelLength(982, 2), 1964);
    EXPECT_EQ(pixelLength(0, 2), 1);
    EXPECT_EQ(pixelLength(99.75, 1.5), 150); // 149.625
}

TEST(FrozenScreenImageSource, CutsTheSelectionOrTheDisplayIsUnavailable) {
    QImage picture(3024, 1964, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // Marks the pixel at twice (10, 912), the corner of the selection below, so it must turn up at
    // (0, 0) of the cut.
    picture.setPixel(20, 1824, qRgb(1, 2, 3));
    const CaptureScreen laptop{7, QRectF(0, 0, 1512, 982), 2};
    const FrozenDisplays frozen{{7, FrozenCaptureDisplay{*CaptureRegion::make(laptop), picture}}};

    FrozenScreenImageSource source =
        FrozenScreenImageSource::cut(frozen, CaptureRegion{7, laptop.frame, QRectF(10, 912, 100, 50), 2});
    EXPECT_EQ(source.pixels().size(), QSize(200, 100));
    EXPECT_EQ(source.pixels().pixel(0, 0), qRgb(1, 2, 3));
    std::stop_source cancelled;
    cancelled.request_stop();
    // The stop is requested before the call, so the source has to check the token instead of
    // returning its picture.
    EXPECT_THROW(source.nextImage(cancelled.get_token()), Error);

    // One region names a display that was not frozen, the other the right display with a different
    // frame. Both must end in the same failure.
    for (const CaptureRegion& gone : {CaptureRegion{8, laptop.frame, QRectF(10, 912, 100, 50), 2},
                                      CaptureRegion{7, QRectF(0, 0, 1, 1), QRectF(10, 912, 100, 50), 2}}) {
        try {
            FrozenScreenImageSource::cut(frozen, gone);
            FAIL() << "not on a frozen display";
        } catch (const Error& error) {
            EXPECT_TRUE(ScreenCaptureFailureError::matches(error, ScreenCaptureFailure::displayUnavailable));
        }
    }
}
