// Devices that edit the same history concurrently: the outcome of sent
// records, conflicts merged field by field, and a randomised run of three
// devices that must end with the same history everywhere.
#include "core/cloud/CloudError.h"
#include "core/support/Uuid.h"
#include "core/sync/SentChangesReconciler.h"
#include "core/sync/SyncFailure.h"
#include "core/sync/SyncRetry.h"

#include "tests/core/sync/SyncDeviceFixture.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace brovik;
using fixtures::SyncDevice;
using Call = CloudFaultScript::Call;

namespace {

const QString alice = QStringLiteral("_alice");

// The same key names the row in the repository and the record in the cloud, so tests compare it
// directly with the recordName of a reconciler result.
QString keyOf(const QUuid& id) {
    return SyncDocument::recordKey(SyncDocument::clippingEntity, id);
}

// The change goes through the device's own edit path, like any other local edit. An id the device
// does not hold is ignored silently, so a wrong id shows up only in a later expectation.
void setField(SyncDevice& device, const QUuid& id, const QString& key, const QVariant& value) {
    device.edit([&](ManagedObjectContext& context) {
        FetchRequest request(Clipping::entityName);
        request.predicate = Key(QStringLiteral("id")) == id;
        const QList<ManagedObject*> found = context.fetch(request);
        if (!found.isEmpty())
            found.first()->setValue(key, value);
    });
}

// Each call opens a new background context, so the value is looked up afresh rather than taken
// from a context used for an earlier edit. A missing clipping gives an invalid QVariant, whose
// toString() is empty.
QVariant fieldOf(SyncDevice& device, const QUuid& id, const QString& key) {
    const auto context = device.controller.container().newBackgroundContext();
    return context->performAndWaitResult([&] {
        FetchRequest request(Clipping::entityName);
        request.predicate = Key(QStringLiteral("id")) == id;
        const QList<ManagedObject*> found = context->fetch(request);
        return found.isEmpty() ? QVariant() : found.first()->value(key);
    });
}

using fixtures::CloudBackend;
using fixtures::CloudBackendKind;

// The backend of a parameterised test (in memory when the test server is
// missing, for a test that then skips).
std::shared_ptr<CloudBackend> backendFor(CloudBackendKind kind) {
    return kind == CloudBackendKind::postgres && fixtures::PostgresTestServer::shared()
               ? CloudBackend::postgres()
               : CloudBackend::memory();
}

// Two devices of one account, on each backend of the cloud layer.
class SyncConvergenceTest : public ::testing::TestWithParam<CloudBackendKind> {
protected:
    // Only the postgres instance can skip; the memory instance of each test runs everywhere.
    void SetUp() override {
        if (GetParam() == CloudBackendKind::postgres)
            BROVIK_REQUIRE_POSTGRES();
    }

