/*
 * Turns an older history into an activated live store, either from a checked backup or by joining
 * a cloud zone. Data goes from the older store to a backup folder with a manifest, then into the
 * live store, whose journal is folded into sync documents. After each copy or import, the
 * fingerprint map of the result is compared with the one expected before the next step relies on
 * it. State rows in the live store record how far seeding got, so a repeated run picks up there.
 * The activation file is written last and marks the store as finished.
 */
#include "core/sync/SyncMigration.h"

#include "core/model/PersistenceController.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/support/Uuid.h"
#include "core/sync/CloudHistoryJoin.h"
#include "core/sync/SyncFailure.h"
#include "core/sync/SyncLease.h"
#include "core/sync/SyncModel.h"
#include "core/sync/SyncRepository.h"
#include "core/sync/SyncStartup.h"

#include <QUuid>

namespace brovik::SyncMigration {

namespace {

// State keys of a migrated or joined live store.
const QString writerKey = QStringLiteral("writer");
// Set in the same transaction that gives the store its own writer, so prepare can tell from this
// one flag whether seeding and folding are already done.
const QString migrationSeededKey = QStringLiteral("migrationSeeded");
const QString accountKey = QStringLiteral("account");
const QString mayCreateZoneKey = QStringLiteral("mayCreateZone");
// Written only by a join; a later attempt compares it with its own zone to recognise the store as
// its own.
const QString joiningZoneKey = QStringLiteral("joiningZone");

// The fold after an import: bounded transactions, a bounded number per pass.
constexpr int foldBatchSize = 50;
// With a batch size of 50, one pass asks for at most 100 × 50 = 5,000 edits before the remaining
// ones are counted.
constexpr int foldBatchesPerPass = 100;

QString inFolder(const QString& folder, const QString& name) {
    return folder + QLatin1Char('/') + name;
}

// Fingerprints must be taken on the context's queue, so this hops there and blocks the caller
// until the map is complete.
std::map<QString, QString> fingerprintsOn(ManagedObjectContext& context) {
    return context.performAndWaitResult([&] { return fingerprints(context); });
}

// The fingerprints of an archive folder's store, which is closed again.
std::map<QString, QString> archiveFingerprints(const QString& folder, SyncStoreFiles& files) {
    std::unique_ptr<PersistenceController> archive = files.openArchive(folder);
    // The map is returned by value and the temporary context ends with this statement, so no
    // context of this function is left when the store is closed.
    const std::map<QString, QString> result = fingerprintsOn(*archive->container().newBackgroundContext());
    closeStores(*archive);
    return result;
}

std::unique_ptr<SyncRepository> migrationRepository(PersistenceController& live) {
    return std::make_unique<SyncRepository>(live);
}

} // namespace

// A controller whose coordinator has no store is left alone.
void closeStores(PersistenceController& controller) {
    const auto& coordinator = controller.container().coordinator();
    if (coordinator->hasStore())
        coordinator->removeStore();
}

SyncManifest exportCandidate(ManagedObjectContext& context, const QString& backupFolder,
                             const QString& account, SyncStoreFiles& files) {
    // This map is the reference for both checks below and goes into the manifest. If an object is
    // edited after the copy was taken, the copy still matches the map but the second look at the
    // history does not, and the export is refused.
    const std::map<QString, QString> history = fingerprintsOn(context);
    // An empty history is joined, never backed up.
    if (history.empty())
        throw SyncFailureError::make(SyncFailure::migrationRequired);
    files.exportArchive(context, backupFolder);
    if (archiveFingerprints(backupFolder, files) != history)
        throw SyncFailureError::make(SyncFailure::migrationRequired);
    // The history must not have moved on while it was copied.
    if (fingerprintsOn(context) != history)
        throw SyncFailureError::make(SyncFailure::migrationRequired);

    SyncManifest manifest;
    // Each export draws a new zone name, so two backups of the same unchanged history still carry
    // different manifests.
    manifest.zoneName = CloudHistoryJoin::zonePrefix + uuidString(QUuid::createUuid());
    manifest.account = account;
    manifest.fingerprints = history;
    // Written only after both comparisons, so a backup folder with a manifest holds a copy that
    // matched its history. A refused export leaves its folder without one.
    files.writeAtomically(inFolder(backupFolder, manifestFileName), manifest.encoded());
    return manifest;
}

std::unique_ptr<PersistenceController> prepare(PersistenceController& legacy, const QString& candidate,
                                               const QString& destination, const QString& account, bool seed,
                                               bool archiveDifferences,
                                               const std::optional<QString>& seedWriter,
                                               SyncStoreFiles& files) {
    // The manifest is read first because every later check is measured against it; the read is
    // given a size limit.
    const SyncManifest manifest = SyncManifest::decode(
        files.readFile(inFolder(candidate, manifestFileName), SyncManifest::maximumFileSize));
    if (manifest.version != SyncManifest::currentVersion || manifest.account != account ||
        !manifest.zoneName.startsWith(CloudHistoryJoin::zonePrefix) || manifest.fingerprints.empty())
        throw SyncFailureError::make(SyncFailure::migrationRequired);

    // An emptied older store counts as unchanged; one that holds something else
    // than the backup is set aside only when the caller allows it.
    const std::shared_ptr<ManagedObjectContext> legacyContext = legacy.container().newBackgroundContext();
    const std::map<QString, QString> legacyHistory = fingerprintsOn(*legacyContext);
    // Say the backup holds A and B. An older store with A and B, or with nothing, gives false; one
    // with A, B and C gives true. In that last case the run goes on only with archiveDifferences
    // set and seed unset, otherwise it ends in historyDiffers.
    const bool differs = !legacyHistory.empty() && legacyHistory != manifest.fingerprints;
    if (differs && (!archiveDifferences || seed))
        throw SyncFailureError::make(SyncFailure::historyDiffers);

    // Fingerprinted again because the folder may have changed since its export. This happens
    // before the destination is touched, so a damaged backup leaves nothing behind there.
    if (archiveFingerprints(candidate, files) != manifest.fingerprints)
        throw SyncFailureError::make(SyncFailure::incompleteSnapshot);

    // The folder has to exist before the lock file can be placed in it.
    files.makeFolder(destination);
    // The lease object stays in scope until the function returns, so the activation check, the
    // import, the seeding and the final write all happen under it.
    const SyncLease engine(inFolder(destination, engineLockFileName), true);
    const QString storePath = inFolder(destination, SyncStartup::storeFileName);
    if (const std::optional<SyncManifest> existing = activation(destination)) {
        // A migration that already finished is not repeated.
        if (*existing == manifest)
            return files.openLiveStore(storePath);
        throw SyncFailureError::make(SyncFailure::migrationRequired);
    }
    // Set aside before the live store is built, and so before the activation: a finished migration
    // implies that the differing history was archived.
    if (differs)
        archivePreviousHistory(*legacyContext, legacyHistory, destination, files);

    std::unique_ptr<PersistenceController> live = files.openLiveStore(storePath);
    {
        // A store left by an earlier run takes the import again: what it holds
        // already is skipped, and the whole is verified below.
        const std::shared_ptr<ManagedObjectContext> importContext = live->container().newBackgroundContext();
        // The import uses an ordinary context, not the repository's, whose transaction author the
        // journal skips. Without journalled edits the fold below would have nothing to turn into
        // documents.
        files.importArchive(candidate, *importContext);
        // The maps must be equal, not merely overlap: an object missing after the import and an
        // extra one already in the store both stop the migration here.
        if (fingerprintsOn(*importContext) != manifest.fingerprints)
            throw SyncFailureError::make(SyncFailure::migrationRequired);
    }

    const std::unique_ptr<SyncRepository> repository = migrationRepository(*live);
    // A store without the flag row counts as not seeded.
    const bool seeded =
        repository->transaction([&] { return repository->stateFlag(migrationSeededKey).value_or(false); });
    if (!seeded) {
        // Saved before any folding, because the documents made by the fold take the writer that is
        // stored at that time.
        repository->transaction([&] { seedWriterID(*repository, seedWriter, manifest); });
        // The import's journal becomes pending documents under the seed writer,
        // in bounded saves.
        for (;;) {
            // A batch that folds nothing ends the pass early, but only the count below ends the
            // outer loop. The migration therefore goes on only once no journalled edit is left.
            for (int batch = 0; batch < foldBatchesPerPass; ++batch) {
                if (repository->transaction([&] { return repository->foldJournal(foldBatchSize); }) == 0)
                    break;
            }
            const qsizetype remaining = repository->transaction(
                [&] { return repository->context()->count(FetchRequest(SyncModel::editEntity)); });
            if (remaining == 0)
                break;
        }
    }
    // Runs for a store that was already seeded too: account and zone permission then follow the
    // current call, while the writer stays as it is.
    repository->transaction([&] { seedCloudState(*repository, seeded, account, seed); });

    // From here on a run with the same manifest returns early with the opened store, and one with
    // another manifest is refused. Writing this any earlier would make a half-built store look
    // finished.
    files.writeAtomically(inFolder(destination, activationFileName), manifest.encoded());
    return live;
}

std::unique_ptr<PersistenceController> prepareCloudJoin(PersistenceController& legacy,
                                                        const QString& destination, const QString& account,
                                                        const QString& zoneName, bool mayCreateZone,
                                                        SyncStoreFiles& files) {
    // Checked before any folder is made, so unusable arguments leave the disk unchanged.
    if (!CloudHistoryJoin::isHistoryZoneName(zoneName) || account.isEmpty())
        throw SyncFailureError::make(SyncFailure::migrationRequired);
    // A join never replaces an activated store.
    if (activation(destination))
        throw SyncFailureError::make(SyncFailure::migrationRequired);
    files.makeFolder(destination);
    const SyncLease engine(inFolder(destination, engineLockFileName), true);

    std::unique_ptr<PersistenceController> live =
        files.openLiveStore(inFolder(destination, SyncStartup::storeFileName));
    {
        const std::unique_ptr<SyncRepository> repository = migrationRepository(*live);
        // The store's state is checked and claimed before the older history is copied, so a
        // refused join creates no archive folder.
        repository->transaction([&] { seedJoinState(*repository, account, zoneName, mayCreateZone); });
    }

    const std::shared_ptr<ManagedObjectContext> legacyContext = legacy.container().newBackgroundContext();
    const std::map<QString, QString> legacyHistory = fingerprintsOn(*legacyContext);
    if (!legacyHistory.empty())
        archivePreviousHistory(*legacyContext, legacyHistory, destination, files);

    // Last for the same reason as in prepare: a join stopped before this line finds no activation
    // next time and can go through seedJoinState again.
    files.writeAtomically(inFolder(destination, activationFileName),
                          SyncManifest::cloudActivation(zoneName, account).encoded());
    return live;
}

void archivePreviousHistory(ManagedObjectContext& context, const std::map<QString, QString>& expected,
                            const QString& destination, SyncStoreFiles& files) {
    // A fresh name per call keeps a repeated run from writing into the folder of a stopped one.
    const QString name = SyncStartup::previousHistoryFolderPrefix + uuidString(QUuid::createUuid());
    const QString folder = inFolder(destination, name);
    files.exportArchive(context, folder);
    // The first comparison proves the copy complete, the second that the history did not change
    // meanwhile; either failure leaves the note unwritten.
    if (archiveFingerprints(folder, files) != expected)
        throw SyncFailureError::make(SyncFailure::historyDiffers);
    if (fingerprintsOn(context) != expected)
        throw SyncFailureError::make(SyncFailure::historyDiffers);
    // The note holds the bare folder name, not a path, and is written only once the copy has been
    // checked.
    files.writeAtomically(inFolder(destination, SyncStartup::previousHistoryNoteName), name.toUtf8());
}

void seedWriterID(SyncRepository& repository, const std::optional<QString>& seedWriter,
                  const SyncManifest& manifest) {
    // Without a given writer, the zone "BrovikV2-X" yields "baseline:BrovikV2-X". The value
    // depends only on the manifest, so a resumed run seeds under the same name as the stopped one.
    repository.setStateString(writerKey,
                              seedWriter.value_or(QStringLiteral("baseline:") + manifest.zoneName));
}

void seedCloudState(SyncRepository& repository, bool alreadySeeded, const QString& account, bool seed) {
    // Comes before the writer is replaced, so that on a first run edits folded here still belong
    // to the seed writer.
    repository.foldJournal(0);
    // The device's own writer, once per live store.
    if (!alreadySeeded) {
        // Writer and flag change in the caller's one transaction. Were the flag saved separately,
        // a stop in between could make the next run fold again and draw a second device writer.
        repository.setStateString(writerKey, uuidString(QUuid::createUuid()));
        repository.setStateFlag(migrationSeededKey, true);
    }
    repository.setStateString(accountKey, account);
    repository.setStateFlag(mayCreateZoneKey, seed);
    repository.relinkClipGroups();
}

void seedJoinState(SyncRepository& repository, const QString& account, const QString& zoneName,
                   bool mayCreateZone) {
    const auto refuse = [] { return SyncFailureError::make(SyncFailure::migrationRequired); };
    ManagedObjectContext& context = *repository.context();
    // History objects, sync records or journalled edits of any number mean the store is not empty,
    // and joining would mix them with the cloud history.
    for (const QString& entity : {SyncDocument::clippingEntity, SyncDocument::pinboardEntity,
                                  SyncModel::recordEntity, SyncModel::editEntity}) {
        if (context.count(FetchRequest(entity)) != 0)
            throw refuse();
    }
    // Only an earlier attempt of a join may have touched the store.
    for (ManagedObject* row : context.fetch(FetchRequest(SyncModel::stateEntity))) {
        // The three keys a join writes are accepted. A "writer" row, as a started migration leaves
        // it, is not among them, so such a store is refused even while it holds no objects.
        const QVariant key = row->value(SyncModel::keyAttribute);
        if (key.metaType() != QMetaType::fromType<QString>() ||
            !QStringList{accountKey, joiningZoneKey, mayCreateZoneKey}.contains(key.toString()))
            throw refuse();
    }
    // A missing value passes, since a first attempt has stored nothing yet; a stored one must
    // match exactly.
    if (const auto stored = repository.stateString(accountKey); stored && *stored != account)
        throw refuse();
    if (const auto stored = repository.stateString(joiningZoneKey); stored && *stored != zoneName)
        throw refuse();
    // Permission to create the zone may be withdrawn but not gained: stored true with false now is
    // accepted, stored false with true now is refused.
    if (const auto stored = repository.stateFlag(mayCreateZoneKey); stored && !*stored && mayCreateZone)
        throw refuse();
    // Reached only after every check has passed, so a refusal changes no row.
    repository.setStateString(accountKey, account);
    repository.setStateString(joiningZoneKey, zoneName);
    repository.setStateFlag(mayCreateZoneKey, mayCreateZone);
}

} // namespace brovik::SyncMigration
