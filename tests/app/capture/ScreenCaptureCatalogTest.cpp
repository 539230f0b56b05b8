/*
 * Checks when the screen catalog fetches, shares, reuses or drops its list of displays, and how a
 * capture region becomes pixels. The catalog tests pass in two callbacks, one forwarding to a
 * scripted fetch and one telling whether an own window is showing, then compare the returned
 * content and the fetch count. Tests with threads hold the fetch, wait until it has started, act,
 * and only then release it, so the outcome does not hang on timing. The last test needs no catalog
 * and checks arithmetic alone.
 */
#include "app/capture/screens/ScreenCaptureCatalog.h"

#include "app/capture/flow/ScreenCaptureFailure.h"
#include "app/capture/screens/ScreenCaptureSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace brovik;
using namespace std::chrono_literals;

namespace {

// Lays the displays side by side from x = 0, so {1, 2} gives M1 at 0 and M2 at 1920. Only the
// first has the last field true.
ScreenContent contentWith(std::initializer_list<quint32> displays, bool ownWindowsListed = true) {
    ScreenContent content;
    int x = 0;
    for (quint32 id : displays) {
        content.monitors.append(
            ScreenMonitor{id, QStringLiteral("M%1").arg(id), QRect(x, 0, 1920, 1080), x == 0});
        x += 1920;
    }
    content.ownWindowsListed = ownWindowsListed;
    return content;
}

// A fetch that answers from a script and can be held until released.
class ScriptedFetch {
public:
    // Set this and held before any thread can call the fetch, since the tests write both without
    // the mutex.
    QList<ScreenContent> answers;
    bool held = false;

    ScreenContent operator()() {
        std::unique_lock lock(mutex_);
        // Counted before the hold, so waitUntilStarted() can return while the fetch is still
        // blocked.
        ++started_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held; });
        // The last answer repeats once the script runs out: two answers give indexes 0, 1, 1. An
        // empty script gives -1 and throws.
        const int index = std::min(calls_++, int(answers.size()) - 1);
        if (index < 0)
            throw Error(QStringLiteral("Test.Fetch"), 7, QStringLiteral("no content"));
        return answers[index];
    }
    void release() {
        std::lock_guard lock(mutex_);
        held = false;
        changed_.notify_all();
    }
    void waitUntilStarted(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    int calls_ = 0;
};

// Polls for about 2.5 seconds (500 sleeps of 5 ms). A failed assertion here leaves only this
// helper, so the calling test carries on and can still release a held fetch.
void waitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 500 && !condition(); ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(condition());
}

} // namespace

TEST(ScreenCaptureCatalog, ConcurrentCallersShareOneFetch) {
    ScriptedFetch fetch;
    fetch.answers = {contentWith({1, 2})};
    fetch.held = true;
    // The lambda forwards by reference because the mutex makes ScriptedFetch impossible to copy;
    // the fetch must therefore outlive the catalog.
    ScreenCaptureCatalog catalog([&] { return fetch(); }, [] { return false; });

    auto first = std::async(std::launch::async, [&] { return catalog.content(); });
    fetch.waitUntilStarted(1);
    auto second = std::async(std::launch::async, [&] { return catalog.content(1); });
    // Without this wait the release could come before the second caller joins, and a plain cache
    // hit would also give a count of 1.
    waitFor([&] { return catalog.waitingCallers() == 1; });
    fetch.release();
    EXPECT_EQ(first.get(), contentWith({1, 2}));
    EXPECT_EQ(second.get(), contentWith({1, 2}));
    EXPECT_EQ(catalog.fetchCount(), 1);

    // Cached from now on.
    EXPECT_EQ(catalog.content(2), contentWith({1, 2}));
    EXPECT_EQ(catalog.fetchCount(), 1);
}

TEST(ScreenCaptureCatalog, InvalidationDuringAFetchFetchesAgainAndNeverCachesTheStaleResult) {
    ScriptedFetch fetch;
    fetch.answers = {contentWith({1}), contentWith({5})};
    fetch.held = true;
    ScreenCaptureCatalog catalog([&] { return fetch(); }, [] { return false; });

    auto waiter = std::async(std::launch::async, [&] { return catalog.content(); });
    fetch.waitUntilStarted(1);
    catalog.invalidate(); // a display change while the fetch runs
    fetch.release();
    // The answer {1} from the invalidated fetch is discarded and the same waiter gets {5} from a
    // second fetch, which is not held because held stays false after the release.
    EXPECT_EQ(waiter.get(), contentWith({5}));
    EXPECT_EQ(catalog.fetchCount(), 2);
    EXPECT_EQ(catalog.content(), contentWith({5}));
    EXPECT_EQ(catalog.fetchCount(), 2);
}

