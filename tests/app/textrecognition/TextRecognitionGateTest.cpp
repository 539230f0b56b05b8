/*
 * Exercises the gate that runs a blocking recogniser on worker threads and answers each caller
 * once, with text or an error. A typical test starts a request with a tagged image, waits until
 * its worker is inside the latched recogniser, then triggers preemption, cancellation, a deadline
 * or shutdown and checks the answer. Releasing the latch afterwards shows that the worker's late
 * result is dropped. Two counters are watched throughout: waiting jobs, whose callers have no
 * answer yet, and abandoned workers, whose callers were answered before the worker returned.
 * Further tests cover decoding of image data and the size bound.
 */
#include "app/textrecognition/TextRecognitionGate.h"
#include "app/textrecognition/TextRecognitionError.h"
#include "core/support/RecognitionSize.h"
#include "tests/app/textrecognition/RecognitionFixture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageWriter>
#include <QtEndian>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace brovik {
namespace {

using namespace std::chrono_literals;
using fixtures::eventually;
using fixtures::LatchedRecognizer;
using fixtures::OutcomeRecorder;
using fixtures::RecognitionLog;
using fixtures::taggedImage;
using Kind = TextRecognitionKind;

// Far beyond the 5 s that the helpers wait, so a gate made with this limit does not time out
// during a test.
const TextRecognitionGate::Duration never = std::chrono::hours(1);

// Empty for recognised text as well as for an error that is not one of the gate's own, so
// comparing with a code fails in both cases.
std::optional<TextRecognitionError::Code> gateError(const TextRecognitionGate::Outcome& outcome) {
    const Error* error = std::get_if<Error>(&outcome);
    return error ? TextRecognitionError::from(*error) : std::nullopt;
}

bool isCancellation(const TextRecognitionGate::Outcome& outcome) {
    const Error* error = std::get_if<Error>(&outcome);
    return error && CancellationError::matches(*error);
}

// An error becomes a marker text, so a comparison with the expected text fails readably instead of
// dereferencing null.
QString textOf(const TextRecognitionGate::Outcome& outcome) {
    const QString* text = std::get_if<QString>(&outcome);
    return text ? *text : QStringLiteral("<error>");
}

// Member order matters: the gate's recogniser captures a pointer to `recognizer`, which is
// declared first and therefore destroyed after the gate.
class TextRecognitionGateTest : public ::testing::Test {
protected:
    ~TextRecognitionGateTest() override {
        // Workers hold the fake; none may outlive the test.
        recognizer.releaseAll();
        // Both counters must reach zero: a waiting job still has a worker that will enter the
        // fake, and an abandoned one may still be inside it.
        EXPECT_TRUE(
            eventually([&] { return !gate || (gate->abandonedWorkers() == 0 && gate->waitingJobs() == 0); }));
    }

    // The first limit applies to user requests, the second to background ones. Tests that need a
    // deadline shorten just the one they are about.
    void makeGate(TextRecognitionGate::Duration user = never,
                  TextRecognitionGate::Duration background = never) {
        gate = TextRecognitionGate::make(recognizer.function(), user, background);
    }

