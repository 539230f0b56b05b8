#pragma once

#include "core/support/Error.h"
#include "core/sync/CloudSyncStatus.h"

#include <QString>

#include <functional>
#include <memory>

namespace brovik {

class PersistenceController;
class SyncCancellation;

// What the driver and the shell need of the sync session coordinator: one
// session run on the calling thread (never the main thread), a stop of the
// running session, and the current status from any thread.
class CloudSyncCoordinating {
public:
    // Receives every status the coordinator publishes, on whichever thread publishes it.
    using Changed = std::function<void(const CloudSyncStatus&)>;

    virtual ~CloudSyncCoordinating() = default;

    // Runs one session of at most `timeout` seconds under `cancellation` (a new
    // token of that budget when none) unless one runs already; with
    // `ignoringBackoff`, a stored retry time does not delay it. Blocks until the
    // session ends; its outcome is in the status.
    virtual void syncNow(double timeout, std::shared_ptr<SyncCancellation> cancellation = nullptr,
                         bool ignoringBackoff = false) = 0;
    // Stops the running session's work: with `ifMatching`, only when it runs
    // under that token. Any thread.
    virtual void cancel(const std::shared_ptr<SyncCancellation>& ifMatching = nullptr) = 0;
    // A copy of the current status; `running` is set while a session runs.
    virtual CloudSyncStatus snapshot() const = 0;
};

// What the app controller needs of the cloud sync driver: sessions on demand
// and on wake, on and off, its published status, its session coordinator, and a
// notice whenever its published state changes.
class CloudSyncDriving {
public:
    virtual ~CloudSyncDriving() = default;

    // Schedules a debounced sync session when sync is enabled and active.
    virtual void request() = 0;
    // The server told of a change: a session at once, whatever the back-off of
    // earlier failures (one more after a running session).
    virtual void pushed() { request(); }
    virtual void setEnabled(bool enabled) = 0;
    // Called on the main thread whenever the driver's state changes.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
    // The published status; main thread.
    virtual CloudSyncStatus status() const = 0;
    // The coordinator that runs the driver's sessions; shared with the threads
    // that run one.
    virtual std::shared_ptr<CloudSyncCoordinating> coordinator() = 0;
};

// Makes the sync driver of an open store: none for a store that does not use
// the sync engine or is local-only. Throws Error when the store's activation is
// missing or unreadable.
using CloudSyncDriverFactory = std::function<std::unique_ptr<CloudSyncDriving>(
    PersistenceController& persistence, bool enabled, const QString& legacyStorePath)>;

} // namespace brovik