TEST(ScreenCaptureCatalog, RefetchesOnceForAMissingDisplayThenTheDisplayIsUnavailable) {
    ScriptedFetch fetch;
    fetch.answers = {contentWith({1}), contentWith({1})};
    auto catalog = std::make_shared<ScreenCaptureCatalog>([&] { return fetch(); }, [] { return false; });
    catalog->prewarm();
    ASSERT_EQ(catalog->fetchCount(), 1);

    // Display 9 is in neither answer, so the prewarmed list misses, one refetch misses too, and
    // the count ends at 2.
    const CaptureRegion gone{9, QRectF(0, 0, 1920, 1080), QRectF(0, 0, 100, 100), 1};
    try {
        ScreenCaptureSource::make(gone, *catalog, nullptr, {});
        FAIL() << "a display that is not listed";
    } catch (const Error& error) {
        EXPECT_TRUE(ScreenCaptureFailureError::matches(error, ScreenCaptureFailure::displayUnavailable));
        EXPECT_EQ(error.localizedDescription(),
                  QStringLiteral("The selected display is no longer available. Select an area again."));
    }
    EXPECT_EQ(catalog->fetchCount(), 2);
}

TEST(ScreenCaptureCatalog, ContentFetchedWithoutOwnWindowsIsStaleOnceOneShows) {
    ScriptedFetch fetch;
    fetch.answers = {contentWith({1}, false), contentWith({1}, true)};
    std::atomic<bool> ownWindowShowing = false;
    ScreenCaptureCatalog catalog([&] { return fetch(); }, [&] { return ownWindowShowing.load(); });

    // While no own window shows, a list without own windows is good enough to be cached and
    // reused.
    EXPECT_FALSE(catalog.content().ownWindowsListed);
    EXPECT_FALSE(catalog.content(1).ownWindowsListed);
    EXPECT_EQ(catalog.fetchCount(), 1);
    ownWindowShowing = true;
    EXPECT_TRUE(catalog.content().ownWindowsListed);
    EXPECT_EQ(catalog.fetchCount(), 2);
    // Listed now: reused even while the window shows.
    EXPECT_TRUE(catalog.content(1).ownWindowsListed);
    EXPECT_EQ(catalog.fetchCount(), 2);
}

TEST(ScreenCaptureCatalog, FailedFetchLeavesNothingCachedAndCancelledWaitersGetCancellation) {
    ScriptedFetch failing; // no answers: every fetch fails
    ScreenCaptureCatalog catalog([&] { return failing(); }, [] { return false; });
    EXPECT_THROW(catalog.content(), Error);
    EXPECT_FALSE(catalog.hasCachedContent());
    // The earlier failure cached nothing, so this fetches again and the failed attempt counts as
    // well.
    catalog.prewarm(); // the error is dropped
    EXPECT_EQ(catalog.fetchCount(), 2);

    ScriptedFetch fetch;
    fetch.answers = {contentWith({1})};
    ScreenCaptureCatalog other([&] { return fetch(); }, [] { return false; });
    std::stop_source cancelled;
    // Stopped before the call, so the caller must get a cancellation error although the script has
    // a valid answer.
    cancelled.request_stop();
    try {
        other.content(std::nullopt, cancelled.get_token());
        FAIL() << "the caller was cancelled";
    } catch (const Error& error) {
        EXPECT_TRUE(CancellationError::matches(error));
    }
    EXPECT_FALSE(other.hasCachedContent());
}

TEST(ScreenCaptureSource, DeliversTheScaledRegionOfItsMonitor) {
    struct Case {
        QRectF sourceRect;
        double scale;
        QRect monitor;
        QRect pixels;
        QSize output;
    };
    // Source rectangles are multiplied by the scale and moved by the monitor's origin. In the
    // second case 100.25 * 2 = 200.5 becomes 201 and 0.2 * 2 = 0.4 becomes 1, so a thin region
    // never shrinks to nothing. In the last, 1900 + 100 passes the edge at 1920, so the pixel
    // rectangle is cut to 20 wide while the output size stays 100.
    for (const Case& c : {
             Case{QRectF(10, 912, 100, 50), 2, QRect(0, 0, 3024, 1964), QRect(20, 1824, 200, 100),
                  QSize(200, 100)},
             Case{QRectF(0, 0, 100.25, 0.2), 2, QRect(1920, 0, 3000, 2000), QRect(1920, 0, 201, 1),
                  QSize(201, 1)},
             Case{QRectF(0, 0, 100, 0.2), 1, QRect(0, 0, 1920, 1080), QRect(0, 0, 100, 1), QSize(100, 1)},
             Case{QRectF(1900, 0, 100, 10), 1, QRect(0, 0, 1920, 1080), QRect(1900, 0, 20, 10),
                  QSize(100, 10)},
         }) {
        const CaptureRegion region{1, QRectF(0, 0, 1, 1), c.sourceRect, c.scale};
        EXPECT_EQ(ScreenCaptureSource::pixelRectOf(region, c.monitor), c.pixels);
        EXPECT_EQ(ScreenCaptureSource::outputSizeOf(region), c.output);
    }
}
