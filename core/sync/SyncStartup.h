#pragma once

#include "core/sync/CloudHistory.h"
#include "core/sync/SyncClock.h"
#include "core/sync/SyncStoreFiles.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stop_token>

namespace brovik {

class CloudContainer;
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

// What the opening works with besides the disk's state and the settings.
struct Environment {
    // The file operations; none means the file system itself.
    std::shared_ptr<SyncStoreFiles> files;
    // Makes the cloud container of the given identifier (the application's,
    // PersistenceController::cloudKitContainerIdentifier). None: there is no
    // cloud layer, and a launch that would have to ask the cloud fails with
    // SyncFailure migrationRequired; a store already bound to the cloud opens.
    std::function<std::shared_ptr<CloudContainer>(const QString& identifier)> cloudContainer;
    // The clock of the cloud queries' deadline; none means the boot clock.
    std::shared_ptr<SyncClock> clock;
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

// The cloud road of the opening, for a "SyncV2" folder without activation. An
// activation found on the way (another launch finished) opens that store
// without a further query. Otherwise it asks the cloud for the account and the
// history zone (queries bounded by `token`), then, under the exclusive
// migration access: joins the cloud history with an empty live store when the
// cloud holds one or the older store holds nothing (an older history is kept
// aside as previous-device history), or else migrates the older store through
// a verified backup folder into a live store for the default zone. A road that
// stops anywhere is resumed by the next launch; nothing is ever deleted.
std::unique_ptr<PersistenceController> openFromCloud(const QString& legacyPath,
                                                     const std::shared_ptr<SyncCancellation>& token,
                                                     const std::shared_ptr<CloudContainer>& container,
                                                     const Environment& environment = {});

// Binds an open local-only live store to the user's cloud history: finds the
// account and zone as the cloud road does (20 seconds for the queries), then,
// holding the exclusive migration access and the engine lease (busy while a
// sync runs), checks that the activation is unchanged and that `controller` is
// the live store's, records "account" and "mayCreateZone" in its sync state
// (accountChanged when it already names another account) and rewrites the
// activation for that zone and account. A store already bound returns at
// once, without a query; without any activation it is migrationRequired. On
// every failure the activation stays local-only.
void enableCloud(PersistenceController& controller, const QString& legacyPath,
                 const Environment& environment = {});

} // namespace SyncStartup

} // namespace brovik
