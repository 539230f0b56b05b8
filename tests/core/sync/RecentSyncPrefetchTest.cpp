// The recent-first download: which sessions run it, the query, its pages and
// checkpoint, and the ways it ends early.
#include "core/sync/RecentSyncPrefetch.h"

#include "core/cloud/CloudError.h"
#include "core/sync/CloudRecordCodec.h"
#include "core/sync/SyncCancellation.h"
#include "core/sync/SyncFailure.h"

#include "tests/core/sync/SyncClockFixture.h"
#include "tests/core/sync/SyncDeviceFixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>

using namespace brovik;
using namespace std::chrono_literals;
using fixtures::SyncDevice;
using Call = InMemoryCloudDevice::Call;
using Checkpoint = RecentSyncPrefetch::Checkpoint;

namespace {

const QString alice = QStringLiteral("_alice");
const CloudZoneID zone{CloudHistoryJoin::defaultZoneName};

// A cloud database that answers queries from a script of pages and keeps what
// it was asked; nothing else is used by the prefetch.
class ScriptedQueries final : public CloudDatabase {
public:
    // One of the two fields is set per request: a query for a newest page, a cursor for a
    // continuation. The tests tell the two kinds apart by which one is empty.
    struct Asked {
        std::optional<QByteArray> cursor;
        std::optional<CloudQuery> query;
    };
    // Each answer: a page, an error, or a hang until the caller stops (after
    // running `onHang`).
    struct Answer {
        CloudQueryPage page;
        std::optional<Error> error;
        bool hang = false;
    };

    // Taken from the front, one per request. A request that finds the script empty throws
    // internalError, so a run that asks for more pages than a test expects fails instead of
    // getting an empty page.
    std::deque<Answer> answers;
    std::vector<Asked> asked;
    // Runs on the thread that made the query, after the script's lock is released and before the
    // wait begins.
    std::function<void()> onHang;

    CloudQueryPage queryRecords(const CloudZoneID&, const CloudQuery& query, int, const QStringList&,
                                std::stop_token stop) override {
        return answer({std::nullopt, query}, stop);
    }
    CloudQueryPage queryRecords(const QByteArray& cursor, int, const QStringList&,
                                std::stop_token stop) override {
        return answer({cursor, std::nullopt}, stop);
    }

    std::optional<QString> fetchUserRecordName(std::stop_token) override {
        return unused<std::optional<QString>>();
    }
    std::optional<CloudZoneID> saveRecordZone(const CloudZoneID&, std::stop_token) override {
        return unused<std::optional<CloudZoneID>>();
    }
    std::optional<CloudZoneID> fetchRecordZone(const CloudZoneID&, std::stop_token) override {
        return unused<std::optional<CloudZoneID>>();
    }
    QList<CloudZoneID> fetchAllRecordZones(std::stop_token) override { return unused<QList<CloudZoneID>>(); }
    CloudDatabaseChanges fetchDatabaseChanges(const std::optional<QByteArray>&, std::stop_token) override {
        return unused<CloudDatabaseChanges>();
    }
    CloudZoneChanges fetchRecordZoneChanges(const CloudZoneID&, const std::optional<QByteArray>&,
                                            std::stop_token) override {
        return unused<CloudZoneChanges>();
    }
    CloudModifyResults modifyRecords(const QList<CloudRecord>&, const QList<CloudRecordID>&,
                                     std::stop_token) override {
        return unused<CloudModifyResults>();
    }

private:
    // Throwing makes an unexpected use of another operation show up as an error rather than as an
    // empty result. The template parameter only supplies the return type each override needs.
    template <typename T> T unused() { throw CloudError::make(CloudError::internalError); }

    CloudQueryPage answer(Asked call, std::stop_token stop) {
        Answer next;
        {
            // The lock covers the log and the script but not the hang, so a blocked query does not
            // hold it. The request is logged before the empty check, which means a refused request
            // is counted in `asked` too.
            std::lock_guard lock(mutex_);
            asked.push_back(std::move(call));
            if (answers.empty())
                throw CloudError::make(CloudError::internalError, QStringLiteral("no answer scripted"));
            next = answers.front();
            answers.pop_front();
        }
        if (next.hang) {
            if (onHang)
                onHang();
            // Nothing notifies this condition variable and its predicate stays false, so the wait
            // can end only through the stop token. A stop requested before the wait starts also
            // ends it, so `onHang` may trigger the stop itself.
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            never.wait(lock, stop, [] { return false; });
            throw CloudError::make(CloudError::operationCancelled);
        }
        if (next.error)
            throw *next.error;
        return next.page;
    }

