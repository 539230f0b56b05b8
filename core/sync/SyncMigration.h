#pragma once

#include "core/sync/SyncDocument.h"
#include "core/sync/SyncManifest.h"

#include <QString>

#include <map>
#include <optional>

namespace brovik {
class ManagedObjectContext;
}

namespace brovik::SyncMigration {

// The live store folder beside the older store.
inline const QString directoryName = QStringLiteral("SyncV2");
// The engine lease's lock file inside that folder.
inline const QString engineLockFileName = QStringLiteral("engine.lock");

// The live store's activation, and a migration backup's manifest.
inline const QString activationFileName = QStringLiteral("activation.json");
inline const QString manifestFileName = QStringLiteral("manifest.json");

// The older store's folder with "SyncV2" appended. Path arithmetic only:
// nothing on disk is checked or created.
QString directory(const QString& legacyPath);

// The activation of the "SyncV2" folder at `directory`, or nothing when the
// store has not been activated (no "activation.json"). Read and decoding errors
// are thrown unchanged; a record with another version, a zone name without the
// "BrovikV2-" prefix, or an account that disagrees with the local-only flag
// (empty exactly when local-only) throws SyncFailure migrationRequired.
std::optional<SyncManifest> activation(const QString& directory);

// The fingerprint of one object's full field dictionary: the SHA-256 of its
// sorted-key JSON as 64 lower-case hexadecimal digits.
QString fingerprint(const SyncFieldValues& values);

// Record key to fingerprint of every clip group and clipping of a history, as the
// context sees it (unsaved changes included); an empty history gives an empty
// map. Two maps are equal exactly when the histories hold the same objects with
// the same stored values and clip-group membership. Objects are read 50 at a
// time, and each batch is turned back into faults once hashed, so a large
// history never sits in memory whole. Throws SyncFailure missingIdentity for an
// object without a usable id, two objects of one entity sharing an id, or a
// clipping whose clip group has no id or is not among the history's groups;
// fetch errors pass through unchanged. Call on the context's queue; only reads.
std::map<QString, QString> fingerprints(ManagedObjectContext& context);

} // namespace brovik::SyncMigration
