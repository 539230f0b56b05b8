// The cloud layer on a real PostgreSQL server (the throw-away cluster of the
// tests): tables and their upgrades, each role's own rows, change tags, the
// change feed with tombstones, assets, queries, deadlines and cancellation,
// dropped connections, passwords and notifications.
#include "platform/postgres/PostgresCloudDevice.h"
#include "core/cloud/CloudError.h"
#include "platform/postgres/PostgresChangeListener.h"
#include "platform/postgres/PostgresConnection.h"
#include "platform/postgres/PostgresSchema.h"

#include "tests/support/PostgresTestServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace brovik;
using fixtures::PostgresTestServer;
using Call = CloudFaultScript::Call;
using namespace std::chrono_literals;

namespace {

const CloudZoneID zone{QStringLiteral("History")};
const QString clippingType = QStringLiteral("Clipping");

// The cloud code of the error a call throws (0 when none, -1 for another domain).
qint64 codeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& error) {
        return error.domain == CloudError::domain ? error.code : -1;
    }
    return 0;
}

Error errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& error) {
        return error;
    }
    return {};
}

CloudRecord recordOf(const QString& name, const QString& text, qint64 schema = 1) {
    CloudRecord record(clippingType, CloudRecordID{name, zone});
    record.setValue(QStringLiteral("text"), text);
    record.setValue(QStringLiteral("schemaVersion"), schema);
    record.setValue(QStringLiteral("weight"), 0.25);
    record.setValue(QStringLiteral("payload"), QByteArray("\0\1\2 bytes", 10));
    return record;
}

QString textOf(const CloudRecord& record) {
    const CloudValue* value = record.value(QStringLiteral("text"));
    return value && std::holds_alternative<QString>(*value) ? std::get<QString>(*value) : QString();
}

class PostgresCloudDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        BROVIK_REQUIRE_POSTGRES();
        server = PostgresTestServer::shared();
        database = server->database();
        alice = server->createAccount();
        bob = server->createAccount();
    }

    std::shared_ptr<PostgresCloudDevice> device(const QString& role, int pageSize = 400,
                                                std::chrono::milliseconds callTimeout = 30s) {
        return device(role, database, pageSize, callTimeout);
    }
    std::shared_ptr<PostgresCloudDevice> device(const QString& role, const QString& on, int pageSize = 400,
                                                std::chrono::milliseconds callTimeout = 30s) {
        PostgresCloudDevice::Options options;
        options.connectionString = server->connectionString(role, on);
        options.assetFolder = assets.filePath(role + QString::number(++devices));
        options.pageSize = pageSize;
        options.serverFaults = true;
        options.callTimeout = callTimeout;
        return PostgresCloudDevice::make(std::move(options));
    }

    // Saves records that are new to the server; returns them as saved.
    QList<CloudRecord> create(PostgresCloudDevice& on, const QList<CloudRecord>& records) {
        const CloudModifyResults results = on.modifyRecords(records, {}, {});
        EXPECT_TRUE(results.failedSaves.isEmpty());
        return results.saved;
    }

    // Every change of the zone after `token`, following the pages.
    CloudZoneChanges fetchAll(PostgresCloudDevice& on, std::optional<QByteArray> token,
                              int* pages = nullptr) {
        CloudZoneChanges all;
        for (;;) {
            CloudZoneChanges page = on.fetchRecordZoneChanges(zone, token, {});
            if (pages)
                ++*pages;
            all.modifications += page.modifications;
            all.deletions += page.deletions;
            token = page.changeToken;
            if (!page.moreComing)
                break;
        }
        all.changeToken = *token;
        return all;
    }

    PostgresTestServer* server = nullptr;
    QString database;
    QString alice;
    QString bob;
    QTemporaryDir assets;
    int devices = 0;
};

} // namespace

// MARK: Tables