    LatchedRecognizer recognizer;
    std::shared_ptr<TextRecognitionGate> gate;
    RecognitionLog log;
};

TEST_F(TextRecognitionGateTest, ReturnsTheWorkersTextAndLeavesNothingBehind) {
    makeGate();
    OutcomeRecorder outcomes;
    // Released before the request is made; the latch stays open for that tag, so the worker passes
    // straight through.
    recognizer.release(7);
    gate->recognize(taggedImage(7), Kind::user, nullptr, outcomes.completion());
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(textOf(outcomes.outcomes()[0].second), QStringLiteral("text 7"));
    EXPECT_EQ(gate->waitingJobs(), 0);
    EXPECT_EQ(gate->abandonedWorkers(), 0);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(TextRecognitionGateTest,
       UserRequestPreemptsWaitingBackgroundWorkAndTheCountHoldsUntilTheWorkerReturns) {
    makeGate();
    OutcomeRecorder outcomes;
    gate->recognize(taggedImage(1), Kind::background, nullptr,
                    outcomes.completion(QStringLiteral("background")));
    // Preemption has to meet a call that is already inside the recogniser; before that,
    // requestCancelled(1) would have no request to look at and report false.
    ASSERT_TRUE(recognizer.waitStarted(1));

    gate->recognize(taggedImage(2), Kind::user, nullptr, outcomes.completion(QStringLiteral("user")));
    // The background caller has its answer before the user job even started.
    ASSERT_EQ(outcomes.count(), 1u);
    EXPECT_EQ(outcomes.outcomes()[0].first, QStringLiteral("background"));
    EXPECT_EQ(gateError(outcomes.outcomes()[0].second), TextRecognitionError::preempted);
    EXPECT_TRUE(recognizer.requestCancelled(1));
    // Worker 1 is still held by its latch although its caller has been answered, which is what
    // makes it abandoned.
    EXPECT_EQ(gate->abandonedWorkers(), 1);

    // Meanwhile background requests are refused at once, silently.
    OutcomeRecorder refused;
    // One abandoned worker is enough to refuse background work. The refusal comes back as timedOut
    // within the call, so the count is checked without waiting.
    gate->recognize(taggedImage(3), Kind::background, nullptr, refused.completion());
    ASSERT_EQ(refused.count(), 1u);
    EXPECT_EQ(gateError(refused.outcomes()[0].second), TextRecognitionError::timedOut);
    EXPECT_EQ(recognizer.started(3), 0);
    EXPECT_TRUE(log.lines().isEmpty());

    recognizer.release(1);
    EXPECT_TRUE(eventually([&] { return gate->abandonedWorkers() == 0; }));
    recognizer.release(2);
    ASSERT_TRUE(outcomes.waitFor(2));
    EXPECT_EQ(textOf(outcomes.outcomes()[1].second), QStringLiteral("text 2"));
    EXPECT_EQ(outcomes.count(), 2u); // the preempted worker's late text went nowhere
}

TEST_F(TextRecognitionGateTest, UserRequestsNeverPreemptOneAnotherAndRunSideBySide) {
    makeGate();
    OutcomeRecorder outcomes;
    gate->recognize(taggedImage(1), Kind::user, nullptr, outcomes.completion());
    gate->recognize(taggedImage(2), Kind::user, nullptr, outcomes.completion());
    // Neither tag has been released, so both calls can only have started if they run at the same
    // time.
    ASSERT_TRUE(recognizer.waitStarted(1));
    ASSERT_TRUE(recognizer.waitStarted(2));
    EXPECT_EQ(outcomes.count(), 0u);
    EXPECT_EQ(gate->waitingJobs(), 2);
    gate->preemptBackground(); // no background job: nothing changes
    EXPECT_EQ(gate->waitingJobs(), 2);
    EXPECT_EQ(gate->abandonedWorkers(), 0);
    recognizer.releaseAll();
    ASSERT_TRUE(outcomes.waitFor(2));
}

// Each case first builds the wanted number of abandoned workers, then sends one probe request and
// checks whether it is refused. Background work is refused from one abandoned worker on, user work
// from three.
TEST_F(TextRecognitionGateTest, RefusesBackgroundWorkFromOneAbandonedWorkerAndUserWorkFromThree) {
    struct Case {
        int abandoned;
        Kind kind;
        bool refused;
    };
    const Case cases[] = {
        {0, Kind::background, false}, {0, Kind::user, false},      {1, Kind::background, true},
        {1, Kind::user, false},       {2, Kind::background, true}, {2, Kind::user, false},
        {3, Kind::background, true},  {3, Kind::user, true},
    };
    // User requests time out at once, so stuck workers are quickly made.
    makeGate(1ms, never);
    // Each request gets a tag of its own, because a released tag stays released and would not hold
    // a later worker. The eight cases use 12 stuck requests and 8 probes, tags 1000 to 1019; the
    // case {2, background} has 1006 and 1007 stuck and probes with 1008.
    int tag = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.abandoned << " abandoned, " << qPrintable(rawValue(c.kind)));
        const int first = tag;
        OutcomeRecorder stuck;
        for (int i = 0; i < c.abandoned; ++i)
            gate->recognize(taggedImage(tag++), Kind::user, nullptr, stuck.completion());
        // At most three stuck requests are made, so even the last one meets no more than two
        // abandoned workers and is accepted before it times out.
        ASSERT_TRUE(stuck.waitFor(size_t(c.abandoned)));
        ASSERT_EQ(gate->abandonedWorkers(), c.abandoned);
        // Drops the time-out lines of the stuck requests. One may still arrive later, since a
        // deadline logs after it has answered, which is why the check below filters for refusals.
        log.clear();

        OutcomeRecorder outcomes;
        const int probe = tag++;
        gate->recognize(taggedImage(probe), c.kind, nullptr, outcomes.completion());
        if (c.refused) {
            ASSERT_EQ(outcomes.count(), 1u); // answered before recognize() returned
            EXPECT_EQ(gateError(outcomes.outcomes()[0].second), TextRecognitionError::timedOut);
            EXPECT_EQ(recognizer.started(probe), 0);
        } else {
            // An accepted user probe also times out after 1 ms, so the test asks whether its
            // worker started and not what it answered.
            EXPECT_TRUE(recognizer.waitStarted(probe));
        }
        QStringList refusals = log.lines().filter(QStringLiteral("refused"));
        // A refused background probe leaves no line; a user one is logged with the number of
        // abandoned workers, which is 3 in the single refused user case.
        const QStringList expected =
            c.refused && c.kind == Kind::user
                ? QStringList{QStringLiteral(
                      "Text recognition refused: 3 earlier requests have not returned")}
                : QStringList{};
        EXPECT_EQ(refusals, expected);
        // Frees every worker of this case, so that the next one begins with no abandoned workers.
        // Releasing a refused probe has no effect, as it never started.
        for (int t = first; t < tag; ++t)
            recognizer.release(t);
        ASSERT_TRUE(eventually([&] { return gate->abandonedWorkers() == 0 && gate->waitingJobs() == 0; }));
    }
}

