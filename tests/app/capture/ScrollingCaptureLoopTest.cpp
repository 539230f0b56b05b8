// The scrolling capture as the user lives it, in virtual time: frames of a long page
// come from a scripted source, the real stitcher places them, and the controller's
// published status (what the panel shows) and the saved picture are checked.
#include "CaptureControllerFixture.h"

#include "app/capture/flow/ScreenCaptureFailure.h"
#include "tests/support/ScrollingPage.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>

using namespace brovik;
using namespace brovik::testing;
using namespace std::chrono_literals;

namespace {

// What the scripted source hands out, shared with the test.
struct Script {
    std::mutex lock;
    // nextImage() takes these in order; once they run out it repeats the last frame,
    // as the very same picture (a source with a cached picture) or, with `freshRepeats`,
    // as a new picture of the same pixels (a stream grabbing a still screen).
    std::deque<CaptureOutcome<QImage>> frames;
    bool freshRepeats = false;
    QImage last;
    // What finalImage() gives; none means a new picture of the last frame.
    std::optional<CaptureOutcome<QImage>> final;
    int nextCalls = 0;
    int finalCalls = 0;
    int stops = 0;
};

class ScriptedSource : public ScreenImageSource {
public:
    explicit ScriptedSource(std::shared_ptr<Script> script)
        : script_(std::move(script)) {}
    QImage nextImage(std::stop_token stop) override {
        if (stop.stop_requested())
            throw CancellationError::make();
        std::lock_guard lock(script_->lock);
        ++script_->nextCalls;
        if (script_->frames.empty())
            return script_->freshRepeats ? script_->last.copy() : script_->last;
        CaptureOutcome<QImage> next = std::move(script_->frames.front());
        script_->frames.pop_front();
        if (const Error* error = std::get_if<Error>(&next))
            throw *error;
        script_->last = std::get<QImage>(next);
        return script_->last;
    }
    QImage finalImage(std::stop_token) override {
        std::lock_guard lock(script_->lock);
        ++script_->finalCalls;
        if (!script_->final)
            return script_->last.copy();
        if (const Error* error = std::get_if<Error>(&*script_->final))
            throw *error;
        return std::get<QImage>(*script_->final);
    }
    void stop() override {
        std::lock_guard lock(script_->lock);
        ++script_->stops;
    }

private:
    std::shared_ptr<Script> script_;
};

QImage decoded(const QByteArray& png) {
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
}

// One scrolling capture of a 300 x 200 area over a scripted source.
class ScrollingRun {
public:
    ScrollingRun() {
        h.scrollingSource = [script = script](const CaptureRegion&) {
            return std::make_unique<ScriptedSource>(script);
        };
        h.make();
        QObject::connect(&h.controller(), &ScreenCaptureController::changed, [this] {
            const ScreenCaptureController& c = h.controller();
            if (!c.previewImage().isNull() &&
                (previews.isEmpty() || previews.back() != c.previewImage().size()))
                previews.append(c.previewImage().size());
            if (c.message() == QStringLiteral("Saving capture…") && savingAfterPreviews < 0)
                savingAfterPreviews = int(previews.size());
        });
    }

    // Up to the first frame: the picker's selection, the source, the loop's start.
    void start() {
        h.controller().start(ScreenCaptureKind::scrolling, 0);
        h.settle();
        h.select(2, QRectF(100, 100, 300, 200), ScreenCaptureKind::scrolling, 0);
        h.settle();
        h.advance(150ms);
        h.advance(250ms);
    }
    void queue(std::initializer_list<QImage> frames) {
        std::lock_guard lock(script->lock);
        for (const QImage& frame : frames)
            script->frames.push_back(frame);
    }
    // Lets `count` more frames be taken.
    void frames(int count) {
        for (int i = 0; i < count; ++i)
            h.advance(30ms);
    }
    void finish() {
        h.controller().requestFinish();
        h.advance(800ms);
    }
    int nextCalls() {
        std::lock_guard lock(script->lock);
        return script->nextCalls;
    }
    int finalCalls() {
        std::lock_guard lock(script->lock);
        return script->finalCalls;
    }
    std::optional<ScrollCaptureDirection> direction() { return h.controller().scrollDirection(); }

    std::shared_ptr<Script> script = std::make_shared<Script>();
    CaptureHarness h;
    // The sizes of the previews shown, in order, and how many came before "Saving capture…".
    QList<QSize> previews;
    int savingAfterPreviews = -1;
};

const QImage& page() {
    static const QImage made = noisePage(300, 3000, 7);
    return made;
}

QImage at(int top, int height = 200) {
    return frameAt(page(), top, height);
}

} // namespace

TEST(ScrollingCaptureLoop, AFirstFrameTheStitcherCannotTakeMeansTheAreaIsTooLarge) {
    for (const QSize size : {QSize(300, 20), QSize(8000, 6000)}) {
        ScrollingRun run;
        QImage frame(size, QImage::Format_RGB32);
        frame.fill(Qt::gray);
        run.queue({frame});
        run.start();
        run.frames(2);
        ASSERT_EQ(run.h.desktop.alerts.size(), 1) << size.width();
        EXPECT_EQ(run.h.desktop.alerts.front().message, QStringLiteral("Could not capture the screen"));
        EXPECT_EQ(run.h.desktop.alerts.front().informative,
                  QStringLiteral("Choose a smaller area for scrolling capture, at least 32 pixels tall."));
        EXPECT_EQ(run.h.count(QStringLiteral("save")), 0);
        EXPECT_EQ(run.script->stops, 1);
        EXPECT_FALSE(run.h.controller().isCapturing());
    }
}

