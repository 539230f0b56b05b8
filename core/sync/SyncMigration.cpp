#include "core/sync/SyncMigration.h"

#include "core/sync/CloudHistoryJoin.h"
#include "core/sync/SyncFailure.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace brovik::SyncMigration {

QString directory(const QString& legacyPath) {
    return QFileInfo(legacyPath).path() + QLatin1Char('/') + directoryName;
}

std::optional<SyncManifest> activation(const QString& directory) {
    const QString path = directory + QLatin1Char('/') + activationFileName;
    // Only a file that is not there means "not activated"; any other trouble
    // reaching it surfaces as the read error.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return std::nullopt;
    SyncManifest manifest = SyncManifest::read(path);
    const bool accountAgrees = manifest.account.isEmpty() == manifest.isLocalOnly();
    if (manifest.version != SyncManifest::currentVersion ||
        !manifest.zoneName.startsWith(CloudHistoryJoin::zonePrefix) || !accountAgrees)
        throw SyncFailureError::make(SyncFailure::migrationRequired);
    return manifest;
}

QString fingerprint(const SyncFieldValues& values) {
    return QString::fromLatin1(
        QCryptographicHash::hash(SyncDocument::encodedFieldValues(values), QCryptographicHash::Sha256)
            .toHex());
}

} // namespace brovik::SyncMigration
