/*
 * Puts the grabber, the catalog and the picture sources to work on a running X server. All but the
 * last test build a Desktop, which starts a private server, paints a pattern over it, adds two
 * monitors and reads the monitor list once. Where pictures are taken, a region in a display's own
 * coordinates becomes a rectangle of screen pixels, and the result must equal the same cut of the
 * pattern. The last test uses the shared capture object on the session's display, whose contents
 * are unknown, so it checks sizes, identities and source types instead.
 */
#include "app/capture/flow/ScreenCaptureFailure.h"
#include "app/capture/screens/DesktopScreenCapture.h"
#include "app/capture/screens/DisplayFreezing.h"
#include "app/capture/screens/ScreenCaptureCatalog.h"
#include "app/capture/screens/ScreenCaptureSource.h"
#include "app/capture/scrolling/ScrollingScreenSource.h"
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

// One 3840 x 1080 screen split into two monitors side by side, as `xrandr --setmonitor`
// makes them: "left" holds the screen's output, "right" has none. Numbered by the
// display server (the output, and the monitor's name for one without an output).
struct Desktop {
    // Declared first and so destroyed last: the grabber works on this server's display and must be
    // gone before the server is.
    PrivateXServer server{QSize(3840, 1080)};
    std::shared_ptr<x11::X11ScreenGrabber> grabber;
    std::unique_ptr<ScreenCaptureCatalog> catalog;
    // Shown from the screen's origin at full size, so screen pixel (x, y) is pattern pixel (x, y),
    // also on the second monitor.
    QImage pattern = PrivateXServer::testPattern(QSize(3840, 1080));
    ScreenContent content;

    // A constructor can't use ASSERT, so a failed step returns early and leaves the catalog null.
    // Tests must check the catalog before they use anything else here.
    Desktop() {
        if (!server.isRunning() || !server.showPattern(QRect(0, 0, 3840, 1080), pattern) ||
            !server.addMonitor("left", QRect(0, 0, 1920, 1080), true, true) ||
            !server.addMonitor("right", QRect(1920, 0, 1920, 1080), false, false))
            return;
        grabber = x11::X11ScreenGrabber::open(server.display());
        if (!grabber)
            return;
        // The catalog's callback doesn't keep the grabber alive. It uses the locked pointer
        // directly, so the catalog may be asked for content only while the grabber exists.
        std::weak_ptr<x11::X11ScreenGrabber> weak = grabber;
        catalog = std::make_unique<ScreenCaptureCatalog>([weak] { return weak.lock()->content(); },
                                                         [] { return false; });
        content = catalog->content();
    }
    // Looks in the list read at construction, not on the server; an unknown name gives 0.
    quint32 displayID(const QString& name) const {
        for (const ScreenMonitor& monitor : content.monitors) {
            if (monitor.name == name)
                return monitor.displayID;
        }
        return 0;
    }
    // The first rectangle is the display's place on the desktop, the second the selected area
    // measured from that display's own corner. That is why the area starts at 0 for the right
    // display too. Names other than "left" get the right display's frame.
    CaptureRegion wholeDisplay(const QString& name) const {
        const bool left = name == QLatin1String("left");
        return CaptureRegion{displayID(name), QRectF(left ? 0 : 1920, 0, 1920, 1080),
                             QRectF(0, 0, 1920, 1080), 1};
    }
    MakeScreenImageSource factory() {
        // Holds this Desktop by pointer, so the factory must not outlive it. The kind is ignored:
        // a scrolling request would get a single-picture source as well.
        return [this](const CaptureRegion& region, ScreenCaptureKind, std::stop_token stop) {
            return ScreenCaptureSource::make(region, *catalog, grabber, stop);
        };
    }
};

} // namespace

