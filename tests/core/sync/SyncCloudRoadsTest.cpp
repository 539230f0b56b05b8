// The launch with cloud sync on: joining a cloud history, migrating the older
// store through a verified backup, turning sync on for a local store, and
// launches that stop at any step of those roads.
#include "core/cloud/CloudContainer.h"
#include "core/model/HistoryArchive.h"
#include "core/model/PersistenceController.h"
#include "core/support/AtomicFile.h"
#include "core/support/FileContents.h"
#include "core/support/Uuid.h"
#include "core/sync/CloudHistoryJoin.h"
#include "core/sync/SyncCancellation.h"
#include "core/sync/SyncFailure.h"
#include "core/sync/SyncJournal.h"
#include "core/sync/SyncLease.h"
#include "core/sync/SyncManifest.h"
#include "core/sync/SyncMigration.h"
#include "core/sync/SyncModel.h"
#include "core/sync/SyncRepository.h"
#include "core/sync/SyncRuntime.h"
#include "core/sync/SyncStartup.h"
#include "core/sync/SyncStoreAccess.h"
#include "core/sync/SyncStoreLayout.h"

#include "tests/core/sync/CloudFixture.h"
#include "tests/core/sync/SyncClockFixture.h"
#include "tests/core/sync/SyncOutcomeFixture.h"
#include "tests/core/sync/SyncStoreFilesFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <set>

using namespace brovik;
using namespace std::chrono_literals;
using fixtures::FakeCloudContainer;
using fixtures::TestStoreFiles;
using Call = FakeCloudContainer::Call;
using Fingerprints = std::map<QString, QString>;

using fixtures::outcomeOf;

namespace {

// The prefix followed by a UUID makes this the name of a cloud history; `historyB` has the same
// form, for the case of two histories.
const QString historyA = QStringLiteral("BrovikV2-6F1C2B8A-3D4E-4F50-8A9B-0C1D2E3F4A5B");
const QString historyB = QStringLiteral("BrovikV2-00000000-0000-0000-0000-000000000001");
const QString user = QStringLiteral("_user1");

std::unique_ptr<PersistenceController> openStore(const QString& path, bool sync) {
    PersistenceController::Options options;
    options.storeAt = path;
    options.syncEngine = sync;
    return std::make_unique<PersistenceController>(options);
}

// Leaves the saving to the caller, so several insertions can go into one save.
ManagedObject* addClipping(ManagedObjectContext& context, const QString& text,
                           ManagedObject* group = nullptr) {
    ManagedObject* clipping = context.insertNewObject(u"Clipping");
    clipping->setValue(u"id", QUuid::createUuid());
    clipping->setValue(u"textContent", text);
    clipping->setValue(u"checksum", text);
    if (group)
        clipping->setRelatedObject(u"pinboard", group);
    return clipping;
}

// A small history: a clip group with one member, and two plain clippings.
void fillHistory(PersistenceController& controller) {
    ManagedObjectContext& context = *controller.viewContext();
    // One group and three clippings make four objects, which is why the tests expect four
    // fingerprints and four sync records.
    ManagedObject* group = context.insertNewObject(u"Pinboard");
    group->setValue(u"id", QUuid::createUuid());
    group->setValue(u"name", QStringLiteral("Work"));
    addClipping(context, QStringLiteral("in the group"), group);
    addClipping(context, QStringLiteral("one"));
    addClipping(context, QStringLiteral("two"));
    context.save();
}

Fingerprints fingerprintsOf(PersistenceController& controller) {
    // Computes the fingerprints in a background context of its own and waits for them, so the map
    // is complete on return.
    const auto context = controller.container().newBackgroundContext();
    return context->performAndWaitResult([&] { return SyncMigration::fingerprints(*context); });
}

Fingerprints fingerprintsOf(const QString& path, bool sync = false) {
    // The opened controller is a temporary that lasts until the fingerprints are computed. The
    // store is closed again before the caller goes on.
    return fingerprintsOf(*openStore(path, sync));
}

Fingerprints archiveFingerprints(const QString& folder) {
    return fingerprintsOf(*HistoryArchive::openStore(folder + QStringLiteral("/Brovik.sqlite")));
}

qsizetype countOf(PersistenceController& controller, const QString& entity) {
    return controller.viewContext()->count(FetchRequest(entity));
}

QStringList entries(const QString& folder, const QString& prefix = {}) {
    QStringList result;
    // Hidden files are listed too and the order is by name, so two listings can be compared
    // directly. An empty prefix matches each entry, and a missing folder gives an empty list.
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        if (name.startsWith(prefix))
            result.append(name);
    }
    return result;
}

class SyncCloudRoadsTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    // Built from `root`, which is declared first and removes the whole tree when the test ends.
    const QString legacyPath = root.filePath(QStringLiteral("Brovik/Brovik.sqlite"));
    const SyncStoreLayout layout = SyncStoreLayout::forLegacyStore(legacyPath);
    std::shared_ptr<TestStoreFiles> files = std::make_shared<TestStoreFiles>(root.path());
    std::shared_ptr<FakeCloudContainer> cloud = std::make_shared<FakeCloudContainer>();
    std::shared_ptr<fixtures::ManualSyncClock> clock = std::make_shared<fixtures::ManualSyncClock>();
    // Collects the identifier of each container that a launch asks for.
    QStringList containerIdentifiers;

    // Reads the members when called, so a test that puts a new object into `files` reaches the
    // next launch with it. Each container request gets the same fake cloud, whatever the
    // identifier.
    SyncStartup::Environment environment() {
        SyncStartup::Environment result;
        result.files = files;
        result.clock = clock;
        result.cloudContainer = [this](const QString& identifier) {
            containerIdentifiers.append(identifier);
            return cloud;
        };
        return result;
    }
    std::unique_ptr<PersistenceController> launch(bool localFirst = false) {
        return SyncStartup::open(legacyPath, true, localFirst, environment());
    }
    std::unique_ptr<PersistenceController> launchLocally() {
        return SyncStartup::open(legacyPath, false, false, environment());
    }

    Fingerprints writeLegacyStore() const {
        // The folder must exist before the store can be opened in it. The store is closed on
        // return, so the launch under test finds it as an earlier run would have left it.
        EXPECT_TRUE(QDir().mkpath(layout.appFolder));
        auto legacy = openStore(legacyPath, false);
        fillHistory(*legacy);
        return fingerprintsOf(*legacy);
    }
    std::optional<SyncManifest> activation() const { return SyncMigration::activation(layout.folder); }
    SyncManifest manifestIn(const QString& folder) const {
        return SyncManifest::read(folder + QStringLiteral("/manifest.json"));
    }
    QString backupFolder() const {
        // Expects exactly one backup. With none it returns an empty path, so the check is reported
        // instead of reading past an empty list.
        const QStringList backups = entries(layout.appFolder, SyncStartup::initialBackupFolderPrefix);
        EXPECT_EQ(backups.size(), 1);
        return backups.isEmpty() ? QString() : layout.appFolder + QLatin1Char('/') + backups.first();
    }
    QString previousHistoryFolder() const {
        // The text file holds a folder name relative to the sync folder, not a full path.
        return layout.folder + QLatin1Char('/') +
               QString::fromUtf8(
                   readFileContents(layout.folder + QStringLiteral("/previous-history.txt"), 1 << 30));
    }
};

std::optional<QString> stateString(PersistenceController& controller, const QString& key) {
    SyncRepository repository(controller);
    return repository.transaction([&] { return repository.stateString(key); });
}
std::optional<bool> stateFlag(PersistenceController& controller, const QString& key) {
    SyncRepository repository(controller);
    return repository.transaction([&] { return repository.stateFlag(key); });
}

// The writers of every revision in the store's sync records, and whether all
// records are pending.
std::set<QString> recordWriters(PersistenceController& controller, bool* allPending = nullptr) {
    SyncRepository repository(controller);
    return repository.transaction([&] {
        std::set<QString> writers;
        if (allPending)
            *allPending = true;
        // One row that is not pending is enough to clear the flag. With no rows it stays true, so
        // a caller that relies on it must check the number of records as well.
        for (ManagedObject* row : repository.context()->fetch(FetchRequest(SyncModel::recordEntity))) {
            if (allPending && !row->value(u"pending").toBool())
                *allPending = false;
            for (const auto& [name, field] : repository.document(*row).fields)
                writers.insert(field.revision.writer);
        }
        return writers;
    });
}

} // namespace

// MARK: The migration road