    std::mutex mutex_;
};

class RecentSyncPrefetchTest : public ::testing::Test {
protected:
    // Declaration order matters here, since members are built from top to bottom: the repository
    // needs the controller, the codec needs the staging folder, and the budget needs its clock.
    PersistenceController controller{SyncDevice::storeOptions()};
    SyncRepository repository{controller};
    QTemporaryDir staging;
    CloudRecordCodec codec{zone, staging.path()};
    std::shared_ptr<ScriptedQueries> database = std::make_shared<ScriptedQueries>();
    // The session token has 600 seconds and does not use the manual clock. Moving `budgetClock`
    // can therefore expire the 12 second budget while the session stays alive.
    std::shared_ptr<SyncCancellation> session = SyncCancellation::make(600);
    std::shared_ptr<fixtures::ManualSyncClock> budgetClock = std::make_shared<fixtures::ManualSyncClock>();
    std::shared_ptr<SyncCancellation> budget = SyncCancellation::make(12, budgetClock);
    const QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(10, 0), Qt::UTC);
    int published = 0;
    int nextRecord = 0;

    // A record of a new clipping, modified `age` seconds before now.
    CloudRecord record(qint64 age) {
        SyncDocument document =
            SyncDocument::empty(SyncDocument::recordKey(SyncDocument::clippingEntity, QUuid::createUuid()));
        const SyncValue none = SyncValue::null();
        // The counter gives each record its own text, starting with "remote 0". It also drives the
        // ages that `page` hands out.
        const QString text = QStringLiteral("remote %1").arg(nextRecord++);
        document.applying({{QStringLiteral("createdAt"), SyncValue::date(86400.0)},
                           {QStringLiteral("typeRaw"), SyncValue::integer(0)},
                           {QStringLiteral("textContent"), SyncValue::string(text)},
                           {QStringLiteral("binaryContent"), none},
                           {QStringLiteral("fileBookmarks"), none},
                           {QStringLiteral("urlString"), none},
                           {QStringLiteral("preview"), none},
                           {QStringLiteral("title"), none},
                           {QStringLiteral("checksum"), none},
                           {QStringLiteral("sourceAppName"), none},
                           {QStringLiteral("sourceBundleID"), none},
                           {QStringLiteral("byteCount"), SyncValue::integer(text.size())},
                           {QStringLiteral("orderInPinboard"), SyncValue::integer(0)},
                           {QStringLiteral("thumbnailData"), none},
                           {QStringLiteral("pinboard"), none}},
                          QStringLiteral("remote"));
        CloudRecord result = codec.encode(document, std::nullopt);
        // Both dates are `now` less the age, so an age of 60 gives 09:59:00. They are set after
        // encoding, on the finished record.
        result.setSystemFields(QStringLiteral("tag"), now.addSecs(-age), now.addSecs(-age));
        return result;
    }
    ScriptedQueries::Answer page(int records, std::optional<QByteArray> cursor) {
        ScriptedQueries::Answer answer;
        // The counter is read as the age before `record` raises it, so ages go on across pages:
        // the first ten records are 0 to 9 seconds old, the next ten 10 to 19. Scripted pages thus
        // run from newest to oldest.
        for (int i = 0; i < records; ++i)
            answer.page.results.append(record(nextRecord));
        answer.page.cursor = std::move(cursor);
        return answer;
    }

    // A default QDateTime is invalid and stands for `now`, so a test passes `at` only when it
    // needs a later run. Each publication raises `published` by one.
    void run(const std::optional<QDateTime>& lastFullSync = std::nullopt, const QDateTime& at = QDateTime()) {
        RecentSyncPrefetch::run(repository, codec, lastFullSync, at.isValid() ? at : now, session, budget,
                                database, zone, [this] { ++published; });
    }
    // Reads inside a transaction and lets a decoding error through, which the test of the
    // unreadable checkpoint relies on.
    std::optional<Checkpoint> checkpoint() {
        return repository.transaction([&] { return RecentSyncPrefetch::readCheckpoint(repository); });
    }
    qsizetype clippings() {
        return repository.transaction(
            [&] { return repository.context()->count(FetchRequest(Clipping::entityName)); });
    }
};

} // namespace

