/*
 * Takes the lease during construction, on a path derived from the older store's, and holds it as a
 * member.
 */
#include "core/sync/SyncStoreAccess.h"

#include <QFileInfo>

namespace brovik {

SyncStoreAccess::SyncStoreAccess(const QString& legacyPath, bool exclusive)
    : legacyPath_(legacyPath)
    , lease_(lockFilePath(legacyPath), exclusive) {}

QString SyncStoreAccess::lockFilePath(const QString& legacyPath) {
    return QFileInfo(legacyPath).path() + QLatin1Char('/') + lockFileName;
}

} // namespace brovik