TEST_F(TextRecognitionGateTest, AnAlreadyCancelledCallerStillPreemptsAndStartsNoThread) {
    makeGate();
    OutcomeRecorder background;
    gate->recognize(taggedImage(1), Kind::background, nullptr, background.completion());
    ASSERT_TRUE(recognizer.waitStarted(1));

    auto task = TaskCancellation::make();
    // Cancelled before the request is made, so the gate meets a caller that has already given up.
    // The background job is pushed aside all the same.
    task->cancel();
    OutcomeRecorder user;
    gate->recognize(taggedImage(2), Kind::user, task, user.completion());
    ASSERT_EQ(background.count(), 1u);
    EXPECT_EQ(gateError(background.outcomes()[0].second), TextRecognitionError::preempted);
    ASSERT_EQ(user.count(), 1u);
    EXPECT_TRUE(isCancellation(user.outcomes()[0].second));
    // An absence cannot be waited for, so a wrongly started worker gets a short time to show
    // itself.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recognizer.started(2), 0);
    EXPECT_EQ(gate->waitingJobs(), 0);
    EXPECT_EQ(gate->abandonedWorkers(), 1); // the preempted worker only
}

TEST_F(TextRecognitionGateTest, CancellingAWaitingCallerAnswersAtOnceAndAbandonsTheWorker) {
    makeGate();
    auto task = TaskCancellation::make();
    OutcomeRecorder outcomes;
    gate->recognize(taggedImage(1), Kind::user, task, outcomes.completion());
    ASSERT_TRUE(recognizer.waitStarted(1));
    // The answer is delivered inside cancel(), so the next line checks the count without waiting.
    task->cancel();
    ASSERT_EQ(outcomes.count(), 1u);
    EXPECT_TRUE(isCancellation(outcomes.outcomes()[0].second));
    EXPECT_TRUE(recognizer.requestCancelled(1));
    EXPECT_EQ(gate->abandonedWorkers(), 1);
    EXPECT_TRUE(log.lines().isEmpty());
    recognizer.release(1);
    EXPECT_TRUE(eventually([&] { return gate->abandonedWorkers() == 0; }));
    EXPECT_EQ(outcomes.count(), 1u);
}

