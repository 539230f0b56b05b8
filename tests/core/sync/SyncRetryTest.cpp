/*
 * Checks how sync reacts to a failed session: how long it backs off, when a stored retry time
 * stays, which errors count as a requested stop, and how transfer counters come back from the
 * store. Back-off tests record errors at a fixed time through `fail`, then read the count and the
 * retry time back from the repository's state. Writes run inside `repository.transaction`. The
 * stop rules need no store, so that test is a plain table over `isStopError`.
 */
#include "core/sync/SyncRetry.h"

#include "core/cloud/CloudError.h"
#include "core/model/PersistenceController.h"
#include "core/sync/SyncRepository.h"
#include "core/sync/SyncStateKey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brovik;

namespace {

// Fixed, so that every expected delay is an exact difference from it and no test depends on the
// real clock.
const QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(10, 0), Qt::UTC);
const CloudRecordID itemID{QStringLiteral("Clipping:0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"),
                           CloudZoneID{QStringLiteral("BrovikV2-315C01AA-A77A-4C31-BDA5-D8A358571934")}};

// Builds a partial failure of `count` cancelled items, with `other` appended last if given. The
// items repeat one record ID, since only their errors matter here.
Error cancelledItems(int count, std::optional<Error> other = std::nullopt) {
    CloudItemErrors items;
    for (int i = 0; i < count; ++i)
        items.append({itemID, CloudError::make(CloudError::operationCancelled)});
    if (other)
        items.append({itemID, *other});
    return CloudError::makePartialFailure(items);
}

// An error nested `depth` levels deep in partial failures.
Error nested(Error inner, int depth) {
    // Each pass wraps the result of the last one, so depth 7 puts seven partial failures around
    // `inner`, and depth 0 returns it unchanged.
    for (int i = 0; i < depth; ++i)
        inner = CloudError::makePartialFailure({{itemID, inner}});
    return inner;
}

PersistenceController::Options syncStore() {
    PersistenceController::Options options;
    options.inMemory = true;
    options.syncEngine = true;
    return options;
}

// Each test gets a fresh fixture and so an empty in-memory store: the first failure in it counts
// as 1. The controller is declared before the repository that is built on it, and so outlives it.
class SyncRetryTest : public testing::Test {
protected:
    PersistenceController controller{syncStore()};
    SyncRepository repository{controller};

    // Repeated calls use the same `at` unless told otherwise, so a longer delay comes from the
    // failure count and not from time passing.
    void fail(const Error& error, const QDateTime& at = now) {
        repository.transaction([&] { SyncRetry::recordRetry(repository, error, at); });
    }
    std::optional<qint64> failureCount() {
        return repository.transaction([&] { return repository.stateInteger(SyncStateKey::failureCount); });
    }
    // Seconds from `now` to the stored retry time.
    std::optional<double> retryIn() {
        const auto stored =
            repository.transaction([&] { return repository.stateDate(SyncStateKey::retryAfter); });
        if (!stored)
            return std::nullopt;
        // Milliseconds keep a fraction of a second visible, and a stored time before `now` would
        // come out negative.
        return double(now.msecsTo(*stored)) / 1000.0;
    }
};

} // namespace

TEST_F(SyncRetryTest, EachFailureDoublesTheDelayUpToNineFailures) {
    const Error error = CloudError::make(CloudError::networkFailure);
    // The delay is 60 s doubled for each earlier failure: the ninth gives 60 * 256 = 15360. The
    // tenth repeats it because the stored count stays at 9.
    const double delays[] = {60, 120, 240, 480, 960, 1920, 3840, 7680, 15360, 15360};
    for (int i = 0; i < 10; ++i) {
        fail(error);
        EXPECT_EQ(failureCount(), std::min(i + 1, 9)) << i;
        EXPECT_EQ(retryIn(), delays[i]) << i;
    }
    // A cancellation nobody asked for is a failure like any other.
    EXPECT_FALSE(SyncRetry::isStopError(CancellationError::make(), false));
}

