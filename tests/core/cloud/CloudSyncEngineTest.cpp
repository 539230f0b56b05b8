/*
 * Runs the sync engine against an in-memory server, mostly with two devices of one account, and
 * checks what each device is told, what it still has to send and what the server holds. A typical
 * test writes notes on one peer, sends them, fetches on the other and then reads the logged
 * events. Failures take two routes: a record that is refused shows up in the sent event, while a
 * request that fails as a whole is thrown to the caller. Order matters throughout, because a fetch
 * or save also moves the change tags and tokens that later steps depend on.
 */
#include "core/cloud/CloudSyncEngine.h"

#include "core/sync/SyncCancellation.h"
#include "tests/core/cloud/CloudPeerFixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace brovik;
using fixtures::CloudPeer;
using fixtures::historyZone;
using Call = InMemoryCloudDevice::Call;
using namespace std::chrono_literals;

namespace {

const QString alice = QStringLiteral("_alice");
const QString bob = QStringLiteral("_bob");

// The code of the error a call throws, or 0.
qint64 cloudCodeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& error) {
        // An error from another domain gives -1, so it is not mistaken for success. Exceptions of
        // other types pass through.
        return error.domain == CloudError::domain ? error.code : -1;
    }
    return 0;
}

class CloudSyncEngineTest : public testing::Test {
protected:
    void SetUp() override {
        // Both devices of one account know the zone.
        a.device->saveRecordZone(historyZone, {});
    }

    // Declared before the peers, whose initializers take it. Both use the same account, so they
    // see the same private database.
    std::shared_ptr<InMemoryCloudServer> server = std::make_shared<InMemoryCloudServer>();
    CloudPeer a{server, alice};
    CloudPeer b{server, alice};
};

} // namespace

TEST_F(CloudSyncEngineTest, TwoDevicesExchangeRecordsBothWaysInBatches) {
    for (int i = 0; i < 5; ++i)
        a.write(QStringLiteral("n%1").arg(i), QStringLiteral("from a %1").arg(i));
    a.sendAll();
    // Batches of two until the delegate has nothing left.
    EXPECT_EQ(a.batchRequests, 4);
    EXPECT_EQ(a.eventsOf<CloudSyncEngineEvents::SentRecordZoneChanges>().size(), 3u);
    EXPECT_TRUE(a.engine->state().pendingRecordZoneChanges().isEmpty());
    EXPECT_EQ(server->recordCount(alice, historyZone.zoneName), 5);
    // Sets the point from which a's next fetch counts. The expectation of two modifications
    // further down rests on it.
    a.fetchAll();

    b.fetchAll();
    EXPECT_EQ(b.text(QStringLiteral("n3")), QStringLiteral("from a 3"));
    // b fetched n3 first, so this edit carries the server's current tag and is accepted.
    b.write(QStringLiteral("n3"), QStringLiteral("edited on b"));
    b.write(QStringLiteral("m"), QStringLiteral("new on b"));
    b.sendAll();
    EXPECT_TRUE(
        b.eventsOf<CloudSyncEngineEvents::SentRecordZoneChanges>().back().failedRecordSaves.isEmpty());

    a.fetchAll();
    EXPECT_EQ(a.text(QStringLiteral("n3")), QStringLiteral("edited on b"));
    EXPECT_EQ(a.text(QStringLiteral("m")), QStringLiteral("new on b"));
    // Only what changed since a's last fetch came back.
    EXPECT_EQ(a.eventsOf<CloudSyncEngineEvents::FetchedRecordZoneChanges>().back().modifications.size(), 2);

    // The events come in their order around each fetch of the zone.
    std::vector<std::size_t> kinds;
    // The index of a variant tells which kind of event it holds. Comparing with the index of a
    // freshly made event avoids writing down positions in the variant. b has fetched once so far,
    // hence one start and one end.
    for (const CloudSyncEngineEvent& event : b.events)
        kinds.push_back(event.index());
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(),
                         CloudSyncEngineEvent(CloudSyncEngineEvents::WillFetchChanges{}).index()),
              1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(),
                         CloudSyncEngineEvent(CloudSyncEngineEvents::DidFetchChanges{}).index()),
              1);
}

