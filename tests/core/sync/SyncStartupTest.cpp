// Opening the history at launch: the local setup, opening an activated store,
// the leases that keep two launches apart, sync on without a cloud layer, and
// launches that stop at any file operation.
#include "core/sync/SyncStartup.h"
#include "core/model/PersistenceController.h"
#include "core/support/FileContents.h"
#include "core/sync/SyncCancellation.h"
#include "core/sync/SyncFailure.h"
#include "core/sync/SyncJournal.h"
#include "core/sync/SyncLease.h"
#include "core/sync/SyncManifest.h"
#include "core/sync/SyncMigration.h"
#include "core/sync/SyncRuntime.h"
#include "core/sync/SyncStoreAccess.h"
#include "core/sync/SyncStoreLayout.h"

#include "tests/core/sync/CloudFixture.h"
#include "tests/core/sync/SyncOutcomeFixture.h"
#include "tests/core/sync/SyncStoreFilesFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

using namespace brovik;

using fixtures::outcomeOf;

namespace {

using TestFiles = fixtures::TestStoreFiles;

// Saves at once, so the clipping is in the store file and a later launch that opens the same store
// counts it.
void addClipping(PersistenceController& controller, const QString& text) {
    ManagedObjectContext& context = *controller.viewContext();
    ManagedObject* clipping = context.insertNewObject(u"Clipping");
    clipping->setValue(u"id", QUuid::createUuid());
    clipping->setValue(u"textContent", text);
    context.save();
}

// The fetch has no predicate, so the number covers the whole store. The tests use it to tell
// whether a launch opened the store they filled or a new one.
qsizetype clippingCount(PersistenceController& controller) {
    return controller.viewContext()->count(FetchRequest(QStringLiteral("Clipping")));
}

class SyncStartupTest : public ::testing::Test {
protected:
    // Declared first because the members below build their paths from it, and members are
    // initialised in order of declaration. It is also destroyed last of them, after the file
    // layer.
    QTemporaryDir root;
    // The path handed to each launch, though not the store a launch opens: that is layout.store,
    // in the SyncV2 folder beside it.
    const QString legacyPath = root.filePath(QStringLiteral("Brovik/Brovik.sqlite"));
    const SyncStoreLayout layout = SyncStoreLayout::forLegacyStore(legacyPath);
    // Shared with the environments made from it, so its log and its operation count run on over
    // several launches until a test clears the log or puts a new object here.
    std::shared_ptr<TestFiles> files = std::make_shared<TestFiles>(root.path());

    // Without a cloud the container function stays unset, which is how these tests express a
    // launch that has no cloud layer.
    SyncStartup::Environment environment(std::shared_ptr<CloudContainer> cloud = {}) const {
        SyncStartup::Environment result;
        result.files = files;
        if (cloud)
            result.cloudContainer = [cloud](const QString&) { return cloud; };
        return result;
    }
    // The caller owns the controller. Tests drop it before they take an exclusive access to the
    // same store, because an open activated store keeps a shared one.
    std::unique_ptr<PersistenceController> launch(bool syncEnabled = false, bool localFirst = false,
                                                  std::shared_ptr<CloudContainer> cloud = {}) {
        return SyncStartup::open(legacyPath, syncEnabled, localFirst, environment(std::move(cloud)));
    }
    // A new file layer carries no planned failure, no hook and an empty log, so a launch after a
    // simulated death runs undisturbed on the files left behind.
    std::unique_ptr<PersistenceController> launchCleanly() {
        files = std::make_shared<TestFiles>(root.path());
        return launch();
    }

