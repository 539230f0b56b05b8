// Accounts sharing one sync server: what another account (B) can do with its
// own statements and with the schema's functions against A's rows, channel and
// locks; the roles a device refuses; and the set-up's limits and upgrade.
#include "core/cloud/CloudError.h"
#include "platform/postgres/PostgresChangeListener.h"
#include "platform/postgres/PostgresCloudDevice.h"
#include "platform/postgres/PostgresConnection.h"
#include "platform/postgres/PostgresSchema.h"

#include "tests/support/PostgresTestServer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <set>
#include <string_view>
#include <thread>

using namespace brovik;
using fixtures::PostgresTestServer;
using namespace std::chrono_literals;

namespace {

const CloudZoneID zone{QStringLiteral("History")};

QString stateOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& error) {
        return error.userInfo.value(PostgresConnection::sqlStateKey).toString();
    }
    return {};
}

class PostgresIsolationTest : public testing::Test {
protected:
    void SetUp() override {
        BROVIK_REQUIRE_POSTGRES();
        server = PostgresTestServer::shared();
        database = server->database();
        alice = server->createAccount();
        bob = server->createAccount();
        a = device(alice);
        a->saveRecordZone(zone, {});
        CloudRecord record(QStringLiteral("Clipping"), CloudRecordID{QStringLiteral("r1"), zone});
        record.setValue(QStringLiteral("text"), QStringLiteral("alice's"));
        QFile asset(assets.filePath(QStringLiteral("asset")));
        ASSERT_TRUE(asset.open(QIODevice::WriteOnly));
        asset.write("picture");
        asset.close();
        record.setValue(QStringLiteral("image"), CloudAsset(asset.fileName()));
        ASSERT_EQ(a->modifyRecords({record}, {}, {}).saved.size(), 1);
    }

    std::shared_ptr<PostgresCloudDevice> device(const QString& role) {
        PostgresCloudDevice::Options options;
        options.connectionString = server->connectionString(role, database);
        options.assetFolder = assets.filePath(role + QString::number(++devices));
        options.callTimeout = 20s;
        options.serverFaults = true;
        return PostgresCloudDevice::make(std::move(options));
    }

    // What A has on the server, read as the administrator.
    QString aliceRows() {
        return server
            ->admin(database,
                    "SELECT (SELECT string_agg(zone_name || coalesce(removed, '') || change_seq, ',') "
                    "        FROM brovik_sync.zones WHERE owner = $1) || '|' || "
                    "(SELECT string_agg(record_name || record_type || deleted || change_tag, ',') "
                    " FROM brovik_sync.records WHERE owner = $1) || '|' || "
                    "(SELECT string_agg(field || encode(bytes, 'hex'), ',') FROM brovik_sync.assets WHERE "
                    "owner = $1)",
                    {PostgresParam::text(alice)})
            .string(0, 0);
    }

    PostgresTestServer* server = nullptr;
    QString database;
    QString alice;
    QString bob;
    QTemporaryDir assets;
    int devices = 0;
    std::shared_ptr<PostgresCloudDevice> a;
};

} // namespace

// B's own statements on every table and sequence of the schema are refused
// outright (so none can take a lock that stalls A, nor the upgrade lock).
TEST_F(PostgresIsolationTest, AnotherAccountsStatementsOnTheTablesAreRefused) {
    PostgresConnection raw(server->connectionString(bob, database), 20s);
    const QStringList tables = {QStringLiteral("accounts"), QStringLiteral("zones"),
                                QStringLiteral("records"),  QStringLiteral("assets"),
                                QStringLiteral("faults"),   QStringLiteral("migrations")};
    const QStringList statements = {
        QStringLiteral("SELECT * FROM brovik_sync.%1"),
        QStringLiteral("INSERT INTO brovik_sync.%1 DEFAULT VALUES"),
        QStringLiteral("UPDATE brovik_sync.%1 SET %2 = %2"),
        QStringLiteral("DELETE FROM brovik_sync.%1"),
        QStringLiteral("TRUNCATE brovik_sync.%1"),
        QStringLiteral("LOCK TABLE brovik_sync.%1 IN ACCESS EXCLUSIVE MODE"),
        QStringLiteral("LOCK TABLE brovik_sync.%1 IN ACCESS SHARE MODE"),
        QStringLiteral("ALTER TABLE brovik_sync.%1 DISABLE ROW LEVEL SECURITY"),
    };
    for (const QString& table : tables) {
        for (const QString& statement : statements) {
            const QString column =
                table == QLatin1String("migrations") ? QStringLiteral("version") : QStringLiteral("owner");
            const QByteArray sql = statement.arg(table, column).toUtf8();
            SCOPED_TRACE(sql.constData());
            // Inside a transaction, as a stalling account would hold it.
            const QString state =
                stateOf([&] { raw.transaction({}, [&] { raw.exec(sql.constData(), {}, {}); }); });
            EXPECT_EQ(state, QStringLiteral("42501"));
        }
    }
    for (const char* sql :
         {"SELECT nextval('brovik_sync.faults_id_seq')", "CREATE TABLE brovik_sync.planted (x int)",
          "CREATE FUNCTION brovik_sync.planted() RETURNS int LANGUAGE sql AS 'SELECT 1'",
          "SELECT brovik_sync.notify_account()"}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(stateOf([&] { raw.exec(sql, {}, {}); }), QStringLiteral("42501"));
    }
    // A's device went on unhindered all along.
    EXPECT_EQ(a->fetchAllRecordZones({}).size(), 1);
}