    // Members are initialised in declaration order and before SetUp runs. The server therefore has
    // to come before the devices that take it, and has to be constructible even when SetUp is
    // about to skip the test.
    std::shared_ptr<CloudBackend> server = backendFor(GetParam());
    SyncDevice first{server, alice, true};
    SyncDevice second{server, alice, false};
};

TEST_P(SyncConvergenceTest, ConcurrentEditsOfDifferentFieldsMerge) {
    // Both devices need the clipping before they diverge. Without the two syncs, setField on the
    // second would find nothing to change and there would be no concurrent edit.
    const QUuid id = first.addClipping(QStringLiteral("original"));
    first.sync();
    second.sync();

    // Neither device syncs between these two edits, so each is made without knowledge of the
    // other.
    setField(first, id, QStringLiteral("textContent"), QStringLiteral("text from the first"));
    setField(second, id, QStringLiteral("title"), QStringLiteral("title from the second"));
    first.sync();
    // The second's save meets the first's newer copy: merged and sent again.
    second.sync();
    EXPECT_EQ(second.status().message, CloudSyncStatus::upToDateMessage);
    // The merge happened on the second device, so the first needs one more session to fetch the
    // merged record.
    first.sync();

    for (SyncDevice* device : {&first, &second}) {
        EXPECT_EQ(fieldOf(*device, id, QStringLiteral("textContent")).toString(),
                  QStringLiteral("text from the first"));
        EXPECT_EQ(fieldOf(*device, id, QStringLiteral("title")).toString(),
                  QStringLiteral("title from the second"));
    }
    // The field checks cover only the two edited values; the fingerprints compare the whole
    // history of both devices.
    EXPECT_EQ(first.fingerprints(), second.fingerprints());
}

TEST_P(SyncConvergenceTest, ConcurrentEditsOfOneFieldEndTheSameOnBothDevices) {
    const QUuid id = first.addClipping(QStringLiteral("original"));
    first.sync();
    second.sync();

    setField(first, id, QStringLiteral("title"), QStringLiteral("first"));
    setField(second, id, QStringLiteral("title"), QStringLiteral("second"));
    // The extra edit makes the winner certain: two title edits here against one on the first
    // device, so the expected value does not hang on how a tie is broken.
    setField(second, id, QStringLiteral("title"), QStringLiteral("second, again"));
    first.sync();
    second.sync();
    first.sync();
    EXPECT_EQ(first.fingerprints(), second.fingerprints());
    // The second wrote the higher revision.
    EXPECT_EQ(fieldOf(first, id, QStringLiteral("title")).toString(), QStringLiteral("second, again"));
}

// MARK: The reconciler alone

TEST_P(SyncConvergenceTest, AZoneDeletedOnTheServerBlocksSyncOnEveryDevice) {
    // Both devices sync before the deletion, so each has already used the zone and its absence is
    // a removal, not a first setup.
    first.addClipping(QStringLiteral("before"));
    first.sync();
    second.sync();
    server->deleteZone(alice, CloudHistoryJoin::defaultZoneName);
    // The devices run one after the other, so the second is also checked against a server where
    // the first has already synced after the deletion.
    for (SyncDevice* device : {&first, &second}) {
        // A new clipping gives the device something to upload, so the session has local work as
        // well as a missing zone.
        device->addClipping(QStringLiteral("after"));
        device->sync(45, true);
        EXPECT_EQ(device->status().message, SyncFailureError::errorDescription(SyncFailure::zoneRemoved));
        EXPECT_EQ(device->stateFlag(SyncStateKey::zoneBlocked), true);
    }
}

TEST_P(SyncConvergenceTest, AConnectionKilledMidSessionFailsThatSessionAndTheNextCatchesUp) {
    if (GetParam() == CloudBackendKind::memory)
        GTEST_SKIP() << "Only a server's connection can be killed.";
    first.addClipping(QStringLiteral("before"));
    first.sync();
    second.sync();
    const QUuid during = first.addClipping(QStringLiteral("during"));
    // Only the next upload call hangs, which holds the session at a known point. The later sync is
    // not affected.
    first.cloud->hangNext(Call::modifyRecords, 1);
    // The session needs its own thread because sync() does not return while its upload hangs, and
    // this thread has to cut the connection meanwhile.
    std::thread session([&] { first.sync(); });
    // Killing earlier could hit the connection before the upload began, and the test would then
    // cover a different failure.
    ASSERT_TRUE(fixtures::waitUntil([&] { return first.cloud->hangingCalls() == 1; }));
    // A count of zero would mean that nothing was cut and the expectations below proved nothing.
    EXPECT_GT(server->killConnections(alice), 0);
    // The status is read only after the session has ended, so it describes the failed session and
    // not one still running.
    session.join();
    EXPECT_NE(first.status().message, CloudSyncStatus::upToDateMessage);

    first.sync(45, true);
    EXPECT_EQ(first.status().message, CloudSyncStatus::upToDateMessage);
    second.sync(45, true);
    // The clipping whose upload was interrupted must reach the other device, which shows that the
    // failed session did not drop it from the outbox.
    EXPECT_TRUE(second.texts().contains(during));
    EXPECT_EQ(first.fingerprints(), second.fingerprints());
}

INSTANTIATE_TEST_SUITE_P(Backends, SyncConvergenceTest,
                         testing::Values(CloudBackendKind::memory, CloudBackendKind::postgres),
                         fixtures::backendName);

// These tests call the reconciler directly with hand-built outcomes, so they decide exactly which
// records were saved or refused and with which error. The memory backend is enough for that.
class SentChangesReconcilerTest : public ::testing::Test {
protected:
    std::shared_ptr<CloudBackend> server = CloudBackend::memory();
    SyncDevice first{server, alice, true};
    QTemporaryDir staging;
    // The codec takes the path of the staging directory, so staging must be declared first; it is
    // then also removed only after the codec is gone.
    CloudRecordCodec codec{CloudZoneID{CloudHistoryJoin::defaultZoneName}, staging.path()};
    // This refers to an object reached through the first device, which must be declared earlier
    // and so outlives the reference.
    SyncRepository& repository = first.coordinator->repository();

