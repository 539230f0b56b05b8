#pragma once

#include "app/capture/screens/ScreenImageSource.h"
#include "core/support/Error.h"

#include <QImage>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace brovik {

// The streaming source of a scrolling capture: a producer thread grabs the region
// about 15 times a second into a single "latest frame" slot, and nextImage() hands out
// the newest frame it has not delivered yet. Every grab is a new frame, also when the
// screen did not change, so a page the user holds still keeps arriving (the stitcher
// sees it as unchanged) and the wait limit only fires when grabbing itself stalls.
// A grab that fails ends the stream; its error is what nextImage() throws from then on.
class ScrollingScreenSource : public ScreenImageSource {
public:
    using Clock = std::chrono::steady_clock;
    struct Timing {
        Clock::duration frameInterval = std::chrono::milliseconds(66); // at most 15 frames a second
        Clock::duration pollInterval = std::chrono::milliseconds(20);
        Clock::duration waitLimit = std::chrono::seconds(5);
    };
    // Grabs one frame of the region (blocking; throws Error).
    using Grab = std::function<QImage()>;
    // A one-shot picture of the region, apart from the stream.
    using Screenshot = std::function<QImage(std::stop_token)>;

    // Starts the stream at once.
    ScrollingScreenSource(Grab grab, Screenshot screenshot, Timing timing);
    ScrollingScreenSource(Grab grab, Screenshot screenshot)
        : ScrollingScreenSource(std::move(grab), std::move(screenshot), Timing{}) {}
    // Stops the stream (it owns a thread).
    ~ScrollingScreenSource() override;

    // The newest frame newer than the last one delivered; waits for one, polling every
    // poll interval. Throws the stream's failure (even when a frame is waiting), the
    // cancellation error after stop() or on `stop`, and the Cocoa error fileReadUnknown
    // when no new frame came within the wait limit.
    QImage nextImage(std::stop_token stop) override;
    // A one-shot picture; works after stop() too.
    QImage finalImage(std::stop_token stop) override;
    // Stops the stream and drops the stored frame; frames grabbed meanwhile are dropped.
    void stop() override;

    // Frames stored so far (diagnostics and tests).
    qint64 frameGeneration() const;

private:
    void produce();

    const Grab grab_;
    const Screenshot screenshot_;
    const Timing timing_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::optional<QImage> latest_;
    qint64 frameGeneration_ = 0;
    qint64 deliveredGeneration_ = 0;
    std::optional<Error> failure_;
    bool stopped_ = false;
    std::thread producer_;
};

} // namespace brovik