// Every function B may call, given A's zone and record names, reads nothing of
// A's and changes nothing of A's.
TEST_F(PostgresIsolationTest, TheFunctionsGivenAnotherAccountsNamesTouchOnlyTheCallersRows) {
    const QString before = aliceRows();
    ASSERT_FALSE(before.isEmpty());
    PostgresConnection raw(server->connectionString(bob, database), 20s);
    const QList<PostgresParam> zoneAndNames = {PostgresParam::text(zone.zoneName),
                                               PostgresParam::textArray({QStringLiteral("r1")})};
    struct Read {
        const char* sql;
        QList<PostgresParam> params;
    };
    const QList<Read> reads = {
        {"SELECT * FROM brovik_sync.zone_state($1)", {PostgresParam::text(zone.zoneName)}},
        {"SELECT * FROM brovik_sync.zone_names()", {}},
        {"SELECT * FROM brovik_sync.database_changes(0) WHERE zone_name IS NOT NULL", {}},
        {"SELECT * FROM brovik_sync.zone_changes($1, NULL, 0, 100)", {PostgresParam::text(zone.zoneName)}},
        {"SELECT * FROM brovik_sync.lock_zones($1)", {PostgresParam::textArray({zone.zoneName})}},
        {"SELECT * FROM brovik_sync.lock_records($1, $2)", zoneAndNames},
        {"SELECT * FROM brovik_sync.read_records($1, $2)", zoneAndNames},
        {"SELECT * FROM brovik_sync.query_records($1, 'Clipping', NULL, NULL, NULL, NULL, NULL, 100, "
         "'[\"image\"]')",
         {PostgresParam::text(zone.zoneName)}},
        {"SELECT * FROM brovik_sync.tombstone_records($1, $2, '{1}')", zoneAndNames},
        {"SELECT * FROM brovik_sync.take_fault('any')", {}},
    };
    for (const Read& read : reads) {
        SCOPED_TRACE(read.sql);
        EXPECT_EQ(raw.exec(read.sql, read.params, {}).rows(), 0);
    }
    // Writes into A's zone find no zone of B's; the rest act on B's rows only.
    EXPECT_EQ(
        stateOf([&] {
            raw.exec(
                "SELECT * FROM brovik_sync.write_records($1, $2, '{Clipping}', '{\\\\x00}', '{\"{}\"}', "
                "'{99}')",
                {PostgresParam::textArray({zone.zoneName}), PostgresParam::textArray({QStringLiteral("r1")})},
                {});
        }),
        QStringLiteral("23503"));
    EXPECT_EQ(stateOf([&] {
                  raw.exec("SELECT brovik_sync.write_assets($1, $2, '{image}', '{\\\\x00}')",
                           {PostgresParam::textArray({zone.zoneName}),
                            PostgresParam::textArray({QStringLiteral("r1")})},
                           {});
              }),
              QStringLiteral("23503"));
    raw.exec("SELECT brovik_sync.delete_assets($1, $2)", zoneAndNames, {});
    raw.exec("SELECT brovik_sync.update_zones($1, '{1000}', $1)", {PostgresParam::textArray({zone.zoneName})},
             {});
    raw.exec("SELECT brovik_sync.delete_zone($1, 'purged')", {PostgresParam::text(zone.zoneName)}, {});
    raw.exec("SELECT brovik_sync.save_zone($1)", {PostgresParam::text(zone.zoneName)}, {});
    raw.exec("SELECT brovik_sync.add_fault('any', 1, 4, NULL, NULL)", {}, {});
    EXPECT_EQ(aliceRows(), before);
    // B's scripted fault is not A's.
    EXPECT_NO_THROW(a->fetchAllRecordZones({}));
    EXPECT_EQ(raw.exec("SELECT brovik_sync.account_channel()", {}, {}).string(0, 0).size(),
              a->notificationChannel({}).size());
    EXPECT_NE(raw.exec("SELECT brovik_sync.account_channel()", {}, {}).string(0, 0),
              a->notificationChannel({}));
}

