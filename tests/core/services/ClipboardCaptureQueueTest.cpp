/*
 * Runs a capture queue in its two modes: saving on the caller's thread inside enqueue() and
 * retry(), and saving on a worker. In both, captures are saved in the order they came, and a save
 * that throws ends the run with its capture and those behind it still pending. A run that had
 * something to save calls changed once, however many captures it saved. What the save callbacks
 * refer to is declared before the queue, so it outlives the queue and any save still under way.
 */
#include "core/services/ClipboardCaptureQueue.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <semaphore>
#include <stdexcept>

using namespace brovik;

namespace {

ClipboardCaptureQueue::Capture capture(const QString& text) {
    // The date is fixed, so two captures differ only in their text.
    return {.content = ClipContent::text(text),
            .date = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC)};
}

// Collects what a queue saves and fails on demand. save() hands out a callback that holds a
// pointer to this object, so the recorder must stay in place and outlive the queue. It has no
// lock, which suits queues that save on the caller's thread.
struct Recorder {
    QStringList saved;
    int failuresLeft = 0;
    int changedCalls = 0;

    ClipboardCaptureQueue::Save save() {
        return [this](const ClipboardCaptureQueue::Capture& c) {
            if (failuresLeft > 0) {
                // Counted down before the throw, so a value of 1 fails one save and lets the next
                // through. A failed save records nothing.
                --failuresLeft;
                throw std::runtime_error("disk full");
            }
            saved << c.content.textValue();
        };
    }
};

} // namespace

TEST(ClipboardCaptureQueue, SavesInArrivalOrderAndReportsEachRun) {
    Recorder recorder;
    ClipboardCaptureQueue queue(recorder.save());
    queue.changed = [&] { ++recorder.changedCalls; };
    queue.retry();
    EXPECT_EQ(recorder.changedCalls, 0) << "an empty queue reports nothing";

    queue.enqueue(capture("one"));
    queue.enqueue(capture("two"));
    queue.enqueue(capture("three"));
    EXPECT_EQ(recorder.saved, QStringList({"one", "two", "three"}));
    // The saves happen inside enqueue(), so each of the three calls is a run of its own and there
    // is nothing to wait for.
    EXPECT_EQ(recorder.changedCalls, 3);
    EXPECT_EQ(queue.pendingCount(), 0);
}

TEST(ClipboardCaptureQueue, FailedSaveKeepsTheHeadAndEverythingBehindIt) {
    Recorder recorder;
    ClipboardCaptureQueue queue(recorder.save());
    queue.changed = [&] { ++recorder.changedCalls; };

    // More than the saves tried here, so they all fail until the count is set to 0.
    recorder.failuresLeft = 1000;
    queue.enqueue(capture("first"));
    queue.enqueue(capture("second"));
    EXPECT_EQ(queue.pendingCount(), 2);
    EXPECT_EQ(recorder.changedCalls, 2) << "once per run, failed runs included";
    queue.retry();
    EXPECT_EQ(queue.pendingCount(), 2);
    EXPECT_TRUE(recorder.saved.isEmpty());

    recorder.failuresLeft = 0;
    // Cleared so that the last check counts the successful retry alone: two captures, one run, one
    // call.
    recorder.changedCalls = 0;
    queue.retry();
    EXPECT_EQ(recorder.saved, QStringList({"first", "second"}));
    EXPECT_EQ(queue.pendingCount(), 0);
    EXPECT_EQ(recorder.changedCalls, 1);
}

TEST(ClipboardCaptureQueue, CaptureEnqueuedDuringASaveIsSavedInTheSameRun) {
    QStringList saved;
    int changedCalls = 0;
    // The callback needs the queue before the queue exists, so it goes through a pointer that is
    // set before the first enqueue().
    ClipboardCaptureQueue* queuePointer = nullptr;
    ClipboardCaptureQueue queue([&](const ClipboardCaptureQueue::Capture& c) {
        saved << c.content.textValue();
        // Without this condition "inner" would enqueue itself again and the run would not end.
        if (c.content.textValue() == QStringLiteral("outer"))
            queuePointer->enqueue(capture("inner"));
    });
    queuePointer = &queue;
    queue.changed = [&] { ++changedCalls; };

    queue.enqueue(capture("outer"));
    EXPECT_EQ(saved, QStringList({"outer", "inner"}));
    // The enqueue() made from inside the save joined the run already going; a run of its own would
    // have made this 2.
    EXPECT_EQ(changedCalls, 1);
    EXPECT_EQ(queue.pendingCount(), 0);
}