TEST_F(SyncCloudRoadsTest, AnOlderHistoryMovesThroughAVerifiedBackupOnce) {
    const Fingerprints older = writeLegacyStore();
    // Neither name is a history: one lacks the prefix, the other has no UUID after it. The launch
    // therefore finds no history to join and migrates the older store.
    cloud->setZones(QStringList{"_defaultZone", "BrovikV2-not-a-uuid"});
    {
        auto live = launch();
        EXPECT_EQ(containerIdentifiers, QStringList{PersistenceController::cloudKitContainerIdentifier});
        const QString backup = backupFolder();
        const SyncManifest manifest = manifestIn(backup);
        EXPECT_EQ(manifest.zoneName, CloudHistoryJoin::defaultZoneName);
        EXPECT_EQ(manifest.account, user);
        // Fingerprints taken before the launch must match the manifest, the archive and the live
        // store in turn, so a loss at one of these steps would show.
        EXPECT_EQ(manifest.fingerprints, older);
        EXPECT_EQ(manifest.fingerprints.size(), 4u);
        EXPECT_FALSE(manifest.localOnly.has_value());
        EXPECT_EQ(archiveFingerprints(backup), older);
        EXPECT_EQ(activation(), manifest);

        // The live store holds the same history, folded into pending documents
        // under one seed writer, and writes under a writer of its own from now on.
        EXPECT_EQ(fingerprintsOf(*live), older);
        // No edits are left in the journal and there is one record for each of the four objects,
        // so the import has already been folded.
        EXPECT_EQ(countOf(*live, SyncModel::editEntity), 0);
        EXPECT_EQ(countOf(*live, SyncModel::recordEntity), 4);
        bool allPending = false;
        const std::set<QString> writers = recordWriters(*live, &allPending);
        EXPECT_TRUE(allPending);
        // Two identities are checked here: the seed writer found in each revision, and the store's
        // own writer in its state. They must be different UUIDs.
        ASSERT_EQ(writers.size(), 1u);
        EXPECT_TRUE(parseUuid(*writers.begin()));
        const std::optional<QString> writer = stateString(*live, "writer");
        ASSERT_TRUE(writer);
        EXPECT_TRUE(parseUuid(*writer));
        EXPECT_NE(*writer, *writers.begin());
        EXPECT_EQ(stateFlag(*live, "migrationSeeded"), true);
        EXPECT_EQ(stateString(*live, "account"), user);
        // The cloud has no history yet, so this device may create the zone.
        EXPECT_EQ(stateFlag(*live, "mayCreateZone"), true);
        // Nothing was set aside: the live store took over the whole older history.
        EXPECT_FALSE(QFileInfo::exists(layout.folder + "/previous-history.txt"));
    }
    EXPECT_EQ(fingerprintsOf(legacyPath), older);

    // Activated: the next launches open it without asking the cloud, even
    // without an account; the backup is kept.
    cloud->failWith(Call::userRecordName, CloudError::make(CloudError::notAuthenticated));
    // Counted after the account failure is set up, so a launch that still asked the cloud would
    // change the count.
    const int questions = cloud->totalCalls();
    EXPECT_EQ(fingerprintsOf(*launch()), older);
    EXPECT_EQ(fingerprintsOf(*launchLocally()), older);
    EXPECT_EQ(cloud->totalCalls(), questions);
    EXPECT_EQ(entries(layout.appFolder, SyncStartup::initialBackupFolderPrefix).size(), 1);
}

TEST_F(SyncCloudRoadsTest, PreparingStampsTheBaselineWriterAndWritesNothingTheSecondTime) {
    const Fingerprints older = writeLegacyStore();
    auto legacy = openStore(legacyPath, false);
    const QString backup = layout.appFolder + "/backup";
    // Calls the two migration steps directly, without the launch around them, so that their
    // arguments and file operations can be checked.
    const SyncManifest manifest =
        SyncMigration::exportCandidate(*legacy->container().newBackgroundContext(), backup, user, *files);
    EXPECT_TRUE(CloudHistoryJoin::isHistoryZoneName(manifest.zoneName));
    EXPECT_EQ(manifest.fingerprints, older);
    EXPECT_EQ(SyncManifest::read(backup + "/manifest.json"), manifest);

    {
        auto live =
            SyncMigration::prepare(*legacy, backup, layout.folder, user, false, false, std::nullopt, *files);
        // Here the seed writer is derived from the zone name in the manifest, where the launch
        // above used a UUID.
        EXPECT_EQ(recordWriters(*live), std::set<QString>{"baseline:" + manifest.zoneName});
        EXPECT_EQ(stateFlag(*live, "mayCreateZone"), false);
        EXPECT_EQ(activation(), manifest);
    }
    // The first live store is closed by now. Clearing the log leaves only the operations of the
    // second preparation to be checked for writes and imports.
    files->log.clear();
    auto again =
        SyncMigration::prepare(*legacy, backup, layout.folder, user, false, false, std::nullopt, *files);
    EXPECT_EQ(fingerprintsOf(*again), older);
    EXPECT_TRUE(files->logOf("write").isEmpty());
    EXPECT_TRUE(files->logOf("importArchive").isEmpty());

    // Another backup for the same folder is refused, as are manifests that are not for this account.
    EXPECT_EQ(outcomeOf([&] {
                  // The backup's manifest names another account, so the preparation is refused
                  // although an activated store is already in place.
                  SyncMigration::prepare(*legacy, backup, layout.folder, "_other", false, false, {}, *files);
              }),
              "migrationRequired");
}

TEST_F(SyncCloudRoadsTest, AnOlderHistoryChangedAfterItsBackupIsSetAsideOnlyWhenAllowed) {
    writeLegacyStore();
    auto legacy = openStore(legacyPath, false);
    const QString backup = layout.appFolder + "/backup";
    const SyncManifest manifest =
        SyncMigration::exportCandidate(*legacy->container().newBackgroundContext(), backup, user, *files);
    // Saved after the export, so the older store now has five objects where the backup has four.
    addClipping(*legacy->viewContext(), QStringLiteral("copied later"));
    legacy->viewContext()->save();
    const Fingerprints changed = fingerprintsOf(*legacy);

    // Of the three pairs of flags tried, only false followed by true lets the preparation go on.
    // With both false, or both true, the changed history stops it.
    EXPECT_EQ(outcomeOf([&] {
                  SyncMigration::prepare(*legacy, backup, layout.folder, user, false, false, {}, *files);
              }),
              "historyDiffers");
    EXPECT_EQ(outcomeOf([&] {
                  SyncMigration::prepare(*legacy, backup, layout.folder, user, true, true, {}, *files);
              }),
              "historyDiffers");
    // The refusals come before the sync folder is made, so they leave nothing to clear up.
    EXPECT_FALSE(QFileInfo::exists(layout.folder));

    auto live = SyncMigration::prepare(*legacy, backup, layout.folder, user, false, true, {}, *files);
    // The live store follows the backup and lacks the clipping copied later. That clipping
    // survives in the set-aside archive and in the older store, which is left as it was.
    EXPECT_EQ(fingerprintsOf(*live), manifest.fingerprints);
    EXPECT_EQ(archiveFingerprints(previousHistoryFolder()), changed);
    EXPECT_TRUE(previousHistoryFolder().contains("/SyncV2/Previous Device History-"));
    EXPECT_EQ(fingerprintsOf(*legacy), changed);
}