TEST_F(CloudSyncEngineTest, AStaleSaveGetsServerRecordChangedWithTheServersCopy) {
    a.write(QStringLiteral("n"), QStringLiteral("first"));
    a.sendAll();
    // b needs the current tag for its own save to be accepted; that save then leaves a's tag out
    // of date.
    b.fetchAll();
    b.write(QStringLiteral("n"), QStringLiteral("b's edit"));
    b.sendAll();

    // a still holds the first change tag.
    a.write(QStringLiteral("n"), QStringLiteral("a's edit"));
    // Does not throw: the request itself goes through and just the record is refused, which is
    // reported in the event.
    a.sendAll();
    const auto sent = a.eventsOf<CloudSyncEngineEvents::SentRecordZoneChanges>().back();
    ASSERT_EQ(sent.failedRecordSaves.size(), 1);
    const Error& error = sent.failedRecordSaves.first().error;
    EXPECT_TRUE(CloudError::is(error, CloudError::serverRecordChanged));
    const std::optional<CloudRecord> serverCopy = CloudError::serverRecord(error);
    // The error carries the server's record, so a conflict can be merged without another fetch.
    ASSERT_TRUE(serverCopy);
    EXPECT_EQ(std::get<QString>(*serverCopy->value(QStringLiteral("text"))), QStringLiteral("b's edit"));
    // A failed save leaves the pending changes; the delegate decides what to send again.
    EXPECT_TRUE(a.engine->state().pendingRecordZoneChanges().isEmpty());
    EXPECT_EQ(
        std::get<QString>(*server->record(alice, a.idOf(QStringLiteral("n")))->value(QStringLiteral("text"))),
        QStringLiteral("b's edit"));

    // Saving over the server's copy succeeds.
    a.local.insert_or_assign(QStringLiteral("n"), *serverCopy);
    // `write` changes the text and leaves the tag of the server's copy in place. That tag is what
    // makes this save acceptable where the previous one was refused.
    a.write(QStringLiteral("n"), QStringLiteral("merged"));
    a.sendAll();
    EXPECT_TRUE(
        a.eventsOf<CloudSyncEngineEvents::SentRecordZoneChanges>().back().failedRecordSaves.isEmpty());

    // A record saved over a copy that was deleted meanwhile is an unknown item.
    server->deleteRecord(alice, a.idOf(QStringLiteral("n")));
    // a has not fetched the deletion and still holds the tag of its merged save. A record with a
    // tag is therefore not created anew on the server.
    a.write(QStringLiteral("n"), QStringLiteral("again"));
    a.sendAll();
    EXPECT_TRUE(CloudError::is(
        a.eventsOf<CloudSyncEngineEvents::SentRecordZoneChanges>().back().failedRecordSaves.first().error,
        CloudError::unknownItem));
    // b learns of the deletion as part of the fetched changes, and the fixture then erases its
    // local note.
    b.fetchAll();
    ASSERT_FALSE(b.eventsOf<CloudSyncEngineEvents::FetchedRecordZoneChanges>().back().deletions.isEmpty());
    EXPECT_FALSE(b.local.contains(QStringLiteral("n")));
}

TEST_F(CloudSyncEngineTest, ScriptedFailuresOfAWholeRequestAreThrownAndKeepTheChangesPending) {
    a.write(QStringLiteral("n"), QStringLiteral("text"));
    // The delays differ, 30 for the item and 3600 for the whole request, so the checks below can
    // tell which of them was read.
    const CloudItemErrors items{{a.idOf(QStringLiteral("n")),
                                 CloudError::withRetryAfter(CloudError::make(CloudError::zoneNotFound), 30)}};
    a.device->failNext(Call::modifyRecords, 1,
                       CloudError::withRetryAfter(CloudError::makePartialFailure(items), 3600));
    // Scripted failures are used up in the order they were added: the first send meets the partial
    // failure, the second the network failure.
    a.device->failNext(Call::modifyRecords, 1, CloudError::make(CloudError::networkFailure));
    try {
        a.sendAll();
        ADD_FAILURE() << "no failure";
    } catch (const Error& error) {
        // A partial failure of the whole request reaches the caller with its delay and its item
        // errors intact.
        EXPECT_TRUE(CloudError::is(error, CloudError::partialFailure));
        EXPECT_EQ(CloudError::retryAfter(error), 3600.0);
        const std::optional<CloudItemErrors> found = CloudError::itemErrors(error);
        ASSERT_TRUE(found);
        ASSERT_EQ(found->size(), 1);
        EXPECT_EQ(std::get<CloudRecordID>(found->first().item), a.idOf(QStringLiteral("n")));
        EXPECT_EQ(CloudError::retryAfter(found->first().error), 30.0);
    }
    EXPECT_EQ(cloudCodeOf([&] { a.sendAll(); }), CloudError::networkFailure);
    // Two failed sends later the note is still queued, so a retry needs no new write.
    EXPECT_EQ(a.engine->state().pendingRecordZoneChanges().size(), 1);
    // The script is spent: the third attempt goes through.
    EXPECT_EQ(cloudCodeOf([&] { a.sendAll(); }), 0);
    EXPECT_EQ(server->recordCount(alice, historyZone.zoneName), 1);
    // Requests that failed by script count as well: two failures and one success.
    EXPECT_EQ(a.device->calls(Call::modifyRecords), 3);
}