TEST(ScrollingCaptureLoop, FinishTakesExactlyOneFinalFrameAndShowsItsPreviewAtOnce) {
    ScrollingRun run;
    run.queue({at(0), at(40)});
    run.start();
    // The first frame: preview, size, Finish possible, the arrow down.
    EXPECT_EQ(run.previews, QList<QSize>{QSize(300, 200)});
    EXPECT_EQ(run.h.controller().capturedSize(), QSize(300, 200));
    EXPECT_TRUE(run.h.controller().canFinish());
    EXPECT_EQ(run.direction(), ScrollCaptureDirection::down);
    EXPECT_EQ(run.h.controller().message(), QStringLiteral("Scrolling capture"));
    EXPECT_EQ(run.h.controller().detail(), QStringLiteral("Follow the arrows to scroll."));

    // 30 ms later: the size follows at once, the preview waits for its 0.2 s.
    run.frames(1);
    EXPECT_EQ(run.h.controller().capturedSize(), QSize(300, 240));
    EXPECT_EQ(run.previews.size(), 1);

    {
        std::lock_guard lock(run.script->lock);
        run.script->final = at(120);
    }
    const int taken = run.nextCalls();
    run.h.controller().requestFinish();
    EXPECT_FALSE(run.h.controller().canFinish());
    run.h.advance(30ms);
    EXPECT_EQ(run.finalCalls(), 1);
    EXPECT_EQ(run.nextCalls(), taken);
    // The final frame's rows are shown before saving, although the last preview is
    // less than 0.2 s old.
    ASSERT_EQ(run.previews.size(), 2);
    EXPECT_EQ(run.previews.back(), QSize(300, 320));
    EXPECT_EQ(run.savingAfterPreviews, 2);
    run.h.advance(400ms);
    ASSERT_EQ(run.h.savedImages.size(), 1);
    EXPECT_TRUE(samePixels(decoded(run.h.savedImages.front()), at(0, 320)));
    EXPECT_EQ(run.finalCalls(), 1);
    EXPECT_EQ(run.script->stops, 1);
    EXPECT_FALSE(run.h.controller().isCapturing());
}

TEST(ScrollingCaptureLoop, AtTheSizeLimitFinishSavesWhatWasStitchedWithoutAnotherFrame) {
    ScrollingRun run;
    // After the first frame one the stitcher refuses (too low): the size-limit state.
    run.queue({at(0), at(40), at(0, 20)});
    run.start();
    run.frames(2);
    EXPECT_EQ(run.h.controller().message(), QStringLiteral("Capture size limit reached"));
    EXPECT_EQ(run.h.controller().detail(), QStringLiteral("Save the captured portion, or choose Cancel."));
    EXPECT_TRUE(run.h.controller().canFinish());
    EXPECT_EQ(run.direction(), std::nullopt);
    const int taken = run.nextCalls();
    run.h.advance(2000ms);
    EXPECT_EQ(run.nextCalls(), taken);

    run.finish();
    EXPECT_EQ(run.finalCalls(), 0);
    ASSERT_EQ(run.h.savedImages.size(), 1);
    EXPECT_TRUE(samePixels(decoded(run.h.savedImages.front()), at(0, 240)));
}

TEST(ScrollingCaptureLoop, TheArrowFollowsWhatTheFramesShow) {
    ScrollingRun run;
    run.queue({at(0), at(100)});
    run.start();
    run.frames(1);
    EXPECT_EQ(run.direction(), ScrollCaptureDirection::down);

    // Scrolled back up: still down, and Finish stays possible.
    run.queue({at(50)});
    run.frames(1);
    EXPECT_EQ(run.direction(), ScrollCaptureDirection::down);
    EXPECT_TRUE(run.h.controller().canFinish());

    // Scrolled too far and still moving: no arrow.
    run.queue({at(1500), at(1540), at(1580), at(1620)});
    run.frames(4);
    EXPECT_EQ(run.direction(), std::nullopt);
    EXPECT_TRUE(run.h.controller().canFinish());
    EXPECT_EQ(run.h.controller().message(), QStringLiteral("Scrolling capture"));

    // Then still (the same picture again and again): the arrow turns up once the first
    // miss is 0.45 s old and the screen has been still for 0.25 s.
    run.frames(5); // 0.24 s after the first miss
    EXPECT_EQ(run.direction(), std::nullopt);
    run.frames(8); // 0.48 s after it, 0.39 s still
    EXPECT_EQ(run.direction(), ScrollCaptureDirection::up);

    // Scrolled back into reach: placed again, down.
    run.queue({at(160)});
    run.frames(1);
    EXPECT_EQ(run.direction(), ScrollCaptureDirection::down);
    EXPECT_EQ(run.h.controller().capturedSize(), QSize(300, 360));

    run.finish();
    ASSERT_EQ(run.h.savedImages.size(), 1);
    EXPECT_TRUE(samePixels(decoded(run.h.savedImages.front()), at(0, 360)));
}