TEST_F(RecentSyncPrefetchTest, TheQueryAsksForSchemaOneOrForWhatChangedSinceTheLastSyncLessFiveMinutes) {
    // Without an earlier sync there is no date to filter by, so the query selects on the schema
    // field instead.
    const CloudQuery all = RecentSyncPrefetch::query(std::nullopt);
    EXPECT_EQ(all.recordType, QStringLiteral("BrovikSyncDocumentV1"));
    ASSERT_TRUE(all.fieldEquals);
    EXPECT_EQ(all.fieldEquals->first, QStringLiteral("schemaVersion"));
    EXPECT_EQ(all.fieldEquals->second, 1);
    EXPECT_FALSE(all.modifiedSince);

    database->answers.push_back(page(3, std::nullopt));
    // The argument is the time of the last full sync, here equal to the run's own time of 10:00.
    run(now);
    ASSERT_EQ(database->asked.size(), 1u);
    ASSERT_TRUE(database->asked[0].query);
    // 10:00 less the five minute overlap is 09:55. The date filter replaces the schema filter, so
    // `fieldEquals` must be empty.
    EXPECT_EQ(database->asked[0].query->modifiedSince, QDateTime(QDate(2026, 12, 16), QTime(9, 55), Qt::UTC));
    EXPECT_FALSE(database->asked[0].query->fieldEquals);
}

TEST_F(RecentSyncPrefetchTest, ANewestPageOfFewerThanTenCompletesTheCheckpoint) {
    // Seven records and no cursor: there is no further page to ask for, so one request, one
    // publication and a complete checkpoint are expected.
    database->answers.push_back(page(7, std::nullopt));
    run();
    EXPECT_EQ(clippings(), 7);
    EXPECT_EQ(published, 1);
    const std::optional<Checkpoint> stored = checkpoint();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->complete);
    EXPECT_FALSE(stored->cursor);
    EXPECT_EQ(stored->headFetchedAt, now);
    EXPECT_EQ(database->asked.size(), 1u);
}

TEST_F(RecentSyncPrefetchTest, ARunTakesAtMostFourPagesAndAResumeWithinHalfAMinuteSkipsTheNewest) {
    // Page i returns cursor i. Two runs use eight of the nine pages, so the second run is stopped
    // by the page limit and not by an empty script.
    for (int i = 1; i <= 9; ++i)
        database->answers.push_back(page(10, QByteArray::number(i)));
    run();
    EXPECT_EQ(clippings(), 40);
    EXPECT_EQ(database->asked.size(), 4u);
    EXPECT_FALSE(database->asked[0].cursor);
    // The fourth request continues from the cursor that the third page returned. The cursor of the
    // fourth page, "4", goes into the checkpoint for the next run.
    EXPECT_EQ(database->asked[3].cursor, QByteArray("3"));
    EXPECT_EQ(checkpoint()->cursor, QByteArray("4"));

    // 20 s later: four older pages from the stored cursor.
    run(std::nullopt, now.addSecs(20));
    EXPECT_EQ(database->asked.size(), 8u);
    EXPECT_EQ(database->asked[4].cursor, QByteArray("4"));
    // The newest page was not fetched again, so its time stays that of the first run although the
    // cursor moved from "4" to "8".
    EXPECT_EQ(checkpoint()->headFetchedAt, now);
    EXPECT_EQ(checkpoint()->cursor, QByteArray("8"));

    // 5 minutes later: the newest page again, then older pages from the cursor.
    database->answers.clear();
    // This page returns a cursor of its own, which must not displace the stored "8". Otherwise the
    // run would walk again through pages it already has.
    database->answers.push_back(page(10, QByteArray("newest")));
    database->answers.push_back(page(10, std::nullopt));
    run(std::nullopt, now.addSecs(300));
    ASSERT_EQ(database->asked.size(), 10u);
    EXPECT_FALSE(database->asked[8].cursor);
    EXPECT_EQ(database->asked[9].cursor, QByteArray("8"));
    EXPECT_TRUE(checkpoint()->complete);
    // This run did fetch the newest page, so the time moves forward with it.
    EXPECT_EQ(checkpoint()->headFetchedAt, now.addSecs(300));
}

