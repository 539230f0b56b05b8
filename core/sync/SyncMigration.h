#pragma once

#include <QString>

namespace brovik::SyncMigration {

// The live store folder beside the older store.
inline const QString directoryName = QStringLiteral("SyncV2");
// The engine lease's lock file inside that folder.
inline const QString engineLockFileName = QStringLiteral("engine.lock");

// The older store's folder with "SyncV2" appended. Path arithmetic only:
// nothing on disk is checked or created.
QString directory(const QString& legacyPath);

} // namespace brovik::SyncMigration