TEST_F(SyncCloudRoadsTest, AnEmptiedOlderStoreCountsAsUnchanged) {
    writeLegacyStore();
    auto legacy = openStore(legacyPath, false);
    const QString backup = layout.appFolder + "/backup";
    SyncMigration::exportCandidate(*legacy->container().newBackgroundContext(), backup, user, *files);
    ManagedObjectContext& context = *legacy->viewContext();
    // Deletes the clippings and the group, so the older store has no objects left while its backup
    // still has four.
    for (const QString entity : {"Clipping", "Pinboard"}) {
        for (ManagedObject* object : context.fetch(FetchRequest(entity)))
            context.deleteObject(object);
    }
    context.save();
    // The fingerprints differ, but an empty store has nothing that could be lost. The preparation
    // succeeds without permission to set a history aside, and no such folder appears.
    EXPECT_EQ(outcomeOf([&] {
                  SyncMigration::prepare(*legacy, backup, layout.folder, user, true, false, {}, *files);
              }),
              "ok");
    EXPECT_EQ(entries(layout.folder, SyncStartup::previousHistoryFolderPrefix), QStringList{});

    // An empty history is never backed up.
    EXPECT_EQ(outcomeOf([&] {
                  // Exporting the same emptied store is refused, so a backup without objects
                  // cannot become the source of a migration.
                  SyncMigration::exportCandidate(*legacy->container().newBackgroundContext(),
                                                 layout.appFolder + "/empty", user, *files);
              }),
              "migrationRequired");
}

TEST_F(SyncCloudRoadsTest, ABackupThatLostAnObjectIsAnIncompleteSnapshot) {
    writeLegacyStore();
    auto legacy = openStore(legacyPath, false);
    const QString backup = layout.appFolder + "/backup";
    SyncMigration::exportCandidate(*legacy->container().newBackgroundContext(), backup, user, *files);
    {
        // Archives open for reading only; this one is changed as a writer would.
        PersistenceController::Options options;
        options.storeAt = backup + "/Brovik.sqlite";
        // The archive is opened with the archive's own settings, so the deletion below is the
        // change that matters to the check.
        options.pragmas = HistoryArchive::storePragmas();
        options.inlineArchiveData = true;
        PersistenceController archive(options);
        ManagedObjectContext& context = *archive.viewContext();
        FetchRequest request(QStringLiteral("Clipping"));
        // One clipping of the three is enough, and it does not matter which. The manifest still
        // lists four fingerprints while the archive now yields three.
        request.fetchLimit = 1;
        context.deleteObject(context.fetch(request).first());
        context.save();
    }
    EXPECT_EQ(outcomeOf([&] {
                  SyncMigration::prepare(*legacy, backup, layout.folder, user, true, false, {}, *files);
              }),
              "incompleteSnapshot");
    // The damaged backup is found before a live store is put in place, so a later launch cannot
    // open a partial one.
    EXPECT_FALSE(QFileInfo::exists(layout.store));
}

// MARK: The join road

TEST_F(SyncCloudRoadsTest, JoiningAnExistingHistoryStartsEmptyAndKeepsTheOlderHistoryAside) {
    const Fingerprints older = writeLegacyStore();
    // Exactly one history is in the cloud, which sends the launch down the join road although
    // there is an older history on the device.
    cloud->setZones(QStringList{"_defaultZone", historyA});
    auto live = launch();
    // The activation names only zone and account. There is no backup manifest on this road,
    // because the contents come from the cloud.
    EXPECT_EQ(activation(), SyncManifest::cloudActivation(historyA, user));
    EXPECT_EQ(countOf(*live, "Clipping"), 0);
    EXPECT_EQ(stateString(*live, "account"), user);
    EXPECT_EQ(stateString(*live, "joiningZone"), historyA);
    // The zone exists already, so the device is not allowed to create it. If it disappears later,
    // it must not be made anew.
    EXPECT_EQ(stateFlag(*live, "mayCreateZone"), false);
    // The older history is not merged into the joined one. It is kept twice: as an archive in the
    // sync folder and in its original store.
    EXPECT_EQ(archiveFingerprints(previousHistoryFolder()), older);
    EXPECT_EQ(fingerprintsOf(legacyPath), older);
    EXPECT_EQ(entries(layout.appFolder, SyncStartup::initialBackupFolderPrefix), QStringList{});
}

