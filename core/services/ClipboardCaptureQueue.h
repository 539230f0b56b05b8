#pragma once

#include "core/model/CaptureRequest.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QThreadPool;

namespace brovik {

// The first-in-first-out queue of captures waiting to be saved into the history.
// Captures are saved strictly in arrival order through one save callback, one at
// a time; a capture whose save fails stays at the head (and every later one
// behind it) until a later retry() succeeds. Nothing is kept on disk. Used on
// one thread (the main thread).
//
// Saves run where the queue is told at construction: on the caller's thread,
// inside enqueue() and retry(), or on a worker thread of the queue so that the
// interface never waits on the store. The application uses the worker:
//
//     ClipboardCaptureQueue queue(store.backgroundCapture(), ClipboardCaptureQueue::SaveThread::worker);
class ClipboardCaptureQueue {
public:
    using Capture = CaptureRequest;

    // Stores one capture; throws (any exception) when the save failed.
    using Save = std::function<void(const Capture&)>;

    enum class SaveThread {
        // Synchronously inside enqueue() and retry(); a save may enqueue.
        caller,
        // On the queue's worker thread; enqueue() and retry() return at once and
        // the queue hears of each save through its thread's event loop. The save
        // must be safe to call on another thread (see ClippingStore::backgroundCapture).
        worker,
    };

    explicit ClipboardCaptureQueue(Save save, SaveThread saveThread = SaveThread::caller);
    // Waits for a save under way on the worker; its outcome is not reported.
    ~ClipboardCaptureQueue();
    ClipboardCaptureQueue(const ClipboardCaptureQueue&) = delete;
    ClipboardCaptureQueue& operator=(const ClipboardCaptureQueue&) = delete;

    // Appends the capture, then runs retry().
    void enqueue(Capture capture);
    // Saves from the head until the queue is empty or a save fails, then calls
    // `changed`. Does nothing on an empty queue or while a run is in progress
    // (that run reaches any capture added meanwhile).
    void retry();
    // retry(), then waits until the run has ended, on the worker too (its
    // outcomes are taken here, `changed` included): for quitting, which must
    // know what is left unsaved. The only call that waits on a save.
    void retryAndWait();

    // The captures not yet saved, the one being saved included. On the worker,
    // a saved capture is also freed there.
    qsizetype pendingCount() const { return pending_.size(); }
    // Whether a run of saves is in progress.
    bool isSaving() const { return saving_; }

    // Told at the end of every run of saves.
    std::function<void()> changed;

private:
    void saveHeadOnWorker();
    void headSaved(bool succeeded);
    void finishRun();

    QList<Capture> pending_;
    Save save_;
    bool saving_ = false;
    // The worker's outcomes arrive through this object's thread; the pool is
    // declared after it so that it is gone (waited for) first.
    std::unique_ptr<QObject> receiver_;
    std::unique_ptr<QThreadPool> pool_;
};

} // namespace brovik