    // Hidden entries are included and the order is by name, so that a test can compare the whole
    // folder and notice a leftover file.
    QStringList entries(const QString& folder) const {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
    std::optional<SyncManifest> activation() const { return SyncMigration::activation(layout.folder); }
    // Leaves syncEngine at its default, unlike the stray store in a later test. The controller
    // closes at the end of the function, so the older store is not open when the launch finds it.
    void writeLegacyStore() const {
        ASSERT_TRUE(QDir().mkpath(layout.appFolder));
        PersistenceController::Options options;
        options.storeAt = legacyPath;
        PersistenceController legacy(options);
        addClipping(legacy, QStringLiteral("older"));
    }
    // Writes only the activation. Whether a store lies beside it is up to the test.
    void writeActivation(const SyncManifest& manifest) const {
        ASSERT_TRUE(QDir().mkpath(layout.folder));
        manifest.write(layout.activation);
    }
};

const SyncManifest cloudActivation = SyncManifest::cloudActivation(
    QStringLiteral("BrovikV2-0B0B1E2E-51F4-4E1D-9C4A-7A4C8D2D3E01"), QStringLiteral("_account"));

} // namespace

// The log is compared in full because its order carries the recovery rule: the marker is written
// before the store is created, and the activation after it has opened. A launch that stops in
// between leaves a marked store that the next one may complete.
TEST_F(SyncStartupTest, FirstLaunchSetsUpALocalStoreAndWritesTheActivationLast) {
    auto controller = launch();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->container().coordinator()->storePath(), layout.store);
    // The older store's path is looked up but nothing is created there. The second entry is the
    // lock file of the migration access.
    EXPECT_EQ(entries(layout.appFolder), (QStringList{"SyncV2", "sync-migration.lock"}));
    // Checked while the controller is open: SQLite normally removes the -wal and -shm files when
    // the last connection closes.
    EXPECT_EQ(entries(layout.folder), (QStringList{"Brovik.sqlite", "Brovik.sqlite-shm", "Brovik.sqlite-wal",
                                                   "activation.json", "engine.lock", "local-setup"}));
    EXPECT_EQ(QFileInfo(layout.localSetupMarker).size(), 0);
    EXPECT_EQ(activation(), SyncManifest::localOnlyActivation());
    // Paths are relative to the temporary root. Taking the locks does not go through this layer
    // and so is not logged. These seven operations are also the number of steps the test of dying
    // launches has to get through.
    EXPECT_EQ(
        files->log,
        (QStringList{"makeFolder Brovik", "exists Brovik/Brovik.sqlite", "makeFolder Brovik/SyncV2",
                     "exists Brovik/SyncV2/Brovik.sqlite", "write Brovik/SyncV2/local-setup",
                     "openLiveStore Brovik/SyncV2/Brovik.sqlite", "write Brovik/SyncV2/activation.json"}));
    // Nothing syncs a local-only store, so nothing folds its journal.
    EXPECT_TRUE(controller->syncJournal()->isSyncOff());
    addClipping(*controller, QStringLiteral("kept"));
    controller.reset();

    // The next launch opens the same store and writes nothing.
    files->log.clear();
    const QByteArray activationBytes = readFileContents(layout.activation, 1 << 30);
    controller = launch();
    EXPECT_EQ(clippingCount(*controller), 1);
    EXPECT_TRUE(controller->syncJournal()->isSyncOff());
    // Once an activation exists, the older path is not looked up and no marker is written.
    EXPECT_EQ(files->log, (QStringList{"makeFolder Brovik", "exists Brovik/SyncV2/Brovik.sqlite",
                                       "openLiveStore Brovik/SyncV2/Brovik.sqlite"}));
    // Equal bytes alone would not show a rewrite with the same contents; the log above, which has
    // no write entry, rules that out.
    EXPECT_EQ(readFileContents(layout.activation, 1 << 30), activationBytes);
}

TEST_F(SyncStartupTest, AnOlderStoreWithSyncOffNeedsMigrationAndCreatesNoSyncFolder) {
    writeLegacyStore();
    const QStringList before = entries(layout.appFolder);
    EXPECT_EQ(outcomeOf([&] { launch(); }), "migrationRequired");
    // With sync off, localFirst makes no difference to an older store.
    EXPECT_EQ(outcomeOf([&] { launch(false, true); }), "migrationRequired");
    QStringList expected = before;
    // The lock is taken before the older store is found, so its file is the one addition. Sorting
    // puts it where entries() lists it.
    expected.append(QStringLiteral("sync-migration.lock"));
    expected.sort();
    EXPECT_EQ(entries(layout.appFolder), expected);
    EXPECT_FALSE(QFileInfo::exists(layout.folder));
}