// A's channel is a secret of A's: B cannot read it, guess it from A's name, nor
// see it in A's listening session; notifications carry nothing.
TEST_F(PostgresIsolationTest, AnotherAccountCannotHearOrWakeAnAccountsDevices) {
    const QString channel = a->notificationChannel({});
    std::atomic<int> heard{0};
    std::atomic<int> listening{0};
    PostgresChangeListener listener(
        server->connectionString(alice, database), channel, [&] { ++heard; }, [&] { ++listening; });
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (listening == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(listening, 1);

    PostgresConnection raw(server->connectionString(bob, database), 20s);
    // The channel once derived from the role's name is silent, and waking it
    // wakes nobody.
    const QByteArray guessed =
        raw.exec("SELECT 'brovik_sync_' || md5($1)", {PostgresParam::text(alice)}, {}).text(0, 0);
    raw.execScript(("LISTEN " + guessed).constData(), {});
    raw.exec("SELECT pg_notify($1, 'wake up')", {PostgresParam::text(QString::fromLatin1(guessed))}, {});
    // A's listening session shows B nothing of what it runs.
    const PostgresResult sessions =
        raw.exec("SELECT count(*) FROM pg_stat_activity WHERE usename = $1 AND query LIKE '%brovik_sync_%'",
                 {PostgresParam::text(alice)}, {});
    EXPECT_EQ(sessions.integer(0, 0), 0);

    CloudRecord record(QStringLiteral("Clipping"), CloudRecordID{QStringLiteral("r2"), zone});
    record.setValue(QStringLiteral("text"), QStringLiteral("second"));
    ASSERT_EQ(a->modifyRecords({record}, {}, {}).saved.size(), 1);
    while (heard == 0 && std::chrono::steady_clock::now() < until + 5s)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(heard, 1);
    std::vector<std::pair<QString, QString>> bobHeard;
    raw.waitForNotifications({}, 300ms, [&](const QString& name, const QString& payload) {
        bobHeard.emplace_back(name, payload);
    });
    // B hears only its own wake-up call on the guessed channel, never A's change.
    ASSERT_EQ(bobHeard.size(), 1u);
    EXPECT_EQ(bobHeard[0].second, QStringLiteral("wake up"));

    // A's own notification carries no payload.
    PostgresConnection own(server->connectionString(alice, database), 20s);
    own.execScript(("LISTEN " + channel.toLatin1()).constData(), {});
    ASSERT_EQ(a->modifyRecords({}, {record.recordID()}, {}).deleted.size(), 1);
    std::vector<QString> payloads;
    for (int i = 0; i < 20 && payloads.empty(); ++i)
        own.waitForNotifications(
            {}, 100ms, [&](const QString&, const QString& payload) { payloads.push_back(payload); });
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_TRUE(payloads[0].isEmpty());
}

// The set-up's lock is one that accounts cannot take; an account holding the
// old advisory lock key does not hold up a set-up.
TEST_F(PostgresIsolationTest, AnAccountCannotHoldUpTheSetUp) {
    PostgresConnection raw(server->connectionString(bob, database), 20s);
    raw.exec("SELECT pg_advisory_lock(7311045902113)", {}, {});
    EXPECT_EQ(stateOf([&] {
                  raw.transaction({}, [&] {
                      raw.exec("LOCK TABLE brovik_sync.migrations IN SHARE ROW EXCLUSIVE MODE", {}, {});
                  });
              }),
              QStringLiteral("42501"));
    PostgresConnection owner(server->adminConnectionString(database), 20s);
    const auto started = std::chrono::steady_clock::now();
    const QStringList said = PostgresSchema::setUp(owner, {});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(said.join('\n').contains(QLatin1String("current version"))) << qPrintable(said.join('\n'));

    // The accounts' limits are set for them in this database.
    for (const auto& [setting, value] :
         {std::pair{"lock_timeout", "5s"}, std::pair{"statement_timeout", "45s"},
          std::pair{"idle_in_transaction_session_timeout", "15s"}}) {
        SCOPED_TRACE(setting);
        EXPECT_EQ(
            raw.exec("SELECT current_setting($1)", {PostgresParam::text(QString::fromLatin1(setting))}, {})
                .string(0, 0),
            QString::fromLatin1(value));
    }
}

// Roles that see every account's rows cannot sync, nor be made accounts.
TEST_F(PostgresIsolationTest, ADeviceRefusesRolesThatSeeEveryAccount) {
    const struct {
        QString role;
        const char* why;
    } cases[] = {
        {server->createRole(QStringLiteral("SUPERUSER")), "superuser"},
        {server->createRole(QStringLiteral("BYPASSRLS")), "BYPASSRLS"},
        {server->createRole(QStringLiteral("IN ROLE brovik_sync_owner")), "owns"},
    };
    PostgresConnection admin(server->adminConnectionString(database), 20s);
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.why);
        Error error;
        try {
            device(refused.role)->fetchAllRecordZones({});
        } catch (const Error& thrown) {
            error = thrown;
        }
        EXPECT_TRUE(CloudError::is(error, CloudError::notAuthenticated));
        EXPECT_TRUE(error.description.contains(QLatin1String(refused.why))) << qPrintable(error.description);
        EXPECT_EQ(stateOf([&] { PostgresSchema::addAccount(admin, refused.role, {}); }),
                  QStringLiteral("42501"));
    }
    EXPECT_EQ(stateOf([&] { PostgresSchema::addAccount(admin, QStringLiteral("nobody_at_all"), {}); }),
              QStringLiteral("42704"));
    // Nothing was made for them.
    EXPECT_EQ(server
                  ->admin(database,
                          "SELECT count(*) FROM brovik_sync.accounts WHERE owner = ANY($1::text[]::name[])",
                          {PostgresParam::textArray({cases[0].role, cases[1].role, cases[2].role})})
                  .integer(0, 0),
              0);
}

