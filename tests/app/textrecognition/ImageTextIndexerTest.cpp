/*
 * Checks the indexer's pass over the image history step by step, with no real waiting and no real
 * recognition. Scheduling starts a 0.5 s wait, after which the indexer lists the history, drops
 * entries for images no longer in it and asks for the newest image that lacks a text and is not
 * waiting for a retry. The test then plays the engine: its answer is recorded as a text or as a
 * failure with a retry date, and after 0.15 s the next step begins. Time moves only when a test
 * advances the clock, so each expectation holds at an exact virtual moment.
 */
#include "app/textrecognition/ImageTextIndexer.h"
#include "app/textrecognition/TextRecognitionError.h"
#include "core/model/ImageTextIndex.h"
#include "tests/app/textrecognition/IndexerFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace brovik {
namespace {

using fixtures::FakeImageSource;
using fixtures::ManualRecognizer;
using fixtures::VirtualClock;

// The outcome that brings the short retry delay: the image is due again after the default backoff,
// 10 s in these tests.
Error preempted() {
    return TextRecognitionError::make(TextRecognitionError::preempted);
}
// The outcome that brings the long retry delay of 60 s.
Error refused() {
    return TextRecognitionError::make(TextRecognitionError::timedOut);
}

// Members are destroyed in reverse order, so the indexer goes before the recognizer, source and
// clock it was built on. The function it got from the recognizer captures that object by pointer,
// which is why the recognizer has to be declared first.
class ImageTextIndexerTest : public ::testing::Test {
protected:
    ImageTextIndexerTest() { source->index = std::make_shared<ImageTextIndex>(); }

    // Kept out of the constructor so that a test can fill the history, or replace or remove the
    // index, before the indexer exists.
    void makeIndexer() {
        indexer = std::make_unique<ImageTextIndexer>(
            source, [this] { ++changes; }, recognizer.function(), ImageTextIndexer::defaultPreemptionBackoff,
            clock);
    }

    // Schedules a pass and runs its first wait.
    void startPass() {
        indexer->schedule();
        clock->advance(ImageTextIndexer::firstImageDelay);
    }