TEST_F(TextRecognitionGateTest, DeadlineAnswersTimedOutLogsTheKindAndDropsTheLateText) {
    // Only the background limit is short; the log line must name the kind whose deadline passed.
    makeGate(never, 30ms);
    OutcomeRecorder outcomes;
    gate->recognize(taggedImage(1), Kind::background, nullptr, outcomes.completion());
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(gateError(outcomes.outcomes()[0].second), TextRecognitionError::timedOut);
    // The deadline's thread writes the line just after it answered.
    EXPECT_TRUE(eventually([&] { return !log.lines().isEmpty(); }));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Text recognition timed out (background)")});
    EXPECT_EQ(gate->abandonedWorkers(), 1);
    recognizer.release(1);
    EXPECT_TRUE(eventually([&] { return gate->abandonedWorkers() == 0; }));
    EXPECT_EQ(outcomes.count(), 1u);
}

// A worker that has returned is never counted as abandoned, even when its
// recogniser threw one of the gate's own errors; otherwise one such error would
// refuse every later background request for good.
TEST_F(TextRecognitionGateTest, ARecognizerThrowingAGateErrorLeavesNoAbandonedWorker) {
    makeGate();
    recognizer.throwOnRelease(1, [] { throw TextRecognitionError::make(TextRecognitionError::timedOut); });
    recognizer.release(1);
    OutcomeRecorder outcomes;
    gate->recognize(taggedImage(1), Kind::background, nullptr, outcomes.completion());
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(gateError(outcomes.outcomes()[0].second), TextRecognitionError::timedOut);
    EXPECT_TRUE(eventually([&] { return recognizer.returned(1) == 1; }));
    // The fake counts a return just before it throws, so the gate gets a moment to finish its own
    // bookkeeping before the counter is read.
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(gate->abandonedWorkers(), 0);
    EXPECT_FALSE(recognizer.requestCancelled(1));

    recognizer.release(2);
    // A second background request proves the point: with even one worker counted as abandoned it
    // would be refused with timedOut instead of yielding text.
    gate->recognize(taggedImage(2), Kind::background, nullptr, outcomes.completion());
    ASSERT_TRUE(outcomes.waitFor(2));
    EXPECT_EQ(textOf(outcomes.outcomes()[1].second), QStringLiteral("text 2"));
}

// Three kinds of exception are thrown: the project's Error keeps its domain and code, a
// std::exception becomes a recogniser failure carrying its what() text, and a thrown int becomes a
// recogniser failure too.
TEST_F(TextRecognitionGateTest, TheRecognizersOwnExceptionsArriveAsErrors) {
    makeGate();
    recognizer.throwOnRelease(1, [] { throw Error(QStringLiteral("Engine"), 9, QStringLiteral("broken")); });
    recognizer.throwOnRelease(2, [] { throw std::runtime_error("out of paper"); });
    recognizer.throwOnRelease(3, [] { throw 42; });
    recognizer.releaseAll();
    OutcomeRecorder outcomes;
    for (int tag = 1; tag <= 3; ++tag)
        gate->recognize(taggedImage(tag), Kind::user, nullptr, outcomes.completion(QString::number(tag)));
    ASSERT_TRUE(outcomes.waitFor(3));
    // The three workers may finish in any order, so outcomes are told apart by label and not by
    // position.
    for (const auto& [label, outcome] : outcomes.outcomes()) {
        const Error* error = std::get_if<Error>(&outcome);
        ASSERT_NE(error, nullptr) << qPrintable(label);
        if (label == QStringLiteral("1")) {
            EXPECT_TRUE(error->is(QStringLiteral("Engine"), 9));
        } else {
            EXPECT_EQ(error->domain, TextRecognitionGate::recognizerFailureDomain);
            if (label == QStringLiteral("2")) {
                EXPECT_EQ(error->description, QStringLiteral("out of paper"));
            }
        }
    }
    EXPECT_TRUE(eventually([&] { return gate->abandonedWorkers() == 0; }));
}

