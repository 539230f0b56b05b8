#include "app/capture/DesktopScreenCapture.h"
#include "app/capture/DisplayFreezing.h"
#include "app/capture/ScreenCaptureCatalog.h"
#include "app/capture/ScreenCaptureFailure.h"
#include "app/capture/ScreenCaptureSource.h"
#include "app/capture/ScrollingScreenSource.h"
#include "platform/x11/X11ScreenGrabber.h"

#include "tests/support/PrivateXServer.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <chrono>

using namespace brovik;
using namespace brovik::testing;
using namespace std::chrono_literals;

namespace {

// Two displays side by side on one 3840 x 1080 screen, numbered 1 and 2.
ScreenContent twoDisplays() {
    ScreenContent content;
    content.monitors = {ScreenMonitor{1, QStringLiteral("left"), QRect(0, 0, 1920, 1080), true},
                        ScreenMonitor{2, QStringLiteral("right"), QRect(1920, 0, 1920, 1080), false}};
    return content;
}

CaptureRegion wholeDisplay(quint32 id) {
    return CaptureRegion{id, QRectF(id == 1 ? 0 : 1920, 0, 1920, 1080), QRectF(0, 0, 1920, 1080), 1};
}

struct Desktop {
    PrivateXServer server{QSize(3840, 1080)};
    std::shared_ptr<x11::X11ScreenGrabber> grabber;
    std::unique_ptr<ScreenCaptureCatalog> catalog;
    QImage pattern = PrivateXServer::testPattern(QSize(3840, 1080));

    Desktop() {
        if (!server.isRunning() || !server.showPattern(QRect(0, 0, 3840, 1080), pattern))
            return;
        grabber = x11::X11ScreenGrabber::open(server.display());
        catalog = std::make_unique<ScreenCaptureCatalog>([] { return twoDisplays(); }, [] { return false; });
    }
    MakeScreenImageSource factory() {
        return [this](const CaptureRegion& region, ScreenCaptureKind, std::stop_token stop) {
            return ScreenCaptureSource::make(region, *catalog, grabber, stop);
        };
    }
};

} // namespace

TEST(ScreenCaptureIntegration, RegionOfASecondDisplayIsCutFromItsPixels) {
    Desktop desktop;
    ASSERT_TRUE(desktop.grabber);
    const CaptureRegion region{2, QRectF(1920, 0, 1920, 1080), QRectF(10, 20, 300, 200), 1};
    auto source = ScreenCaptureSource::make(region, *desktop.catalog, desktop.grabber, {});
    EXPECT_EQ(source->pixelRect(), QRect(1930, 20, 300, 200));
    const QImage picture = source->nextImage({});
    EXPECT_EQ(picture, desktop.pattern.copy(1930, 20, 300, 200));
}

TEST(ScreenCaptureIntegration, FreezingGivesOneEntryPerDisplayOrFailsWhole) {
    Desktop desktop;
    ASSERT_TRUE(desktop.grabber);
    const FrozenDisplays frozen = freezeDisplays({wholeDisplay(1), wholeDisplay(2)}, desktop.factory());
    ASSERT_EQ(frozen.size(), 2u);
    EXPECT_EQ(frozen.at(1).image, desktop.pattern.copy(0, 0, 1920, 1080));
    EXPECT_EQ(frozen.at(2).image, desktop.pattern.copy(1920, 0, 1920, 1080));
    // The crop of a selection on the second display is the same pixels again.
    const CaptureRegion selection{2, QRectF(1920, 0, 1920, 1080), QRectF(10, 912, 100, 50), 1};
    const auto crop = frozen.at(2).cropRect(selection);
    ASSERT_TRUE(crop);
    EXPECT_EQ(frozen.at(2).image.copy(*crop), desktop.pattern.copy(1930, 912, 100, 50));

    // A display that went away fails the whole freeze.
    try {
        freezeDisplays({wholeDisplay(1), CaptureRegion{3, QRectF(), QRectF(0, 0, 10, 10), 1}},
                       desktop.factory());
        FAIL() << "no partial set";
    } catch (const Error& error) {
        EXPECT_TRUE(ScreenCaptureFailureError::matches(error, ScreenCaptureFailure::displayUnavailable));
    }
}

TEST(ScreenCaptureIntegration, ScrollingSourceStreamsTheRegion) {
    Desktop desktop;
    ASSERT_TRUE(desktop.grabber);
    const CaptureRegion region{1, QRectF(0, 0, 1920, 1080), QRectF(100, 100, 400, 300), 1};
    std::shared_ptr<ScreenCaptureSource> setup =
        ScreenCaptureSource::make(region, *desktop.catalog, desktop.grabber, {});
    ScrollingScreenSource source([&] { return desktop.grabber->grab(setup->pixelRect()); },
                                 [setup](std::stop_token stop) { return setup->screenshot(stop); });
    const QImage expected = desktop.pattern.copy(100, 100, 400, 300);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(source.nextImage({}), expected); // a still screen keeps delivering
    source.stop();
    EXPECT_EQ(source.finalImage({}), expected);
}

TEST(ScreenCaptureIntegration, DesktopScreensAreNumberedAndFrozenAtTheirSize) {
    // The session's own display: its screens, matched to the display server's monitors.
    DesktopScreenCapture& desktop = DesktopScreenCapture::shared();
    ASSERT_TRUE(desktop.grabber());
    const QList<CaptureScreen> screens = desktop.screens();
    ASSERT_FALSE(screens.isEmpty());
    const QScreen* primary = QGuiApplication::primaryScreen();
    EXPECT_EQ(screens.front().frame, QRectF(QPointF(0, 0), QSizeF(primary->geometry().size())));
    ASSERT_TRUE(screens.front().displayID);
    // A virtual screen has no EDID: no area is remembered for it.
    EXPECT_EQ(desktop.displayUUID(*screens.front().displayID), std::nullopt);

    QList<CaptureRegion> regions;
    for (const CaptureScreen& screen : screens) {
        if (auto region = CaptureRegion::make(screen))
            regions.append(*region);
    }
    const FrozenDisplays frozen = freezeDisplays(regions, desktop.sourceFactory());
    ASSERT_EQ(frozen.size(), std::size_t(regions.size()));
    const QSize expected(pixelLength(screens.front().frame.width(), screens.front().scale),
                         pixelLength(screens.front().frame.height(), screens.front().scale));
    EXPECT_EQ(frozen.at(*screens.front().displayID).image.size(), expected);

    // The default factory streams scrolling captures and takes single pictures otherwise.
    const CaptureRegion area = *CaptureRegion::make(screens.front(), QRectF(10, 10, 200, 100));
    auto single = desktop.sourceFactory()(area, ScreenCaptureKind::area, {});
    EXPECT_TRUE(dynamic_cast<ScreenCaptureSource*>(single.get()));
    auto streaming = desktop.sourceFactory()(area, ScreenCaptureKind::scrolling, {});
    ASSERT_TRUE(dynamic_cast<ScrollingScreenSource*>(streaming.get()));
    EXPECT_EQ(streaming->nextImage({}).size(), ScreenCaptureSource::outputSizeOf(area));
    streaming->stop();
}