TEST_F(SyncStartupTest, AStoreWithoutActivationIsResumedOnlyWhenTheLocalSetupStartedIt) {
    ASSERT_TRUE(QDir().mkpath(layout.folder));
    {
        PersistenceController::Options options;
        options.storeAt = layout.store;
        // Opened as a sync engine store, so that the missing marker, and not the kind of store, is
        // what sets it apart from one the local setup made.
        options.syncEngine = true;
        PersistenceController stray(options);
        addClipping(stray, QStringLiteral("someone else's"));
    }
    EXPECT_EQ(outcomeOf([&] { launch(); }), "migrationRequired");
    // The refusal must leave neither file behind: a marker or an activation would make the
    // following launch adopt a store it did not create.
    EXPECT_FALSE(QFileInfo::exists(layout.activation));
    EXPECT_FALSE(QFileInfo::exists(layout.localSetupMarker));

    // With the marker it is this setup's own store: completed, contents kept.
    QFile marker(layout.localSetupMarker);
    // An empty file is enough, since the setup itself writes a marker of size 0: it counts by
    // being there.
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    auto controller = launch();
    EXPECT_EQ(clippingCount(*controller), 1);
    EXPECT_EQ(activation(), SyncManifest::localOnlyActivation());
}

TEST_F(SyncStartupTest, ASecondOpeningIsBusyAtOnceWhileALeaseIsHeld) {
    // Another launch setting up or migrating holds the migration access exclusively.
    {
        // The lock file lies in the application folder, so the folder must exist before the access
        // can be taken.
        ASSERT_TRUE(QDir().mkpath(layout.appFolder));
        // Both holders live in this one process, so the lease has to exclude a second opening here
        // as well as one from another process.
        SyncStoreAccess other(legacyPath, true);
        EXPECT_EQ(outcomeOf([&] { launch(); }), "busy");
        // The launch gives up before it creates the sync folder.
        EXPECT_FALSE(QFileInfo::exists(layout.folder));
    }
    // A sync session holds the engine lease while a setup would create the store.
    {
        ASSERT_TRUE(QDir().mkpath(layout.folder));
        // The migration access is free this time, so the launch gets further and stops at the
        // engine lease, still before it writes the marker.
        SyncLease session(layout.engineLock, true);
        EXPECT_EQ(outcomeOf([&] { launch(); }), "busy");
        EXPECT_FALSE(QFileInfo::exists(layout.localSetupMarker));
    }
    // With both leases released the same launch goes through, which leaves an activated store.
    // Dropping the controller frees its shared access for the exclusive one below.
    auto controller = launch();
    controller.reset();
    // An activated store opens under a shared access, which an exclusive one excludes.
    {
        SyncStoreAccess other(legacyPath, true);
        EXPECT_EQ(outcomeOf([&] { launch(); }), "busy");
        // No access is passed in, so the runtime takes its own and fails on the exclusive one just
        // as the launch does.
        EXPECT_EQ(outcomeOf([&] { SyncRuntime::open(legacyPath, {}, *files); }), "busy");
    }
    {
        SyncStoreAccess reader(legacyPath, false);
        // Two shared accesses do not exclude each other.
        EXPECT_EQ(outcomeOf([&] { SyncRuntime::open(legacyPath, {}, *files); }), "ok");
    }
}

TEST_F(SyncStartupTest, RuntimeOpenNeedsTheActivationTheStoreAndTheMatchingAccess) {
    launch().reset();
    ASSERT_TRUE(QFileInfo::exists(layout.store));
    // Exclusive on purpose: opening succeeds only because the runtime uses the access it is given.
    // Taking one of its own would be busy, as in the test above.
    const auto access = std::make_shared<SyncStoreAccess>(legacyPath, true);
    EXPECT_EQ(outcomeOf([&] { SyncRuntime::open(legacyPath, access, *files); }), "ok");
    // The same file spelled with a "." step must match the access, so the paths are not compared
    // as plain text.
    EXPECT_EQ(outcomeOf([&] { SyncRuntime::open(layout.appFolder + "/./Brovik.sqlite", access, *files); }),
              "ok");

    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir().mkpath(elsewhere.filePath("Brovik")));
    const auto otherAccess =
        std::make_shared<SyncStoreAccess>(elsewhere.filePath("Brovik/Brovik.sqlite"), true);
    // An access to another folder does not count, although it is held and exclusive.
    EXPECT_EQ(outcomeOf([&] { SyncRuntime::open(legacyPath, otherAccess, *files); }), "migrationRequired");

    // Renamed and then put back, so that in the last case the activation is the only thing
    // missing.
    ASSERT_TRUE(QFile::rename(layout.store, layout.store + ".moved"));
    EXPECT_EQ(outcomeOf([&] { SyncRuntime::open(legacyPath, access, *files); }), "migrationRequired");
    ASSERT_TRUE(QFile::rename(layout.store + ".moved", layout.store));
    ASSERT_TRUE(QFile::remove(layout.activation));
    EXPECT_EQ(outcomeOf([&] { SyncRuntime::open(legacyPath, access, *files); }), "migrationRequired");
}

