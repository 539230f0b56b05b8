/*
 * Derives the history's file paths from a single input, the older store's path. Names and folder
 * rules come from SyncMigration, SyncStartup and SyncStoreAccess, so the layout follows any change
 * made there. standard() supplies the per-user path and runs the same derivation.
 */
#include "core/sync/SyncStoreLayout.h"

#include "core/support/AppPaths.h"
#include "core/sync/SyncMigration.h"
#include "core/sync/SyncStartup.h"
#include "core/sync/SyncStoreAccess.h"

#include <QFileInfo>

namespace brovik {

SyncStoreLayout SyncStoreLayout::forLegacyStore(const QString& legacyPath) {
    SyncStoreLayout layout;
    layout.legacyStore = legacyPath;
    layout.appFolder = QFileInfo(legacyPath).path();
    layout.migrationLock = SyncStoreAccess::lockFilePath(legacyPath);
    layout.folder = SyncMigration::directory(legacyPath);
    // Reads layout.folder when called, so the folder has to be set before the first use.
    const auto inFolder = [&](const QString& name) { return layout.folder + QLatin1Char('/') + name; };
    layout.store = inFolder(SyncStartup::storeFileName);
    layout.activation = inFolder(SyncMigration::activationFileName);
    layout.engineLock = inFolder(SyncMigration::engineLockFileName);
    layout.localSetupMarker = inFolder(SyncStartup::localSetupMarkerName);
    layout.uploads = inFolder(SyncStartup::uploadsFolderName);
    return layout;
}

SyncStoreLayout SyncStoreLayout::standard() {
    return forLegacyStore(AppPaths::appFolder() + QLatin1Char('/') + SyncStartup::storeFileName);
}

} // namespace brovik
