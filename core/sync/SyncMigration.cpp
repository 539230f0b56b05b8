/*
 * Locates and validates the activation manifest of a sync store, handles one that cannot be read,
 * and computes fingerprints for comparing histories. activation() separates a missing file, an
 * unreadable one and one whose contents do not fit. For the unreadable kind, the error helpers
 * recognise the failure, wrap it with its path and find that path again, after which
 * setActivationAside() can clear the way for a new file. fingerprints() walks a context in batches
 * and stops at the first object whose identity or group cannot be verified.
 */
#include "core/sync/SyncMigration.h"

#include "core/model/Clipping.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/support/JsonReader.h"
#include "core/sync/CloudHistoryJoin.h"
#include "core/sync/SyncFailure.h"
#include "core/sync/SyncStoredObject.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <QSet>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace brovik::SyncMigration {

namespace {

constexpr qsizetype fingerprintBatchSize = 50;
const QString& idKey = Clipping::Attribute::id;
const QString& pinboardKey = Clipping::Attribute::pinboard;

// Gives nullopt when the entity has no id attribute, and also when the value is unset or of
// another type.
std::optional<QUuid> identifierOf(const ManagedObject& object) {
    const int index = object.entity().indexOf(idKey);
    if (index < 0)
        return std::nullopt;
    const QVariant id = object.value(index);
    if (id.metaType() != QMetaType::fromType<QUuid>())
        return std::nullopt;
    return id.toUuid();
}

} // namespace

// The sync folder sits beside the legacy store file, in the same parent folder.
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
    // The account must be empty exactly when the store is local-only. An empty account with the
    // flag true gives true == true and passes; an empty account with the flag absent gives true ==
    // false and is rejected as migrationRequired.
    const bool accountAgrees = manifest.account.isEmpty() == manifest.isLocalOnly();
    if (manifest.version != SyncManifest::currentVersion ||
        !manifest.zoneName.startsWith(CloudHistoryJoin::zonePrefix) || !accountAgrees)
        throw SyncFailureError::make(SyncFailure::migrationRequired);
    return manifest;
}

// Covers damaged contents, a missing value and an oversized file. Other failures, such as the
// migrationRequired that activation() throws, are not treated as a damaged file.
bool isUnreadableActivation(const Error& error) {
    return error.domain == CocoaError::domain &&
           (error.code == DecodingError::readCorruptCode || error.code == DecodingError::valueNotFoundCode ||
            error.code == CocoaError::fileReadTooLarge);
}

Error makeUnreadableActivation(const QString& path, const Error& underlying) {
    Error error(CocoaError::domain, CocoaError::fileReadCorruptFile,
                QStringLiteral("The activation file “%1” can’t be read, and Pandelworth Sync needs it. "
                               "Continue without Pandelworth Sync to open your history on this computer: the "
                               "file is then made again, and the damaged one kept beside it.")
                    .arg(path));
    // unreadableActivationPath() reads the path from here, so without this entry the error would
    // not be recognised later.
    error.userInfo.insert(ErrorKey::filePath, path);
    error.setUnderlying(underlying);
    return error;
}

std::optional<QString> unreadableActivationPath(const Error& error) {
    if (error.domain != CocoaError::domain || error.code != CocoaError::fileReadCorruptFile)
        return std::nullopt;
    const QString path = error.userInfo.value(ErrorKey::filePath).toString();
    // Other corrupt files can carry the same code, so the file name decides. An error without a
    // path yields an empty name and does not match.
    if (QFileInfo(path).fileName() != activationFileName)
        return std::nullopt;
    return path;
}

// Once the rename succeeds, activation() finds no file and reports the store as not activated. The
// target name is fixed, so just the latest damaged file is kept.
void setActivationAside(const QString& directory) {
    const QString path = directory + QLatin1Char('/') + activationFileName;
    const QString aside = path + QStringLiteral(".unreadable");
    QFile::remove(aside);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
        Error error(CocoaError::domain, CocoaError::fileWriteUnknown,
                    QStringLiteral("The activation file “%1” couldn’t be moved aside.").arg(path));
        error.userInfo.insert(ErrorKey::filePath, path);
        error.setUnderlying(PosixError::fromErrno(errno));
        throw error;
    }
}

