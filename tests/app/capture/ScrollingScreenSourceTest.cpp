/*
 * Drives a screen source whose grab function is a lambda, so the tests control the pictures, the
 * failures and the pace of grabbing. The source runs that function apart from the thread that
 * calls nextImage, and a frame number travels in the pixels so that a test can tell which grab it
 * was handed. Atomic counters and gates are shared between the two sides. The sleeps give the
 * grabbing side time to get ahead before a frame is asked for.
 */
#include "app/capture/scrolling/ScrollingScreenSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace brovik;
using namespace std::chrono_literals;

namespace {

// The number becomes the RGB value, so 0 to 0xffffff survive the trip through Format_RGB32.
// Reading a pixel back adds an opaque alpha, which is why numberOf masks it away: 1 returns as
// 0xff000001 and then as 1.
QImage numbered(int n) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(QRgb(n)));
    return image;
}

int numberOf(const QImage& image) {
    return int(image.pixel(0, 0) & 0xffffff);
}

ScrollingScreenSource::Timing fast() {
    return {5ms, 2ms, 300ms};
}

} // namespace

TEST(ScrollingScreenSource, AStillScreenKeepsDeliveringFrames) {
    // Every grab shows the same picture: the user holds the page still for longer than
    // the wait limit, and frames keep coming.
    std::atomic<int> grabs = 0;
    ScrollingScreenSource source(
        [&] {
            ++grabs;
            return numbered(1);
        },
        nullptr, fast());
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 700ms)
        EXPECT_EQ(numberOf(source.nextImage({})), 1);
    EXPECT_GT(grabs, 10);
    source.stop();
}

TEST(ScrollingScreenSource, DeliversTheNewestFrameOnceAndWaitsForTheNext) {
    std::atomic<int> counter = 0;
    std::atomic<bool> grabbing = true;
    ScrollingScreenSource source(
        [&] {
            while (!grabbing)
                std::this_thread::sleep_for(1ms);
            return numbered(++counter);
        },
        nullptr, fast());
    std::this_thread::sleep_for(50ms); // several frames arrive while the caller is busy
    const int newest = numberOf(source.nextImage({}));
    EXPECT_GE(newest, 3);
    // The two pauses stand around the closing of the gate: the first lets grabs newer than the
    // frame just taken arrive, the second lets a grab already past the gate finish. The next call
    // then takes the last frame, and the one after it finds nothing.
    std::this_thread::sleep_for(30ms);
    grabbing = false;
    std::this_thread::sleep_for(20ms);
    const int after = numberOf(source.nextImage({}));
    EXPECT_GT(after, newest);
    // Nothing new: the next call waits until the limit and fails with fileReadUnknown.
    try {
        source.nextImage({});
        FAIL() << "no new frame";
    } catch (const Error& error) {
        EXPECT_TRUE(error.is(CocoaError::domain, CocoaError::fileReadUnknown));
        EXPECT_TRUE(error.userInfo.isEmpty());
    }
    grabbing = true;
    EXPECT_GT(numberOf(source.nextImage({})), after);
    source.stop();
}

TEST(ScrollingScreenSource, AStoredFailureWinsOverAWaitingFrame) {
    std::atomic<int> counter = 0;
    const Error lost(QStringLiteral("Brovik.X11Screen"), 2, QStringLiteral("the display went away"));
    ScrollingScreenSource source(
        [&]() -> QImage {
            if (++counter > 2)
                throw lost;
            return numbered(counter);
        },
        [](std::stop_token) { return numbered(99); }, fast());
    // Time for two good grabs and the failing third, with no frame taken in between. Asking twice
    // below shows that handing out the failure does not use it up.
    std::this_thread::sleep_for(60ms);
    for (int i = 0; i < 2; ++i) {
        try {
            source.nextImage({});
            FAIL() << "the stream failed";
        } catch (const Error& error) {
            EXPECT_EQ(error, lost);
        }
    }
    EXPECT_EQ(counter, 3); // the stream ended with the failure
    EXPECT_EQ(numberOf(source.finalImage({})), 99);
    source.stop();
}

TEST(ScrollingScreenSource, AfterStopCancellationAtOnceButFinalImageStillWorks) {
    ScrollingScreenSource source([] { return numbered(1); }, [](std::stop_token) { return numbered(42); },
                                 ScrollingScreenSource::Timing{});
    std::this_thread::sleep_for(20ms);
    source.stop();
    const auto start = std::chrono::steady_clock::now();
    try {
        source.nextImage({});
        FAIL() << "stopped";
    } catch (const Error& error) {
        EXPECT_TRUE(CancellationError::matches(error));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
    EXPECT_EQ(numberOf(source.finalImage({})), 42);
    source.stop(); // again: harmless
    const qint64 frames = source.frameGeneration();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(source.frameGeneration(), frames); // nothing grabbed after stop
}

TEST(ScrollingScreenSource, CancellingTheCallerEndsTheWait) {
    std::atomic<bool> grabbing = false;
    ScrollingScreenSource source(
        [&] {
            while (!grabbing)
                std::this_thread::sleep_for(1ms);
            return numbered(1);
        },
        nullptr, ScrollingScreenSource::Timing{});
    std::stop_source cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(30ms);
        cancel.request_stop();
    });
    try {
        source.nextImage(cancel.get_token());
        FAIL() << "cancelled";
    } catch (const Error& error) {
        EXPECT_TRUE(CancellationError::matches(error));
    }
    // Joined while cancel is still in scope, since the thread refers to it; a std::thread
    // destroyed while joinable would also end the program.
    canceller.join();
    // The grab function loops until this is true, so it is opened before stop() to let a grab
    // under way return.
    grabbing = true;
    source.stop();
}