TEST(ScreenCaptureIntegration, MonitorsOfTheDisplayServerAreTheDisplays) {
    Desktop desktop;
    ASSERT_TRUE(desktop.catalog);
    ASSERT_EQ(desktop.content.monitors.size(), 2);
    const ScreenMonitor* left = desktop.content.monitor(desktop.displayID(QStringLiteral("left")));
    const ScreenMonitor* right = desktop.content.monitor(desktop.displayID(QStringLiteral("right")));
    ASSERT_TRUE(left && right);
    EXPECT_NE(left->displayID, right->displayID);
    EXPECT_EQ(left->pixels, QRect(0, 0, 1920, 1080));
    EXPECT_TRUE(left->primary);
    EXPECT_EQ(right->pixels, QRect(1920, 0, 1920, 1080));
    EXPECT_FALSE(right->primary);
    // Neither has an EDID: no persistent identity, so no area is remembered for them.
    EXPECT_EQ(desktop.grabber->edid(left->displayID), std::nullopt);
    EXPECT_EQ(desktop.grabber->edid(right->displayID), std::nullopt);
}

TEST(ScreenCaptureIntegration, RegionOfASecondDisplayIsCutFromItsPixels) {
    Desktop desktop;
    ASSERT_TRUE(desktop.catalog);
    const CaptureRegion region{desktop.displayID(QStringLiteral("right")), QRectF(1920, 0, 1920, 1080),
                               QRectF(10, 20, 300, 200), 1};
    auto source = ScreenCaptureSource::make(region, *desktop.catalog, desktop.grabber, {});
    // At scale 1 the area's corner (10, 20) is moved by the display's origin (1920, 0), giving
    // (1930, 20). Leaving out the origin would read the left monitor's pixels.
    EXPECT_EQ(source->pixelRect(), QRect(1930, 20, 300, 200));
    const QImage picture = source->nextImage({});
    EXPECT_EQ(picture, desktop.pattern.copy(1930, 20, 300, 200));
}

TEST(ScreenCaptureIntegration, FreezingGivesOneEntryPerDisplayOrFailsWhole) {
    Desktop desktop;
    ASSERT_TRUE(desktop.catalog);
    const quint32 left = desktop.displayID(QStringLiteral("left"));
    const quint32 right = desktop.displayID(QStringLiteral("right"));
    // The result is looked up by display ID, not by the order of the regions.
    const FrozenDisplays frozen = freezeDisplays(
        {desktop.wholeDisplay(QStringLiteral("left")), desktop.wholeDisplay(QStringLiteral("right"))},
        desktop.factory());
    ASSERT_EQ(frozen.size(), 2u);
    EXPECT_EQ(frozen.at(left).image, desktop.pattern.copy(0, 0, 1920, 1080));
    EXPECT_EQ(frozen.at(right).image, desktop.pattern.copy(1920, 0, 1920, 1080));
    // The crop of a selection on the second display is the same pixels again.
    const CaptureRegion selection{right, QRectF(1920, 0, 1920, 1080), QRectF(10, 912, 100, 50), 1};
    // The crop is relative to the frozen picture, which starts at the display's own corner: x
    // stays 10 here, while the pattern covers the whole screen and needs 1920 + 10 = 1930.
    const auto crop = frozen.at(right).cropRect(selection);
    ASSERT_TRUE(crop);
    EXPECT_EQ(frozen.at(right).image.copy(*crop), desktop.pattern.copy(1930, 912, 100, 50));

    // A display that went away fails the whole freeze.
    try {
        // The sum plus one is greater than either ID as long as it doesn't wrap, so it names no
        // display here. The valid region comes first, so there is a picture that could have been
        // returned alone.
        freezeDisplays({desktop.wholeDisplay(QStringLiteral("left")),
                        CaptureRegion{right + left + 1, QRectF(), QRectF(0, 0, 10, 10), 1}},
                       desktop.factory());
        FAIL() << "no partial set";
    } catch (const Error& error) {
        EXPECT_TRUE(ScreenCaptureFailureError::matches(error, ScreenCaptureFailure::displayUnavailable));
    }
}