TEST_F(TextRecognitionGateTest, EveryCallerIsAnsweredExactlyOnceWhenWorkerAndDeadlineRace) {
    // With limits of zero, the deadline competes with a worker that is never held up, so either
    // may answer first.
    makeGate(0ms, 0ms);
    recognizer.releaseAll();
    constexpr int rounds = 1000;
    // Atomics can be neither copied nor moved, so the vector gets its full size here and must not
    // grow. Callbacks refer to it from other threads.
    std::vector<std::atomic<int>> answers(rounds);
    std::atomic<int> total{0};
    for (int round = 0; round < rounds; ++round) {
        // Even rounds are background and odd ones user, so preemptions and refusals mix with the
        // race between text and deadline.
        const Kind kind = round % 2 ? Kind::user : Kind::background;
        gate->recognize(taggedImage(1 + round % 3), kind, nullptr,
                        [&answers, &total, round](TextRecognitionGate::Outcome outcome) {
                            const Error* error = std::get_if<Error>(&outcome);
                            EXPECT_TRUE(!error || TextRecognitionError::from(*error).has_value());
                            // The round's own count goes up before the total, so once the total is
                            // reached, every answer included in it is already visible per round.
                            ++answers[size_t(round)];
                            ++total;
                        });
        // Let the workers of refused-while-abandoned rounds come back now and then.
        if (round % 50 == 49) {
            ASSERT_TRUE(eventually([&] { return gate->abandonedWorkers() == 0; }));
        }
    }
    ASSERT_TRUE(eventually([&] { return total.load() == rounds; }));
    ASSERT_TRUE(eventually([&] { return gate->abandonedWorkers() == 0 && gate->waitingJobs() == 0; }));
    // Leaves time for a surplus second answer to arrive before the counts are read.
    std::this_thread::sleep_for(20ms);
    // The total alone could hide an error: one round answered twice and another not at all would
    // still add up to 1000.
    for (int round = 0; round < rounds; ++round)
        ASSERT_EQ(answers[size_t(round)].load(), 1) << "round " << round;
}

TEST_F(TextRecognitionGateTest, DataThatIsNoImageFailsAsACorruptFileWithoutAJob) {
    makeGate();
    OutcomeRecorder outcomes;
    gate->recognizeData(QByteArrayLiteral("certainly not an image"), Kind::user, nullptr,
                        outcomes.completion());
    ASSERT_TRUE(outcomes.waitFor(1));
    // outcomes() returns a copy, which must be kept in a variable because `error` points into it.
    const auto received = outcomes.outcomes();
    const Error* error = std::get_if<Error>(&received[0].second);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->is(CocoaError::domain, CocoaError::fileReadCorruptFile));
    EXPECT_TRUE(error->userInfo.isEmpty());
    // The failure comes from decoding, before the recogniser is ever called.
    EXPECT_EQ(recognizer.totalStarted(), 0);
}

QByteArray png(const QImage& image) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return buffer.data();
}

// An icon file with two PNG images: the first 5 pixels wide, the second 9.
QByteArray twoImageIcon() {
    // The tagged image is one pixel high; stretching it to a square makes its real size agree with
    // the side written in the directory entry.
    const QByteArray first = png(taggedImage(5).scaled(5, 5));
    const QByteArray second = png(taggedImage(9).scaled(9, 9));
    QByteArray file;
    // Numbers are stored low byte first, so 1 is written as the bytes 01 00. put32 builds on this
    // and writes the low half first.
    auto put16 = [&](quint16 value) { file.append(char(value & 0xff)).append(char(value >> 8)); };
    auto put32 = [&](quint32 value) {
        put16(quint16(value & 0xffff));
        put16(quint16(value >> 16));
    };
    put16(0);
    put16(1); // icon
    put16(2); // images
    // Image data begins after the 6-byte header, which is three 16-bit values, and two directory
    // entries of 16 bytes each: 6 + 32 = 38.
    quint32 offset = 6 + 2 * 16;
    for (const auto& [side, data] : {std::pair{5, first}, std::pair{9, second}}) {
        file.append(char(side)).append(char(side)).append(char(0)).append(char(0));
        put16(1);
        put16(32);
        put32(quint32(data.size()));
        put32(offset);
        // The second entry points just past the first image: if that took 100 bytes, the second
        // would start at 138. The images must therefore be appended in the order of their entries.
        offset += quint32(data.size());
    }
    return file + first + second;
}

TEST_F(TextRecognitionGateTest, DataWithSeveralImagesIsReadFromTheFirst) {
    makeGate();
    recognizer.releaseAll();
    OutcomeRecorder outcomes;
    gate->recognizeData(twoImageIcon(), Kind::background, nullptr, outcomes.completion());
    ASSERT_TRUE(outcomes.waitFor(1));
    // The recogniser's text carries the width it was given, so 5 identifies the first image and 9
    // would mean the second.
    EXPECT_EQ(textOf(outcomes.outcomes()[0].second), QStringLiteral("text 5"));
}