TEST_F(RecentSyncPrefetchTest, ACheckpointOfAnotherLastSyncIsReplaced) {
    repository.transaction([&] {
        // The stored newest page is just five seconds old, recent enough to be skipped on a
        // resume. What rules the checkpoint out is its last full sync, a day ago where the run
        // says an hour ago.
        repository.setStateCheckpoint(Checkpoint::stateKey,
                                      Checkpoint{now.addDays(-1), QByteArray("old"), false, now.addSecs(-5)});
    });
    database->answers.push_back(page(2, std::nullopt));
    run(now.addSecs(-3600));
    EXPECT_FALSE(database->asked[0].cursor);
    EXPECT_EQ(checkpoint()->lastFullSync, now.addSecs(-3600));
    EXPECT_TRUE(checkpoint()->complete);
}

TEST_F(RecentSyncPrefetchTest, ARecordErrorLeavesItsWholePageUnapplied) {
    database->answers.push_back(page(10, QByteArray("1")));
    ScriptedQueries::Answer broken = page(10, QByteArray("2"));
    // The fifth result becomes an error while the other nine stay good, so a prefetch that stored
    // results one by one would leave some of them behind.
    broken.page.results[4] = CloudError::make(CloudError::internalError);
    database->answers.push_back(broken);
    EXPECT_THROW(run(), Error);
    EXPECT_EQ(clippings(), 10);
    // Cursor "1" is the one that asks for the broken page, so a later run would request that page
    // again.
    EXPECT_EQ(checkpoint()->cursor, QByteArray("1"));
}

TEST_F(RecentSyncPrefetchTest, TheBudgetEndsThePrefetchAndKeepsTheEarlierPages) {
    database->answers.push_back(page(10, QByteArray("1")));
    database->answers.push_back(page(10, QByteArray("2")));
    // The third request hangs, after two good pages have been applied.
    database->answers.push_back(ScriptedQueries::Answer{{}, std::nullopt, true});
    // Advancing by the full 12 seconds reaches the budget's deadline. That stops the query, which
    // is about to block.
    database->onHang = [&] { budgetClock->advance(12s); };
    try {
        run();
        ADD_FAILURE() << "the run went on past its budget";
    } catch (const Error& error) {
        EXPECT_TRUE(CancellationError::matches(error));
    }
    // The budget's expiry must not spread to the session, whose own time has not run out.
    EXPECT_FALSE(session->isCancelled());
    EXPECT_EQ(clippings(), 20);
    EXPECT_EQ(checkpoint()->cursor, QByteArray("2"));
}

TEST_F(RecentSyncPrefetchTest, AnUnreadableCheckpointIsDroppedAndTheDownloadStartsAgain) {
    // Missing "complete" and "headFetchedAt".
    repository.transaction([&] {
        // Writes raw JSON under the checkpoint's key, since `setStateCheckpoint` takes a whole
        // Checkpoint and could not leave fields out.
        repository.setState(Checkpoint::stateKey, json::Value{{"cursor", "AAAA"}});
    });
    // Reading the entry directly fails, while the run below recovers from the same entry and sends
    // its first request without a cursor.
    EXPECT_THROW(checkpoint(), Error);
    database->answers.push_back(page(4, std::nullopt));
    run();
    EXPECT_FALSE(database->asked[0].cursor);
    EXPECT_EQ(clippings(), 4);
    EXPECT_TRUE(checkpoint()->complete);
}

TEST_F(RecentSyncPrefetchTest, PagesAreOrderedNewestFirstThenByName) {
    CloudRecord older = record(60);
    CloudRecord a = record(10);
    CloudRecord b = record(10);
    // Record names come from random UUIDs, so the two records of equal age are swapped if needed
    // to give `a` the smaller name. The expected order is then fixed.
    if (b.recordID().recordName < a.recordID().recordName)
        std::swap(a, b);
    RecentSyncPrefetch::QueryResults results;
    // Added in exactly the reverse of the expected order, so the checks hold only if `records`
    // sorts.
    for (const CloudRecord& r : {older, b, a})
        results.append(r);
    const QList<CloudRecord> sorted = results.records();
    ASSERT_EQ(sorted.size(), 3);
    EXPECT_EQ(sorted[0].recordID(), a.recordID());
    EXPECT_EQ(sorted[1].recordID(), b.recordID());
    EXPECT_EQ(sorted[2].recordID(), older.recordID());
}