TEST(ScreenCaptureIntegration, ScrollingSourceStreamsTheRegion) {
    Desktop desktop;
    ASSERT_TRUE(desktop.catalog);
    const CaptureRegion region{desktop.displayID(QStringLiteral("left")), QRectF(0, 0, 1920, 1080),
                               QRectF(100, 100, 400, 300), 1};
    // Shared because the second callback keeps its own copy. The first refers to this variable,
    // which must therefore outlive the scrolling source; being declared earlier, it is destroyed
    // later.
    std::shared_ptr<ScreenCaptureSource> setup =
        ScreenCaptureSource::make(region, *desktop.catalog, desktop.grabber, {});
    ScrollingScreenSource source([&] { return desktop.grabber->grab(setup->pixelRect()); },
                                 [setup](std::stop_token stop) { return setup->screenshot(stop); });
    const QImage expected = desktop.pattern.copy(100, 100, 400, 300);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(source.nextImage({}), expected); // a still screen keeps delivering
    source.stop();
    // The final picture is asked for after stop(), so stopping the stream must not take away the
    // means to get it.
    EXPECT_EQ(source.finalImage({}), expected);
}

TEST(ScreenCaptureIntegration, DesktopScreensAreNumberedAndFrozenAtTheirSize) {
    // The session's own display: its screens, matched to the display server's monitors.
    DesktopScreenCapture& desktop = DesktopScreenCapture::shared();
    ASSERT_TRUE(desktop.grabber());
    const QList<CaptureScreen> screens = desktop.screens();
    ASSERT_FALSE(screens.isEmpty());
    const QScreen* primary = QGuiApplication::primaryScreen();
    // The primary screen comes first and its frame starts at (0, 0), whatever position Qt reports
    // for it; only its size is taken from Qt.
    EXPECT_EQ(screens.front().frame, QRectF(QPointF(0, 0), QSizeF(primary->geometry().size())));
    ASSERT_TRUE(screens.front().displayID);
    // A virtual screen has no EDID: its output's name and place identify it, the same each time.
    const std::optional<QString> identity = desktop.displayUUID(*screens.front().displayID);
    ASSERT_TRUE(identity);
    EXPECT_EQ(desktop.displayUUID(*screens.front().displayID), identity);

    QList<CaptureRegion> regions;
    for (const CaptureScreen& screen : screens) {
        // A screen that yields no region is left out, so the count below is compared with the
        // regions and not with the screens.
        if (auto region = CaptureRegion::make(screen))
            regions.append(*region);
    }
    const FrozenDisplays frozen = freezeDisplays(regions, desktop.sourceFactory());
    ASSERT_EQ(frozen.size(), std::size_t(regions.size()));
    // Frames are in points and pictures in pixels, so each side is converted with the screen's
    // scale.
    const QSize expected(pixelLength(screens.front().frame.width(), screens.front().scale),
                         pixelLength(screens.front().frame.height(), screens.front().scale));
    EXPECT_EQ(frozen.at(*screens.front().displayID).image.size(), expected);

    // The default factory streams scrolling captures and takes single pictures otherwise.
    const CaptureRegion area = *CaptureRegion::make(screens.front(), QRectF(10, 10, 200, 100));
    auto single = desktop.sourceFactory()(area, ScreenCaptureKind::area, {});
    // Both kinds come back as the same base type, and only the cast shows which source was chosen.
    EXPECT_TRUE(dynamic_cast<ScreenCaptureSource*>(single.get()));
    auto streaming = desktop.sourceFactory()(area, ScreenCaptureKind::scrolling, {});
    ASSERT_TRUE(dynamic_cast<ScrollingScreenSource*>(streaming.get()));
    // The expected size is worked out from the region alone, so a streamed frame must agree with
    // it without any adjustment.
    EXPECT_EQ(streaming->nextImage({}).size(), ScreenCaptureSource::outputSizeOf(area));
    streaming->stop();
}