TEST_F(PostgresCloudDeviceTest, TheSetUpMakesTheTablesOnceAndDevicesNeverDo) {
    const QString fresh = server->createDatabase(false);
    server->addAccount(alice, fresh);

    // A device of a server nobody set up is told who must do it, and makes
    // nothing.
    const auto early = device(alice, fresh);
    const Error missing = errorOf([&] { early->fetchAllRecordZones({}); });
    EXPECT_TRUE(CloudError::is(missing, CloudError::internalError));
    EXPECT_TRUE(missing.description.contains(QLatin1String("--sync-server-setup")))
        << qPrintable(missing.description);
    PostgresConnection owner(server->adminConnectionString(fresh), 30s);
    EXPECT_FALSE(owner.exec("SELECT to_regnamespace('brovik_sync') IS NOT NULL", {}, {}).boolean(0, 0));

    // Two set-ups at once: one does it, the other finds it done.
    std::vector<std::future<QStringList>> setUps;
    for (int i = 0; i < 2; ++i)
        setUps.push_back(std::async(std::launch::async, [&] {
            PostgresConnection connection(server->adminConnectionString(fresh), 30s);
            return PostgresSchema::setUp(connection, {});
        }));
    QStringList said;
    for (auto& setUp : setUps)
        said += setUp.get();
    EXPECT_TRUE(said.join('\n').contains(QLatin1String("Upgraded the tables to version")))
        << qPrintable(said.join('\n'));
    EXPECT_EQ(PostgresSchema::version(owner, {}), PostgresSchema::latestVersion());
    EXPECT_EQ(owner.exec("SELECT count(*) FROM brovik_sync.migrations", {}, {}).integer(0, 0),
              PostgresSchema::latestVersion());
    EXPECT_EQ(
        owner.exec("SELECT nspowner::regrole::text FROM pg_namespace WHERE nspname = 'brovik_sync'", {}, {})
            .string(0, 0),
        QStringLiteral("brovik_sync_owner"));
    EXPECT_EQ(owner
                  .exec("SELECT count(*) FROM pg_class WHERE relnamespace = 'brovik_sync'::regnamespace "
                        "AND relowner <> 'brovik_sync_owner'::regrole",
                        {}, {})
                  .integer(0, 0),
              0);
    EXPECT_EQ(codeOf([&] { early->fetchAllRecordZones({}); }), 0);

    // A role that is not an account is told how to become one.
    const QString stranger = server->createRole();
    const Error notAdded = errorOf([&] { device(stranger, fresh)->fetchAllRecordZones({}); });
    EXPECT_TRUE(CloudError::is(notAdded, CloudError::notAuthenticated));
    EXPECT_TRUE(notAdded.description.contains(QLatin1String("--sync-server-add-account ") + stranger))
        << qPrintable(notAdded.description);

    // A schema newer than this build is refused, by the set-up and by devices.
    owner.exec("INSERT INTO brovik_sync.migrations (version) VALUES ($1)",
               {PostgresParam::number(PostgresSchema::latestVersion() + 1)}, {});
    const Error newer = errorOf([&] { PostgresSchema::setUp(owner, {}); });
    EXPECT_TRUE(CloudError::is(newer, CloudError::internalError));
    EXPECT_TRUE(newer.description.contains(QLatin1String("newer"))) << qPrintable(newer.description);
    const Error deviceNewer = errorOf([&] { device(alice, fresh)->fetchAllRecordZones({}); });
    EXPECT_TRUE(deviceNewer.description.contains(QLatin1String("newer")))
        << qPrintable(deviceNewer.description);
}

// MARK: Each role its own rows

TEST_F(PostgresCloudDeviceTest, ARoleSeesAndChangesNothingOfAnother) {
    const auto a = device(alice);
    a->saveRecordZone(zone, {});
    create(*a, {recordOf(QStringLiteral("r1"), QStringLiteral("alice's"))});
    EXPECT_EQ(a->fetchUserRecordName({}), alice);

    const auto b = device(bob);
    EXPECT_EQ(b->fetchUserRecordName({}), bob);
    EXPECT_TRUE(b->fetchAllRecordZones({}).isEmpty());
    EXPECT_EQ(codeOf([&] { b->fetchRecordZone(zone, {}); }), CloudError::zoneNotFound);
    EXPECT_EQ(codeOf([&] { b->fetchRecordZoneChanges(zone, std::nullopt, {}); }), CloudError::zoneNotFound);
    EXPECT_TRUE(b->fetchDatabaseChanges(std::nullopt, {}).modifications.isEmpty());

    // Bob's zone of the same name is his own.
    b->saveRecordZone(zone, {});
    create(*b, {recordOf(QStringLiteral("r1"), QStringLiteral("bob's"))});
    const CloudZoneChanges aliceSees = fetchAll(*a, std::nullopt);
    ASSERT_EQ(aliceSees.modifications.size(), 1);
    EXPECT_EQ(textOf(aliceSees.modifications[0]), QStringLiteral("alice's"));
    EXPECT_EQ(aliceSees.modifications[0].recordType(), clippingType);
    EXPECT_EQ(textOf(fetchAll(*b, std::nullopt).modifications.value(0)), QStringLiteral("bob's"));
}

