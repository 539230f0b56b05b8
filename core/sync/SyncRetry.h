#pragma once

#include "core/support/Error.h"
#include "core/sync/CloudSyncStatus.h"

#include <QDateTime>

#include <optional>

namespace brovik {

class SyncRepository;

// The retry back-off of failed sync sessions, and the rule that tells a stop
// that was asked for from a failure.
namespace SyncRetry {

// Consecutive failures count up to this; the delay before the next ordinary
// session is 30 s doubled per failure, and never more than `maximumDelay`
// (a larger retry-after from the server is cut to it as well).
inline constexpr qint64 maximumFailureCount = 9;
inline constexpr double maximumDelay = 21600;
// Nested errors are looked into down to this depth.
inline constexpr int maximumDepth = 7;

// Whether `error` ended the work because a stop was asked for: only while
// `stopRequested`, a cancellation error, the cloud's operationCancelled, or a
// partial failure whose item errors (non-empty) are all stop errors.
bool isStopError(const Error& error, bool stopRequested, int depth = 0);

// The largest positive, finite retry-after the server gave anywhere in the
// error: on the error itself, on its underlying error or on any item error of
// a partial failure; none when there is none.
std::optional<double> serverRetryDelay(const Error& error, int depth = 0);

// Records a failed session (call inside a repository transaction): the failure
// count goes up by one (at most `maximumFailureCount`), and the retry time
// becomes now + the delay, unless a stored retry time is later (and still
// within `maximumDelay` of now).
void recordRetry(SyncRepository& repository, const Error& error, const QDateTime& now);

// A session that finished: no failures in a row and no retry time left (call
// inside a repository transaction).
void resetRetry(SyncRepository& repository);

// Copies the transfer counters and the last receive time into `status`; a read
// that fails leaves the status as it was. Runs its own transaction; call it
// outside one.
void reloadTransferProgress(SyncRepository& repository, CloudSyncStatus& status);

} // namespace SyncRetry

} // namespace brovik
