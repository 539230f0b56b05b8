/*
 * Keeps one desktop content in memory and lets concurrent callers share a single fetch. The first
 * caller to find no usable cache creates a Pending record and fetches with the mutex released; the
 * others wait on that record. The generation number goes up with each invalidation, which is how a
 * caller sees that its result was overtaken. The mutex guards all changing state.
 */
#include "app/capture/screens/ScreenCaptureCatalog.h"

#include <exception>

namespace brovik {

ScreenCaptureCatalog::ScreenCaptureCatalog(Fetch fetch, OwnWindowVisible ownWindowVisible)
    : fetch_(std::move(fetch))
    , ownWindowVisible_(std::move(ownWindowVisible)) {}

bool ScreenCaptureCatalog::usable(const ScreenContent& content, std::optional<quint32> displayID) const {
    const bool listsDisplay = !displayID || content.monitor(*displayID);
    if (content.ownWindowsListed || !listsDisplay)
        return listsDisplay;
    // Fetched while this program showed nothing: stale once one of its windows shows.
    return !(ownWindowVisible_ && ownWindowVisible_());
}

ScreenContent ScreenCaptureCatalog::content(std::optional<quint32> displayID, std::stop_token stop) {
    for (;;) {
        std::shared_ptr<Pending> pending;
        qint64 noted = 0;
        bool performs = false;
        {
            std::unique_lock lock(mutex_);
            if (cached_) {
                const ScreenContent cached = *cached_;
                // The cache may be dropped or replaced while the lock is released, so the verdict
                // on the copy counts only if the generation is still the same.
                const qint64 seen = generation_;
                lock.unlock(); // the window test asks the display server
                const bool fits = usable(cached, displayID);
                lock.lock();
                if (generation_ != seen)
                    continue;
                if (fits)
                    return cached;
                invalidateLocked();
            }
            // Read after the invalidation above, which raises the number itself; an earlier
            // reading would make this caller's own fetch look overtaken.
            noted = generation_;
            if (pending_) {
                pending = pending_;
            } else {
                pending = pending_ = std::make_shared<Pending>();
                performs = true;
                ++fetchCount_;
            }
        }

        // Runs without the lock, so invalidate() and other callers are not held up by a slow
        // fetch. Errors are stored in the record to reach every waiter.
        if (performs) {
            std::optional<ScreenContent> content;
            std::optional<Error> error;
            try {
                content = fetch_();
            } catch (const Error& e) {
                error = e;
            } catch (const std::exception& e) {
                error = Error(QStringLiteral("Brovik.ScreenCaptureCatalog"), 1, QString::fromUtf8(e.what()));
            }
            std::lock_guard lock(mutex_);
            pending->done = true;
            pending->content = std::move(content);
            pending->error = std::move(error);
            fetched_.notify_all();
        }

        std::unique_lock lock(mutex_);
        ++waiting_;
        // The caller that fetched passes straight through, as its record is already done. The
        // others hold their own share of the record, so it survives a reset of pending_.
        fetched_.wait(lock, [&] { return pending->done; });
        --waiting_;
        const bool current = generation_ == noted;
        if (pending->error || stop.stop_requested()) {
            // Clears the slot so the next call fetches afresh, but only if it still holds this
            // record: another caller may have cleared it and a newer fetch begun.
            if (current && pending_ == pending)
                pending_.reset();
            if (pending->error)
                throw *pending->error;
            throw CancellationError::make();
        }
        // If the caller noted generation 4 and a display change made it 5 during the fetch, the
        // result is discarded and the loop starts over.
        if (!current)
            continue; // overtaken by an invalidation: fetch again
        cached_ = pending->content;
        if (pending_ == pending)
            pending_.reset();
        return *cached_;
    }
}

void ScreenCaptureCatalog::prewarm() {
    try {
        content();
    } catch (const Error&) {
    }
}

void ScreenCaptureCatalog::invalidate() {
    std::lock_guard lock(mutex_);
    invalidateLocked();
}

void ScreenCaptureCatalog::invalidateLocked() {
    ++generation_;
    cached_.reset();
    pending_.reset();
}

int ScreenCaptureCatalog::fetchCount() const {
    std::lock_guard lock(mutex_);
    return fetchCount_;
}

int ScreenCaptureCatalog::waitingCallers() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

bool ScreenCaptureCatalog::hasCachedContent() const {
    std::lock_guard lock(mutex_);
    return cached_.has_value();
}

} // namespace brovik