    // Two kinds of "nothing" must be told apart: nullopt means the checksum has no entry, while an
    // empty string means the image was recognised and holds no text. The index must not be null
    // here.
    std::optional<QString> textOf(const QString& checksum) const { return source->index->text(checksum); }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<FakeImageSource> source = std::make_shared<FakeImageSource>();
    ManualRecognizer recognizer;
    std::unique_ptr<ImageTextIndexer> indexer;
    int changes = 0;
};

TEST_F(ImageTextIndexerTest, RecognisesNewestFirstWithItsPausesAndEndsWhenAllAreIndexed) {
    // Each add puts its image at the front of the history, so the one added last is the newest.
    source->add(1, QStringLiteral("old"));
    source->add(2, QStringLiteral("new"));
    makeIndexer();
    indexer->schedule();
    clock->advance(0.49);
    EXPECT_TRUE(recognizer.open.empty()); // the first image waits 0.5 s
    clock->advance(0.01);
    ASSERT_EQ(recognizer.open.size(), 1u);
    EXPECT_EQ(recognizer.open[0].data, QByteArray("new"));

    recognizer.answer(QStringLiteral("new text"));
    EXPECT_EQ(textOf(QStringLiteral("new")), QStringLiteral("new text"));
    EXPECT_EQ(changes, 1);
    clock->advance(0.14);
    EXPECT_TRUE(recognizer.open.empty()); // then 0.15 s between images
    clock->advance(0.01);
    ASSERT_EQ(recognizer.open.size(), 1u);
    EXPECT_EQ(recognizer.open[0].data, QByteArray("old"));
    recognizer.answer(QString()); // an image without text is indexed as such
    EXPECT_EQ(textOf(QStringLiteral("old")), QString());
    // The pass does not end with the last answer. It takes one more step after the pause, finds
    // nothing left to do and stops there without a retry.
    clock->advance(0.15);
    EXPECT_FALSE(indexer->isRunning());
    EXPECT_FALSE(indexer->hasRetryTimer());
    EXPECT_EQ(clock->pendingTimers(), 0);

    // Indexed images, the empty text included, are never tried again.
    indexer->schedule();
    clock->advance(10);
    EXPECT_EQ(recognizer.asked.size(), 2);
    EXPECT_EQ(changes, 2);
}

TEST_F(ImageTextIndexerTest, ImagesWithTheSameChecksumAreRecognisedOnceAndThoseWithoutOneNever) {
    source->add(1, QStringLiteral("same"));
    source->add(2, QStringLiteral("same"));
    // Inserted directly because add() always sets a checksum. At the front it is the newest image,
    // so the pass has to skip it to reach "same".
    source->images.insert(source->images.begin(), {3, std::nullopt, QByteArray("unsummed")});
    makeIndexer();
    startPass();
    ASSERT_EQ(recognizer.open.size(), 1u);
    EXPECT_EQ(recognizer.open[0].data, QByteArray("same"));
    recognizer.answer(QStringLiteral("shared"));
    clock->advance(5);
    // The one answer covers both clippings, since texts are stored by checksum and not by
    // clipping.
    EXPECT_EQ(recognizer.asked, QList<QByteArray>{QByteArray("same")});
    EXPECT_FALSE(indexer->isRunning());
}

TEST_F(ImageTextIndexerTest,
       AChecksumThatChangesDuringRecognitionDropsTheOldTextAndReadsTheNewContentAtOnce) {
    source->add(1, QStringLiteral("before"));
    makeIndexer();
    startPass();
    ASSERT_EQ(recognizer.open.size(), 1u);
    FakeImageSource::Image* image = source->find(1);
    // The clipping keeps its id while its content changes, as if it were edited during the
    // recognition. The text that comes back belongs to "before", so it must not be stored under
    // either checksum.
    image->checksum = QStringLiteral("after");
    image->data = QByteArray("after");
    recognizer.answer(QStringLiteral("stale text"));
    // No pause after a dropped text: the new content is asked for in the same pass.
    ASSERT_EQ(recognizer.open.size(), 1u);
    EXPECT_EQ(recognizer.open[0].data, QByteArray("after"));
    EXPECT_EQ(textOf(QStringLiteral("before")), std::nullopt);
    EXPECT_EQ(changes, 0);
    recognizer.answer(QStringLiteral("fresh text"));
    EXPECT_EQ(textOf(QStringLiteral("after")), QStringLiteral("fresh text"));
    EXPECT_EQ(changes, 1);
}

TEST_F(ImageTextIndexerTest, ADeletedClippingLosesItsTextAndItsFailure) {
    source->add(1, QStringLiteral("kept"));
    source->add(2, QStringLiteral("failing"));
    source->add(3, QStringLiteral("deleted"));
    // An entry left from an image that is already gone when the pass starts. The first step
    // removes it, before any answer is given.
    source->index->record(QStringLiteral("old"), QStringLiteral("deleted"));
    source->remove(3);
    makeIndexer();
    startPass();
    EXPECT_EQ(textOf(QStringLiteral("deleted")), std::nullopt);
    // An error of another domain than the gate's own still marks the image as failed.
    recognizer.answer(Error(QStringLiteral("Engine"), 1));
    EXPECT_TRUE(indexer->failed().contains(QStringLiteral("failing")));
    // Removed without a notification: the step after the pause lists the history again and drops
    // the failure by itself.
    source->remove(2);
    clock->advance(0.15);
    EXPECT_FALSE(indexer->failed().contains(QStringLiteral("failing")));
}

// Texts of images that are not in the history (recorded by another caller while
// the history stands still) are dropped at the pass's next step.
TEST_F(ImageTextIndexerTest, EveryStepDropsTextsOfImagesOutsideTheHistory) {
    source->add(1, QStringLiteral("older"));
    source->add(2, QStringLiteral("newer"));
    makeIndexer();
    startPass();
    source->index->record(QStringLiteral("stray"), QStringLiteral("during recognition"));
    recognizer.answer(QStringLiteral("newer text"));
    // Still present, because an answer alone does not prune. That happens when the next step lists
    // the history.
    EXPECT_EQ(textOf(QStringLiteral("during recognition")), QStringLiteral("stray"));
    clock->advance(ImageTextIndexer::pauseAfterImage);
    EXPECT_EQ(textOf(QStringLiteral("during recognition")), std::nullopt);

    recognizer.answer(QStringLiteral("older text"));
    source->index->record(QStringLiteral("stray"), QStringLiteral("during the pause"));
    clock->advance(ImageTextIndexer::pauseAfterImage);
    EXPECT_EQ(textOf(QStringLiteral("during the pause")), std::nullopt);
    EXPECT_EQ(textOf(QStringLiteral("newer")), QStringLiteral("newer text"));
    EXPECT_EQ(textOf(QStringLiteral("older")), QStringLiteral("older text"));
    EXPECT_FALSE(indexer->isRunning());
}

TEST_F(ImageTextIndexerTest, WhileTheGateRefusesEachImageWaitsAMinuteAndThePassMovesOn) {
    for (int i = 1; i <= 3; ++i)
        source->add(i, QStringLiteral("image%1").arg(i));
    makeIndexer();
    startPass();
    // Taken after the first wait, so this is the moment image3 is asked for and refused. No
    // virtual time passes during an answer.
    const QDateTime start = clock->now();
    for (int i = 3; i >= 1; --i) {
        ASSERT_EQ(recognizer.open.size(), 1u) << i;
        EXPECT_EQ(recognizer.open[0].data, QStringLiteral("image%1").arg(i).toUtf8());
        recognizer.answer(refused());
        EXPECT_TRUE(recognizer.open.empty());
        clock->advance(0.15);
    }
    EXPECT_FALSE(indexer->isRunning());
    ASSERT_EQ(indexer->failed().size(), 3);
    EXPECT_EQ(indexer->failed().value(QStringLiteral("image3")), start.addSecs(60));
    // The retry timer aims at the earliest retry date.
    ASSERT_TRUE(indexer->hasRetryTimer());
    // Three pauses of 0.15 s have passed since image3 was refused, so 59.55 s of its 60 s remain.
    EXPECT_NEAR(*clock->nextTimerIn(), 60 - 0.45, 1e-6);
    // The retry timer only starts a new pass, which waits its own 0.5 s first. By then all three
    // images are due (at 60, 60.15 and 60.3 s), and the newest is taken.
    clock->advance(*clock->nextTimerIn() + ImageTextIndexer::firstImageDelay);
    ASSERT_EQ(recognizer.open.size(), 1u);
    EXPECT_EQ(recognizer.open[0].data, QByteArray("image3"));
}

TEST_F(ImageTextIndexerTest, APreemptedImageIsRetriedAfterTheBackoff) {
    source->add(1, QStringLiteral("busy"));
    makeIndexer();
    startPass();
    recognizer.answer(preempted());
    EXPECT_EQ(indexer->failed().value(QStringLiteral("busy")), clock->now().addSecs(10));
    clock->advance(0.15);
    EXPECT_FALSE(indexer->isRunning());
    EXPECT_NEAR(*clock->nextTimerIn(), 9.85, 1e-6);
    // 9.85 s bring the retry timer, and 0.5 s more are the first wait of the pass it starts.
    clock->advance(9.85 + 0.5);
    ASSERT_EQ(recognizer.open.size(), 1u);
    recognizer.answer(QStringLiteral("done"));
    EXPECT_TRUE(indexer->failed().isEmpty());
    EXPECT_EQ(textOf(QStringLiteral("busy")), QStringLiteral("done"));
}

TEST_F(ImageTextIndexerTest, ARetryDateInThePastStillWaitsTheShortestDelay) {
    source->add(1, QStringLiteral("busy"));
    makeIndexer();
    startPass();
    recognizer.answer(preempted());
    source->add(2, QStringLiteral("slow")); // read while the preempted image waits
    clock->advance(0.15);
    ASSERT_EQ(recognizer.open.size(), 1u);
    // "busy" was due 10 s after its preemption; the clock now stands 20.15 s after it.
    clock->advance(20); // the retry date of "busy" passes meanwhile
    recognizer.answer(refused());
    clock->advance(0.15);
    // "busy" is due again, so the same pass takes it up.
    ASSERT_EQ(recognizer.open.size(), 1u);
    EXPECT_EQ(recognizer.open[0].data, QByteArray("busy"));
    recognizer.answer(preempted());
    source->remove(2); // now nothing qualifies: the pass ends with a retry of "busy" in 10 s
    clock->advance(0.15);
    EXPECT_FALSE(indexer->isRunning());
    // The second preemption sets a new date 10 s ahead, of which the pause has used 0.15 s. The
    // old date, already past, no longer counts.
    EXPECT_NEAR(*clock->nextTimerIn(), 9.85, 1e-6);
}

TEST_F(ImageTextIndexerTest, AHistoryChangeStartsAPassAndCancelsThePendingRetry) {
    source->add(1, QStringLiteral("busy"));
    makeIndexer();
    startPass();
    recognizer.answer(preempted());
    clock->advance(0.15);
    ASSERT_TRUE(indexer->hasRetryTimer());

    source->add(2, QStringLiteral("copied"));
    source->notifyChanged();
    // Lets a reaction posted to the event loop run before the state is checked.
    fixtures::drainEvents();
    EXPECT_TRUE(indexer->isRunning());
    EXPECT_FALSE(indexer->hasRetryTimer());
    clock->advance(0.5);
    ASSERT_EQ(recognizer.open.size(), 1u);
    // "busy" is still waiting: only 0.65 s of its 10 s have passed, so the early pass must not
    // take it up.
    EXPECT_EQ(recognizer.open[0].data, QByteArray("copied"));
    // Changes during a pass start no second one; the running pass picks new images up, newest first.
    source->add(3, QStringLiteral("newest"));
    source->notifyChanged();
    fixtures::drainEvents();
    recognizer.answer(QStringLiteral("c"));
    clock->advance(0.15);
    ASSERT_EQ(recognizer.open.size(), 1u);
    EXPECT_EQ(recognizer.open[0].data, QByteArray("newest"));
}

TEST_F(ImageTextIndexerTest, MissingImageBytesCountAsAFailedRecognition) {
    source->add(1, QStringLiteral("empty"));
    // The optional still holds a value, a null byte array. The recognizer is not asked, and the
    // image waits 60 s as after a refusal.
    source->find(1)->data = QByteArray();
    makeIndexer();
    startPass();
    EXPECT_TRUE(recognizer.open.empty());
    EXPECT_EQ(indexer->failed().value(QStringLiteral("empty")), clock->now().addSecs(60));
}

TEST_F(ImageTextIndexerTest, ACancelledRecognitionEndsThePassWithoutARetry) {
    source->add(1, QStringLiteral("a"));
    makeIndexer();
    startPass();
    // Cancellation is not a failure: no retry date is stored, and the pass ends at once instead of
    // after a pause.
    recognizer.answer(CancellationError::make());
    EXPECT_FALSE(indexer->isRunning());
    EXPECT_TRUE(indexer->failed().isEmpty());
    EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST_F(ImageTextIndexerTest, WithoutAnIndexNothingRuns) {
    source->index.reset();
    source->add(1, QStringLiteral("a"));
    makeIndexer();
    indexer->schedule();
    source->notifyChanged();
    clock->advance(100);
    EXPECT_FALSE(indexer->isRunning());
    // Not even the listing is asked for, neither by schedule() nor by the change, which advance()
    // gives time to arrive.
    EXPECT_EQ(source->fetches, 0);
    EXPECT_EQ(clock->pendingTimers(), 0);
}

// A failed read of the image clippings is not "no images": the pass ends without
// keeping "only the listed entries", which would wipe the index and its file.
TEST_F(ImageTextIndexerTest, AFailedFetchLeavesTheIndexAndItsFileAlone) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("ImageTextIndex.json"));
    source->index = std::make_shared<ImageTextIndex>(file);
    source->index->record(QStringLiteral("kept text"), QStringLiteral("kept"));
    // The file's bytes before the pass. They are compared at the end, which would show a rewrite
    // that changed or emptied it.
    const QByteArray written = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    source->add(1, QStringLiteral("kept"));
    source->add(2, QStringLiteral("busy"));
    makeIndexer();
    startPass();
    recognizer.answer(preempted());
    // The first step has read the history well; the failure meets the step after the pause, with
    // an entry and a retry date at stake.
    source->fetchFails = true;
    clock->advance(0.15);
    EXPECT_FALSE(indexer->isRunning());
    EXPECT_EQ(textOf(QStringLiteral("kept")), QStringLiteral("kept text"));
    EXPECT_EQ(indexer->failed().size(), 1); // not pruned either
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), written);
    // No retry timer spins on a store that cannot be read; the next change starts a pass.
    EXPECT_EQ(clock->pendingTimers(), 0);
    source->fetchFails = false;
    source->notifyChanged();
    // "busy" was preempted 0.15 s ago, so the pass started by the change finds it not yet due. It
    // is asked for once its 10 s are over and a new pass has waited 0.5 s.
    clock->advance(10 + 0.5);
    ASSERT_EQ(recognizer.open.size(), 1u);
    EXPECT_EQ(recognizer.open[0].data, QByteArray("busy"));
}

