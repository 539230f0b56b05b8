#include "core/sync/SyncMigration.h"

#include <QFileInfo>

namespace brovik::SyncMigration {

QString directory(const QString& legacyPath) {
    return QFileInfo(legacyPath).path() + QLatin1Char('/') + directoryName;
}

} // namespace brovik::SyncMigration