TEST_F(SyncCloudRoadsTest, WithNothingToBringAlongTheDefaultZoneIsJoined) {
    auto live = launch();
    // No older store and no cloud history: the launch binds to the default zone and, unlike a join
    // of an existing history, may create it.
    EXPECT_EQ(activation(), SyncManifest::cloudActivation(CloudHistoryJoin::defaultZoneName, user));
    EXPECT_EQ(stateFlag(*live, "mayCreateZone"), true);
    EXPECT_EQ(entries(layout.appFolder, SyncStartup::initialBackupFolderPrefix), QStringList{});
    // With no older history there is nothing to archive, so neither the pointer file nor a
    // set-aside folder is written.
    EXPECT_FALSE(QFileInfo::exists(layout.folder + "/previous-history.txt"));
    EXPECT_EQ(entries(layout.folder, SyncStartup::previousHistoryFolderPrefix), QStringList{});
}

TEST_F(SyncCloudRoadsTest, AJoinResumesOnlyItsOwnEmptyStore) {
    auto legacy = openStore(root.filePath("older.sqlite"), false);
    // Returns the outcome as text and drops the prepared controller at once, so the next call can
    // open the same folder again.
    const auto join = [&](const QString& destination, const QString& account, const QString& zone,
                          bool mayCreate) {
        return outcomeOf(
            [&] { SyncMigration::prepareCloudJoin(*legacy, destination, account, zone, mayCreate, *files); });
    };
    // A store prepared as `seed` says, whose join stopped before its activation.
    const auto halfJoined = [&](const QString& name,
                                const std::function<void(PersistenceController&)>& seed) {
        // Each case has its own folder, so its seeded state cannot affect another. The store is
        // closed on return, before the join opens it.
        const QString folder = root.filePath(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        auto store = openStore(folder + "/Brovik.sqlite", true);
        seed(*store);
        return folder;
    };
    const auto setState = [](PersistenceController& store, const QString& key, const QVariant& value) {
        SyncRepository repository(store);
        repository.transaction([&] {
            // The type of the value chooses between a flag and a string, so one helper can seed
            // both kinds of state.
            if (value.metaType() == QMetaType::fromType<bool>())
                repository.setStateFlag(key, value.toBool());
            else
                repository.setStateString(key, value.toString());
        });
    };

    // The zone name has the prefix but no UUID, and the next case has an empty account. Both are
    // refused before the state of a store comes into it.
    EXPECT_EQ(join(root.filePath("a"), user, "BrovikV2-history", true), "migrationRequired");
    EXPECT_EQ(join(root.filePath("b"), "", historyA, true), "migrationRequired");
    // A store with contents is not an unfinished join, and neither is one that already has a
    // writer, as in the next case.
    EXPECT_EQ(join(halfJoined("clipping",
                              [](PersistenceController& store) {
                                  addClipping(*store.viewContext(), "kept");
                                  store.viewContext()->save();
                              }),
                   user, historyA, true),
              "migrationRequired");
    EXPECT_EQ(join(halfJoined("writer", [&](PersistenceController& s) { setState(s, "writer", "w"); }), user,
                   historyA, true),
              "migrationRequired");
    // The state that an interrupted join leaves behind: account and zone are recorded, but there
    // is no activation yet.
    const auto earlier = [&](PersistenceController& s) {
        setState(s, "account", user);
        setState(s, "joiningZone", historyA);
        setState(s, "mayCreateZone", false);
    };
    // The cases differ from the recorded join by one value each: the zone, the account, then the
    // right to create the zone raised from false to true. Only the identical request resumes.
    EXPECT_EQ(join(halfJoined("zone", earlier), user, historyB, false), "migrationRequired");
    EXPECT_EQ(join(halfJoined("account", earlier), "_user2", historyA, false), "migrationRequired");
    EXPECT_EQ(join(halfJoined("raised", earlier), user, historyA, true), "migrationRequired");
    EXPECT_EQ(join(halfJoined("same", earlier), user, historyA, false), "ok");

    // The opposite change is allowed: a recorded true may be lowered to false. The check below
    // reads the store again to see that the new value was saved.
    const QString lowered =
        halfJoined("lowered", [&](PersistenceController& s) { setState(s, "mayCreateZone", true); });
    EXPECT_EQ(join(lowered, user, historyA, false), "ok");
    EXPECT_EQ(stateFlag(*openStore(lowered + "/Brovik.sqlite", true), "mayCreateZone"), false);
    // Activated now: never joined again.
    EXPECT_EQ(join(lowered, user, historyA, false), "migrationRequired");
}

// MARK: Asking the cloud

TEST_F(SyncCloudRoadsTest, CloudTroubleFailsTheLaunchBeforeAnythingIsWritten) {
    const Fingerprints older = writeLegacyStore();
    // Taken before the first attempt, so a file or folder left by any of the failed launches would
    // show as a difference.
    const QStringList before = entries(layout.appFolder);
    const auto expectUntouched = [&](const std::string& what) {
        EXPECT_EQ(entries(layout.appFolder), before) << what;
        EXPECT_EQ(fingerprintsOf(legacyPath), older) << what;
    };

    cloud->failWith(Call::userRecordName, CloudError::make(CloudError::notAuthenticated));
    EXPECT_EQ(outcomeOf([&] { launch(); }), "CKErrorDomain 9");
    expectUntouched("no account");
    cloud->failWith(Call::userRecordName, std::nullopt);

    // Two histories give no ground for choosing one, so the launch fails instead of picking
    // either.
    cloud->setZones(QStringList{historyA, historyB});
    EXPECT_EQ(outcomeOf([&] { launch(); }), "ambiguousHistory");
    expectUntouched("two histories");
    cloud->setZones(QStringList{});

    // The account changes during the zone listing, after its name was first read. The zones might
    // then belong to someone else, so the launch must notice that the name no longer agrees.
    cloud->onCall([&](Call call) {
        if (call == Call::zoneNames)
            cloud->setAccount(QStringLiteral("_user2"));
    });
    EXPECT_EQ(outcomeOf([&] { launch(); }), "accountChanged");
    expectUntouched("switched account");
    cloud->onCall({});

    // The zone listing outlasts the launch's 20 seconds.
    cloud->hang(Call::zoneNames, true);
    cloud->onCall([&](Call call) {
        if (call == Call::zoneNames)
            clock->advance(21s);
    });
    EXPECT_EQ(outcomeOf([&] { launch(); }), "cancelled");
    expectUntouched("deadline");
    cloud->hang(Call::zoneNames, false);
    cloud->onCall({});

    // Another copy migrating: busy once the cloud has answered, and no waiting.
    {
        // Holding the store access plays the other copy. It is released at the end of the block,
        // so the launch after it can go ahead.
        SyncStoreAccess other(legacyPath, true);
        EXPECT_EQ(outcomeOf([&] { launch(); }), "busy");
        EXPECT_FALSE(QFileInfo::exists(layout.folder));
    }
    // Each retry starts a new deadline.
    auto live = launch();
    // The clock still stands 21 seconds on, so a deadline counted from the first attempt would
    // have passed. The migration succeeds because each launch counts its 20 seconds from its own
    // start.
    EXPECT_EQ(fingerprintsOf(*live), older);
}

TEST_F(SyncCloudRoadsTest, AnActivatedStoreOpensWithoutAQueryEvenPastTheDeadline) {
    // The first launch activates the store. Resetting the controller closes it before it is opened
    // again.
    launch().reset();
    const int questions = cloud->totalCalls();
    // With no time left the token counts as cancelled from the start, so a question to the cloud
    // would fail.
    auto expired = SyncCancellation::make(0, clock);
    EXPECT_EQ(outcomeOf([&] { SyncStartup::openFromCloud(legacyPath, expired, cloud, environment()); }),
              "ok");
    // The missing container goes a step further: there is nothing to ask, and the store must still
    // open.
    EXPECT_EQ(outcomeOf([&] { SyncStartup::openFromCloud(legacyPath, expired, nullptr, environment()); }),
              "ok");
    EXPECT_EQ(cloud->totalCalls(), questions);
}

// MARK: Turning sync on for a local store

TEST_F(SyncCloudRoadsTest, TurningSyncOnBindsALocalStoreToTheCloudHistory) {
    // The first case finds no history and binds to the default zone, which it may create; the
    // second finds one and binds to that without the right to create it.
    const struct {
        QStringList zones;
        QString zone;
        bool mayCreateZone;
    } cases[] = {
        {{}, CloudHistoryJoin::defaultZoneName, true},
        {{"_defaultZone", historyA}, historyA, false},
    };
    for (const auto& c : cases) {
        // A folder of its own for each case, since the binding of the first would make the second
        // a no-op.
        QTemporaryDir disk;
        const QString legacy = disk.filePath("Brovik/Brovik.sqlite");
        const SyncStoreLayout local = SyncStoreLayout::forLegacyStore(legacy);
        auto store = SyncStartup::open(legacy, false, false, environment());
        addClipping(*store->viewContext(), "local");
        store->viewContext()->save();
        // Counted before the binding, so the later check can tell whether the journal was folded
        // or cleared on the way.
        const qsizetype journalled = countOf(*store, SyncModel::editEntity);
        cloud->setZones(c.zones);
        // Local-only, nothing folds the journal; bound, the sync sessions do.
        EXPECT_TRUE(store->syncJournal()->isSyncOff());

        // Works on the controller that is already open: its journal changes mode in place, without
        // reopening the store.
        SyncStartup::enableCloud(*store, legacy, environment());
        EXPECT_FALSE(store->syncJournal()->isSyncOff());
        EXPECT_EQ(SyncMigration::activation(local.folder), SyncManifest::cloudActivation(c.zone, user));
        EXPECT_EQ(stateString(*store, "account"), user);
        EXPECT_EQ(stateFlag(*store, "mayCreateZone"), c.mayCreateZone);
        // The history is untouched; its edits wait for the first sync.
        EXPECT_EQ(countOf(*store, "Clipping"), 1);
        EXPECT_EQ(countOf(*store, SyncModel::editEntity), journalled);
        // Without this the equality above would also hold for an empty journal and prove nothing.
        EXPECT_GT(journalled, 0);

        // Bound: a no-op without any question.
        const int questions = cloud->totalCalls();
        SyncStartup::enableCloud(*store, legacy, environment());
        EXPECT_EQ(cloud->totalCalls(), questions);
    }
}

TEST_F(SyncCloudRoadsTest, TurningSyncOnRefusesWhatItCannotBindSafely) {
    EXPECT_EQ(outcomeOf([&] {
                  // There is no live store for this path yet, so the request is refused before the
                  // cloud is asked.
                  auto archive = openStore(root.filePath("x.sqlite"), true);
                  SyncStartup::enableCloud(*archive, legacyPath, environment());
              }),
              "migrationRequired");
    EXPECT_EQ(cloud->totalCalls(), 0);

    auto store = launchLocally();
    // A running sync holds the engine lease.
    {
        // The lease lasts for this block only, so the cases after it fail for their own reasons
        // and not because the engine is busy.
        SyncLease session(layout.engineLock, true);
        EXPECT_EQ(outcomeOf([&] { SyncStartup::enableCloud(*store, legacyPath, environment()); }), "busy");
    }
    // Not the live store's controller: the older store, or another sync store.
    EXPECT_EQ(outcomeOf([&] {
                  // The controller must belong to the live store. Binding through another one
                  // would record the account in the wrong database.
                  auto older = openStore(legacyPath, false);
                  SyncStartup::enableCloud(*older, legacyPath, environment());
              }),
              "migrationRequired");
    EXPECT_EQ(outcomeOf([&] {
                  auto other = openStore(root.filePath("other.sqlite"), true);
                  SyncStartup::enableCloud(*other, legacyPath, environment());
              }),
              "migrationRequired");
    // The store already belongs to another account.
    {
        SyncRepository repository(*store);
        // The store now names "_user0" while the cloud still answers with "_user1". Binding would
        // mix two people's histories, so it is refused.
        repository.transaction([&] { repository.setStateString("account", "_user0"); });
    }
    EXPECT_EQ(outcomeOf([&] { SyncStartup::enableCloud(*store, legacyPath, environment()); }),
              "accountChanged");
    // After the refusals the store is still a local one, with its activation unchanged.
    EXPECT_EQ(activation(), SyncManifest::localOnlyActivation());

    // The account agrees again: a binding stopped before its activation is repeated.
    cloud->setAccount(QStringLiteral("_user0"));
    // An account in the state without a cloud activation is what an interrupted binding leaves. It
    // is no obstacle as long as the account is the same.
    EXPECT_EQ(outcomeOf([&] { SyncStartup::enableCloud(*store, legacyPath, environment()); }), "ok");
    EXPECT_EQ(activation(), SyncManifest::cloudActivation(CloudHistoryJoin::defaultZoneName, "_user0"));
}

TEST_F(SyncCloudRoadsTest, LocalFirstSetsUpLocallyAndBindsOnceTheCloudAnswers) {
    cloud->failWith(Call::userRecordName, CloudError::make(CloudError::notAuthenticated));
    // The launch reports the cloud's error, but the local store has been set up and activated by
    // then. A later launch without sync can open it.
    EXPECT_EQ(outcomeOf([&] { launch(true); }), "CKErrorDomain 9");
    EXPECT_EQ(activation(), SyncManifest::localOnlyActivation());
    {
        auto local = launchLocally();
        addClipping(*local->viewContext(), "before sync");
        local->viewContext()->save();
    }
    cloud->failWith(Call::userRecordName, std::nullopt);
    // Unlike a join, which starts empty, binding keeps the contents of the local store, so the
    // clipping added in between is still there.
    auto live = launch(true);
    EXPECT_EQ(activation(), SyncManifest::cloudActivation(CloudHistoryJoin::defaultZoneName, user));
    EXPECT_EQ(countOf(*live, "Clipping"), 1);
}

// MARK: Launches that stop part-way

TEST_F(SyncCloudRoadsTest, ALaunchThatDiesAtAnyStepIsCompletedByTheNextAndLosesNothing) {
    for (const bool join : {false, true}) {
        for (const auto failure : {TestStoreFiles::Failure::before, TestStoreFiles::Failure::after}) {
            // No upper bound is given, because the number of file operations is not known
            // beforehand. With N operations, steps 0 to N-1 fail one after the other, and step N
            // passes without a failure and ends the loop.
            for (int step = 0;; ++step) {
                QTemporaryDir disk;
                const QString legacy = disk.filePath("Brovik/Brovik.sqlite");
                const SyncStoreLayout where = SyncStoreLayout::forLegacyStore(legacy);
                ASSERT_TRUE(QDir().mkpath(where.appFolder));
                Fingerprints older;
                {
                    // The history is built anew on a fresh disk for each step, so the traces of
                    // one interrupted launch cannot help the next.
                    auto store = openStore(legacy, false);
                    fillHistory(*store);
                    older = fingerprintsOf(*store);
                }
                cloud->setZones(join ? QStringList{historyA} : QStringList{});
                // The new object must be in place before `environment()` is called, because that
                // is where the launch picks it up.
                files = std::make_shared<TestStoreFiles>(disk.path());
                files->failAt = step;
                files->failure = failure;
                const std::string outcome =
                    outcomeOf([&] { SyncStartup::open(legacy, true, false, environment()); });
                // The failure was due at an operation the launch never reached, so this run was a
                // normal one and must have succeeded.
                if (files->operationCount() <= step) {
                    EXPECT_EQ(outcome, "ok");
                    break;
                }
                const std::string at = (join ? "join, " : "migration, ") + files->log.at(step).toStdString() +
                                       (failure == TestStoreFiles::Failure::after ? " (after)" : "");
                EXPECT_EQ(outcome, "NSPOSIXErrorDomain 5") << at;
                // The older store has to be intact right after the interruption, not just after
                // the repair.
                EXPECT_EQ(fingerprintsOf(legacy), older) << at;

                // The next launch gets a file layer without a planned failure, on the same disk
                // with whatever the interrupted one left there.
                files = std::make_shared<TestStoreFiles>(disk.path());
                std::unique_ptr<PersistenceController> live;
                ASSERT_EQ(outcomeOf([&] { live = SyncStartup::open(legacy, true, false, environment()); }),
                          "ok")
                    << at;
                EXPECT_EQ(fingerprintsOf(legacy), older) << at;
                const std::optional<SyncManifest> bound = SyncMigration::activation(where.folder);
                ASSERT_TRUE(bound) << at;
                if (join) {
                    EXPECT_EQ(*bound, SyncManifest::cloudActivation(historyA, user)) << at;
                    EXPECT_EQ(countOf(*live, "Clipping"), 0) << at;
                    // Follows the pointer file, so a set-aside folder left half written by the
                    // first attempt would be noticed if the pointer led to it.
                    const QString kept =
                        where.folder + QLatin1Char('/') +
                        QString::fromUtf8(readFileContents(where.folder + "/previous-history.txt", 1 << 30));
                    EXPECT_EQ(archiveFingerprints(kept), older) << at;
                } else {
                    // The activation must carry the older history's fingerprints, and the live
                    // store must hold that history, folded and seeded, however far the first
                    // attempt got.
                    EXPECT_EQ(bound->fingerprints, older) << at;
                    EXPECT_EQ(bound->zoneName, CloudHistoryJoin::defaultZoneName) << at;
                    EXPECT_EQ(fingerprintsOf(*live), older) << at;
                    EXPECT_EQ(countOf(*live, SyncModel::editEntity), 0) << at;
                    EXPECT_EQ(stateFlag(*live, "migrationSeeded"), true) << at;
                    // Every backup made on the way is still there.
                    EXPECT_GE(entries(where.appFolder, SyncStartup::initialBackupFolderPrefix).size(), 1)
                        << at;
                }
            }
        }
    }
}

TEST_F(SyncCloudRoadsTest, ABindingThatDiesAtAnyStepIsRepeatedByTheNextLaunch) {
    {
        auto local = launchLocally();
        addClipping(*local->viewContext(), "local");
        local->viewContext()->save();
    }
    // Keeps the bytes of the local activation, so each step can begin again from an unbound store.
    const QByteArray localOnly = readFileContents(layout.activation, 1 << 30);
    for (const auto failure : {TestStoreFiles::Failure::before, TestStoreFiles::Failure::after}) {
        for (int step = 0;; ++step) {
            // Only the activation is put back. The account and flags written by earlier steps stay
            // in the store, so each binding also has to cope with those.
            writeFileAtomically(layout.activation, localOnly);
            files = std::make_shared<TestStoreFiles>(root.path());
            files->failAt = step;
            files->failure = failure;
            const std::string outcome = outcomeOf([&] { launch(); });
            // As in the test above, a step beyond the last file operation means a complete run,
            // and this way of failing is done.
            if (files->operationCount() <= step) {
                EXPECT_EQ(outcome, "ok");
                break;
            }
            // The name of the operation that failed labels the checks, so a failing step can be
            // found in the output.
            const std::string at = files->log.at(step).toStdString();
            EXPECT_EQ(outcome, "NSPOSIXErrorDomain 5") << at;

            files = std::make_shared<TestStoreFiles>(root.path());
            std::unique_ptr<PersistenceController> live;
            // Asserted rather than expected, because the checks after it use the controller that
            // this launch returns.
            ASSERT_EQ(outcomeOf([&] { live = launch(); }), "ok") << at;
            EXPECT_EQ(activation(), SyncManifest::cloudActivation(CloudHistoryJoin::defaultZoneName, user))
                << at;
            // The same store goes through each of these interrupted and repeated bindings, and its
            // one clipping must be neither lost nor doubled.
            EXPECT_EQ(countOf(*live, "Clipping"), 1) << at;
        }
    }
}