TEST_F(SyncRetryTest, TheServersRetryAfterWinsWhenLargerWhereverItIsInTheError) {
    const auto withRetry = [](double seconds) {
        return CloudError::withRetryAfter(CloudError::make(CloudError::requestRateLimited), seconds);
    };
    // The outer error carries no delay of its own, so 3600 can only be found by following the
    // underlying error.
    Error underlying = CloudError::make(CloudError::networkFailure);
    underlying.setUnderlying(withRetry(3600));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // `serverDelay` is what the error itself yields, and `retryIn` is what gets stored: the larger
    // of that and the first back-off of 60 s, up to 21600 s. So 10 is reported as 10 but stored as
    // 60, and 1e9 is reported whole but stored as 21600. The ceiling applies on recording, not on
    // reading. Zero, negative and non-finite values count as no delay. The search passes through
    // seven partial failures but not eight.
    const struct {
        const char* name;
        Error error;
        std::optional<double> serverDelay;
        double retryIn;
    } cases[] = {
        {"on the error", withRetry(3600), 3600, 3600},
        {"on the underlying error", underlying, 3600, 3600},
        {"on an item error", cancelledItems(2, withRetry(3600)), 3600, 3600},
        {"largest of several",
         CloudError::makePartialFailure({{itemID, withRetry(90)}, {itemID, withRetry(3600)}}), 3600, 3600},
        {"nested to depth 7", nested(withRetry(3600), 7), 3600, 3600},
        {"nested too deep", nested(withRetry(3600), 8), std::nullopt, 60},
        {"smaller than the back-off", withRetry(10), 10, 60},
        {"zero", withRetry(0), std::nullopt, 60},
        {"negative", withRetry(-5), std::nullopt, 60},
        {"not a number", withRetry(nan), std::nullopt, 60},
        {"infinite", withRetry(infinity), std::nullopt, 60},
        // A bogus value never stops automatic sync for longer than the ceiling.
        {"beyond the ceiling", withRetry(1e9), 1e9, 21600},
    };
    for (const auto& c : cases) {
        // Each case must start as a first failure. A count left over would raise the back-off to
        // 120 s, and a stored 3600 s would outlast the 60 s of later cases.
        repository.transaction([&] {
            repository.removeState(SyncStateKey::failureCount);
            repository.removeState(SyncStateKey::retryAfter);
        });
        EXPECT_EQ(SyncRetry::serverRetryDelay(c.error), c.serverDelay) << c.name;
        fail(c.error);
        EXPECT_EQ(failureCount(), 1) << c.name;
        EXPECT_EQ(retryIn(), c.retryIn) << c.name;
    }
}

TEST_F(SyncRetryTest, ALaterStoredRetryTimeStaysUnlessNoDelayCouldHaveMadeIt) {
    const Error error = CloudError::make(CloudError::networkFailure);
    // Two hours is later than the 60 s this failure asks for, yet within the 21600 s ceiling, so
    // it stays while the count still goes up.
    repository.transaction([&] { repository.setStateDate(SyncStateKey::retryAfter, now.addSecs(7200)); });
    fail(error);
    EXPECT_EQ(retryIn(), 7200);
    EXPECT_EQ(failureCount(), 1);

    // Thirty days ahead is no back-off this system writes (a clock set back, or
    // an old unbounded value): it gives way to the new one.
    repository.transaction([&] { repository.setStateDate(SyncStateKey::retryAfter, now.addDays(30)); });
    fail(error);
    // This is the second failure, hence 120 and not 60: the first one counted although its delay
    // was not used.
    EXPECT_EQ(retryIn(), 120);
}

