#pragma once

#include "core/capture/ScreenGrabber.h"
#include "core/support/Error.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace brovik {

// What screen capture knows of the desktop: one cached content (monitors and whether
// this program showed a window), fetched once and shared by every caller. Callers that
// arrive while a fetch runs wait for that fetch; an invalidation (a display change, a
// wake) while it runs sends them to fetch again, and the overtaken result is never
// cached. Every member is safe to call from any thread; content() blocks, so the
// interface thread only ever calls it through a worker.
class ScreenCaptureCatalog {
public:
    using Fetch = std::function<ScreenContent()>; // throws Error
    using OwnWindowVisible = std::function<bool()>;

    ScreenCaptureCatalog(Fetch fetch, OwnWindowVisible ownWindowVisible);
    ScreenCaptureCatalog(const ScreenCaptureCatalog&) = delete;
    ScreenCaptureCatalog& operator=(const ScreenCaptureCatalog&) = delete;

    // The content, listing `displayID` when one is given. The cache is reused unless it
    // lacks that display, or this program was not listed and a window of it shows now.
    // Throws the fetch's error, or the cancellation error when `stop` was requested by
    // the time the fetch ended.
    ScreenContent content(std::optional<quint32> displayID = std::nullopt, std::stop_token stop = {});
    // content() with its result and error dropped.
    void prewarm();
    // Forgets the cached content; a fetch still running is not cached.
    void invalidate();

    // Diagnostics and tests: fetches started, callers waiting for a running fetch.
    int fetchCount() const;
    int waitingCallers() const;
    bool hasCachedContent() const;

private:
    struct Pending {
        bool done = false;
        std::optional<ScreenContent> content;
        std::optional<Error> error;
    };

    bool usable(const ScreenContent& content, std::optional<quint32> displayID) const;
    void invalidateLocked();

    const Fetch fetch_;
    const OwnWindowVisible ownWindowVisible_;
    mutable std::mutex mutex_;
    std::condition_variable fetched_;
    std::optional<ScreenContent> cached_;
    std::shared_ptr<Pending> pending_;
    qint64 generation_ = 0;
    int fetchCount_ = 0;
    int waiting_ = 0;
};

} // namespace brovik
