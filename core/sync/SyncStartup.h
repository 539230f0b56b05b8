#pragma once

#include "core/sync/SyncStoreFiles.h"

#include <QString>

#include <functional>
#include <memory>
#include <stop_token>

namespace brovik {

class PersistenceController;
class SyncCancellation;

namespace SyncStartup {

// Names of the store folder's layout (see SyncStoreLayout for the paths). The
// application folder holds the older store and the migration lock; the "SyncV2"
// folder (SyncMigration::directory) holds these.
inline const QString storeFileName = QStringLiteral("Brovik.sqlite");
// Written before the local setup creates its store, never removed.
inline const QString localSetupMarkerName = QStringLiteral("local-setup");
// Staging of record assets while the sync engine uploads.
inline const QString uploadsFolderName = QStringLiteral("Uploads");
// The latest previous-device history folder's name.
inline const QString previousHistoryNoteName = QStringLiteral("previous-history.txt");
inline const QString previousHistoryFolderPrefix = QStringLiteral("Previous Device History-");
// In the application folder: verified backups of the older store.
inline const QString initialBackupFolderPrefix = QStringLiteral("Initial History Backup-");

// How long the cloud queries of one launch may take, in seconds.
inline constexpr double cloudTimeout = 20;

// The roads of the opening that talk to the cloud, supplied by the cloud sync
// engine. Without them a launch with sync on opens only a store that is already
// bound to the cloud, and fails with SyncFailure migrationRequired where it would
// have to ask the cloud.
struct CloudRoads {
    // Finds the account and history zone, then joins, migrates or opens; given
    // the older store's path and a token of `cloudTimeout` seconds for its queries.
    std::function<std::unique_ptr<PersistenceController>(const QString& legacyPath,
                                                         const std::shared_ptr<SyncCancellation>& token)>
        openFromCloud;
    // Binds an open local-only store to the cloud (it rewrites the activation).
    std::function<void(PersistenceController& controller, const QString& legacyPath)> enableCloud;
};

// What the opening works with besides the disk's state and the settings.
struct Environment {
    // The file operations; none means the file system itself.
    std::shared_ptr<SyncStoreFiles> files;
    CloudRoads cloud;
    // The calling task's cancellation: when requested, the opening stops at its
    // next check with the cancellation error, leaving what it wrote for the next
    // launch to complete.
    std::stop_token stop;
};

// Opens the history at launch and returns the live store's controller. With sync
// off it is `openLocal`. With sync on: when `localFirst` holds and the disk has
// neither an activation nor an older store, the local setup runs first; then a
// local-only store is opened and bound to the cloud, and any other state (no
// activation, or a cloud activation) takes the cloud road. Never retries by
// itself; busy, migrationRequired, cancellation, file, store and cloud errors
// are thrown for the caller to show and retry later.
std::unique_ptr<PersistenceController> open(const QString& legacyPath, bool syncEnabled, bool localFirst,
                                            const Environment& environment = {});

// Opens or sets up the local live store without the cloud, holding the exclusive
// migration access throughout. An activated store (local-only or cloud) opens
// as it is. Otherwise an older store makes it fail with migrationRequired (only
// the cloud road migrates one), as does a store in "SyncV2" that the local
// setup did not start. The setup writes the "local-setup" marker, creates the
// store under the exclusive engine lease and writes the local-only activation
// last, so a setup stopped at any point is completed by the next launch.
std::unique_ptr<PersistenceController> openLocal(const QString& legacyPath,
                                                 const Environment& environment = {});

} // namespace SyncStartup

} // namespace brovik
