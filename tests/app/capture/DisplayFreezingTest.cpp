/*
 * Tests taking one still picture of every display before a selection starts. The freeze asks a
 * factory for a source per display, takes one picture from each and returns them keyed by display
 * number; a failure or a cancellation yields an exception and no partial set. The scripted sources
 * count their stops through a shared counter, which shows whether each source made was also shut
 * down.
 */
#include "app/capture/screens/DisplayFreezing.h"

#include "app/capture/flow/ScreenCaptureFailure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace brovik;
using namespace std::chrono_literals;

namespace {

// Only the frame moves with x; the source rectangle starts at 0, 0 because it is relative to the
// display itself.
CaptureRegion wholeDisplay(quint32 id, double x) {
    return CaptureRegion{id, QRectF(x, 0, 1512, 982), QRectF(0, 0, 1512, 982), 2};
}

// A source whose one picture is the display's number in a 4 x 2 image, after a delay,
// or a failure.
class ScriptedSource : public ScreenImageSource {
public:
    // The counter is held by reference, so it must outlive every source; it is atomic because
    // sources may be stopped from different threads.
    ScriptedSource(quint32 id, std::chrono::milliseconds delay, std::optional<Error> failure,
                   std::atomic<int>& stops)
        : id_(id)
        , delay_(delay)
        , failure_(std::move(failure))
        , stops_(stops) {}
    // The stop token is ignored and the full delay is slept through, so a source like this cannot
    // be interrupted and the caller has to wait for it.
    QImage nextImage(std::stop_token) override {
        std::this_thread::sleep_for(delay_);
        if (failure_)
            throw *failure_;
        QImage image(4, 2, QImage::Format_RGB32);
        // The display number serves as the colour, so a picture can be traced back to the display
        // it came from.
        image.fill(QColor::fromRgb(id_));
        return image;
    }
    QImage finalImage(std::stop_token stop) override { return nextImage(stop); }
    void stop() override { ++stops_; }

private:
    quint32 id_;
    std::chrono::milliseconds delay_;
    std::optional<Error> failure_;
    std::atomic<int>& stops_;
};

} // namespace

TEST(DisplayFreezing, OneEntryPerDisplayFromWholeDisplaySources) {
    std::atomic<int> stops = 0;
    std::atomic<int> made = 0;
    const MakeScreenImageSource make = [&](const CaptureRegion& region, ScreenCaptureKind kind,
                                           std::stop_token) {
        EXPECT_EQ(kind, ScreenCaptureKind::fullScreen);
        ++made;
        return std::make_unique<ScriptedSource>(region.displayID, 10ms, std::nullopt, stops);
    };
    const FrozenDisplays frozen = freezeDisplays({wholeDisplay(1, 0), wholeDisplay(2, 1512)}, make);
    ASSERT_EQ(frozen.size(), 2u);
    EXPECT_EQ(frozen.at(2).region, wholeDisplay(2, 1512));
    // Reading back the number 2 proves that the picture is filed under its own display and not
    // swapped with the other one.
    EXPECT_EQ(frozen.at(2).image.pixel(0, 0), QColor::fromRgb(2).rgb());
    EXPECT_EQ(made, 2);
    EXPECT_EQ(stops, 2);

    EXPECT_EQ(freezeDisplays({wholeDisplay(1, 0)}, make).size(), 1u);
    // No displays is not an error: the result is simply empty.
    EXPECT_TRUE(freezeDisplays({}, make).empty());
}

TEST(DisplayFreezing, OneFailingDisplayFailsTheWholeFreeze) {
    std::atomic<int> stops = 0;
    std::atomic<int> made = 0;
    const Error broken(QStringLiteral("Test.Grab"), 3, QStringLiteral("grab failed"));
    const MakeScreenImageSource make = [&](const CaptureRegion& region, ScreenCaptureKind, std::stop_token) {
        ++made;
        // Display 2 fails without a delay while display 1 takes 50 ms, so the failure normally
        // comes while the other picture is still being taken.
        if (region.displayID == 2)
            return std::make_unique<ScriptedSource>(2, 0ms, broken, stops);
        return std::make_unique<ScriptedSource>(region.displayID, 50ms, std::nullopt, stops);
    };
    try {
        freezeDisplays({wholeDisplay(1, 0), wholeDisplay(2, 1512)}, make);
        FAIL() << "no partial set";
    } catch (const Error& error) {
        // The source's own error must come out unchanged, not a cancellation caused by stopping
        // the other display.
        EXPECT_EQ(error, broken);
    }
    // Every source made is stopped, the failed one too; the other display may have been
    // cancelled before it made one.
    EXPECT_GE(made, 1);
    // The counts are compared right after the exception, so all sources must have been stopped
    // before it leaves the freeze.
    EXPECT_EQ(stops, made);

    const MakeScreenImageSource unavailable = [&](const CaptureRegion& region, ScreenCaptureKind,
                                                  std::stop_token) -> std::unique_ptr<ScreenImageSource> {
        // Here the factory itself throws, so there is no source for this display at all, and the
        // error must still reach the caller.
        if (region.displayID == 1)
            throw ScreenCaptureFailureError::make(ScreenCaptureFailure::displayUnavailable);
        return std::make_unique<ScriptedSource>(region.displayID, 0ms, std::nullopt, stops);
    };
    try {
        freezeDisplays({wholeDisplay(1, 0), wholeDisplay(2, 1512)}, unavailable);
        FAIL() << "no partial set";
    } catch (const Error& error) {
        EXPECT_TRUE(ScreenCaptureFailureError::matches(error, ScreenCaptureFailure::displayUnavailable));
    }
}

TEST(DisplayFreezing, CancellingEndsWithCancellationOnceThePicturesReturn) {
    std::atomic<int> stops = 0;
    std::stop_source cancel;
    const MakeScreenImageSource make = [&](const CaptureRegion& region, ScreenCaptureKind, std::stop_token) {
        // The stop is requested before the first picture exists. Both sources still deliver theirs
        // after 20 ms, so the freeze must check the token afterwards and discard successful
        // pictures.
        if (region.displayID == 1)
            cancel.request_stop(); // the user presses Escape while the pictures are taken
        return std::make_unique<ScriptedSource>(region.displayID, 20ms, std::nullopt, stops);
    };
    try {
        freezeDisplays({wholeDisplay(1, 0), wholeDisplay(2, 1512)}, make, cancel.get_token());
        FAIL() << "cancelled";
    } catch (const Error& error) {
        EXPECT_TRUE(CancellationError::matches(error));
    }
}
