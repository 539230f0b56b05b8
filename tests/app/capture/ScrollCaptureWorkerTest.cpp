/*
 * Checks when a scrolling capture advises scrolling back, and how the worker reports, stitches and
 * orders its work. The feedback takes a result, a frame signature and a time on each update and
 * remembers earlier misses, so the order of calls matters and each case starts with a new object.
 * The worker is given pictures through step(), which joins stitching and feedback into one answer.
 * Times are plain arguments, so the rules about seconds are tested without waiting.
 */
#include "app/capture/scrolling/ScrollCaptureWorker.h"
#include "app/capture/scrolling/ScrollingCaptureFeedback.h"
#include "tests/support/ScrollingPage.h"

#include <gtest/gtest.h>

#include <QThread>

#include <future>
#include <mutex>
#include <set>
#include <thread>

using namespace brovik;
using namespace brovik::testing;
using Result = ScrollingImageAssembler::Result;
using Alignment = ScrollingImageAssembler::Alignment;

namespace {

// A signature of one level throughout: the mean difference between two of them is simply the
// difference of their levels.
std::vector<std::uint8_t> filled(std::uint8_t level) {
    return std::vector<std::uint8_t>(1024, level);
}

} // namespace

TEST(ScrollingCaptureFeedback, TheHintNeedsThreeMissesHalfASecondAndAStillScreen) {
    using Signature = std::optional<std::vector<std::uint8_t>>;
    struct Step {
        Result result;
        // Left empty for results other than a miss, and in one case for a miss, to show what a
        // missing signature does.
        Signature signature;
        // Seconds. The values are exact in binary, so a wait of just 0.25 s is not spoiled by
        // rounding.
        double now;
        bool hint;
    };
    const Signature a = filled(100);
    // 60 levels away from the other signature, so a change from one to the other counts as
    // movement.
    const Signature b = filled(160);
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Three conditions must hold together: three misses, enough time since the first, and 0.25 s
    // of stillness. In the case that changes to b at 10.5, the count and the age are already met
    // at 10.625, but b is only 0.125 s old; at 10.75 it is 0.25 s old and the hint comes. After a
    // reset both the count and the age start again, so a lone miss at 11.0 gives nothing.
    const Case cases[] = {
        {"three still misses, the third half a second after the first",
         {{Result::unmatched, a, 10.0, false},
          {Result::unmatched, a, 10.25, false},
          {Result::unmatched, a, 10.5, true}}},
        {"three misses within 0.45 s: not yet, the fourth then",
         {{Result::unmatched, a, 10.0, false},
          {Result::unmatched, a, 10.125, false},
          {Result::unmatched, a, 10.25, false},
          {Result::unmatched, a, 10.5, true}}},
        {"two misses, however long apart, are not enough",
         {{Result::unmatched, a, 10.0, false}, {Result::unmatched, a, 20.0, false}}},
        {"a moving screen never gets the hint",
         {{Result::unmatched, a, 10.0, false},
          {Result::unmatched, b, 10.5, false},
          {Result::unmatched, a, 11.0, false},
          {Result::unmatched, b, 11.5, false}}},
        {"the screen must be still for 0.25 s",
         {{Result::unmatched, a, 10.0, false},
          {Result::unmatched, a, 10.25, false},
          {Result::unmatched, b, 10.5, false},
          {Result::unmatched, b, 10.625, false},
          {Result::unmatched, b, 10.75, true}}},
        {"a placed frame starts everything over",
         {{Result::unmatched, a, 10.0, false},
          {Result::unmatched, a, 10.25, false},
          {Result::added, std::nullopt, 10.375, false},
          {Result::unmatched, a, 10.5, false},
          {Result::unmatched, a, 10.75, false},
          {Result::unmatched, a, 11.0, true}}},
        {"unchanged and limit results reset it too",
         {{Result::unmatched, a, 10.0, false},
          {Result::unchanged, std::nullopt, 10.25, false},
          {Result::unmatched, a, 10.5, false},
          {Result::limitReached, std::nullopt, 10.75, false},
          {Result::unmatched, a, 11.0, false}}},
        {"a frame without a signature is not still",
         {{Result::unmatched, a, 10.0, false},
          {Result::unmatched, a, 10.25, false},
          {Result::unmatched, std::nullopt, 10.5, false},
          {Result::unmatched, a, 10.75, false}}},
    };
    for (const Case& c : cases) {
        ScrollingCaptureFeedback feedback;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            EXPECT_EQ(feedback.update(step.result, step.signature, step.now), step.hint)
                << c.name << ", step " << i;
        }
    }
}

TEST(ScrollingCaptureFeedback, StillMeansAMeanDifferenceOfAtMostTwoGreyLevels) {
    // Level 102 against 100 is still still; 103 is movement. The limit itself belongs to the still
    // side.
    for (const auto& [shift, still] : {std::pair{2, true}, std::pair{3, false}}) {
        ScrollingCaptureFeedback feedback;
        feedback.update(Result::unmatched, filled(100), 10.0);
        feedback.update(Result::unmatched, filled(std::uint8_t(100 + shift)), 10.25);
        // A still frame keeps the earlier time and the earlier signature; a moved one replaces
        // both, so the waiting starts again at 10.25.
        EXPECT_EQ(feedback.stableSince, still ? 10.0 : 10.25) << shift;
        EXPECT_EQ(feedback.stableSignature, still ? filled(100) : filled(std::uint8_t(100 + shift))) << shift;
        // Movement restarts only the stillness, not the count of misses.
        EXPECT_EQ(feedback.misses, 2);
    }
    // A signature of another length is never still.
    ScrollingCaptureFeedback feedback;
    feedback.update(Result::unmatched, filled(100), 10.0);
    // The same grey level as before, so the length alone makes the difference.
    feedback.update(Result::unmatched, std::vector<std::uint8_t>(512, 100), 10.25);
    EXPECT_EQ(feedback.stableSince, 10.25);
    // A placed frame empties it.
    feedback.update(Result::added, std::nullopt, 11.0);
    // Compared with a new object, so a field that the reset left out would show up here.
    EXPECT_EQ(feedback, ScrollingCaptureFeedback{});
}