TEST_F(ImageTextIndexerTest, ImageBytesAreReadOnlyForTheImageBeingRecognised) {
    for (int i = 0; i < 50; ++i)
        source->add(i, QStringLiteral("c%1").arg(i));
    // Starts at 1, which leaves c0, the oldest image, as the only one without a text. The pass has
    // to go past 49 newer images without loading their bytes.
    for (int i = 1; i < 50; ++i)
        source->index->record(QStringLiteral("t"), QStringLiteral("c%1").arg(i));
    makeIndexer();
    startPass();
    EXPECT_EQ(source->dataReads, 1);
    ASSERT_EQ(recognizer.open.size(), 1u);
    EXPECT_EQ(recognizer.open[0].data, QByteArray("c0"));
}

TEST_F(ImageTextIndexerTest, DestroyingTheIndexerMidRecognitionCancelsItAndDropsTheAnswer) {
    source->add(1, QStringLiteral("a"));
    makeIndexer();
    startPass();
    ASSERT_EQ(recognizer.open.size(), 1u);
    // Copied before the reset, so the cancellation can be checked once the indexer is gone.
    const auto task = recognizer.open[0].task;
    indexer.reset();
    EXPECT_TRUE(task->isCancelled());
    // The recognizer still holds the completion, so it is called after its indexer was destroyed
    // and must have no effect.
    recognizer.answer(QStringLiteral("late"));
    EXPECT_EQ(textOf(QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(changes, 0);
}

} // namespace
} // namespace brovik
