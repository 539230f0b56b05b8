#include "core/services/ClipboardCaptureQueue.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace brovik;

namespace {

ClipboardCaptureQueue::Capture capture(const QString& text) {
    return {ClipContent::text(text),
            std::nullopt,
            std::nullopt,
            std::nullopt,
            std::nullopt,
            QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC)};
}

struct Recorder {
    QStringList saved;
    int failuresLeft = 0;
    int changedCalls = 0;

    ClipboardCaptureQueue::Save save() {
        return [this](const ClipboardCaptureQueue::Capture& c) {
            if (failuresLeft > 0) {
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
    EXPECT_EQ(recorder.changedCalls, 3);
    EXPECT_EQ(queue.pendingCount(), 0);
}

TEST(ClipboardCaptureQueue, FailedSaveKeepsTheHeadAndEverythingBehindIt) {
    Recorder recorder;
    ClipboardCaptureQueue queue(recorder.save());
    queue.changed = [&] { ++recorder.changedCalls; };

    recorder.failuresLeft = 1000;
    queue.enqueue(capture("first"));
    queue.enqueue(capture("second"));
    EXPECT_EQ(queue.pendingCount(), 2);
    EXPECT_EQ(recorder.changedCalls, 2) << "once per run, failed runs included";
    queue.retry();
    EXPECT_EQ(queue.pendingCount(), 2);
    EXPECT_TRUE(recorder.saved.isEmpty());

    recorder.failuresLeft = 0;
    recorder.changedCalls = 0;
    queue.retry();
    EXPECT_EQ(recorder.saved, QStringList({"first", "second"}));
    EXPECT_EQ(queue.pendingCount(), 0);
    EXPECT_EQ(recorder.changedCalls, 1);
}

TEST(ClipboardCaptureQueue, CaptureEnqueuedDuringASaveIsSavedInTheSameRun) {
    QStringList saved;
    int changedCalls = 0;
    ClipboardCaptureQueue* queuePointer = nullptr;
    ClipboardCaptureQueue queue([&](const ClipboardCaptureQueue::Capture& c) {
        saved << c.content.textValue();
        if (c.content.textValue() == QStringLiteral("outer"))
            queuePointer->enqueue(capture("inner"));
    });
    queuePointer = &queue;
    queue.changed = [&] { ++changedCalls; };

    queue.enqueue(capture("outer"));
    EXPECT_EQ(saved, QStringList({"outer", "inner"}));
    EXPECT_EQ(changedCalls, 1);
    EXPECT_EQ(queue.pendingCount(), 0);
}
