#include "platform/postgres/PostgresSchema.h"

#include "core/cloud/CloudError.h"
#include "core/support/Logging.h"
#include "platform/postgres/PostgresConnection.h"

#include <iterator>

namespace brovik::PostgresSchema {

namespace {

// Each version's statements, applied once and in order. Never change a
// released version: add the next one.
const char* const migrations[] = {
    // 1: accounts, zones, records with their change feed, assets, and the
    // notification of an account's changes.
    R"sql(
CREATE SCHEMA IF NOT EXISTS brovik_sync;
CREATE TABLE brovik_sync.migrations (
    version integer PRIMARY KEY,
    applied_at timestamptz NOT NULL DEFAULT now()
);
-- The account's change counter: the change token of its database, raised once
-- per committed change.
CREATE TABLE brovik_sync.accounts (
    owner name PRIMARY KEY DEFAULT current_user,
    seq bigint NOT NULL DEFAULT 0
);
-- A zone; a removed one stays with the reason until it is made again (with a
-- new incarnation, so that change tokens of the old one start over).
CREATE TABLE brovik_sync.zones (
    owner name NOT NULL DEFAULT current_user,
    zone_name text NOT NULL,
    incarnation uuid NOT NULL DEFAULT gen_random_uuid(),
    removed text CHECK (removed IN ('deleted', 'purged', 'encryptedDataReset')),
    change_seq bigint NOT NULL DEFAULT 0,
    changed_at bigint NOT NULL DEFAULT 0,
    PRIMARY KEY (owner, zone_name)
);
-- A record, or a tombstone (deleted, no fields) in the zone's change feed.
CREATE TABLE brovik_sync.records (
    owner name NOT NULL DEFAULT current_user,
    zone_name text NOT NULL,
    record_name text NOT NULL,
    record_type text NOT NULL,
    fields bytea,
    numbers jsonb NOT NULL DEFAULT '{}',
    change_tag bigint NOT NULL,
    created timestamptz NOT NULL,
    modified timestamptz NOT NULL,
    seq bigint NOT NULL,
    deleted boolean NOT NULL DEFAULT false,
    PRIMARY KEY (owner, zone_name, record_name),
    FOREIGN KEY (owner, zone_name) REFERENCES brovik_sync.zones ON DELETE CASCADE
);
CREATE INDEX records_feed ON brovik_sync.records (owner, zone_name, seq);
CREATE INDEX records_recent ON brovik_sync.records (owner, zone_name, modified DESC, record_name COLLATE "C");
CREATE TABLE brovik_sync.assets (
    owner name NOT NULL DEFAULT current_user,
    zone_name text NOT NULL,
    record_name text NOT NULL,
    field text NOT NULL,
    bytes bytea NOT NULL,
    PRIMARY KEY (owner, zone_name, record_name, field),
    FOREIGN KEY (owner, zone_name, record_name) REFERENCES brovik_sync.records ON DELETE CASCADE
);
-- Images and other assets arrive compressed already.
ALTER TABLE brovik_sync.assets ALTER COLUMN bytes SET STORAGE EXTERNAL;
CREATE SEQUENCE brovik_sync.change_tags;

DO $$
DECLARE t text;
BEGIN
    FOREACH t IN ARRAY ARRAY['accounts', 'zones', 'records', 'assets'] LOOP
        EXECUTE format('ALTER TABLE brovik_sync.%I ENABLE ROW LEVEL SECURITY', t);
        EXECUTE format('ALTER TABLE brovik_sync.%I FORCE ROW LEVEL SECURITY', t);
        EXECUTE format('CREATE POLICY own_rows ON brovik_sync.%I USING (owner = current_user) '
                       'WITH CHECK (owner = current_user)', t);
    END LOOP;
END $$;

-- Who may connect to the database may sync; each role sees its own rows only.
GRANT USAGE ON SCHEMA brovik_sync TO PUBLIC;
GRANT SELECT ON brovik_sync.migrations TO PUBLIC;
GRANT SELECT, INSERT, UPDATE, DELETE ON brovik_sync.accounts, brovik_sync.zones, brovik_sync.records,
    brovik_sync.assets TO PUBLIC;
GRANT USAGE ON SEQUENCE brovik_sync.change_tags TO PUBLIC;

-- The account's listeners hear of each committed change (notifications are
-- sent at commit). The channel is named after a hash of the role.
CREATE FUNCTION brovik_sync.notify_account() RETURNS trigger LANGUAGE plpgsql AS $fn$
BEGIN
    PERFORM pg_notify('brovik_sync_' || md5(NEW.owner::text), NEW.seq::text);
    RETURN NULL;
END $fn$;
CREATE TRIGGER accounts_notify AFTER INSERT OR UPDATE ON brovik_sync.accounts
    FOR EACH ROW EXECUTE FUNCTION brovik_sync.notify_account();
)sql",
    // 2: scripted faults of an account's calls, for tests and load runs: the
    // next calls of a kind fail with a code (and a retry-after) or sleep on the
    // server. Read only by a connection configured to honour them.
    R"sql(
CREATE TABLE brovik_sync.faults (
    id bigserial PRIMARY KEY,
    owner name NOT NULL DEFAULT current_user,
    call text NOT NULL,
    remaining integer NOT NULL CHECK (remaining > 0),
    code integer,
    retry_after double precision,
    sleep_seconds double precision
);
ALTER TABLE brovik_sync.faults ENABLE ROW LEVEL SECURITY;
ALTER TABLE brovik_sync.faults FORCE ROW LEVEL SECURITY;
CREATE POLICY own_rows ON brovik_sync.faults USING (owner = current_user) WITH CHECK (owner = current_user);
GRANT SELECT, INSERT, UPDATE, DELETE ON brovik_sync.faults TO PUBLIC;
GRANT USAGE ON SEQUENCE brovik_sync.faults_id_seq TO PUBLIC;
)sql",
};

