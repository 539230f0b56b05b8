#pragma once

#include <QString>

namespace brovik::SyncStartup {

// Names of the store folder's layout. The application folder holds the older
// store and the migration lock; the "SyncV2" folder (SyncMigration::directory)
// holds these.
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

} // namespace brovik::SyncStartup
