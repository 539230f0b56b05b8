#include "core/sync/SyncStartup.h"
#include "core/sync/SyncStartupSupport.h"

#include "core/cloud/CloudContainer.h"
#include "core/model/PersistenceController.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/support/Uuid.h"
#include "core/sync/SyncCancellation.h"
#include "core/sync/SyncFailure.h"
#include "core/sync/SyncJournal.h"
#include "core/sync/SyncLease.h"
#include "core/sync/SyncManifest.h"
#include "core/sync/SyncMigration.h"
#include "core/sync/SyncRepository.h"
#include "core/sync/SyncRuntime.h"
#include "core/sync/SyncStoreAccess.h"
#include "core/sync/SyncStoreLayout.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace brovik::SyncStartup {

namespace {

QString standardized(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Whether the controller is the live store's: opened for sync, over the
// "SyncV2" store file.
bool isLiveStore(const PersistenceController& controller, const SyncStoreLayout& layout) {
    const auto& coordinator = controller.container().coordinator();
    return controller.usesSyncEngine() && coordinator->hasStore() && !coordinator->isInMemory() &&
           standardized(coordinator->storePath()) == standardized(layout.store);
}

} // namespace

std::unique_ptr<PersistenceController> openFromCloud(const QString& legacyPath,
                                                     const std::shared_ptr<SyncCancellation>& token,
                                                     const std::shared_ptr<CloudContainer>& container,
                                                     const Environment& environment) {
    checkCancelled(environment);
    SyncStoreFiles& files = filesOf(environment);
    const SyncStoreLayout layout = SyncStoreLayout::forLegacyStore(legacyPath);
    files.makeFolder(layout.appFolder);
    // A store bound to the cloud opens without asking the cloud anything.
    if (SyncMigration::activation(layout.folder))
        return SyncRuntime::open(legacyPath, {}, files);

    const CloudHistory history = findCloudHistory(container, token, environment.stop);

    const auto access = std::make_shared<SyncStoreAccess>(legacyPath, true);
    // Another launch may have finished while the cloud answered.
    if (SyncMigration::activation(layout.folder))
        return SyncRuntime::open(legacyPath, access, files);

    // Only read from here on; opening it creates an empty one when there is none.
    const std::unique_ptr<PersistenceController> legacy = files.openHistoryStore(legacyPath);
    const std::shared_ptr<ManagedObjectContext> legacyContext = legacy->container().newBackgroundContext();
    const bool legacyIsEmpty = legacyContext->performAndWaitResult(
        [&] { return SyncMigration::fingerprints(*legacyContext).empty(); });

    // Join the cloud's history, keeping any older history aside, or the default
    // zone when there is nothing to bring along.
    if (!history.candidates.isEmpty() || legacyIsEmpty)
        return SyncMigration::prepareCloudJoin(*legacy, layout.folder, history.account, history.zoneName,
                                               history.mayCreateZone(), files);

    // Nothing in the cloud yet: the older history becomes this account's,
    // through a verified backup that is kept for good.
    const QString backup =
        layout.appFolder + QLatin1Char('/') + initialBackupFolderPrefix + uuidString(QUuid::createUuid());
    SyncManifest manifest = SyncMigration::exportCandidate(*legacyContext, backup, history.account, files);
    manifest.zoneName = history.zoneName;
    files.writeAtomically(backup + QLatin1Char('/') + SyncMigration::manifestFileName, manifest.encoded());
    return SyncMigration::prepare(*legacy, backup, layout.folder, history.account, true, false,
                                  uuidString(QUuid::createUuid()), files);
}

void enableCloud(PersistenceController& controller, const QString& legacyPath,
                 const Environment& environment) {
    const std::shared_ptr<CloudContainer> container = containerOf(environment);
    const std::shared_ptr<SyncCancellation> token =
        SyncCancellation::make(cloudTimeout, clockOf(environment));
    SyncStoreFiles& files = filesOf(environment);
    const SyncStoreLayout layout = SyncStoreLayout::forLegacyStore(legacyPath);

    const std::optional<SyncManifest> current = SyncMigration::activation(layout.folder);
    if (!current)
        throw SyncFailureError::make(SyncFailure::migrationRequired);
    if (!current->isLocalOnly())
        return;
    checkCancelled(environment);

    const CloudHistory history = findCloudHistory(container, token, environment.stop);

    // Neither another launch nor a sync may touch the store while it is rebound.
    const SyncStoreAccess access(legacyPath, true);
    const SyncLease engine(layout.engineLock, true);
    if (SyncMigration::activation(layout.folder) != current)
        throw SyncFailureError::make(SyncFailure::migrationRequired);
    if (!isLiveStore(controller, layout))
        throw SyncFailureError::make(SyncFailure::migrationRequired);

    // The account goes into the store before the activation names it: a
    // binding stopped in between is repeated by the next call for the same account.
    {
        SyncRepository repository(controller);
        repository.transaction([&] {
            const std::optional<QString> stored = repository.stateString(QStringLiteral("account"));
            if (stored && *stored != history.account)
                throw SyncFailureError::make(SyncFailure::accountChanged);
            repository.setStateString(QStringLiteral("account"), history.account);
            repository.setStateFlag(QStringLiteral("mayCreateZone"), history.mayCreateZone());
        });
    }
    files.writeAtomically(layout.activation,
                          SyncManifest::cloudActivation(history.zoneName, history.account).encoded());
    if (SyncJournal* journal = controller.syncJournal())
        journal->setSyncOff(false);
}

} // namespace brovik::SyncStartup
