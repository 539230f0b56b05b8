#pragma once

#include <QString>

namespace brovik {

// An advisory lock (flock) on a lock file, held for as long as the object
// lives. Every lease opens the file anew, so two leases conflict even inside
// one process: shared with shared succeeds, anything with exclusive fails.
// Taking a lease never waits: contention throws SyncFailure busy at once.
class SyncLease {
public:
    // Opens (creating it with mode 0600 when missing) and locks the file.
    // Throws the POSIX error of a failed open (ENOENT for a missing folder),
    // or SyncFailure busy when the lock cannot be taken; nothing stays open.
    SyncLease(const QString& path, bool exclusive);
    ~SyncLease();
    SyncLease(const SyncLease&) = delete;
    SyncLease& operator=(const SyncLease&) = delete;

    int descriptor() const { return descriptor_; }

private:
    int descriptor_ = -1;
};

} // namespace brovik
