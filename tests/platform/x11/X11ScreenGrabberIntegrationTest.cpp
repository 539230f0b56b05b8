/*
 * Grabs areas of a private X server's screen and compares them with a pattern drawn there, so the
 * result does not depend on the desktop running the tests. Each test starts a server of a known
 * size, opens a grabber on its display and works through that grabber. Pictures come back as
 * images, while refused areas are reported by exceptions.
 */
#include "platform/x11/X11ScreenGrabber.h"

#include "tests/support/PrivateXServer.h"

#include <gtest/gtest.h>

#include <future>

using namespace brovik;
using namespace brovik::testing;

namespace {

bool samePixels(const QImage& a, const QImage& b) {
    // Both sides are brought to one format first, so a difference in format alone does not count.
    return a.size() == b.size() &&
           a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(X11ScreenGrabber, ReturnsADrawnPatternExactly) {
    PrivateXServer server(QSize(1280, 720));
    ASSERT_TRUE(server.isRunning());
    const QRect area(100, 50, 640, 400);
    const QImage pattern = PrivateXServer::testPattern(area.size());
    ASSERT_TRUE(server.showPattern(area, pattern));

    auto grabber = x11::X11ScreenGrabber::open(server.display());
    ASSERT_TRUE(grabber);
    EXPECT_TRUE(grabber->usesSharedMemory());
    // The same grabber takes both ways of fetching pixels in turn, and they must give the same
    // picture.
    for (bool shared : {true, false}) {
        grabber->setSharedMemoryEnabled(shared);
        const QImage picture = grabber->grab(area);
        EXPECT_EQ(picture.format(), QImage::Format_RGB32);
        EXPECT_TRUE(samePixels(picture, pattern)) << (shared ? "shared memory" : "GetImage");
        // A part of it, off the pattern's origin.
        EXPECT_TRUE(samePixels(grabber->grab(QRect(110, 60, 3, 2)), pattern.copy(10, 10, 3, 2)));
        EXPECT_EQ(qAlpha(picture.pixel(5, 5)), 255);
    }
}

TEST(X11ScreenGrabber, WorksOffTheCallingThreadAndReportsBadAreas) {
    PrivateXServer server(QSize(800, 600));
    ASSERT_TRUE(server.isRunning());
    ASSERT_TRUE(server.showPattern(QRect(0, 0, 800, 600), PrivateXServer::testPattern(QSize(800, 600))));
    auto grabber = x11::X11ScreenGrabber::open(server.display());
    ASSERT_TRUE(grabber);

    // Both grabs may run at once on one grabber. Their sizes differ, so answers handed to the
    // wrong caller would show; get() also rethrows what a grab threw.
    auto a = std::async(std::launch::async, [&] { return grabber->grab(QRect(0, 0, 800, 600)); });
    auto b = std::async(std::launch::async, [&] { return grabber->grab(QRect(0, 0, 400, 300)); });
    EXPECT_EQ(a.get().size(), QSize(800, 600));
    EXPECT_EQ(b.get().size(), QSize(400, 300));

    // The first area starts inside the 800x600 screen but ends at 900x700; the second has no
    // width.
    for (const QRect& bad : {QRect(700, 500, 200, 200), QRect(0, 0, 0, 10)}) {
        try {
            grabber->grab(bad);
            FAIL() << "outside the screen";
        } catch (const Error& error) {
            EXPECT_EQ(error.domain, x11::X11ScreenGrabber::errorDomain);
        }
    }
    // Still usable after a refused request.
    EXPECT_EQ(grabber->grab(QRect(1, 1, 2, 2)).size(), QSize(2, 2));
}

TEST(X11ScreenGrabber, ListsTheMonitorsOfTheScreen) {
    PrivateXServer server(QSize(1024, 768));
    ASSERT_TRUE(server.isRunning());
    auto grabber = x11::X11ScreenGrabber::open(server.display());
    ASSERT_TRUE(grabber);
    const ScreenContent content = grabber->content();
    ASSERT_EQ(content.monitors.size(), 1);
    EXPECT_EQ(content.monitors.front().pixels, QRect(0, 0, 1024, 768));
    EXPECT_FALSE(content.monitors.front().name.isEmpty());
    EXPECT_FALSE(content.ownWindowsListed);
    EXPECT_FALSE(grabber->ownWindowVisible());
    // A virtual screen has no EDID, so no persistent identity.
    EXPECT_EQ(grabber->edid(content.monitors.front().displayID), std::nullopt);

    // A display that cannot be opened gives an empty result, not an exception.
    EXPECT_FALSE(x11::X11ScreenGrabber::open(":9999"));
}
