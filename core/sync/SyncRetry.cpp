/*
 * Tells a requested stop from a real sync failure and keeps the waiting time after real ones. The
 * failure count and the earliest next attempt live in sync state rows: recordRetry advances them,
 * using any wait the server asked for, and resetRetry clears them. Both only change the context,
 * so they belong inside a caller's transaction. reloadTransferProgress opens its own, which resets
 * the context, so call it outside any other.
 */
#include "core/sync/SyncRetry.h"

#include "core/cloud/CloudError.h"
#include "core/sync/SyncRepository.h"
#include "core/sync/SyncStateKey.h"

#include <algorithm>
#include <cmath>

namespace brovik::SyncRetry {

bool isStopError(const Error& error, bool stopRequested, int depth) {
    if (!stopRequested || depth > maximumDepth)
        return false;
    if (CancellationError::matches(error))
        return true;
    if (error.domain != CloudError::domain)
        return false;
    if (error.code == CloudError::operationCancelled)
        return true;
    if (error.code != CloudError::partialFailure)
        return false;
    const std::optional<CloudItemErrors> items = CloudError::itemErrors(error);
    // An empty list must be refused here, because all_of is true for no items. With items, one
    // genuine failure among cancelled ones makes the whole error a real failure.
    if (!items || items->isEmpty())
        return false;
    return std::all_of(items->begin(), items->end(),
                       [&](const CloudItemError& item) { return isStopError(item.error, true, depth + 1); });
}

std::optional<double> serverRetryDelay(const Error& error, int depth) {
    if (depth > maximumDepth)
        return std::nullopt;
    std::optional<double> largest;
    const auto consider = [&](std::optional<double> candidate) {
        // NaN, infinite, zero and negative waits are dropped, so the result is either absent or a
        // usable positive number of seconds.
        if (candidate && std::isfinite(*candidate) && *candidate > 0 && (!largest || *candidate > *largest))
            largest = candidate;
    };
    consider(CloudError::retryAfter(error));
    if (const Error* underlying = error.underlying())
        consider(serverRetryDelay(*underlying, depth + 1));
    if (const std::optional<CloudItemErrors> items = CloudError::itemErrors(error)) {
        for (const CloudItemError& item : *items)
            consider(serverRetryDelay(item.error, depth + 1));
    }
    return largest;
}

void recordRetry(SyncRepository& repository, const Error& error, const QDateTime& now) {
    const std::optional<qint64> stored = repository.stateInteger(SyncStateKey::failureCount);
    // Clamping before the addition keeps the count between 1 and maximumFailureCount: a stored 2
    // becomes 3, a negative value becomes 1, and the maximum stays put.
    const qint64 failures = stored ? std::clamp<qint64>(*stored, 0, maximumFailureCount - 1) + 1 : 1;
    repository.setStateInteger(SyncStateKey::failureCount, failures);

    // Doubles per failure, 60 seconds after the first, 120 after the second, up to maximumDelay. A
    // server wait can only lengthen this, under the same cap.
    double delay = std::min(30.0 * std::exp2(double(failures)), maximumDelay);
    if (const std::optional<double> server = serverRetryDelay(error); server && *server > delay)
        delay = std::min(*server, maximumDelay);
    const QDateTime candidate = now.addMSecs(qint64(delay * 1000));

    // A later stored time stays, unless it lies further out than any delay
    // allows (a bogus server value or a clock that was set back).
    const std::optional<QDateTime> current = repository.stateDate(SyncStateKey::retryAfter);
    const QDateTime ceiling = now.addMSecs(qint64(maximumDelay * 1000));
    if (current && *current > candidate && *current <= ceiling)
        return;
    repository.setStateDate(SyncStateKey::retryAfter, candidate);
}

void resetRetry(SyncRepository& repository) {
    // A stored 0 acts like an absent row: the next recordRetry starts again at 1.
    repository.setStateInteger(SyncStateKey::failureCount, 0);
    repository.removeState(SyncStateKey::retryAfter);
}

void reloadTransferProgress(SyncRepository& repository, CloudSyncStatus& status) {
    struct Read {
        SyncTransferProgress progress;
        std::optional<QDateTime> lastReceive;
    };
    try {
        const Read read = repository.transaction([&] {
            return Read{repository.stateTransferProgress(SyncTransferProgress::stateKey)
                            .value_or(SyncTransferProgress{}),
                        repository.stateDate(SyncStateKey::lastReceive)};
        });
        // Assigned only after the transaction has returned, so a failed read cannot leave the
        // status half updated.
        status.receivedChanges = read.progress.received;
        status.uploadedChanges = read.progress.uploaded;
        status.lastReceive = read.lastReceive;
    } catch (...) {
        // The counters stay as they were; the next reload tries again.
    }
}

} // namespace brovik::SyncRetry