TEST_F(SyncStartupTest, AnInvalidActivationNeedsMigrationOnEveryRoad) {
    SyncManifest future = SyncManifest::localOnlyActivation();
    // The file can be read and only its version is not accepted. That is a different case from
    // damaged bytes, which a launch with sync off replaces.
    future.version = 2;
    writeActivation(future);
    const auto cloud = std::make_shared<fixtures::FakeCloudContainer>();
    for (const bool sync : {false, true}) {
        for (const bool localFirst : {false, true}) {
            EXPECT_EQ(outcomeOf([&] { launch(sync, localFirst, cloud); }), "migrationRequired")
                << sync << localFirst;
        }
    }
    // Counted over all four combinations: the activation is judged before the cloud is asked
    // anything.
    EXPECT_EQ(cloud->totalCalls(), 0);
    EXPECT_FALSE(QFileInfo::exists(layout.store));
}

// An activation file that cannot be read never keeps the history away: with
// sync off it is set aside and made again as for a local history; with sync on,
// which needs it, the error names it, and nothing on disk changes.
TEST_F(SyncStartupTest, AnActivationThatCannotBeReadIsMadeAgainWithSyncOffAndNamedWithSyncOn) {
    // The first entry gives its length because it contains a zero byte, which would otherwise end
    // the text after three bytes. The last one is valid JSON but lacks the fields, and counts as
    // unreadable too.
    const std::vector<std::pair<const char*, QByteArray>> damages = {
        {"random bytes", QByteArray("\x8f\x01\xfe\x00\x7f{[", 7)},
        {"empty", QByteArray("")},
        {"truncated", SyncManifest::localOnlyActivation().encoded().left(20)},
        {"a cloud activation, truncated", cloudActivation.encoded().left(40)},
        {"an empty object", QByteArray("{}")},
    };
    for (const auto& [name, bytes] : damages) {
        SCOPED_TRACE(name);
        // The store and its marker stay from one round to the next, so the launch below resumes
        // that store and writes a sound activation for this round to damage.
        QFile::remove(layout.activation);
        QFile::remove(layout.activation + ".unreadable");
        {
            auto controller = launch();
            // True in the first round only. Later rounds find the clipping again, which is why the
            // count further down stays at 1.
            if (clippingCount(*controller) == 0)
                addClipping(*controller, QStringLiteral("kept"));
        }
        {
            QFile file(layout.activation);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        }

        for (const bool localFirst : {false, true}) {
            try {
                launch(true, localFirst, std::make_shared<fixtures::FakeCloudContainer>());
                ADD_FAILURE() << "opened with sync on";
            } catch (const Error& error) {
                // The path is recovered from the error itself, so a caller can tell this failure
                // from others and name the file.
                EXPECT_EQ(SyncMigration::unreadableActivationPath(error), layout.activation);
                EXPECT_TRUE(error.localizedDescription().contains(layout.activation));
            }
        }
        // Read after both launches with sync on, so neither has replaced or moved the damaged
        // file.
        EXPECT_EQ(readFileContents(layout.activation, 1 << 20), bytes);
        EXPECT_FALSE(QFileInfo::exists(layout.activation + ".unreadable"));

        // Even the truncated cloud activation becomes a local-only one here, with the store's
        // contents kept and the damaged bytes saved under the .unreadable name.
        auto controller = launch(false, false);
        EXPECT_EQ(clippingCount(*controller), 1);
        EXPECT_EQ(activation(), SyncManifest::localOnlyActivation());
        EXPECT_EQ(readFileContents(layout.activation + ".unreadable", 1 << 20), bytes);
    }
    // Without the store, the damaged file is set aside and the local setup runs.
    ASSERT_TRUE(QFile::remove(layout.store));
    // The side files go with the store, so the count of 0 below is that of a store made from
    // nothing.
    QFile::remove(layout.store + "-wal");
    QFile::remove(layout.store + "-shm");
    {
        QFile file(layout.activation);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Cut off inside a key. The last round's .unreadable file is still there, so setting this
        // one aside must also work when that name is taken.
        file.write("{\"version\": 1, \"zoneN");
    }
    EXPECT_EQ(clippingCount(*launch()), 0);
    EXPECT_EQ(activation(), SyncManifest::localOnlyActivation());
}