TEST_F(SyncRetryTest, AFinishedSessionClearsTheCountAndTheRetryTime) {
    fail(CloudError::make(CloudError::networkFailure));
    fail(CloudError::make(CloudError::networkFailure));
    ASSERT_EQ(retryIn(), 120);
    repository.transaction([&] { SyncRetry::resetRetry(repository); });
    EXPECT_EQ(failureCount(), 0);
    // Without this a session run by hand past the back-off would leave the
    // automatic ones waiting for the old time.
    EXPECT_FALSE(retryIn());
    // Had the count survived the reset, this third failure would wait 240 s.
    fail(CloudError::make(CloudError::networkFailure));
    EXPECT_EQ(failureCount(), 1);
    EXPECT_EQ(retryIn(), 60);
}

// A stop needs both the request and an error made up wholly of cancellations. One item of another
// kind makes it a failure, and so does a partial failure with no items, which must not pass as
// "all cancelled". The error's domain counts as well as its code. Cancellations are recognised
// through seven levels of nesting, and at eight the error is a failure again.
TEST(SyncRetryStop, OnlyARequestedStopTurnsCancellationsIntoStops) {
    const struct {
        const char* name;
        Error error;
        bool stopRequested;
        bool stop;
    } cases[] = {
        {"cancellation, stop asked", CancellationError::make(), true, true},
        {"cancellation, not asked", CancellationError::make(), false, false},
        {"operation cancelled", CloudError::make(CloudError::operationCancelled), true, true},
        {"operation cancelled, not asked", CloudError::make(CloudError::operationCancelled), false, false},
        {"code 20 of another domain", Error(QStringLiteral("NSURLErrorDomain"), 20), true, false},
        {"network failure", CloudError::make(CloudError::networkFailure), true, false},
        {"all items cancelled", cancelledItems(3), true, true},
        {"one item of another kind", cancelledItems(2, CloudError::make(CloudError::serverRecordChanged)),
         true, false},
        {"no items", CloudError::makePartialFailure({}), true, false},
        {"no item map", CloudError::make(CloudError::partialFailure), true, false},
        {"nested to depth 7", nested(CloudError::make(CloudError::operationCancelled), 7), true, true},
        {"nested to depth 8", nested(CloudError::make(CloudError::operationCancelled), 8), true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SyncRetry::isStopError(c.error, c.stopRequested), c.stop) << c.name;
}

TEST_F(SyncRetryTest, TransferCountersReloadIntoTheStatusOrLeaveItAlone) {
    CloudSyncStatus status;
    // Values other than the defaults, so that the checks below fail if the reload leaves the
    // status untouched. With nothing stored, it must clear them.
    status.receivedChanges = 7;
    status.uploadedChanges = 8;
    status.lastReceive = now;
    SyncRetry::reloadTransferProgress(repository, status);
    EXPECT_EQ(status.receivedChanges, 0);
    EXPECT_EQ(status.uploadedChanges, 0);
    EXPECT_FALSE(status.lastReceive);

    repository.transaction([&] {
        repository.setStateTransferProgress(SyncTransferProgress::stateKey,
                                            SyncTransferProgress{3, 5, false});
        repository.setStateDate(SyncStateKey::lastReceive, now);
    });
    SyncRetry::reloadTransferProgress(repository, status);
    EXPECT_EQ(status.receivedChanges, 3);
    EXPECT_EQ(status.uploadedChanges, 5);
    EXPECT_EQ(status.lastReceive, now);

    repository.transaction([&] {
        // An object with only one of the counters is not accepted in part: `receivedChanges` stays
        // 3 and does not become 1.
        repository.setState(SyncTransferProgress::stateKey, json::Value{{"received", 1}});
    });
    const CloudSyncStatus before = status;
    SyncRetry::reloadTransferProgress(repository, status);
    EXPECT_EQ(status, before);

    // A session whose deadline passed reads nothing either.
    auto token = SyncCancellation::make(0);
    repository.setCancellation(token);
    SyncRetry::reloadTransferProgress(repository, status);
    EXPECT_EQ(status, before);
}
