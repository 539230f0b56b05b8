#pragma once

#include <QString>

namespace brovik {

// Where every file of the history lives, worked out from the older store's
// path (the `legacyPath` passed around by the opening, the migration and the
// sync engine). The application folder holds the older store and the migration
// lock; its "SyncV2" folder holds the live store and what describes it. Path
// arithmetic only: nothing on disk is checked or created.
struct SyncStoreLayout {
    // The older store, "Brovik.sqlite" in the application folder, as given.
    QString legacyStore;
    // The application folder "Brovik".
    QString appFolder;
    // "sync-migration.lock" in the application folder.
    QString migrationLock;
    // The live store folder "SyncV2" in the application folder.
    QString folder;
    // In "SyncV2": the live store "Brovik.sqlite", its activation "activation.json",
    // the engine lease's "engine.lock", the local setup's marker "local-setup" and
    // the upload staging folder "Uploads".
    QString store;
    QString activation;
    QString engineLock;
    QString localSetupMarker;
    QString uploads;

    static SyncStoreLayout forLegacyStore(const QString& legacyPath);
    // The layout in the per-user data folder: "<data root>/Brovik/Brovik.sqlite" and on.
    static SyncStoreLayout standard();
};

} // namespace brovik