// Images are read at a bounded size: within it as they are, beyond it scaled to
// fit with their proportions, however long or narrow.
TEST(RecognitionSizeTest, KeepsImagesWithinTheBoundAndScalesLargerOnesToFit) {
    // Large sizes shrink by the square root of bound over area, and fractions are cut off. For
    // 8000x6000 that is the root of 8,294,400 / 48,000,000, about 0.4157, giving 3325x2494. For
    // 770x40000 rounding to nearest would give 400x20758, or 8,303,200 pixels, which is over the
    // bound.
    const struct {
        QSize size;
        QSize expected;
    } cases[] = {
        {QSize(1920, 1080), QSize(1920, 1080)},
        {QSize(3840, 2160), QSize(3840, 2160)},       // exactly the bound
        {QSize(8000, 6000), QSize(3325, 2494)},       // 48 megapixels
        {QSize(770, 40000), QSize(399, 20757)},       // a long scrolling capture
        {QSize(1, 100'000'000), QSize(1, 8'294'400)}, // one pixel wide stays one pixel wide
        {QSize(100'000'000, 1), QSize(8'294'400, 1)},
        {QSize(0, 5), QSize(0, 5)},
    };
    for (const auto& c : cases) {
        const QSize size = recognitionSize(c.size);
        EXPECT_EQ(size, c.expected) << c.size.width() << "x" << c.size.height();
        // Multiplied in 64 bits, so that a far too large result could not overflow int and slip
        // under the bound.
        EXPECT_LE(qint64(size.width()) * size.height(), maxRecognitionPixels);
    }
}

TEST_F(TextRecognitionGateTest, ImageDataBeyondTheBoundIsDecodedAtTheBoundedSize) {
    makeGate();
    recognizer.releaseAll();
    OutcomeRecorder outcomes;
    // The bound is 8,294,400 pixels, so both sides shrink by about 0.911 and the width becomes
    // roughly 4553.
    QImage large(5000, 2000, QImage::Format_Grayscale8); // 10 megapixels
    large.fill(255);
    gate->recognizeData(png(large), Kind::user, nullptr, outcomes.completion());
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(textOf(outcomes.outcomes()[0].second),
              QStringLiteral("text %1").arg(recognitionSize(large.size()).width()));
    // Guards the expectation above, which would also hold if recognitionSize() left the image at
    // its full width.
    EXPECT_LT(recognitionSize(large.size()).width(), 5000);
}

TEST_F(TextRecognitionGateTest, DeliveredToRunsOnTheReceiversThreadAndNotAfterItIsGone) {
    makeGate();
    recognizer.releaseAll();
    auto receiver = std::make_unique<QObject>();
    std::optional<QString> delivered;
    Qt::HANDLE deliveredOn = nullptr;
    gate->recognize(
        taggedImage(4), Kind::user, nullptr,
        TextRecognitionGate::deliveredTo(receiver.get(), [&](TextRecognitionGate::Outcome outcome) {
            delivered = textOf(outcome);
            deliveredOn = QThread::currentThreadId();
        }));
    // The callback is queued for the receiver's thread, which is this one, so it runs only while
    // the polling condition processes events.
    ASSERT_TRUE(eventually([&] {
        QCoreApplication::processEvents();
        return delivered.has_value();
    }));
    EXPECT_EQ(*delivered, QStringLiteral("text 4"));
    EXPECT_EQ(deliveredOn, QThread::currentThreadId());

    delivered.reset();
    OutcomeRecorder arrived;
    gate->recognize(taggedImage(6), Kind::user, nullptr,
                    [&,
                     inner = TextRecognitionGate::deliveredTo(
                         receiver.get(), [&](TextRecognitionGate::Outcome) { delivered = QString(); }),
                     recorded = arrived.completion()](TextRecognitionGate::Outcome outcome) {
                        // The delivery is queued first and the arrival recorded second. Once
                        // waitFor() returns, the call is already pending, and destroying the
                        // receiver before the next processEvents() is what must discard it.
                        inner(outcome);
                        recorded(outcome);
                    });
    ASSERT_TRUE(arrived.waitFor(1));
    receiver.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered.has_value());
}