TEST(ScrollCaptureWorker, TheSamePictureTwiceIsNeverStitchedTwice) {
    const QImage page = noisePage(300, 2000, 3);
    const QImage first = frameAt(page, 0, 200);
    // 60 rows further down: it shares 140 rows with the first frame and adds 60, for a height of
    // 260.
    const QImage second = frameAt(page, 60, 200);
    // Starts at row 1500, far below the 260 rows stitched so far, so there is no overlap to match.
    const QImage lost = frameAt(page, 1500, 200);
    struct Case {
        const char* name;
        std::vector<QImage> frames;
        std::vector<Result> results;
    };
    // A repeated picture gets the answer that suits its first result: unchanged after a placed
    // frame, but a miss again after a miss. If a repeated miss were called unchanged, it would
    // reset the feedback and the hint could never come on a still screen.
    const Case cases[] = {
        {"an addition repeated is unchanged",
         {first, first, second, second},
         {Result::added, Result::unchanged, Result::added, Result::unchanged}},
        {"a copy of the same picture counts as the same",
         {first, QImage(first)},
         {Result::added, Result::unchanged}},
        {"a miss repeated is a miss",
         {first, lost, lost},
         {Result::added, Result::unmatched, Result::unmatched}},
    };
    for (const Case& c : cases) {
        // The worker remembers the last picture and the stitched image, so a new one is needed for
        // each case.
        ScrollCaptureWorker worker;
        for (std::size_t i = 0; i < c.frames.size(); ++i)
            EXPECT_EQ(worker.step(c.frames[i], 10.0 + double(i)).result, c.results[i])
                << c.name << ", frame " << i;
    }

    ScrollCaptureWorker worker;
    worker.step(first, 10.0);
    worker.step(second, 10.1);
    const ScrollCaptureWorker::Step again = worker.step(second, 10.2);
    // The height stays 200 + 60 = 260, and the alignment is still reported as matched although
    // nothing was added.
    EXPECT_EQ(again, (ScrollCaptureWorker::Step{Result::unchanged, 260, Alignment::matched, false}));
    EXPECT_EQ(worker.assembler().frameCount(), 2);
    // The same missed picture again and again: still, so the hint comes.
    bool hint = false;
    // The third miss is 0.5 s after the first with the screen still throughout; only the last
    // answer is kept.
    for (double now : {11.0, 11.25, 11.5})
        hint = worker.step(lost, now).hint;
    EXPECT_TRUE(hint);
    // Encoded after the misses, so this also shows that the lost frame left no rows behind.
    EXPECT_TRUE(samePixels(QImage::fromData(worker.pngData(), "PNG"), frameAt(page, 0, 260)));
    const std::optional<QImage> preview = worker.preview();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->size(), QSize(300, 260));
}

TEST(ScrollCaptureWorker, ASignatureIsAGreyThumbnailOfTheWholeFrame) {
    QImage frame(640, 480, QImage::Format_ARGB32);
    frame.fill(QColor(255, 255, 255));
    for (int y = 240; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            frame.setPixel(x, y, qRgba(255, 255, 255, 0)); // transparent: black underneath
    // The thumbnail is 32 x 32, so each cell covers 20 x 15 pixels. Row 240 is where cell row 16
    // begins (240 / 15), so no cell mixes white and black: index 511 is the last white one and 512
    // the first black one.
    const std::optional<std::vector<std::uint8_t>> signature = ScrollCaptureWorker::signature(frame);
    ASSERT_TRUE(signature);
    ASSERT_EQ(signature->size(), 1024u);
    EXPECT_EQ((*signature)[0], 255);
    EXPECT_EQ((*signature)[15 * 32 + 31], 255);
    EXPECT_EQ((*signature)[16 * 32], 0);
    EXPECT_EQ((*signature)[1023], 0);
    // A null image has no signature, which the feedback treats as not still.
    EXPECT_FALSE(ScrollCaptureWorker::signature(QImage()));
}

TEST(ScrollCaptureWorker, ItsWorkRunsInOrderOffTheCallingThread) {
    ScrollCaptureWorker worker;
    std::mutex lock;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::promise<void> done;
    for (int i = 0; i < 50; ++i) {
        // The loop variable is copied because the task may run after the loop has moved on; the
        // rest is shared by reference.
        worker.run([&, i] {
            std::lock_guard guard(lock);
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
            if (i == 49)
                done.set_value();
        });
    }
    // The last task fulfils the promise, so with the order kept all fifty have run by then. The
    // time limit turns a stuck worker into a failure.
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The promise is fulfilled while the last task still holds the lock, so taking it here also
    // waits for that task to let go.
    std::lock_guard guard(lock);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[std::size_t(i)], i);
    // This rules out the calling thread only; it doesn't demand that one single thread did all the
    // work.
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}