TEST(ClipboardCaptureQueue, WorkerSavesInOrderOffTheCallersThreadAndKeepsAFailedHead) {
    std::mutex mutex;
    QStringList saved;
    // fetch_sub() returns the value before the subtraction: the first save sees 1 and throws,
    // later ones see 0 or less and succeed.
    std::atomic<int> failuresLeft = 1;
    std::atomic<bool> offThread = true;
    // Starts without permits, so a save blocks until the test releases one.
    std::counting_semaphore<16> gate(0);
    QThread* const caller = QThread::currentThread();
    int changedCalls = 0;
    ClipboardCaptureQueue queue(
        [&](const ClipboardCaptureQueue::Capture& c) {
            gate.acquire(); // the test decides when each save may go on
            if (QThread::currentThread() == caller)
                offThread = false;
            if (failuresLeft.fetch_sub(1) > 0)
                throw std::runtime_error("disk full");
            std::lock_guard lock(mutex);
            saved << c.content.textValue();
        },
        ClipboardCaptureQueue::SaveThread::worker);
    queue.changed = [&] { ++changedCalls; };

    // enqueue() returns while the save is still held up; the capture counts as pending.
    queue.enqueue(capture("first"));
    queue.enqueue(capture("second"));
    EXPECT_EQ(queue.pendingCount(), 2);
    EXPECT_TRUE(queue.isSaving());

    // The first save fails: the run ends with both captures kept, in order.
    gate.release();
    // One permit was released. Had the run gone on to "second" after the failure, that save would
    // block on the gate and isSaving() would stay true until the wait timed out. qWaitFor() also
    // keeps the event loop turning meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queue.isSaving(); }, 5000));
    EXPECT_EQ(changedCalls, 1);
    EXPECT_EQ(queue.pendingCount(), 2);

    // A retry saves both, then a capture enqueued meanwhile, in one run.
    queue.retry();
    queue.enqueue(capture("third"));
    // One permit for each of the three saves. None is left over, so a repeated save would hang the
    // run and not go unnoticed.
    gate.release(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queue.isSaving(); }, 5000));
    EXPECT_EQ(saved, QStringList({"first", "second", "third"}));
    EXPECT_EQ(queue.pendingCount(), 0);
    // One call for the failed run and one for the run that saved all three.
    EXPECT_EQ(changedCalls, 2);
    EXPECT_TRUE(offThread);

    // Destroyed with a save under way: it waits for it and reports nothing.
    int lateCalls = 0;
    {
        ClipboardCaptureQueue shortLived([&](const ClipboardCaptureQueue::Capture&) { gate.acquire(); },
                                         ClipboardCaptureQueue::SaveThread::worker);
        shortLived.changed = [&] { ++lateCalls; };
        shortLived.enqueue(capture("late"));
        // Released before the scope ends, because the destructor waits for the save and the save
        // waits for this permit.
        gate.release();
    }
    // Gives a notification that was still queued its chance to arrive, so that a late call would
    // be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(lateCalls, 0);
}

TEST(ClipboardCaptureQueue, RetryAndWaitEndsTheWorkersRunBeforeItReturns) {
    std::atomic<int> failuresLeft = 0;
    std::atomic<int> saves = 0;
    ClipboardCaptureQueue queue(
        [&](const ClipboardCaptureQueue::Capture&) {
            QThread::msleep(20); // a save that takes its time
            ++saves;
            if (failuresLeft.fetch_sub(1) > 0)
                throw std::runtime_error("database is locked");
        },
        ClipboardCaptureQueue::SaveThread::worker);
    int changedCalls = 0;
    queue.changed = [&] { ++changedCalls; };

    // Two captures saved in one run, ended without the event loop running.
    queue.enqueue(capture("first"));
    queue.enqueue(capture("second"));
    queue.retryAndWait();
    EXPECT_FALSE(queue.isSaving());
    EXPECT_EQ(queue.pendingCount(), 0);
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(changedCalls, 1);

    // Set and not added to: the two saves above have already taken the count down to -2.
    failuresLeft = 1;
    queue.enqueue(capture("refused"));
    queue.retryAndWait();
    EXPECT_FALSE(queue.isSaving());
    // With one failure set, a second attempt within the same call would have succeeded and emptied
    // the queue. One capture left shows that the call does not try again.
    EXPECT_EQ(queue.pendingCount(), 1) << "a failed save stays to be asked about";
    EXPECT_EQ(changedCalls, 2);

    // The next call saves it; with nothing waiting, a call returns at once and reports nothing.
    queue.retryAndWait();
    EXPECT_EQ(queue.pendingCount(), 0);
    EXPECT_EQ(changedCalls, 3);
    queue.retryAndWait();
    EXPECT_EQ(changedCalls, 3);
}
