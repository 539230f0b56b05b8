/*
 * Turns the activation stored in the sync folder into running objects: one function opens the live
 * store, the other builds the driver that syncs it. Both read the activation for themselves and
 * fail with migrationRequired when there is none. A local-only store still opens, but with its
 * journal's sync switched off, and it gets no driver.
 */
#include "core/sync/SyncRuntime.h"

#include "core/model/PersistenceController.h"
#include "core/sync/CloudSyncCoordinator.h"
#include "core/sync/SyncFailure.h"
#include "core/sync/SyncJournal.h"
#include "core/sync/SyncMigration.h"
#include "core/sync/SyncStoreAccess.h"
#include "core/sync/SyncStoreLayout.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace brovik::SyncRuntime {

namespace {

// Lets two spellings of one path compare equal: "/a/./b/../c" becomes "/a/c". Symbolic links are
// not resolved.
QString standardized(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

std::unique_ptr<CloudSyncDriver> driver(const PersistenceController& persistence, bool enabled,
                                        const QString& legacyPath, std::shared_ptr<CloudContainer> container,
                                        SyncSessionRunner::Protect protection,
                                        CloudSyncDriver::Environment environment) {
    if (!persistence.usesSyncEngine())
        return nullptr;
    const QString folder = SyncStoreLayout::forLegacyStore(legacyPath).folder;
    const std::optional<SyncManifest> manifest = SyncMigration::activation(folder);
    if (!manifest)
        throw SyncFailureError::make(SyncFailure::migrationRequired);
    if (manifest->isLocalOnly())
        return nullptr;
    // The coordinators share this clock with the driver, which takes over the environment itself
    // below.
    const std::shared_ptr<SyncClock> clock = environment.clock;
    return std::make_unique<CloudSyncDriver>(
        persistence,
        [&persistence, folder, zoneName = manifest->zoneName, container = std::move(container),
         clock](CloudSyncCoordinating::Changed changed) {
            return std::make_shared<CloudSyncCoordinator>(persistence, folder, zoneName, container,
                                                          std::move(changed), clock);
        },
        enabled, std::move(protection), std::move(environment));
}

std::unique_ptr<PersistenceController>
open(const QString& legacyPath, const std::shared_ptr<SyncStoreAccess>& access, SyncStoreFiles& files) {
    // Declared outside the branch so that an access taken here is held until the function returns,
    // past the opening of the store.
    std::optional<SyncStoreAccess> ownAccess;
    if (access) {
        // An access to another store would not guard the one opened here.
        if (standardized(access->legacyPath()) != standardized(legacyPath))
            throw SyncFailureError::make(SyncFailure::migrationRequired);
    } else {
        ownAccess.emplace(legacyPath, false);
    }
    const SyncStoreLayout layout = SyncStoreLayout::forLegacyStore(legacyPath);
    const std::optional<SyncManifest> activation = SyncMigration::activation(layout.folder);
    if (!activation || !files.exists(layout.store))
        throw SyncFailureError::make(SyncFailure::migrationRequired);
    std::unique_ptr<PersistenceController> controller = files.openLiveStore(layout.store);
    // Until the store is bound to the cloud, nothing folds its journal.
    if (SyncJournal* journal = controller ? controller->syncJournal() : nullptr)
        journal->setSyncOff(activation->isLocalOnly());
    return controller;
}

} // namespace brovik::SyncRuntime