TEST_F(CloudSyncEngineTest, ALostZoneIsReportedOnFetchAndRefusesSaves) {
    a.write(QStringLiteral("n"), QStringLiteral("text"));
    a.sendAll();
    // Lets b know the zone before it goes, so the next fetch has a loss to report.
    b.fetchAll();

    server->deleteZone(alice, historyZone.zoneName);
    b.fetchAll();
    // The loss of a zone is a change of the database, not of the zone's records, and comes with
    // the reason for it.
    const auto deleted = b.eventsOf<CloudSyncEngineEvents::FetchedDatabaseChanges>().back().deletions;
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted.first().zoneID, historyZone);
    EXPECT_EQ(deleted.first().reason, CloudZoneDeletion::Reason::deleted);

    // a has not heard of the deletion. Its send still does not throw; the record is refused with
    // an error that says the zone was deleted.
    a.write(QStringLiteral("n"), QStringLiteral("after"));
    a.sendAll();
    EXPECT_TRUE(CloudError::is(
        a.eventsOf<CloudSyncEngineEvents::SentRecordZoneChanges>().back().failedRecordSaves.first().error,
        CloudError::userDeletedZone));
    // Asked directly, without the engine in between, the device throws the same error.
    EXPECT_EQ(cloudCodeOf([&] { a.device->fetchRecordZone(historyZone, {}); }), CloudError::userDeletedZone);

    // A zone that is not there is reported by its own fetch event, and the fetch goes on.
    CloudPeer c{server, alice};
    // c is new and asks for a zone that was never created. The deleted zone is reported to it all
    // the same, as database changes are not narrowed to the zones in the scope.
    c.engine->fetchChanges(
        {CloudSyncEngine::Scope::zones({CloudZoneID{QStringLiteral("BrovikV2-never")}}), std::nullopt});
    EXPECT_EQ(c.eventsOf<CloudSyncEngineEvents::FetchedDatabaseChanges>().front().deletions.first().zoneID,
              historyZone);
    const auto zoneFetch = c.eventsOf<CloudSyncEngineEvents::DidFetchRecordZoneChanges>();
    ASSERT_EQ(zoneFetch.size(), 1u);
    // A zone that never existed gives `zoneNotFound`, as against `userDeletedZone` for one that
    // was removed.
    ASSERT_TRUE(zoneFetch.front().error);
    EXPECT_TRUE(CloudError::is(*zoneFetch.front().error, CloudError::zoneNotFound));
    // The overall end event still arrives once, although the zone's own fetch failed.
    EXPECT_EQ(c.eventsOf<CloudSyncEngineEvents::DidFetchChanges>().size(), 1u);
}

TEST_F(CloudSyncEngineTest, AnAccountSwitchIsAnEventAndForgetsTheOldAccountsState) {
    a.write(QStringLiteral("n"), QStringLiteral("text"));
    // The account is noticed during an operation: this first fetch is what brings the sign-in
    // event.
    a.fetchAll();
    const auto signIn = a.eventsOf<CloudSyncEngineEvents::AccountChange>();
    ASSERT_EQ(signIn.size(), 1u);
    EXPECT_EQ(signIn.front().kind, CloudSyncEngineEvents::AccountChange::Kind::signIn);
    EXPECT_EQ(signIn.front().currentUser, alice);
    // The first sign-in keeps what was queued before it.
    EXPECT_EQ(a.engine->state().pendingRecordZoneChanges().size(), 1);

    // The new engine knows alice just from the stored state, so the switch found below shows that
    // the account is part of what is stored.
    a.restart();
    a.device->setAccount(bob);
    a.fetchAll();
    const auto changes = a.eventsOf<CloudSyncEngineEvents::AccountChange>();
    // The log survives the restart, so this is the earlier sign-in plus the switch. Restarting
    // under a known account adds no sign-in of its own.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes.back().kind, CloudSyncEngineEvents::AccountChange::Kind::switchAccounts);
    EXPECT_EQ(changes.back().previousUser, alice);
    EXPECT_EQ(changes.back().currentUser, bob);
    // Alice's queued note must not end up in bob's database, so the queue is emptied on a switch,
    // unlike on the first sign-in.
    EXPECT_TRUE(a.engine->state().pendingRecordZoneChanges().isEmpty());
    // Bob's private database does not hold alice's zone.
    EXPECT_TRUE(CloudError::is(*a.eventsOf<CloudSyncEngineEvents::DidFetchRecordZoneChanges>().back().error,
                               CloudError::zoneNotFound));

    a.device->setAccount(std::nullopt);
    // Without an account the fetch throws, but the delegate is still told of the sign-out.
    EXPECT_EQ(cloudCodeOf([&] { a.fetchAll(); }), CloudError::notAuthenticated);
    EXPECT_EQ(a.eventsOf<CloudSyncEngineEvents::AccountChange>().back().kind,
              CloudSyncEngineEvents::AccountChange::Kind::signOut);
}