// MARK: Change tags and the change feed

TEST_F(PostgresCloudDeviceTest, SavesMustCarryTheServersChangeTag) {
    const auto a = device(alice);
    const auto other = device(alice);
    a->saveRecordZone(zone, {});
    const CloudRecord saved = create(*a, {recordOf(QStringLiteral("r"), QStringLiteral("first"))}).value(0);
    ASSERT_TRUE(saved.changeTag());
    EXPECT_TRUE(saved.modificationDate());

    // The other device moves the record on; the first's save is stale.
    CloudRecord newer = saved;
    newer.setValue(QStringLiteral("text"), QStringLiteral("second"));
    const CloudRecord second = create(*other, {newer}).value(0);
    EXPECT_NE(second.changeTag(), saved.changeTag());

    CloudRecord stale = saved;
    stale.setValue(QStringLiteral("text"), QStringLiteral("stale"));
    CloudRecord unsent = recordOf(QStringLiteral("r"), QStringLiteral("new, but the name is taken"));
    const CloudModifyResults conflict = a->modifyRecords({stale, unsent}, {}, {});
    ASSERT_EQ(conflict.failedSaves.size(), 2);
    for (const auto& failure : conflict.failedSaves) {
        EXPECT_TRUE(CloudError::is(failure.error, CloudError::serverRecordChanged));
        const std::optional<CloudRecord> copy = CloudError::serverRecord(failure.error);
        ASSERT_TRUE(copy);
        EXPECT_EQ(textOf(*copy), QStringLiteral("second"));
        EXPECT_EQ(copy->changeTag(), second.changeTag());
    }

    // A record deleted on the server: a save over it is an unknown item.
    other->modifyRecords({}, {saved.recordID()}, {});
    EXPECT_TRUE(CloudError::is(a->modifyRecords({second}, {}, {}).failedSaves.value(0).error,
                               CloudError::unknownItem));
    // A save without a tag makes it again.
    EXPECT_EQ(a->modifyRecords({unsent}, {}, {}).saved.size(), 1);
}

