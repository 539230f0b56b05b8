#include "core/services/ClipboardCaptureQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThreadPool>

namespace brovik {

ClipboardCaptureQueue::ClipboardCaptureQueue(Save save, SaveThread saveThread)
    : save_(std::move(save)) {
    if (saveThread == SaveThread::worker) {
        receiver_ = std::make_unique<QObject>();
        pool_ = std::make_unique<QThreadPool>();
        pool_->setMaxThreadCount(1);
    }
}

ClipboardCaptureQueue::~ClipboardCaptureQueue() {
    if (pool_)
        pool_->waitForDone();
}

void ClipboardCaptureQueue::enqueue(Capture capture) {
    pending_.append(std::move(capture));
    retry();
}

void ClipboardCaptureQueue::retry() {
    if (saving_ || pending_.isEmpty())
        return;
    saving_ = true;
    if (pool_) {
        saveHeadOnWorker();
        return;
    }
    while (!pending_.isEmpty()) {
        // A copy: the save may enqueue, which can move the list's storage.
        const Capture head = pending_.first();
        try {
            save_(head);
        } catch (...) {
            // The capture stays at the head and is tried again by a later retry().
            break;
        }
        pending_.removeFirst();
    }
    finishRun();
}

void ClipboardCaptureQueue::retryAndWait() {
    retry();
    while (pool_ && saving_) {
        // The worker posts its outcome before it ends: deliver it here, which
        // saves the next capture or ends the run.
        pool_->waitForDone();
        const qsizetype before = pending_.size();
        QCoreApplication::sendPostedEvents(receiver_.get(), QEvent::MetaCall);
        if (saving_ && pending_.size() == before && !pool_->activeThreadCount())
            break; // nothing arrived (no application object): do not spin
    }
}

void ClipboardCaptureQueue::saveHeadOnWorker() {
    pool_->start([this, head = pending_.first()] {
        bool succeeded = true;
        try {
            save_(head);
        } catch (...) {
            succeeded = false;
        }
        // Dropped when the queue is gone meanwhile: the receiver goes with it.
        QMetaObject::invokeMethod(
            receiver_.get(), [this, succeeded] { headSaved(succeeded); }, Qt::QueuedConnection);
    });
}

void ClipboardCaptureQueue::headSaved(bool succeeded) {
    if (succeeded) {
        // Freed on the worker: giving back the memory of large contents takes
        // long enough to be felt on this thread.
        pool_->start([saved = pending_.takeFirst()] {});
        if (!pending_.isEmpty()) {
            saveHeadOnWorker();
            return;
        }
    }
    // A failed capture stays at the head and is tried again by a later retry().
    finishRun();
}

void ClipboardCaptureQueue::finishRun() {
    saving_ = false;
    if (changed)
        changed();
}

} // namespace brovik