constexpr int versionCount = int(std::size(migrations));

// A fixed number for the advisory lock of upgrades.
constexpr const char* lockKey = "7311045902113";

} // namespace

int latestVersion() {
    return versionCount;
}

int version(PostgresConnection& connection, std::stop_token stop) {
    // Read from the catalog's rows (a fresh snapshot), not through the name
    // cache, which may not yet know of tables another session just made.
    const PostgresResult exists =
        connection.exec("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_tables "
                        "WHERE schemaname = 'brovik_sync' AND tablename = 'migrations')",
                        {}, stop);
    if (!exists.boolean(0, 0))
        return 0;
    const PostgresResult result =
        connection.exec("SELECT coalesce(max(version), 0) FROM brovik_sync.migrations", {}, stop);
    return int(result.integer(0, 0));
}

void migrate(PostgresConnection& connection, std::stop_token stop) {
    const auto tooNew = [](int found) {
        return CloudError::make(
            CloudError::internalError,
            QStringLiteral("The sync server's tables are of a newer version (%1) than this "
                           "application knows (%2). Update the application.")
                .arg(found)
                .arg(versionCount));
    };
    const int current = version(connection, stop);
    if (current == versionCount)
        return;
    if (current > versionCount)
        throw tooNew(current);
    try {
        connection.transaction(stop, [&] {
            connection.exec("SELECT pg_advisory_xact_lock($1::bigint)", {PostgresParam::text(lockKey)}, stop);
            // Another device may have upgraded while this one waited.
            const int found = version(connection, stop);
            if (found > versionCount)
                throw tooNew(found);
            for (int next = found + 1; next <= versionCount; ++next) {
                connection.execScript(migrations[next - 1], stop);
                connection.exec("INSERT INTO brovik_sync.migrations (version) VALUES ($1)",
                                {PostgresParam::number(next)}, stop);
                qCInfo(lcSync, "Sync server tables upgraded to version %d", next);
            }
        });
    } catch (const Error& error) {
        if (CloudError::is(error, CloudError::internalError) &&
            error.userInfo.value(PostgresConnection::sqlStateKey).toString() == QLatin1String("42501"))
            throw CloudError::make(
                CloudError::internalError,
                QStringLiteral("The sync server's tables need an upgrade that this account "
                               "may not make: %1")
                    .arg(error.description));
        throw;
    }
}

} // namespace brovik::PostgresSchema
