#pragma once

#include <QString>

namespace brovik::SyncStateKey {

// The rows of the sync state that the sync engine reads and writes. Each holds
// one JSON value; dates are seconds since 2001-01-01 00:00:00 UTC.

// The user record name of the cloud account this store belongs to (text).
inline const QString account = QStringLiteral("account");
// This device may create the history zone (false on a device that joined).
inline const QString mayCreateZone = QStringLiteral("mayCreateZone");
// The zone is known to exist; no zone call is needed.
inline const QString zoneCreated = QStringLiteral("zoneCreated");
// The zone has gone: every later session fails; never cleared here.
inline const QString zoneBlocked = QStringLiteral("zoneBlocked");
// The sync engine's serialized state between sessions.
inline const QString engine = QStringLiteral("engine");
// The transfer counters and the recent-first download's checkpoint are kept
// under SyncTransferProgress::stateKey and RecentSyncPrefetch::Checkpoint::stateKey.
// Dates of the last completed fetch, upload, applied remote change and full sync.
inline const QString lastFetch = QStringLiteral("lastFetch");
inline const QString lastSend = QStringLiteral("lastSend");
inline const QString lastReceive = QStringLiteral("lastReceive");
inline const QString lastSync = QStringLiteral("lastSync");
// Consecutive failed sessions (0 to 9), and the time before which no ordinary
// session runs.
inline const QString failureCount = QStringLiteral("failureCount");
inline const QString retryAfter = QStringLiteral("retryAfter");

} // namespace brovik::SyncStateKey