// MARK: In a session

class RecentSyncPrefetchSessionTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemoryCloudServer> server = std::make_shared<InMemoryCloudServer>();
    SyncDevice first{server, alice, true};
};

TEST_F(RecentSyncPrefetchSessionTest, ShortSessionsAndFreshDevicesGoStraightToTheFullFetch) {
    for (int i = 0; i < 3; ++i)
        first.addClipping(QStringLiteral("clipping %1").arg(i));
    first.sync();
    SyncDevice second(server, alice, false);
    // The short session skips the prefetch, yet the three clippings still arrive through the full
    // fetch.
    second.sync(8);
    EXPECT_EQ(second.cloud->calls(Call::query), 0);
    EXPECT_FALSE(second.messages().contains(CloudSyncStatus::downloadingRecentMessage));
    EXPECT_EQ(second.texts().size(), 3u);

    // Just synced: no prefetch either.
    second.sync(45);
    EXPECT_EQ(second.cloud->calls(Call::query), 0);
}

TEST_F(RecentSyncPrefetchSessionTest, ANewDeviceGetsTheNewestFortyBeforeTheFullFetch) {
    // Five more than the forty that four pages of ten can bring, so the prefetch alone cannot
    // complete the history.
    for (int i = 0; i < 45; ++i)
        first.addClipping(QStringLiteral("clipping %1").arg(i));
    first.sync();
    ASSERT_EQ(first.status().message, CloudSyncStatus::upToDateMessage);

    SyncDevice second(server, alice, false);
    std::optional<std::size_t> beforeFullFetch;
    second.onChanged = [&](const CloudSyncStatus& status) {
        // Only the first history message takes the count; a later one would include what the full
        // fetch brought.
        if (status.message == CloudSyncStatus::downloadingHistoryMessage && !beforeFullFetch)
            beforeFullFetch = second.texts().size();
    };
    second.sync();
    EXPECT_EQ(beforeFullFetch, 40u);
    EXPECT_EQ(second.cloud->calls(Call::query), 4);
    EXPECT_TRUE(second.messages().contains(CloudSyncStatus::recentAvailableMessage));
    EXPECT_EQ(second.status().message, CloudSyncStatus::upToDateMessage);
    // Equal fingerprints show that the full fetch added the remaining five and that the forty it
    // met again were not duplicated.
    EXPECT_EQ(second.fingerprints(), first.fingerprints());
}

TEST_F(RecentSyncPrefetchSessionTest, ACursorTheServerRefusesDropsTheCheckpoint) {
    first.addClipping(QStringLiteral("one"));
    first.sync();
    SyncDevice second(server, alice, false);
    second.withRepository([&](SyncRepository& repository) {
        // The newest page is marked as just fetched, so the prefetch goes directly to the stored
        // cursor, the one the server refuses.
        repository.setStateCheckpoint(
            Checkpoint::stateKey,
            Checkpoint{std::nullopt, QByteArray("not a cursor"), false, QDateTime::currentDateTimeUtc()});
    });
    second.sync();
    EXPECT_EQ(second.status().message, CloudSyncStatus::upToDateMessage);
    // The checkpoint is gone, so the bad cursor cannot be tried again in the next session.
    EXPECT_FALSE(second.withRepository(
        [](SyncRepository& repository) { return repository.stateValue(Checkpoint::stateKey).has_value(); }));
}

TEST_F(RecentSyncPrefetchSessionTest, AZoneGoneDuringThePrefetchBlocksSync) {
    first.addClipping(QStringLiteral("one"));
    first.sync();
    SyncDevice second(server, alice, false);
    // The device already counts its zone as created before the server loses it, so the missing
    // zone is reported as removed and sync is blocked.
    second.withRepository(
        [](SyncRepository& repository) { repository.setStateFlag(SyncStateKey::zoneCreated, true); });
    server->deleteZone(alice, CloudHistoryJoin::defaultZoneName);
    second.sync();
    EXPECT_EQ(second.status().message, SyncFailureError::errorDescription(SyncFailure::zoneRemoved));
    EXPECT_EQ(second.stateFlag(SyncStateKey::zoneBlocked), true);
    // The single query shows that the prefetch met the missing zone, and that it did not try
    // again.
    EXPECT_EQ(second.cloud->calls(Call::query), 1);
}
