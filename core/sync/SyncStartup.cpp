#include "core/sync/SyncStartup.h"
#include "core/sync/SyncStartupSupport.h"

#include "core/model/PersistenceController.h"
#include "core/support/Error.h"
#include "core/support/Logging.h"
#include "core/sync/SyncCancellation.h"
#include "core/sync/SyncFailure.h"
#include "core/sync/SyncJournal.h"
#include "core/sync/SyncLease.h"
#include "core/sync/SyncManifest.h"
#include "core/sync/SyncMigration.h"
#include "core/sync/SyncRuntime.h"
#include "core/sync/SyncStoreAccess.h"
#include "core/sync/SyncStoreLayout.h"

namespace brovik::SyncStartup {

SyncStoreFiles& filesOf(const Environment& environment) {
    return environment.files ? *environment.files : *SyncStoreFiles::system();
}

std::shared_ptr<SyncClock> clockOf(const Environment& environment) {
    return environment.clock ? environment.clock : SyncClock::boot();
}

std::shared_ptr<CloudContainer> containerOf(const Environment& environment) {
    if (!environment.cloudContainer)
        return nullptr;
    return environment.cloudContainer(PersistenceController::cloudKitContainerIdentifier);
}

void checkCancelled(const Environment& environment) {
    if (environment.stop.stop_requested())
        throw CancellationError::make();
}

std::unique_ptr<PersistenceController> openLocal(const QString& legacyPath, const Environment& environment) {
    checkCancelled(environment);
    SyncStoreFiles& files = filesOf(environment);
    const SyncStoreLayout layout = SyncStoreLayout::forLegacyStore(legacyPath);

    files.makeFolder(layout.appFolder);
    const auto access = std::make_shared<SyncStoreAccess>(legacyPath, true);
    std::optional<SyncManifest> activation;
    try {
        activation = SyncMigration::activation(layout.folder);
    } catch (const Error& error) {
        if (!SyncMigration::isUnreadableActivation(error))
            throw;
        // A damaged activation never keeps the history away: the history here
        // opens on this computer, as it would had the file been lost, and the
        // damaged file stays beside it.
        SyncMigration::setActivationAside(layout.folder);
        qCWarning(lcSync,
                  "The activation file %s could not be read (%s %lld) and was kept as %s.unreadable; the "
                  "history opens on this computer",
                  qUtf8Printable(layout.activation), qUtf8Printable(error.domain),
                  static_cast<long long>(error.code), qUtf8Printable(layout.activation));
        if (files.exists(layout.store)) {
            files.writeAtomically(layout.activation, SyncManifest::localOnlyActivation().encoded());
            activation = SyncMigration::activation(layout.folder);
        }
    }
    if (activation)
        return SyncRuntime::open(legacyPath, access, files);
    // Only the cloud road migrates an older store; the local setup never adopts it.
    if (files.exists(layout.legacyStore))
        throw SyncFailureError::make(SyncFailure::migrationRequired);

    files.makeFolder(layout.folder);
    const SyncLease engine(layout.engineLock, true);
    // A store the local setup did not start is never adopted.
    if (files.exists(layout.store) && !files.exists(layout.localSetupMarker))
        throw SyncFailureError::make(SyncFailure::migrationRequired);
    // Marker first, then the store, then the activation: whatever stops this
    // setup, the next one finds the marker and completes the same store.
    files.writeAtomically(layout.localSetupMarker, {});
    std::unique_ptr<PersistenceController> controller = files.openLiveStore(layout.store);
    if (SyncJournal* journal = controller ? controller->syncJournal() : nullptr)
        journal->setSyncOff(true);
    checkCancelled(environment);
    files.writeAtomically(layout.activation, SyncManifest::localOnlyActivation().encoded());
    return controller;
}

std::unique_ptr<PersistenceController> open(const QString& legacyPath, bool syncEnabled, bool localFirst,
                                            const Environment& environment) {
    checkCancelled(environment);
    if (!syncEnabled)
        return openLocal(legacyPath, environment);

    SyncStoreFiles& files = filesOf(environment);
    const SyncStoreLayout layout = SyncStoreLayout::forLegacyStore(legacyPath);
    // Sync needs the activation: one that cannot be read is named to the user,
    // who may go on without sync (which makes it again).
    try {
        (void)SyncMigration::activation(layout.folder);
    } catch (const Error& error) {
        if (SyncMigration::isUnreadableActivation(error))
            throw SyncMigration::makeUnreadableActivation(layout.activation, error);
        throw;
    }
    if (localFirst && !SyncMigration::activation(layout.folder) && !files.exists(layout.legacyStore))
        openLocal(legacyPath, environment); // writes the local-only activation read below

    const std::optional<SyncManifest> activation = SyncMigration::activation(layout.folder);
    if (activation && activation->isLocalOnly()) {
        // A local-only store is returned only once it is bound to the cloud.
        std::unique_ptr<PersistenceController> controller = SyncRuntime::open(legacyPath, {}, files);
        enableCloud(*controller, legacyPath, environment);
        return controller;
    }
    return openFromCloud(legacyPath, SyncCancellation::make(cloudTimeout, clockOf(environment)),
                         containerOf(environment), environment);
}

} // namespace brovik::SyncStartup