// One batch of every kind of save: each record's result is its own, as if the
// records were written one after another.
TEST_F(PostgresCloudDeviceTest, ABatchGivesEachRecordItsOwnResult) {
    const auto a = device(alice);
    const auto other = device(alice);
    a->saveRecordZone(zone, {});
    const auto assetWith = [&](const QString& name, const QByteArray& bytes) {
        QFile file(assets.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return CloudAsset(file.fileName());
    };
    const auto assetBytes = [](const CloudRecord& record) {
        const auto* asset = std::get_if<CloudAsset>(record.value(QStringLiteral("payloadAsset")));
        QFile file(asset && asset->filePath() ? *asset->filePath() : QString());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    CloudRecord kept = recordOf(QStringLiteral("kept"), QStringLiteral("kept"));
    kept.setValue(QStringLiteral("payloadAsset"), assetWith(QStringLiteral("first"), "first asset"));
    CloudRecord stale = recordOf(QStringLiteral("stale"), QStringLiteral("stale"));
    stale.setValue(QStringLiteral("payloadAsset"), assetWith(QStringLiteral("staleAsset"), "stale asset"));
    const QList<CloudRecord> before =
        create(*a, {kept, stale, recordOf(QStringLiteral("gone"), QStringLiteral("gone")),
                    recordOf(QStringLiteral("typed"), QStringLiteral("typed"))});
    ASSERT_EQ(before.size(), 4);
    // Another device moves one record on and deletes another.
    CloudRecord movedOn = before[1];
    movedOn.setValue(QStringLiteral("text"), QStringLiteral("moved on"));
    const CloudRecord moved = create(*other, {movedOn}).value(0);
    other->modifyRecords({}, {before[2].recordID()}, {});
    const QByteArray token = fetchAll(*a, std::nullopt).changeToken;

    CloudRecord edited = before[0];
    edited.setValue(QStringLiteral("text"), QStringLiteral("edited"));
    edited.setValue(QStringLiteral("payloadAsset"), assetWith(QStringLiteral("second"), "second asset"));
    CloudRecord staleEdit = before[1];
    staleEdit.setValue(QStringLiteral("text"), QStringLiteral("stale edit"));
    CloudRecord wrongType(QStringLiteral("Other"), before[3].recordID());
    wrongType.setSystemFields(before[3].changeTag(), std::nullopt, std::nullopt);
    CloudRecord elsewhere(clippingType,
                          CloudRecordID{QStringLiteral("x"), CloudZoneID{QStringLiteral("Nowhere")}});
    CloudRecord lost = recordOf(QStringLiteral("lost"), QStringLiteral("lost"));
    lost.setValue(QStringLiteral("payloadAsset"),
                  CloudAsset(assets.filePath(QStringLiteral("no such file"))));
    CloudRecord editedAgain = edited;
    editedAgain.setValue(QStringLiteral("text"), QStringLiteral("edited again over the same tag"));
    const CloudRecordID fresh{QStringLiteral("fresh"), zone};

    const CloudModifyResults results = a->modifyRecords(
        {recordOf(QStringLiteral("fresh"), QStringLiteral("fresh")), staleEdit, edited, before[2], wrongType,
         elsewhere, lost, editedAgain, recordOf(QStringLiteral("later"), QStringLiteral("later"))},
        {fresh, before[2].recordID(), elsewhere.recordID()}, {});

    QStringList saved;
    for (const CloudRecord& record : results.saved) {
        saved.append(record.recordID().recordName);
        EXPECT_TRUE(record.changeTag() && record.modificationDate());
    }
    EXPECT_EQ(saved, (QStringList{QStringLiteral("fresh"), QStringLiteral("kept"), QStringLiteral("later")}));
    struct Failure {
        QString name;
        qint64 code;
        // The server's copy of a record saved over a stale copy: its text.
        QString serverText;
    };
    const std::vector<Failure> expected{
        {QStringLiteral("stale"), CloudError::serverRecordChanged, QStringLiteral("moved on")},
        {QStringLiteral("gone"), CloudError::unknownItem, {}},
        {QStringLiteral("typed"), CloudError::invalidArguments, {}},
        {QStringLiteral("x"), CloudError::zoneNotFound, {}},
        {QStringLiteral("lost"), CloudError::assetFileNotFound, {}},
        // The second save of a record in the batch meets the first.
        {QStringLiteral("kept"), CloudError::serverRecordChanged, QStringLiteral("edited")},
    };
    ASSERT_EQ(results.failedSaves.size(), qsizetype(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& failure = results.failedSaves[qsizetype(i)];
        SCOPED_TRACE(expected[i].name.toStdString());
        EXPECT_EQ(failure.record.recordID().recordName, expected[i].name);
        EXPECT_EQ(failure.error.code, expected[i].code);
        const std::optional<CloudRecord> copy = CloudError::serverRecord(failure.error);
        EXPECT_EQ(copy.has_value(), !expected[i].serverText.isEmpty());
        if (copy) {
            EXPECT_EQ(textOf(*copy), expected[i].serverText);
        }
    }
    const std::optional<CloudRecord> staleCopy = CloudError::serverRecord(results.failedSaves[0].error);
    ASSERT_TRUE(staleCopy);
    EXPECT_EQ(staleCopy->changeTag(), moved.changeTag());
    EXPECT_EQ(assetBytes(*staleCopy), QByteArray("stale asset"));
    const std::optional<CloudRecord> keptCopy = CloudError::serverRecord(results.failedSaves[5].error);
    ASSERT_TRUE(keptCopy);
    EXPECT_EQ(keptCopy->changeTag(), results.saved[1].changeTag());
    EXPECT_EQ(assetBytes(*keptCopy), QByteArray("second asset"));

    // Deleting a record saved earlier in the batch, or one already deleted,
    // succeeds; a record of a missing zone fails alone.
    EXPECT_EQ(results.deleted, (QList<CloudRecordID>{fresh, before[2].recordID()}));
    ASSERT_EQ(results.failedDeletes.size(), 1);
    EXPECT_TRUE(CloudError::is(results.failedDeletes[0].error, CloudError::zoneNotFound));

    // The feed holds the writes in the order they were made, the replaced
    // asset, and a tombstone for the record made and deleted.
    const CloudZoneChanges changes = fetchAll(*a, token);
    QStringList modified;
    for (const CloudRecord& record : changes.modifications)
        modified.append(record.recordID().recordName);
    EXPECT_EQ(modified, (QStringList{QStringLiteral("kept"), QStringLiteral("later")}));
    EXPECT_EQ(textOf(changes.modifications.value(0)), QStringLiteral("edited"));
    EXPECT_EQ(assetBytes(changes.modifications.value(0)), QByteArray("second asset"));
    ASSERT_EQ(changes.deletions.size(), 1);
    EXPECT_EQ(changes.deletions[0].recordID, fresh);
}

TEST_F(PostgresCloudDeviceTest, TheFeedResumesFromItsTokenWithTombstonesAndPages) {
    const auto a = device(alice, 3);
    a->saveRecordZone(zone, {});
    QList<CloudRecord> records;
    for (int i = 0; i < 7; ++i)
        records.append(recordOf(QStringLiteral("r%1").arg(i), QStringLiteral("text %1").arg(i)));
    const QList<CloudRecord> saved = create(*a, records);
    int pages = 0;
    const CloudZoneChanges first = fetchAll(*a, std::nullopt, &pages);
    EXPECT_EQ(first.modifications.size(), 7);
    EXPECT_EQ(pages, 3);

    // Nothing new: an empty page with the same token.
    const CloudZoneChanges none = a->fetchRecordZoneChanges(zone, first.changeToken, {});
    EXPECT_TRUE(none.modifications.isEmpty() && none.deletions.isEmpty());
    EXPECT_EQ(none.changeToken, first.changeToken);

    CloudRecord edited = saved[2];
    edited.setValue(QStringLiteral("text"), QStringLiteral("edited"));
    a->modifyRecords({edited}, {saved[5].recordID()}, {});
    const CloudZoneChanges next = fetchAll(*a, first.changeToken);
    ASSERT_EQ(next.modifications.size(), 1);
    EXPECT_EQ(textOf(next.modifications[0]), QStringLiteral("edited"));
    ASSERT_EQ(next.deletions.size(), 1);
    EXPECT_EQ(next.deletions[0].recordID.recordName, QStringLiteral("r5"));
    EXPECT_EQ(next.deletions[0].recordType, clippingType);
    // Every value comes back as it was written.
    const CloudRecord& back = next.modifications[0];
    EXPECT_EQ(std::get<qint64>(*back.value(QStringLiteral("schemaVersion"))), 1);
    EXPECT_EQ(std::get<double>(*back.value(QStringLiteral("weight"))), 0.25);
    EXPECT_EQ(std::get<QByteArray>(*back.value(QStringLiteral("payload"))), QByteArray("\0\1\2 bytes", 10));

    // The database's feed names the changed zone once, then nothing.
    const CloudDatabaseChanges zones = a->fetchDatabaseChanges(std::nullopt, {});
    EXPECT_EQ(zones.modifications, QList<CloudZoneID>{zone});
    EXPECT_TRUE(a->fetchDatabaseChanges(zones.changeToken, {}).modifications.isEmpty());
}

TEST_F(PostgresCloudDeviceTest, AZoneDeletedByTheUserIsToldUntilItIsMadeAgain) {
    const auto a = device(alice);
    a->saveRecordZone(zone, {});
    create(*a, {recordOf(QStringLiteral("r"), QStringLiteral("gone soon"))});
    const QByteArray token = fetchAll(*a, std::nullopt).changeToken;
    const QByteArray databaseToken = a->fetchDatabaseChanges(std::nullopt, {}).changeToken;

    device(alice)->deleteRecordZone(zone, CloudZoneDeletion::Reason::deleted, {});
    const CloudDatabaseChanges changes = a->fetchDatabaseChanges(databaseToken, {});
    ASSERT_EQ(changes.deletions.size(), 1);
    EXPECT_EQ(changes.deletions[0].reason, CloudZoneDeletion::Reason::deleted);
    EXPECT_EQ(codeOf([&] { a->fetchRecordZone(zone, {}); }), CloudError::userDeletedZone);
    EXPECT_EQ(codeOf([&] { a->fetchRecordZoneChanges(zone, token, {}); }), CloudError::userDeletedZone);
    EXPECT_TRUE(CloudError::is(a->modifyRecords({recordOf(QStringLiteral("n"), QStringLiteral("x"))}, {}, {})
                                   .failedSaves.value(0)
                                   .error,
                               CloudError::userDeletedZone));

    // Made again, the zone is new: the old token starts from its beginning.
    a->saveRecordZone(zone, {});
    create(*a, {recordOf(QStringLiteral("fresh"), QStringLiteral("after"))});
    const CloudZoneChanges again = fetchAll(*a, token);
    ASSERT_EQ(again.modifications.size(), 1);
    EXPECT_EQ(again.modifications[0].recordID().recordName, QStringLiteral("fresh"));
}

// MARK: Assets and queries

TEST_F(PostgresCloudDeviceTest, AssetsTravelAsBytesAndComeBackAsFiles) {
    const auto a = device(alice);
    a->saveRecordZone(zone, {});
    QByteArray image(300'000, Qt::Uninitialized);
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 % 256);
    QFile file(assets.filePath(QStringLiteral("upload")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    CloudRecord record = recordOf(QStringLiteral("img"), QStringLiteral("image"));
    record.setValue(QStringLiteral("payloadAsset"), CloudAsset(file.fileName()));
    CloudRecord missing = recordOf(QStringLiteral("lost"), QStringLiteral("lost"));
    missing.setValue(QStringLiteral("payloadAsset"), CloudAsset(assets.filePath(QStringLiteral("nothing"))));
    const CloudModifyResults results = a->modifyRecords({record, missing}, {}, {});
    ASSERT_EQ(results.saved.size(), 1);
    EXPECT_TRUE(CloudError::is(results.failedSaves.value(0).error, CloudError::assetFileNotFound));

    const CloudRecord back =
        device(alice)->fetchRecordZoneChanges(zone, std::nullopt, {}).modifications.value(0);
    const auto* asset = std::get_if<CloudAsset>(back.value(QStringLiteral("payloadAsset")));
    ASSERT_TRUE(asset && asset->filePath());
    QFile downloaded(*asset->filePath());
    ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(downloaded.readAll(), image);
}

TEST_F(PostgresCloudDeviceTest, QueriesAnswerNewestFirstInPagesWithCursors) {
    const auto a = device(alice);
    a->saveRecordZone(zone, {});
    // Three saves a few milliseconds apart; the last has an older schema.
    for (int i = 0; i < 3; ++i) {
        create(*a, {recordOf(QStringLiteral("b%1").arg(i), QStringLiteral("t%1").arg(i)),
                    recordOf(QStringLiteral("a%1").arg(i), QStringLiteral("t%1").arg(i), i == 2 ? 0 : 1)});
        std::this_thread::sleep_for(5ms);
    }
    CloudQuery query{clippingType, std::pair(QStringLiteral("schemaVersion"), qint64(1)), std::nullopt};
    QStringList names;
    CloudQueryPage page = a->queryRecords(zone, query, 2, {QStringLiteral("text")}, {});
    for (;;) {
        for (const auto& result : page.results) {
            const CloudRecord& record = std::get<CloudRecord>(result);
            names.append(record.recordID().recordName);
            EXPECT_FALSE(record.value(QStringLiteral("payload"))) << "only the desired keys";
        }
        if (!page.cursor)
            break;
        page = a->queryRecords(*page.cursor, 2, {QStringLiteral("text")}, {});
    }
    EXPECT_EQ(names, (QStringList{"b2", "a1", "b1", "a0", "b0"}));

    const CloudRecord newest =
        std::get<CloudRecord>(a->queryRecords(zone, {clippingType, {}, {}}, 1, {}, {}).results[0]);
    const CloudQuery recent{clippingType, std::nullopt, newest.modificationDate()};
    EXPECT_EQ(a->queryRecords(zone, recent, 10, {}, {}).results.size(), 2);
    EXPECT_EQ(codeOf([&] { a->queryRecords(QByteArray("{\"zone\": 1}"), 2, {}, {}); }),
              CloudError::invalidArguments);
}

// MARK: Deadlines, cancellation, dropped connections

TEST_F(PostgresCloudDeviceTest, AStoppedCallIsCancelledOnTheServerPromptly) {
    const auto a = device(alice);
    a->saveRecordZone(zone, {});
    a->hangNext(Call::zoneChanges, 1);
    std::stop_source stop;
    auto call = std::async(std::launch::async, [&] {
        return codeOf([&] { a->fetchRecordZoneChanges(zone, std::nullopt, stop.get_token()); });
    });
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (a->hangingCalls() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(a->hangingCalls(), 1);
    const auto stoppedAt = std::chrono::steady_clock::now();
    stop.request_stop();
    EXPECT_EQ(call.get(), CloudError::operationCancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, 2s);
    // The server ended the statement; the connection goes on.
    EXPECT_EQ(a->fetchAllRecordZones({}).size(), 1);
}

// Statements sent together: the first failure stops the rest and rolls the
// transaction back; a stop cancels them; either way the connection goes on.
TEST_F(PostgresCloudDeviceTest, StatementsSentTogetherStopAtTheFirstFailureOrAStop) {
    PostgresConnection connection(server->connectionString(alice, database), 30s);
    connection.execScript("CREATE TEMP TABLE notes (n integer)", {});
    const QList<PostgresStatement> failing{
        {"INSERT INTO notes VALUES ($1)", {PostgresParam::number(1)}},
        {"SELECT 1 / $1::integer", {PostgresParam::number(0)}},
        {"INSERT INTO notes VALUES ($1)", {PostgresParam::number(2)}},
    };
    const Error failure =
        errorOf([&] { connection.transaction({}, [&] { connection.execAll(failing, {}); }); });
    // A data error is an error of the server's, not a request to ask otherwise.
    EXPECT_EQ(failure.code, CloudError::internalError);
    EXPECT_EQ(failure.userInfo.value(PostgresConnection::sqlStateKey).toString(), QStringLiteral("22012"));
    EXPECT_EQ(connection.exec("SELECT count(*) FROM notes", {}, {}).integer(0, 0), 0);

    const QList<PostgresResult> answered = connection.transaction({}, [&] {
        return connection.execAll({{"INSERT INTO notes VALUES ($1) RETURNING n", {PostgresParam::number(3)}},
                                   {"SELECT count(*) FROM notes", {}}},
                                  {});
    });
    ASSERT_EQ(answered.size(), 2);
    EXPECT_EQ(answered[0].integer(0, 0), 3);
    EXPECT_EQ(answered[1].integer(0, 0), 1);

    std::stop_source stop;
    auto call = std::async(std::launch::async, [&] {
        return codeOf([&] {
            connection.transaction(stop.get_token(), [&] {
                connection.execAll({{"INSERT INTO notes VALUES ($1)", {PostgresParam::number(4)}},
                                    {"SELECT pg_sleep(30)", {}}},
                                   stop.get_token());
            });
        });
    });
    std::this_thread::sleep_for(300ms);
    const auto stoppedAt = std::chrono::steady_clock::now();
    stop.request_stop();
    EXPECT_EQ(call.get(), CloudError::operationCancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, 2s);
    EXPECT_EQ(connection.exec("SELECT count(*) FROM notes", {}, {}).integer(0, 0), 1);
}

TEST_F(PostgresCloudDeviceTest, ACallPastItsTimeFailsAsANetworkFailure) {
    const auto a = device(alice, 400, 500ms);
    a->hangNext(Call::zones, 1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(codeOf([&] { a->fetchAllRecordZones({}); }), CloudError::networkFailure);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(codeOf([&] { a->fetchAllRecordZones({}); }), 0);
}

TEST_F(PostgresCloudDeviceTest, AKilledConnectionFailsTheCallItServedAndIsReplaced) {
    const auto a = device(alice);
    a->saveRecordZone(zone, {});
    // Killed while idle: the next call connects again and succeeds.
    const int idle = a->backendPID();
    ASSERT_NE(idle, 0);
    server->admin(database, "SELECT pg_terminate_backend($1, 5000)", {PostgresParam::number(idle)});
    EXPECT_EQ(a->fetchAllRecordZones({}).size(), 1);
    const int busy = a->backendPID();
    EXPECT_NE(busy, idle);

    // Killed during a call: that call fails as a network failure.
    a->hangNext(Call::zones, 1);
    auto call = std::async(std::launch::async, [&] { return codeOf([&] { a->fetchAllRecordZones({}); }); });
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (a->hangingCalls() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    server->admin(database, "SELECT pg_terminate_backend($1, 5000)", {PostgresParam::number(busy)});
    EXPECT_EQ(call.get(), CloudError::networkFailure);
    EXPECT_EQ(a->fetchAllRecordZones({}).size(), 1);
}

TEST_F(PostgresCloudDeviceTest, ScriptedFaultsOfTheServerCarryTheirCodeAndRetryAfter) {
    const auto a = device(alice);
    a->failNext(Call::modifyRecords, 2,
                CloudError::withRetryAfter(CloudError::make(CloudError::serviceUnavailable), 1.5));
    a->saveRecordZone(zone, {});
    for (int i = 0; i < 2; ++i) {
        const Error error = errorOf([&] { a->modifyRecords({recordOf("r", "x")}, {}, {}); });
        EXPECT_TRUE(CloudError::is(error, CloudError::serviceUnavailable));
        EXPECT_EQ(CloudError::retryAfter(error), 1.5);
    }
    EXPECT_EQ(a->modifyRecords({recordOf("r", "x")}, {}, {}).saved.size(), 1);
    // Another role's faults are not this one's.
    device(bob)->failNext(Call::any, 1, CloudError::make(CloudError::networkFailure));
    EXPECT_EQ(codeOf([&] { a->fetchAllRecordZones({}); }), 0);
}

// MARK: Logins

TEST_F(PostgresCloudDeviceTest, PasswordsStayOutOfTheSettingsAndAWrongLoginIsNotAuthenticated) {
    PostgresCloudDevice::Options options;
    options.assetFolder = assets.path();
    // Every form in which libpq takes a password.
    const QString socket = QString::fromLatin1(QUrl::toPercentEncoding(server->host()));
    const QStringList withPassword = {
        server->connectionString(alice, database) + QStringLiteral(" password=hunter22"),
        QStringLiteral("postgresql://%1:hunter22@/%2?host=%3").arg(alice, database, socket),
        QStringLiteral("postgres://%1:hunter22@localhost/%2").arg(alice, database),
        QStringLiteral("postgresql:///%1?host=%2&user=%3&password=hunter22").arg(database, socket, alice),
        QStringLiteral("postgresql:///%1?host=%2&user=%3&pass%77ord=hunter22").arg(database, socket, alice),
        QStringLiteral("dbname='postgresql://%1:hunter22@localhost/%2'").arg(alice, database),
        QStringLiteral("host=%1 dbname='user=%2 password=hunter22 dbname=%3'")
            .arg(server->host(), alice, database),
    };
    for (const QString& connection : withPassword) {
        SCOPED_TRACE(qPrintable(connection));
        EXPECT_THROW(PostgresConnection::checkConnectionString(connection), Error);
        options.connectionString = connection;
        const Error refused = errorOf([&] { PostgresCloudDevice::make(options)->fetchUserRecordName({}); });
        EXPECT_TRUE(CloudError::is(refused, CloudError::invalidArguments));
        EXPECT_FALSE(refused.description.contains(QLatin1String("hunter22")));
    }
    // The same places without a password are fine.
    for (const QString& connection :
         {QStringLiteral("postgresql://%1@/%2?host=%3").arg(alice, database, socket),
          QStringLiteral("dbname='postgresql://%1@localhost/%2'").arg(alice, database),
          server->connectionString(alice, database)}) {
        SCOPED_TRACE(qPrintable(connection));
        EXPECT_NO_THROW(PostgresConnection::checkConnectionString(connection));
    }
    options.connectionString =
        QStringLiteral("postgresql://%1@/%2?host=%3&passfile=%4")
            .arg(alice, database, socket,
                 QString::fromLatin1(QUrl::toPercentEncoding(
                     server->connectionString(alice, database).section(QStringLiteral("passfile="), 1))));
    EXPECT_EQ(PostgresCloudDevice::make(options)->fetchUserRecordName({}), alice);

    // A role the password file does not know.
    options.connectionString = QStringLiteral("host=%1 dbname=%2 user=nobody_here passfile=/nonexistent")
                                   .arg(server->host(), database);
    EXPECT_EQ(codeOf([&] { PostgresCloudDevice::make(options)->fetchUserRecordName({}); }),
              CloudError::notAuthenticated);
    // Signed out: nobody to ask.
    options.connectionString.reset();
    EXPECT_EQ(codeOf([&] { PostgresCloudDevice::make(options)->fetchUserRecordName({}); }),
              CloudError::notAuthenticated);
}

// MARK: Notifications

TEST_F(PostgresCloudDeviceTest, ACommittedChangeNotifiesTheAccountsListenersOnly) {
    const auto a = device(alice);
    const auto b = device(bob);
    a->saveRecordZone(zone, {});
    b->saveRecordZone(zone, {});
    std::atomic<int> heard{0};
    std::atomic<int> listening{0};
    PostgresChangeListener listener(
        server->connectionString(alice, database), a->notificationChannel({}), [&] { ++heard; },
        [&] { ++listening; });
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (listening == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(listening, 1);

    create(*b, {recordOf(QStringLiteral("bob"), QStringLiteral("not alice's"))});
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(heard, 0);
    create(*a, {recordOf(QStringLiteral("alice"), QStringLiteral("hers"))});
    while (heard == 0 && std::chrono::steady_clock::now() < until + 5s)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(heard, 1);
}