TEST_F(CloudSyncEngineTest, AHangingRequestIsCancelledAtTheDeadlineFromAnotherThread) {
    a.write(QStringLiteral("n"), QStringLiteral("text"));
    // The next save request blocks until it is cancelled, which keeps `sendAll` below from
    // returning by itself.
    a.device->hangNext(Call::modifyRecords, 1);
    const auto token = SyncCancellation::make(0.2);
    // The session's watchdog: at the deadline it stops the engine's requests.
    std::thread watchdog([&] {
        SyncClock::boot()->sleepUntil(token->deadline(), {});
        // (On a slow machine the request may not have begun yet.)
        while (a.device->hangingCalls() == 0)
            std::this_thread::sleep_for(1ms);
        // Runs while the main thread is inside `sendAll`. Cancelling before the request hangs
        // could leave nothing to stop, hence the wait above.
        a.engine->cancelOperations();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(cloudCodeOf([&] { a.sendAll(); }), CloudError::operationCancelled);
    // The thread uses the peer and the token by reference, so it has to end before either goes
    // away.
    watchdog.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(a.device->hangingCalls(), 0);
    // A cancelled send counts as not done, and the note stays queued.
    EXPECT_EQ(a.engine->state().pendingRecordZoneChanges().size(), 1);

    // A cancel from inside a delegate callback stops the operation at its next step.
    a.onEvent = [&](const CloudSyncEngineEvent& event) {
        // Here the cancel comes from within the engine's own call, on the same thread, before a
        // request has been made.
        if (std::holds_alternative<CloudSyncEngineEvents::WillSendChanges>(event))
            a.engine->cancelOperations();
    };
    EXPECT_EQ(cloudCodeOf([&] { a.sendAll(); }), CloudError::operationCancelled);
    // Still the one hanging request from before: the second send stopped without reaching the
    // device.
    EXPECT_EQ(a.device->calls(Call::modifyRecords), 1);
    // Later operations run normally.
    a.onEvent = nullptr;
    // A cancel does not stick to the engine. The callback had to be removed first, or it would
    // cancel this send as well.
    EXPECT_EQ(cloudCodeOf([&] { a.sendAll(); }), 0);
}

TEST_F(CloudSyncEngineTest, TheStoredStateResumesPendingChangesAndTokens) {
    a.write(QStringLiteral("n1"), QStringLiteral("one"));
    a.write(QStringLiteral("n1"), QStringLiteral("one again"));
    // The third time n1 is queued, after two writes. The pending list holds a change once, however
    // often it is added.
    a.engine->state().add({{CloudPendingRecordZoneChange::Kind::saveRecord, a.idOf(QStringLiteral("n1"))}});
    EXPECT_EQ(a.engine->state().pendingRecordZoneChanges().size(), 1);
    a.write(QStringLiteral("n2"), QStringLiteral("two"));
    a.fetchAll();
    // A restart sees just what the last state update stored, so this checks the serialized form
    // and not the live list.
    a.restart();
    // Both changes come back in the order they were first queued, n1 before n2.
    EXPECT_EQ(a.engine->state().pendingRecordZoneChanges(),
              (QList<CloudPendingRecordZoneChange>{
                  {CloudPendingRecordZoneChange::Kind::saveRecord, a.idOf(QStringLiteral("n1"))},
                  {CloudPendingRecordZoneChange::Kind::saveRecord, a.idOf(QStringLiteral("n2"))}}));
    a.sendAll();
    // Moves a's token past its own two notes, so that the fetch after the next restart brings b's
    // notes alone.
    a.fetchAll();

    server->setPageSize(2);
    for (int i = 0; i < 5; ++i)
        b.write(QStringLiteral("b%1").arg(i), QStringLiteral("b"));
    b.sendAll();
    a.restart();
    // The log outlives the restart; without clearing it, earlier fetches would be counted too.
    a.events.clear();
    a.fetchAll();
    // Five new records in pages of two; a's own two are not fetched again.
    const auto pages = a.eventsOf<CloudSyncEngineEvents::FetchedRecordZoneChanges>();
    // Each page arrives as an event of its own: 2, 2 and 1 records.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].modifications.size() + pages[1].modifications.size() + pages[2].modifications.size(),
              5);
    a.restart();
    a.events.clear();
    a.fetchAll();
    // With the token up to date no event is sent, not even one with an empty list.
    EXPECT_TRUE(a.eventsOf<CloudSyncEngineEvents::FetchedRecordZoneChanges>().empty());

    // A damaged serialization starts afresh instead of failing.
    a.stored = CloudSyncEngineState::Serialization{json::Value{{"version", 1}, {"pending", "x"}}};
    // The stored value has a string where the pending changes belong. The engine is still built,
    // with no account and no tokens.
    a.restart();
    EXPECT_FALSE(a.engine->state().account());
    a.events.clear();
    a.fetchAll();
    // Without a token the whole zone is fetched again, a's own notes included: seven records in
    // pages of 2, 2, 2 and 1.
    EXPECT_EQ(a.eventsOf<CloudSyncEngineEvents::FetchedRecordZoneChanges>().size(), 4u);
    // Records are stored by name, so fetching them again replaces them and adds no duplicates.
    EXPECT_EQ(a.local.size(), 7u);
}

TEST_F(CloudSyncEngineTest, AssetsTravelAsFilesAndDownloadedFilesGoWithTheirRecords) {
    QTemporaryDir staging;
    const QString path = staging.filePath(QStringLiteral("payload"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(200000, 'x'));
    file.close();
    // Built by hand, since `write` sets just the text field. The change must then be queued
    // separately.
    a.local.emplace(QStringLiteral("big"), CloudRecord(fixtures::noteType, a.idOf(QStringLiteral("big"))));
    a.local.at(QStringLiteral("big")).setValue(QStringLiteral("payloadAsset"), CloudAsset(path));
    a.engine->state().add({{CloudPendingRecordZoneChange::Kind::saveRecord, a.idOf(QStringLiteral("big"))}});
    // An asset whose file is missing fails that record alone.
    a.local.emplace(QStringLiteral("lost"), CloudRecord(fixtures::noteType, a.idOf(QStringLiteral("lost"))));
    a.local.at(QStringLiteral("lost"))
        .setValue(QStringLiteral("payloadAsset"), CloudAsset(staging.filePath("none")));
    a.engine->state().add({{CloudPendingRecordZoneChange::Kind::saveRecord, a.idOf(QStringLiteral("lost"))}});
    // Both records fit into one batch of two, so a single event reports the success and the
    // failure together.
    a.sendAll();
    const auto sent = a.eventsOf<CloudSyncEngineEvents::SentRecordZoneChanges>().back();
    EXPECT_EQ(sent.savedRecords.size(), 1);
    ASSERT_EQ(sent.failedRecordSaves.size(), 1);
    EXPECT_TRUE(CloudError::is(sent.failedRecordSaves.first().error, CloudError::assetFileNotFound));
    // The server keeps the content itself and does not depend on the sender's staging file.
    EXPECT_EQ(server->assetBytes(alice, a.idOf(QStringLiteral("big")), QStringLiteral("payloadAsset")),
              QByteArray(200000, 'x'));
    // The server's own copies come without files.
    EXPECT_FALSE(
        std::get<CloudAsset>(
            *server->record(alice, a.idOf(QStringLiteral("big")))->value(QStringLiteral("payloadAsset")))
            .filePath());

    b.fetchAll();
    QString downloadedPath;
    {
        // The inner block ends the life of this asset copy and of the open file. A copy that lived
        // on would keep the downloaded file in place and defeat the last check.
        const CloudAsset downloaded =
            std::get<CloudAsset>(*b.local.at(QStringLiteral("big")).value(QStringLiteral("payloadAsset")));
        ASSERT_TRUE(downloaded.filePath());
        downloadedPath = *downloaded.filePath();
        QFile copy(downloadedPath);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), QByteArray(200000, 'x'));
    }
    // Once nobody holds the record, its downloaded file is gone.
    b.local.clear();
    // The logged fetch event holds a copy of the record too, so clearing the local notes is not
    // enough.
    b.events.clear();
    EXPECT_FALSE(QFile::exists(downloadedPath));
}
