#pragma once

#include "core/sync/SyncLease.h"

#include <QString>

namespace brovik {

// Proof of access to the store folder: a lease on "sync-migration.lock" beside
// the older store. Flows that hold one pass it on (as a shared pointer) instead
// of letting a callee take a second lease, which would conflict with the first.
class SyncStoreAccess {
public:
    static inline const QString lockFileName = QStringLiteral("sync-migration.lock");

    // Takes the lease; its errors pass through unchanged (busy, or the POSIX
    // error of a folder that cannot hold the lock file).
    SyncStoreAccess(const QString& legacyPath, bool exclusive);

    // The older store's path, as given.
    const QString& legacyPath() const { return legacyPath_; }
    const SyncLease& lease() const { return lease_; }

    // "sync-migration.lock" in the older store's folder.
    static QString lockFilePath(const QString& legacyPath);

private:
    QString legacyPath_;
    SyncLease lease_;
};

} // namespace brovik