TEST(TextRecognitionGateShutDown, AnswersEveryWaitingCallerStopsItsWorkersAndRefusesLaterRequests) {
    // A recogniser that runs until its request is cancelled, as Tesseract does
    // when its progress monitor says so.
    std::atomic<int> calls{0};
    // The recogniser ends only through its request's cancellation, so a worker that was not told
    // to stop would keep shutDown() waiting until its bound.
    auto gate =
        TextRecognitionGate::make([&calls](const QImage&, TextRecognitionRequest& request) -> QString {
            ++calls;
            while (!request.isCancelled())
                std::this_thread::sleep_for(1ms);
            throw Error(QStringLiteral("Test.Engine"), 1, QStringLiteral("cancelled"));
        });
    OutcomeRecorder outcomes;
    gate->recognize(taggedImage(1), Kind::background, nullptr,
                    outcomes.completion(QStringLiteral("background")));
    gate->recognize(taggedImage(2), Kind::user, nullptr, outcomes.completion(QStringLiteral("user")));
    // This local array hides the png() helper inside the test. The buffer writes into it and is
    // closed at the end of the block, before the data is used.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        taggedImage(3).save(&buffer, "PNG");
    }
    gate->recognizeData(png, Kind::user, nullptr, outcomes.completion(QStringLiteral("data")));
    // All three workers must be running, so that shutDown() has live calls to stop. The preempted
    // background worker counts too, since its recogniser is still called.
    ASSERT_TRUE(eventually([&] { return calls == 3; }));

    EXPECT_TRUE(gate->shutDown(5s)) << "every worker stops once told to";
    ASSERT_EQ(outcomes.count(), 3u);
    for (const auto& [label, outcome] : outcomes.outcomes()) {
        if (label == QStringLiteral("background"))
            continue; // pushed aside by the user request
        EXPECT_TRUE(isCancellation(outcome)) << qPrintable(label);
    }
    EXPECT_EQ(gate->waitingJobs(), 0);
    EXPECT_EQ(gate->abandonedWorkers(), 0) << "the workers have returned";

    // Later requests are answered at once and start nothing, decoding included.
    gate->recognize(taggedImage(4), Kind::user, nullptr, outcomes.completion());
    gate->recognizeData(png, Kind::background, nullptr, outcomes.completion());
    // Three earlier answers plus these two make five. Both new ones must be cancellations, so
    // their order does not matter.
    ASSERT_TRUE(outcomes.waitFor(5));
    EXPECT_TRUE(isCancellation(outcomes.outcomes()[3].second));
    EXPECT_TRUE(isCancellation(outcomes.outcomes()[4].second));
    EXPECT_TRUE(gate->shutDown(5s));
    // Still the three calls from before the shutdown: the later requests never reached the
    // recogniser.
    EXPECT_EQ(calls, 3);
}

TEST(TextRecognitionGateShutDown, GivesUpOnAWorkerThatDoesNotStopWithinTheBound) {
    LatchedRecognizer recognizer; // ignores cancellation until released
    auto gate = TextRecognitionGate::make(recognizer.function(), never, never);
    OutcomeRecorder outcomes;
    gate->recognize(taggedImage(1), Kind::user, nullptr, outcomes.completion());
    ASSERT_TRUE(recognizer.waitStarted(1));

    // The worker sits in its latch and does not look at the cancellation, so the 50 ms pass and
    // shutDown() reports failure.
    EXPECT_FALSE(gate->shutDown(50ms));
    ASSERT_EQ(outcomes.count(), 1u);
    EXPECT_TRUE(isCancellation(outcomes.outcomes()[0].second)) << "the caller is answered all the same";
    EXPECT_TRUE(recognizer.requestCancelled(1));
    recognizer.releaseAll();
    // A second call waits for the worker that was left over. It has to return before the test
    // ends, because it still uses the local recogniser.
    EXPECT_TRUE(gate->shutDown(5s));
    EXPECT_EQ(outcomes.count(), 1u) << "the late text goes nowhere";
}

} // namespace
} // namespace brovik
