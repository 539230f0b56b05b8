#pragma once

#include "core/sync/SyncDocument.h"
#include "core/sync/SyncManifest.h"
#include "core/sync/SyncStoreFiles.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace brovik {
class ManagedObjectContext;
class PersistenceController;
class SyncRepository;
} // namespace brovik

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

// Whether an error of activation() says that the file's contents cannot be
// read (not JSON, not an activation record, far too large), as opposed to the
// file being out of reach.
bool isUnreadableActivation(const Error& error);
// The error of an activation file at `path` whose contents cannot be read
// while sync needs it: NSCocoaErrorDomain 259 with the file's path, `underlying`
// beneath.
Error makeUnreadableActivation(const QString& path, const Error& underlying);
// The file named by an error of makeUnreadableActivation; none for any other error.
std::optional<QString> unreadableActivationPath(const Error& error);
// Moves an activation file whose contents cannot be read aside, to
// "activation.json.unreadable" beside it (replacing an older one there), so
// that the folder reads as not activated. Throws the move's file error.
void setActivationAside(const QString& directory);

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

// The one-time move of an older history into the "SyncV2" layout, and joining
// a cloud history with an empty live store. Callers hold the exclusive
// migration access; everything runs on the caller's thread. Every history
// copy is compared by fingerprints before anything depends on it, the older
// store is only read, no folder made here is ever removed, and the activation
// is written last, so a run stopped anywhere is resumed by the next one. The
// file operations go through `files`.

// Copies the history `context` sees into a new backup folder, checks the copy
// and the history against each other, and writes the folder's "manifest.json"
// for the account and a new zone "BrovikV2-<UUID>". Throws migrationRequired
// for an empty history (it is joined, never backed up) and when the copy or
// the history changed while copying; archive and file errors pass through.
SyncManifest exportCandidate(ManagedObjectContext& context, const QString& backupFolder,
                             const QString& account, SyncStoreFiles& files = *SyncStoreFiles::system());

// Builds the live store in `destination` from the backup in `candidate`, which
// its manifest describes: the manifest must be ours (version 1, the account, a
// history zone prefix, fingerprints) and the backup must still match it
// (incompleteSnapshot). An older history that differs from the backup is
// historyDiffers, unless `archiveDifferences` (and not `seed`) lets it be set
// aside as previous-device history. Under the engine lease it imports the
// backup, verifies the whole, folds the imported edits into documents under
// the seed writer (`seedWriter`, or "baseline:" and the zone), gives the store
// its own writer once, records "account" and "mayCreateZone" = `seed`, and
// writes the manifest as the activation. A destination already activated with
// this manifest is returned untouched; with another one, migrationRequired.
std::unique_ptr<PersistenceController> prepare(PersistenceController& legacy, const QString& candidate,
                                               const QString& destination, const QString& account, bool seed,
                                               bool archiveDifferences,
                                               const std::optional<QString>& seedWriter,
                                               SyncStoreFiles& files = *SyncStoreFiles::system());

// Joins the cloud history in `zoneName` with an empty live store in
// `destination`: records the account, the zone and `mayCreateZone`, sets a
// non-empty older history aside as previous-device history, and writes the
// cloud activation. Refuses (migrationRequired) a zone that is no history
// zone, an empty account, an activated destination, and a live store that
// holds anything but an earlier attempt of the same join.
std::unique_ptr<PersistenceController> prepareCloudJoin(PersistenceController& legacy,
                                                        const QString& destination, const QString& account,
                                                        const QString& zoneName, bool mayCreateZone,
                                                        SyncStoreFiles& files = *SyncStoreFiles::system());

// Copies a history into a new "Previous Device History-<UUID>" folder of
// `destination`, checks the copy and the history against `expected`
// (historyDiffers) and names the folder in "previous-history.txt".
void archivePreviousHistory(ManagedObjectContext& context, const std::map<QString, QString>& expected,
                            const QString& destination, SyncStoreFiles& files = *SyncStoreFiles::system());

// Closes the stores of a controller (an archive store once fingerprinted).
void closeStores(PersistenceController& controller);

// The seeding steps, each inside a transaction of the live store's repository.
void seedWriterID(SyncRepository& repository, const std::optional<QString>& seedWriter,
                  const SyncManifest& manifest);
void seedCloudState(SyncRepository& repository, bool alreadySeeded, const QString& account, bool seed);
void seedJoinState(SyncRepository& repository, const QString& account, const QString& zoneName,
                   bool mayCreateZone);

} // namespace brovik::SyncMigration