TEST_F(SyncStartupTest, WithSyncOnOnlyABoundStoreOpensWithoutACloudLayer) {
    // No activation: only the cloud can say which history to join.
    EXPECT_EQ(outcomeOf([&] { launch(true, false); }), "migrationRequired");
    // Refused before anything is set up, so the next launch with sync off still starts from an
    // empty place.
    EXPECT_FALSE(QFileInfo::exists(layout.folder));
    // A local-only store is not returned unbound.
    launch().reset();
    EXPECT_EQ(outcomeOf([&] { launch(true, false); }), "migrationRequired");
    EXPECT_EQ(activation(), SyncManifest::localOnlyActivation());

    // Replaces the activation only. The store made by the launch above stays and now counts as
    // bound to the cloud history.
    writeActivation(cloudActivation);
    {
        auto controller = launch(true, false);
        addClipping(*controller, QStringLiteral("synced"));
    }
    // A cloud activation opens as it is, also with sync off.
    EXPECT_EQ(clippingCount(*launch(false, false)), 1);
    EXPECT_EQ(activation(), cloudActivation);
    // The journal follows the activation, not the sync switch: changes made while sync is off are
    // still recorded for a store that is bound.
    EXPECT_FALSE(launch(false, false)->syncJournal()->isSyncOff());
}

TEST_F(SyncStartupTest, ACancelledLaunchStopsAndTheNextOneCompletesTheSetup) {
    std::stop_source stop;
    SyncStartup::Environment cancelled = environment();
    cancelled.stop = stop.get_token();
    // Requested before the launch begins, so not even the first folder is made and the log stays
    // empty.
    stop.request_stop();
    EXPECT_EQ(outcomeOf([&] { SyncStartup::open(legacyPath, false, false, cancelled); }), "cancelled");
    EXPECT_TRUE(files->log.isEmpty());

    // A stop that has been requested cannot be withdrawn, so the second case needs a source of its
    // own.
    std::stop_source late;
    cancelled.stop = late.get_token();
    // Stops the launch between creating the store and writing the activation. The environment
    // shares this file layer, so a hook set now still takes effect.
    files->afterOpeningStore = [&] { late.request_stop(); };
    EXPECT_EQ(outcomeOf([&] { SyncStartup::openLocal(legacyPath, cancelled); }), "cancelled");
    EXPECT_TRUE(QFileInfo::exists(layout.store));
    EXPECT_FALSE(QFileInfo::exists(layout.activation));

    // Replaces the file layer and with it the hook. The marker written before the store lets this
    // launch resume the half-finished setup.
    auto controller = launchCleanly();
    EXPECT_EQ(activation(), SyncManifest::localOnlyActivation());
}

TEST_F(SyncStartupTest, ALaunchThatDiesAtAnyFileOperationIsCompletedByTheNextOne) {
    for (const auto failure : {TestFiles::Failure::before, TestFiles::Failure::after}) {
        // Has no upper bound: each round fails one operation later, until a launch has no
        // operation left to fail.
        for (int step = 0;; ++step) {
            // A new tree for each step, so that a failure meets a first launch and not the remains
            // of the round before.
            QTemporaryDir fresh;
            const QString legacy = fresh.filePath(QStringLiteral("Brovik/Brovik.sqlite"));
            const SyncStoreLayout freshLayout = SyncStoreLayout::forLegacyStore(legacy);
            auto failing = std::make_shared<TestFiles>(fresh.path());
            failing->failAt = step;
            failing->failure = failure;
            SyncStartup::Environment dying;
            dying.files = failing;
            const std::string outcome = outcomeOf([&] { SyncStartup::open(legacy, false, false, dying); });
            // Fewer operations ran than the planned index needs, so nothing failed. With seven
            // operations the indexes are 0 to 6, and step 7 finds a count of 7 and ends the loop.
            if (failing->operationCount() <= step) {
                EXPECT_EQ(outcome, "ok");
                // Keeps the loop from passing after too few steps, for example if operations
                // stopped going through the test layer.
                EXPECT_GE(step, 7);
                break;
            }
            // An operation is logged before it fails, so the entry exists for both kinds of
            // failure and names the place in the messages.
            const QString where = failing->log.at(step);
            EXPECT_EQ(outcome, "NSPOSIXErrorDomain 5") << where.toStdString();

            SyncStartup::Environment next;
            next.files = std::make_shared<TestFiles>(fresh.path());
            std::unique_ptr<PersistenceController> controller;
            ASSERT_EQ(outcomeOf([&] { controller = SyncStartup::open(legacy, false, false, next); }), "ok")
                << where.toStdString();
            EXPECT_EQ(SyncMigration::activation(freshLayout.folder), SyncManifest::localOnlyActivation());
            // Holds wherever the first launch died: either its marker survived or the second
            // launch wrote one.
            EXPECT_TRUE(QFileInfo::exists(freshLayout.localSetupMarker));
            EXPECT_EQ(controller->container().coordinator()->storePath(), freshLayout.store);
        }
    }
}