// The SHA-256 of the encoded values as 64 lowercase hex digits. Fingerprints are comparable only
// while the encoding stays the same, so changing it would make equal objects look different from
// earlier manifests.
QString fingerprint(const SyncFieldValues& values) {
    return QString::fromLatin1(
        QCryptographicHash::hash(SyncDocument::encodedFieldValues(values), QCryptographicHash::Sha256)
            .toHex());
}

std::map<QString, QString> fingerprints(ManagedObjectContext& context) {
    std::map<QString, QString> result;
    QSet<QUuid> pinboardIDs;
    // Pinboards come first because the clipping pass checks its groups against the ids collected
    // here; in the other order, a clipping with a group would fail.
    for (const QString& entityName : {SyncDocument::pinboardEntity, SyncDocument::clippingEntity}) {
        FetchRequest request(entityName);
        request.fetchBatchSize = fingerprintBatchSize;
        const QList<ObjectID> ids = context.fetchObjectIDs(request);
        const EntityDescription* entity = context.model().entity(entityName);
        const bool isPinboard = entityName == SyncDocument::pinboardEntity;
        // The index is -1 for pinboards themselves, which turns the group check below off for that
        // pass.
        const int pinboardIndex = isPinboard || !entity ? -1 : entity->indexOf(pinboardKey);

        QStringList everyColumn; // binary values too: a batch loads in one query
        if (entity) {
            for (int index : entity->columns())
                everyColumn.append(entity->property(index).name);
        }
        // Batches limit how many objects hold their values at once. With 120 ids the starts are 0,
        // 50 and 100, and the last batch has 20.
        for (qsizetype start = 0; start < ids.size(); start += fingerprintBatchSize) {
            FetchRequest batch(entityName);
            batch.predicate = Predicate::selfIn(ids.mid(start, fingerprintBatchSize));
            batch.propertiesToFetch = everyColumn;
            // The batch in fetch order (unsaved inserts included); the fetch then
            // loads the saved rows' values in one query.
            QList<ManagedObject*> objects;
            for (const ObjectID& id : ids.mid(start, fingerprintBatchSize)) {
                if (ManagedObject* object = context.objectWithID(id))
                    objects.append(object);
            }
            context.fetch(batch);

            for (ManagedObject* object : std::as_const(objects)) {
                const std::optional<QUuid> id = identifierOf(*object);
                if (!id)
                    throw SyncFailureError::make(SyncFailure::missingIdentity);
                const QString key = SyncDocument::recordKey(entityName, *id);
                // Two objects with the same key would collapse into one map entry and hide a lost
                // object, so a duplicate stops the run.
                if (result.count(key))
                    throw SyncFailureError::make(SyncFailure::missingIdentity);
                if (isPinboard)
                    pinboardIDs.insert(*id);
                if (pinboardIndex >= 0) {
                    if (const ManagedObject* pinboard = object->relatedObject(pinboardIndex)) {
                        const std::optional<QUuid> groupID = identifierOf(*pinboard);
                        // A clipping may have no group, but a group it does have must carry an id
                        // seen in the first pass.
                        if (!groupID || !pinboardIDs.contains(*groupID))
                            throw SyncFailureError::make(SyncFailure::missingIdentity);
                    }
                }
                // Passing false asks for the same field set the journal takes for a new object, so
                // the print does not depend on what changed since the last save.
                result.emplace(key, fingerprint(SyncStoredObject::fieldsOf(*object, false)));
            }
            // Release the batch: unchanged objects go back to faults, dropping
            // their values (binary content included).
            for (ManagedObject* object : std::as_const(objects)) {
                // An object with unsaved changes is left as it is.
                if (!object->hasChanges())
                    context.refresh(object, false);
            }
        }
    }
    return result;
}

} // namespace brovik::SyncMigration