    // The row is dereferenced without a check, so the id must already have a record row. Tests
    // call fold() after addClipping for this reason.
    SyncDocument stored(const QUuid& id) {
        return repository.transaction(
            [&] { return repository.document(*repository.row(SyncModel::recordEntity, keyOf(id))); });
    }
    bool pending(const QUuid& id) {
        return repository.transaction(
            [&] { return repository.row(SyncModel::recordEntity, keyOf(id))->value(u"pending").toBool(); });
    }
    // The record the server saved for a document (with a change tag).
    CloudRecord saved(const SyncDocument& document, const QString& tag) {
        CloudRecord record = codec.encode(document, std::nullopt);
        record.setSystemFields(tag, QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc());
        return record;
    }
    // Local edits are journaled first; draining the journal brings them into the record rows that
    // stored() and pending() read.
    void fold() { repository.drainJournal(); }
};

TEST_F(SentChangesReconcilerTest, SavedRecordsLeaveTheOutboxUnlessEditedSince) {
    const QUuid unchanged = first.addClipping(QStringLiteral("unchanged"));
    const QUuid edited = first.addClipping(QStringLiteral("edited"));
    const QUuid stranger = first.addClipping(QStringLiteral("not sent"));
    fold();
    // A count other than zero is set beforehand, so that the zero expected at the end proves a
    // reset and not just an untouched default.
    repository.transaction([&] { repository.setStateInteger(SyncStateKey::failureCount, 4); });
    // This is what the session remembers having sent. The stranger is left out on purpose,
    // although the server reports it as saved below.
    std::map<CloudRecordID, SyncDocument> sent;
    for (const QUuid& id : {unchanged, edited})
        sent[CloudRecordID{keyOf(id), codec.zoneID()}] = stored(id);
    // The document is copied before the next edit, because the server's saved record must hold the
    // content as it was sent, not the newer title.
    const SyncDocument editedAsSent = stored(edited);
    setField(first, edited, QStringLiteral("title"), QStringLiteral("edited after sending"));

    SentChangesReconciler reconciler(repository, codec);
    const SentChangesReconciler::Result result = reconciler.reconcile(
        {saved(stored(unchanged), "t1"), saved(editedAsSent, "t2"), saved(stored(stranger), "t3")}, {}, sent);
    EXPECT_EQ(result.saved.size(), 3);
    EXPECT_FALSE(pending(unchanged));
    // Edited after it was sent: its newer fields stay and wait for the next upload.
    EXPECT_TRUE(pending(edited));
    EXPECT_EQ(stored(edited).fields.at(QStringLiteral("title")).value,
              SyncValue::string("edited after sending"));
    // Not sent in this session: it keeps its document and stays pending.
    EXPECT_TRUE(pending(stranger));
    // All three rows must keep the server's system fields, including the two that stay pending,
    // since their next upload builds on the saved version.
    for (const QUuid& id : {unchanged, edited, stranger}) {
        const QByteArray systemFields = repository.transaction([&] {
            return repository.row(SyncModel::recordEntity, keyOf(id))->value(u"systemFields").toByteArray();
        });
        EXPECT_TRUE(CloudRecord::decodeSystemFields(systemFields)->changeTag().has_value());
    }
    EXPECT_EQ(first.stateInteger(SyncStateKey::failureCount), 0);
    EXPECT_TRUE(first.stateDate(SyncStateKey::lastSend));
    // Progress counts records the server saved, not rows that left the outbox: three uploads here,
    // though only one row is no longer pending.
    const auto progress = repository.transaction(
        [&] { return repository.stateTransferProgress(SyncTransferProgress::stateKey); });
    EXPECT_EQ(progress->uploaded, 3);
}

TEST_F(SentChangesReconcilerTest, ConflictsWithACompleteServerCopyAreMergedOthersDeferred) {
    const QUuid merged = first.addClipping(QStringLiteral("merged"));
    const QUuid incomplete = first.addClipping(QStringLiteral("incomplete"));
    const QUuid bare = first.addClipping(QStringLiteral("bare"));
    fold();
    // The server's copy starts from the local document and adds one newer title, so merging it
    // leaves nothing local that the server lacks.
    SyncDocument remote = stored(merged);
    remote.applying({{QStringLiteral("title"), SyncValue::string("remote title")}}, QStringLiteral("remote"));
    // This server copy says its payload is in an asset, but the asset has no file. There is no
    // content to merge, so the conflict has to be deferred.
    CloudRecord withoutPayload = saved(stored(incomplete), "t");
    withoutPayload.removeValue(CloudRecordCodec::payloadKey);
    withoutPayload.setValue(CloudRecordCodec::payloadAssetKey, CloudAsset::withoutFile());

    SentChangesReconciler reconciler(repository, codec);
    // Four failures go in and three are accounted for: one resolved, two deferred. The network
    // failure is not a conflict and must appear in neither list, which is why deferred holds 2
    // entries and not 3.
    const SentChangesReconciler::Result result = reconciler.reconcile(
        {},
        {{saved(stored(merged), ""), CloudError::makeServerRecordChanged(saved(remote, "server"))},
         {saved(stored(incomplete), ""), CloudError::makeServerRecordChanged(withoutPayload)},
         {saved(stored(bare), ""), CloudError::make(CloudError::serverRecordChanged)},
         {saved(stored(bare), ""), CloudError::make(CloudError::networkFailure)}},
        {});
    ASSERT_EQ(result.resolved.size(), 1);
    EXPECT_EQ(result.resolved[0].recordName, keyOf(merged));
    ASSERT_EQ(result.deferred.size(), 2);
    // Deferred entries keep the order of the failures passed in.
    EXPECT_EQ(result.deferred[0].recordName, keyOf(incomplete));
    EXPECT_EQ(result.deferred[1].recordName, keyOf(bare));
    // This reads the clipping itself, so the merge must reach the history the user sees and not
    // only the record row.
    EXPECT_EQ(fieldOf(first, merged, QStringLiteral("title")).toString(), QStringLiteral("remote title"));
    // The merged row equals the server's copy: nothing more to send for it.
    EXPECT_FALSE(pending(merged));
    EXPECT_TRUE(pending(incomplete));
}

TEST_F(SentChangesReconcilerTest, AMergedClipGroupLinksTheClippingsThatNameIt) {
    const QUuid clipping = first.addClipping(QStringLiteral("member"));
    const QUuid group = QUuid::createUuid();
    fold();
    // The clipping's document already names a clip group this device has not seen.
    SyncDocument named = stored(clipping);
    named.applying({{QStringLiteral("pinboard"), SyncValue::string(uuidString(group))}},
                   QStringLiteral("remote"));
    repository.transaction([&] { repository.receive(named, std::nullopt); });
    // Gives the id of the group the clipping is linked to, or a null id when it has none. The
    // clipping itself must exist.
    const auto groupOf = [&] {
        const auto context = first.controller.container().newBackgroundContext();
        return context->performAndWaitResult([&] {
            FetchRequest request(Clipping::entityName);
            request.predicate = Key(QStringLiteral("id")) == clipping;
            ManagedObject* member = context->fetch(request).first()->relatedObject(u"pinboard");
            return member ? member->value(u"id").toUuid() : QUuid();
        });
    };
    // The link must be absent at this point, otherwise the final expectation would pass without
    // the reconciler doing anything.
    ASSERT_TRUE(groupOf().isNull());

    SyncDocument groupDocument =
        SyncDocument::empty(SyncDocument::recordKey(SyncDocument::pinboardEntity, group));
    groupDocument.applying({{QStringLiteral("name"), SyncValue::string("Arrived in a conflict")},
                            {QStringLiteral("colorARGB"), SyncValue::integer(0xFF336699)},
                            {QStringLiteral("displayOrder"), SyncValue::integer(1)}},
                           QStringLiteral("remote"));
    SentChangesReconciler reconciler(repository, codec);
    // Both sides carry the same document, so the merge has no fields to settle. What is tested is
    // that a group arriving through a conflict is stored and then linked to the clipping that was
    // waiting for it.
    const SentChangesReconciler::Result result = reconciler.reconcile(
        {}, {{saved(groupDocument, ""), CloudError::makeServerRecordChanged(saved(groupDocument, "server"))}},
        {});
    ASSERT_EQ(result.resolved.size(), 1);
    EXPECT_EQ(groupOf(), group);
}

// MARK: Three devices at random

class SyncRandomConvergenceTest : public SyncConvergenceTest {};

TEST_P(SyncRandomConvergenceTest, ThreeDevicesEditingAtRandomEndWithOneHistory) {
    // A small page makes fetching this history take several pages, so continuing from one page to
    // the next is exercised too.
    server->setPageSize(7);
    // The test works on its own three devices; the inherited first and second are not used in its
    // body.
    std::vector<std::unique_ptr<SyncDevice>> devices;
    devices.push_back(std::make_unique<SyncDevice>(server, alice, true));
    devices.front()->sync();
    devices.push_back(std::make_unique<SyncDevice>(server, alice, false));
    devices.push_back(std::make_unique<SyncDevice>(server, alice, false));

    // The fixed seed repeats the same sequence of numbers on each run. Adding or removing a draw
    // anywhere in the loop shifts all the choices after it.
    QRandomGenerator random(20261216);
    std::vector<QUuid> groups;
    for (int i = 0; i < 3; ++i)
        groups.push_back(devices.front()->addGroup(QStringLiteral("group %1").arg(i)));
    devices.front()->sync();

    // What each device has seen, and what was ever created or deleted.
    std::set<QUuid> created;
    // Both sets span all devices and an id never leaves them, so a clipping that was created and
    // later deleted is in both and counts as deleted.
    std::set<QUuid> deleted;
    // Targets come from what this device holds now. It may therefore edit a clipping that another
    // device has already deleted, which is one of the conflicts wanted here.
    const auto known = [&](SyncDevice& device) {
        std::vector<QUuid> ids;
        for (const auto& [id, text] : device.texts())
            ids.push_back(id);
        return ids;
    };
    const Error faults[] = {CloudError::make(CloudError::networkFailure),
                            CloudError::withRetryAfter(CloudError::make(CloudError::serviceUnavailable), 1),
                            CloudError::make(CloudError::serverRecordChanged)};
    const Call faultCalls[] = {Call::modifyRecords, Call::zoneChanges, Call::databaseChanges, Call::query};

    for (int edit = 0; edit < 500; ++edit) {
        SyncDevice& device = *devices[random.bounded(3)];
        const std::vector<QUuid> ids = known(device);
        // A device without clippings can only create; otherwise the five kinds are equally likely.
        const int kind = ids.empty() ? 0 : random.bounded(5);
        const QUuid target = ids.empty() ? QUuid() : ids[random.bounded(int(ids.size()))];
        switch (kind) {
        case 0: // create
            created.insert(device.addClipping(QStringLiteral("new %1").arg(edit),
                                              random.bounded(2) ? std::optional(groups[random.bounded(3)])
                                                                : std::nullopt));
            break;
        case 1: // edit fields
            setField(device, target, QStringLiteral("textContent"), QStringLiteral("text %1").arg(edit));
            if (random.bounded(2))
                setField(device, target, QStringLiteral("title"), QStringLiteral("title %1").arg(edit));
            break;
        case 2: // move between groups
            device.edit([&](ManagedObjectContext& context) {
                FetchRequest clipping(Clipping::entityName);
                clipping.predicate = Key(QStringLiteral("id")) == target;
                FetchRequest group(Pinboard::entityName);
                group.predicate = Key(QStringLiteral("id")) == groups[random.bounded(3)];
                const QList<ManagedObject*> found = context.fetch(clipping);
                // A device that has not synced since the groups were created finds no destination.
                // The clipping is then taken out of its group instead of being moved.
                const QList<ManagedObject*> destination = context.fetch(group);
                if (!found.isEmpty())
                    found.first()->setRelatedObject(u"pinboard",
                                                    destination.isEmpty() ? nullptr : destination.first());
            });
            break;
        case 3: // delete
            device.remove(Clipping::entityName, target);
            deleted.insert(target);
            break;
        case 4: // restore: the deleted content comes back as a new clipping
            // The set is shared, so a device may restore something it never saw deleted. The
            // restored clipping gets a new id and the old one must stay gone. With nothing deleted
            // yet, this turn makes no edit.
            if (!deleted.empty()) {
                const QUuid restored = device.addClipping(QStringLiteral("restored %1").arg(edit));
                created.insert(restored);
            }
            break;
        }
        // Now and then a device syncs, some of them meeting a fault; the others
        // stay cut off for a while.
        if (random.bounded(6) == 0) {
            // The syncing device is drawn separately from the edited one. With one chance in six,
            // 500 turns give about 83 sessions, and about a quarter of those have a fault set up
            // first.
            SyncDevice& syncing = *devices[random.bounded(3)];
            if (random.bounded(4) == 0)
                syncing.cloud->failNext(faultCalls[random.bounded(4)], 1, faults[random.bounded(3)]);
            syncing.sync(45, true);
        }
    }

    // Quiet: every device syncs until nothing moves.
    for (int round = 0; round < 4; ++round) {
        // One round is not enough: the first device syncs before the others have sent their last
        // edits, so it sees them only in a later round. Merged records may also have to be sent
        // again.
        for (auto& device : devices)
            device->sync(45, true);
    }
    const std::map<QString, QString> reference = devices.front()->fingerprints();
    for (auto& device : devices) {
        EXPECT_EQ(device->status().message, CloudSyncStatus::upToDateMessage);
        EXPECT_EQ(device->fingerprints(), reference);
        const std::map<QUuid, QString> texts = device->texts();
        // Equal fingerprints would also result if every device had lost the same clipping, so the
        // survivors are checked against the test's own record.
        for (const QUuid& id : created) {
            if (!deleted.contains(id)) {
                EXPECT_TRUE(texts.contains(id)) << qPrintable(id.toString());
            }
        }
        // A deletion must win even over an edit made later on a device that had not heard of it.
        for (const QUuid& id : deleted) {
            EXPECT_FALSE(texts.contains(id)) << qPrintable(id.toString());
        }
    }
}

// The derived fixture forms a suite of its own and needs its own instantiation. The tests of the
// base fixture are not repeated under it.
INSTANTIATE_TEST_SUITE_P(Backends, SyncRandomConvergenceTest,
                         testing::Values(CloudBackendKind::memory, CloudBackendKind::postgres),
                         fixtures::backendName);

} // namespace