TEST_F(SyncStartupTest, ALaunchThatDiesWhileOpeningAnActivatedStoreLosesNothing) {
    {
        auto controller = launch();
        addClipping(*controller, QStringLiteral("one"));
        addClipping(*controller, QStringLiteral("two"));
    }
    const QByteArray activationBytes = readFileContents(layout.activation, 1 << 30);
    for (const auto failure : {TestFiles::Failure::before, TestFiles::Failure::after}) {
        for (int step = 0;; ++step) {
            // The tree is kept here, unlike in the test above, so the same two clippings must
            // survive each death in turn. Reopening has three operations, so steps 0 to 2 fail and
            // step 3 ends the loop.
            files = std::make_shared<TestFiles>(root.path());
            files->failAt = step;
            files->failure = failure;
            const std::string outcome = outcomeOf([&] { launch(); });
            if (files->operationCount() <= step) {
                EXPECT_EQ(outcome, "ok");
                break;
            }
            EXPECT_EQ(outcome, "NSPOSIXErrorDomain 5") << files->log.at(step).toStdString();
            // Puts a new object in files, so the failed launch's log has to be read before this
            // line.
            EXPECT_EQ(clippingCount(*launchCleanly()), 2);
            EXPECT_EQ(readFileContents(layout.activation, 1 << 30), activationBytes);
        }
    }
}

TEST_F(SyncStartupTest, TheFileSystemLayerReportsWhatBlocksAFolder) {
    SyncStoreFiles& system = *SyncStoreFiles::system();
    EXPECT_FALSE(system.exists(layout.appFolder));
    EXPECT_FALSE(system.exists(layout.store)); // a missing folder on the way is absence too
    // Creates two levels at once, since the application folder above it does not exist yet either.
    system.makeFolder(layout.folder);
    system.makeFolder(layout.folder); // already there: fine
    EXPECT_TRUE(system.exists(layout.folder));

    // A file where the application folder belongs: the launch reports it and
    // leaves the file alone.
    QTemporaryDir other;
    const QString blocked = other.filePath(QStringLiteral("Brovik"));
    {
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
    }
    const QString blockedLegacy = blocked + QStringLiteral("/Brovik.sqlite");
    // Without an environment the launch works on the real file system.
    const std::string outcome = outcomeOf([&] { SyncStartup::open(blockedLegacy, false, false); });
    // Either number is right: EEXIST if the folder is to be made where the file is, ENOTDIR if the
    // path is followed through the file.
    EXPECT_TRUE(outcome == "NSPOSIXErrorDomain " + std::to_string(EEXIST) ||
                outcome == "NSPOSIXErrorDomain " + std::to_string(ENOTDIR))
        << outcome;
    EXPECT_EQ(readFileContents(blocked, 1 << 30), QByteArray("not a folder"));
}

TEST_F(SyncStartupTest, TheRealLayerSetsUpAndReopensASyncStore) {
    {
        auto controller = SyncStartup::open(legacyPath, false, false);
        EXPECT_TRUE(controller->usesSyncEngine());
        EXPECT_EQ(controller->container().coordinator()->storePath(), layout.store);
        addClipping(*controller, QStringLiteral("kept"));
    }
    EXPECT_EQ(activation(), SyncManifest::localOnlyActivation());
    // Given only the path, the runtime finds the activation and takes its own access. The block
    // above has closed the first controller by then.
    auto reopened = SyncRuntime::open(legacyPath);
    EXPECT_TRUE(reopened->usesSyncEngine());
    EXPECT_EQ(clippingCount(*reopened), 1);
}