// A server set up by an older version keeps each account's rows through the
// upgrade, and only then do its accounts reach them through the functions.
TEST_F(PostgresIsolationTest, AnOlderServerIsUpgradedWithItsAccountsRows) {
    const QString old = server->createDatabase(false);
    PostgresConnection admin(server->adminConnectionString(old), 20s);
    PostgresSchema::setUp(admin, {}, 2);
    // A row an older device made for A, owned by the database's owner's tables.
    admin.exec("INSERT INTO brovik_sync.zones (owner, zone_name, change_seq, changed_at) VALUES ($1, "
               "'History', 0, 1)",
               {PostgresParam::text(alice)}, {});
    server->addAccount(alice, old);
    PostgresCloudDevice::Options options;
    options.connectionString = server->connectionString(alice, old);
    options.assetFolder = assets.filePath(QStringLiteral("old"));
    const auto early = PostgresCloudDevice::make(options);
    const Error older = [&] {
        try {
            early->fetchAllRecordZones({});
        } catch (const Error& error) {
            return error;
        }
        return Error();
    }();
    EXPECT_TRUE(older.description.contains(QLatin1String("older version"))) << qPrintable(older.description);
    EXPECT_TRUE(older.description.contains(QLatin1String("--sync-server-setup")))
        << qPrintable(older.description);

    const QStringList said = PostgresSchema::setUp(admin, {});
    EXPECT_TRUE(said.join('\n').contains(QStringLiteral("version %1").arg(PostgresSchema::latestVersion())));
    EXPECT_EQ(PostgresCloudDevice::make(options)->fetchAllRecordZones({}).value(0).zoneName,
              QStringLiteral("History"));
    PostgresConnection raw(server->connectionString(alice, old), 20s);
    EXPECT_EQ(stateOf([&] { raw.exec("SELECT * FROM brovik_sync.zones", {}, {}); }), QStringLiteral("42501"));
}

