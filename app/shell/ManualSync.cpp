/*
 * Runs one sync session on a background thread, polls the coordinator until it stops or time runs
 * out, and posts the last status to the object's own thread. The worker never holds the object
 * itself, only the Shared block, which outlives it and says whether it is still there.
 */
#include "app/shell/ManualSync.h"

#include <QMetaObject>

#include <atomic>
#include <mutex>
#include <thread>

namespace brovik {

// What the worker shares with the object: the object while it lives.
struct ManualSync::Shared {
    std::mutex mutex;
    ManualSync* owner = nullptr;
    std::atomic<bool> stopped{false};
};

ManualSync::ManualSync(Environment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
    if (!environment_.runInBackground)
        environment_.runInBackground = [](std::function<void()> work) {
            std::thread(std::move(work)).detach();
        };
    if (!environment_.now)
        environment_.now = [] { return Clock::now(); };
    if (!environment_.sleep)
        environment_.sleep = [](std::chrono::milliseconds duration) {
            std::this_thread::sleep_for(duration);
        };
}

// Taking the mutex makes the destructor wait while a worker is posting its result; after that,
// workers find no owner.
ManualSync::~ManualSync() {
    std::lock_guard guard(shared_->mutex);
    shared_->owner = nullptr;
    shared_->stopped = true;
}

void ManualSync::run(std::shared_ptr<CloudSyncCoordinating> coordinator, Finished finished) {
    environment_.runInBackground([coordinator = std::move(coordinator), finished = std::move(finished),
                                  shared = shared_, now = environment_.now, sleep = environment_.sleep] {
        // Counted from before the session starts: 45 s plus 15 s of grace gives up at the first
        // check 60 s or more after the start.
        const auto giveUpAt = now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(sessionTimeoutSeconds) + gracePeriod);
        try {
            coordinator->syncNow(sessionTimeoutSeconds, nullptr, true);
        } catch (...) {
            // The outcome is read from the status below.
        }
        CloudSyncStatus last = coordinator->snapshot();
        bool gaveUp = false;
        // The stopped flag is read without the mutex, so a worker ends its polling after the
        // current sleep.
        while (last.running && !shared->stopped) {
            if (now() >= giveUpAt) {
                gaveUp = true;
                break;
            }
            sleep(pollInterval);
            last = coordinator->snapshot();
        }
        // Held across the post, so the owner cannot vanish between the test and the call. Once
        // queued, Qt drops the call if the owner is destroyed first.
        std::lock_guard guard(shared->mutex);
        if (!shared->owner)
            return;
        QMetaObject::invokeMethod(
            shared->owner, [finished, last, gaveUp] { finished(last, gaveUp); }, Qt::QueuedConnection);
    });
}

} // namespace brovik