TEST(ScrollingCaptureLoop, ALongPauseLosesNothing) {
    ScrollingRun run;
    run.script->freshRepeats = true; // a stream grabbing a still screen
    run.queue({at(0), at(60)});
    run.start();
    run.frames(1);
    // Ten seconds without scrolling.
    for (int i = 0; i < 100; ++i)
        run.h.advance(100ms);
    EXPECT_TRUE(run.h.controller().canFinish());
    EXPECT_EQ(run.direction(), ScrollCaptureDirection::down);
    EXPECT_TRUE(run.h.desktop.alerts.isEmpty());
    // Scrolling on after the pause continues the same image.
    run.queue({at(120)});
    run.frames(1);
    run.finish();
    ASSERT_EQ(run.h.savedImages.size(), 1);
    EXPECT_TRUE(samePixels(decoded(run.h.savedImages.front()), at(0, 320)));
}

TEST(ScrollingCaptureLoop, ASourceThatFailsAfterTheFirstFrameKeepsWhatWasStitched) {
    const Error stalled(CocoaError::domain, CocoaError::fileReadUnknown);
    // The stream fails while scrolling: the panel says so, Finish saves.
    {
        ScrollingRun run;
        run.queue({at(0), at(40)});
        {
            std::lock_guard lock(run.script->lock);
            run.script->frames.push_back(stalled);
        }
        run.start();
        run.frames(2);
        EXPECT_EQ(run.h.controller().message(), QStringLiteral("Scrolling capture stopped"));
        EXPECT_TRUE(run.h.controller().canFinish());
        EXPECT_EQ(run.direction(), std::nullopt);
        const int taken = run.nextCalls();
        run.h.advance(1000ms);
        EXPECT_EQ(run.nextCalls(), taken);
        run.finish();
        EXPECT_EQ(run.finalCalls(), 0);
        ASSERT_EQ(run.h.savedImages.size(), 1);
        EXPECT_TRUE(samePixels(decoded(run.h.savedImages.front()), at(0, 240)));
        EXPECT_TRUE(run.h.desktop.alerts.isEmpty());
    }
    // The final picture fails: what was stitched is saved.
    {
        ScrollingRun run;
        run.queue({at(0), at(40)});
        run.script->final = stalled;
        run.start();
        run.frames(1);
        run.finish();
        EXPECT_EQ(run.finalCalls(), 1);
        ASSERT_EQ(run.h.savedImages.size(), 1);
        EXPECT_TRUE(samePixels(decoded(run.h.savedImages.front()), at(0, 240)));
        EXPECT_TRUE(run.h.desktop.alerts.isEmpty());
    }
    // Nothing stitched yet: the capture fails with the source's error.
    {
        ScrollingRun run;
        {
            std::lock_guard lock(run.script->lock);
            run.script->frames.push_back(
                Error(QStringLiteral("Brovik.ScreenCapture"), 9, QStringLiteral("Gone.")));
        }
        run.start();
        ASSERT_EQ(run.h.desktop.alerts.size(), 1);
        EXPECT_EQ(run.h.desktop.alerts.front().informative, QStringLiteral("Gone."));
        EXPECT_EQ(run.h.count(QStringLiteral("save")), 0);
    }
}

TEST(ScrollingCaptureLoop, CancelDuringTheFirstPauseTakesNoFrame) {
    ScrollingRun run;
    run.queue({at(0)});
    run.h.controller().start(ScreenCaptureKind::scrolling, 0);
    run.h.settle();
    run.h.select(2, QRectF(100, 100, 300, 200), ScreenCaptureKind::scrolling, 0);
    run.h.settle();
    run.h.advance(150ms);
    run.h.advance(100ms);
    run.h.controller().cancel();
    run.h.advance(500ms);
    EXPECT_EQ(run.nextCalls(), 0);
    EXPECT_EQ(run.script->stops, 1);
    EXPECT_TRUE(run.h.desktop.alerts.isEmpty());
    EXPECT_FALSE(run.h.controller().isCapturing());
    EXPECT_EQ(run.h.count(QStringLiteral("save")), 0);
}

TEST(ScrollingCaptureLoop, AFailedSaveOffersRetrySaveAndKeepsThePicture) {
    ScrollingRun run;
    run.h.failingSaves = 1;
    run.queue({at(0), at(40)});
    run.start();
    run.frames(1);
    run.finish();
    EXPECT_TRUE(run.h.controller().canRetrySave());
    EXPECT_FALSE(run.h.controller().canFinish());
    EXPECT_TRUE(run.h.controller().isCapturing());
    run.h.controller().savePendingCapture();
    ASSERT_EQ(run.h.savedImages.size(), 1);
    EXPECT_TRUE(samePixels(decoded(run.h.savedImages.front()), at(0, 240)));
    EXPECT_FALSE(run.h.controller().isCapturing());
}