namespace {

// An account's change tags as stored, by record name, read as the administrator.
std::map<QString, qint64> tagsOf(PostgresTestServer& server, const QString& database, const QString& role) {
    const PostgresResult rows =
        server.admin(database, "SELECT record_name, change_tag FROM brovik_sync.records WHERE owner = $1",
                     {PostgresParam::text(role)});
    std::map<QString, qint64> tags;
    for (int row = 0; row < rows.rows(); ++row)
        tags[rows.string(row, 0)] = rows.integer(row, 1);
    return tags;
}

CloudRecord clipping(const QString& name, const QString& text) {
    CloudRecord record(QStringLiteral("Clipping"), CloudRecordID{name, zone});
    record.setValue(QStringLiteral("text"), text);
    return record;
}

} // namespace

// B's change tags count B's writes alone: A's saves and deletions in between
// leave B's next tags as they would have been, so B learns nothing of them.
TEST_F(PostgresIsolationTest, AnAccountsChangeTagsDependOnItsOwnWritesAlone) {
    const auto b = device(bob);
    b->saveRecordZone(zone, {});
    ASSERT_EQ(b->modifyRecords({clipping(QStringLiteral("b1"), QStringLiteral("one"))}, {}, {}).saved.size(),
              1);
    const qint64 first = tagsOf(*server, database, bob).at(QStringLiteral("b1"));

    QList<CloudRecord> many;
    for (int i = 0; i < 7; ++i)
        many.append(clipping(QStringLiteral("a%1").arg(i), QStringLiteral("alice %1").arg(i)));
    ASSERT_EQ(a->modifyRecords(many, {}, {}).saved.size(), 7);
    ASSERT_EQ(a->modifyRecords({}, {many[0].recordID()}, {}).deleted.size(), 1);
    EXPECT_EQ(tagsOf(*server, database, bob).at(QStringLiteral("b1")), first)
        << "A's writes change none of B's";

    // B's next writes: a save of two, then a deletion, each tag one past the last.
    ASSERT_EQ(b->modifyRecords({clipping(QStringLiteral("b2"), QStringLiteral("two")),
                                clipping(QStringLiteral("b3"), QStringLiteral("three"))},
                               {}, {})
                  .saved.size(),
              2);
    ASSERT_EQ(b->modifyRecords({}, {CloudRecordID{QStringLiteral("b1"), zone}}, {}).deleted.size(), 1);
    const std::map<QString, qint64> tags = tagsOf(*server, database, bob);
    EXPECT_EQ(std::set<qint64>({tags.at(QStringLiteral("b2")), tags.at(QStringLiteral("b3"))}),
              std::set<qint64>({first + 1, first + 2}));
    EXPECT_EQ(tags.at(QStringLiteral("b1")), first + 3);
}

// The functions bound their own lock waits: B lifting every limit of his
// session does not let a call wait past the
// account's 5 s for a lock another session of his holds.
TEST_F(PostgresIsolationTest, AFunctionCallWaitsNoLongerThanTheAccountsLimitWhateverTheSessionSets) {
    const auto b = device(bob);
    b->saveRecordZone(zone, {});
    PostgresConnection holder(server->connectionString(bob, database), 20s);
    PostgresConnection waiter(server->connectionString(bob, database), 60s);
    waiter.execScript("SET statement_timeout = 0; SET lock_timeout = 0; "
                      "SET idle_in_transaction_session_timeout = 0",
                      {});
    std::promise<void> locked;
    std::promise<void> release;
    std::thread holding([&] {
        holder.transaction({}, [&] {
            holder.exec("SELECT * FROM brovik_sync.lock_zones($1)",
                        {PostgresParam::textArray({zone.zoneName})}, {});
            locked.set_value();
            release.get_future().wait();
        });
    });
    locked.get_future().wait();
    const auto started = std::chrono::steady_clock::now();
    for (const char* sql : {"SELECT * FROM brovik_sync.lock_zones($1)", "SELECT brovik_sync.save_zone($1)"}) {
        SCOPED_TRACE(sql);
        const QString state = stateOf([&] {
            waiter.transaction({}, [&] {
                waiter.exec(sql,
                            {std::string_view(sql).find("lock_zones") != std::string_view::npos
                                 ? PostgresParam::textArray({zone.zoneName})
                                 : PostgresParam::text(zone.zoneName)},
                            {});
            });
        });
        // 55P03: the lock wait ended at the function's limit, not the call's 60 s.
        EXPECT_EQ(state, QStringLiteral("55P03"));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    release.set_value();
    holding.join();
}

// An account has at most 20 connections at once; the 21st is refused in
// plain words, and another account is not held up.
TEST_F(PostgresIsolationTest, TheTwentyFirstConnectionOfAnAccountIsRefused) {
    std::vector<std::unique_ptr<PostgresConnection>> open;
    for (int i = 0; i < 20; ++i) {
        open.push_back(std::make_unique<PostgresConnection>(server->connectionString(bob, database), 20s));
        ASSERT_NO_THROW(open.back()->open({})) << i;
    }
    PostgresConnection extra(server->connectionString(bob, database), 20s);
    Error refused;
    try {
        extra.open({});
    } catch (const Error& error) {
        refused = error;
    }
    EXPECT_TRUE(CloudError::is(refused, CloudError::networkFailure));
    EXPECT_TRUE(refused.description.contains(QLatin1String("as many at once")))
        << qPrintable(refused.description);
    EXPECT_EQ(server
                  ->admin(database, "SELECT rolconnlimit FROM pg_catalog.pg_roles WHERE rolname = $1",
                          {PostgresParam::text(bob)})
                  .integer(0, 0),
              20);
    EXPECT_NO_THROW(a->fetchAllRecordZones({}));
    // One closed, another may open (once the server has seen the first go).
    open.pop_back();
    bool reopened = false;
    for (int attempt = 0; attempt < 100 && !reopened; ++attempt) {
        try {
            extra.open({});
            reopened = true;
        } catch (const Error&) {
            std::this_thread::sleep_for(50ms);
        }
    }
    EXPECT_TRUE(reopened);
}

// A server of version 3 keeps its tags: each account's count starts past every
// tag the shared sequence gave, and accounts made earlier get a connection limit.
TEST_F(PostgresIsolationTest, AnUpgradeStartsTheAccountsTagsPastTheSharedOnesAndLimitsEarlierAccounts) {
    const QString old = server->createDatabase(false);
    PostgresConnection admin(server->adminConnectionString(old), 20s);
    PostgresSchema::setUp(admin, {}, 3);
    admin.exec("INSERT INTO brovik_sync.zones (owner, zone_name, change_seq, changed_at) VALUES ($1, "
               "'History', 1, 1)",
               {PostgresParam::text(alice)}, {});
    admin.exec("SELECT setval('brovik_sync.change_tags', 5000)", {}, {});
    admin.exec("INSERT INTO brovik_sync.records (owner, zone_name, record_name, record_type, change_tag, "
               "created, modified, seq) VALUES ($1, 'History', 'old', 'Clipping', 5000, now(), now(), 1)",
               {PostgresParam::text(alice)}, {});
    const QString earlier = server->createRole();
    admin.execScript("CREATE FUNCTION pg_temp.join_group(name text) RETURNS void LANGUAGE plpgsql AS $$ "
                     "BEGIN EXECUTE format('GRANT brovik_sync_accounts TO %I', name); END $$",
                     {});
    admin.exec("SELECT pg_temp.join_group($1)", {PostgresParam::text(earlier)}, {});

    const QStringList said =
        PostgresSchema::setUp(admin, {}) + PostgresSchema::limitConnections(admin, 7, {});
    EXPECT_TRUE(said.join('\n').contains(QStringLiteral("Limited %1 to 7 connections").arg(earlier)))
        << qPrintable(said.join('\n'));
    EXPECT_EQ(server
                  ->admin(old, "SELECT rolconnlimit FROM pg_catalog.pg_roles WHERE rolname = $1",
                          {PostgresParam::text(earlier)})
                  .integer(0, 0),
              7);
    EXPECT_EQ(server->admin(old, "SELECT count(*) FROM pg_catalog.pg_class WHERE relname = 'change_tags'")
                  .integer(0, 0),
              0);

    PostgresCloudDevice::Options options;
    options.connectionString = server->connectionString(alice, old);
    options.assetFolder = assets.filePath(QStringLiteral("upgraded"));
    const auto upgraded = PostgresCloudDevice::make(options);
    ASSERT_EQ(upgraded->modifyRecords({clipping(QStringLiteral("new"), QStringLiteral("after"))}, {}, {})
                  .saved.size(),
              1);
    const std::map<QString, qint64> tags = tagsOf(*server, old, alice);
    EXPECT_EQ(tags.at(QStringLiteral("old")), 5000);
    EXPECT_GT(tags.at(QStringLiteral("new")), 5000);
}
