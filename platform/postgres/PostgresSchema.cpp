/*
 * Creates and upgrades the sync server's tables, makes roles into accounts and tells whether a
 * signed-in role may sync. setUp() runs the missing scripts of `migrations` in one transaction and
 * then, from version 3 on, the ownership script, which leaves accounts nothing but the schema's
 * functions. addAccount() and limitConnections() need the group role that setUp() makes, so they
 * come after it. checkAccount() is the read-only side: it refuses roles that see past row-level
 * security, and servers whose version differs from versionCount. The versions recorded in
 * brovik_sync.migrations are the state that both sides go by.
 */
#include "platform/postgres/PostgresSchema.h"

#include "core/cloud/CloudError.h"
#include "core/support/Logging.h"
#include "platform/postgres/PostgresConnection.h"

#include <chrono>
#include <iterator>
#include <thread>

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
    // 3: accounts reach their rows only through the functions below, which run
    // as the tables' owner (a role that cannot log in), act for the role that
    // logged in (session_user) and touch that role's rows only; row-level
    // security stays on underneath. Each account's notifications go to a
    // channel named after a random secret of its own, with no payload.
    // Every writer locks zones (in name order), then records, then the account.
    R"sql(
ALTER TABLE brovik_sync.accounts ADD COLUMN channel text NOT NULL
    DEFAULT ('brovik_sync_' || replace(gen_random_uuid()::text, '-', ''));
DO $$
DECLARE t text;
BEGIN
    FOREACH t IN ARRAY ARRAY['accounts', 'zones', 'records', 'assets', 'faults'] LOOP
        EXECUTE format('ALTER TABLE brovik_sync.%I ALTER COLUMN owner SET DEFAULT session_user', t);
        EXECUTE format('DROP POLICY own_rows ON brovik_sync.%I', t);
        EXECUTE format('CREATE POLICY own_rows ON brovik_sync.%I USING (owner = session_user) '
                       'WITH CHECK (owner = session_user)', t);
    END LOOP;
END $$;

CREATE OR REPLACE FUNCTION brovik_sync.notify_account() RETURNS trigger LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $fn$
BEGIN
    PERFORM pg_notify(NEW.channel, '');
    RETURN NULL;
END $fn$;

CREATE FUNCTION brovik_sync.server_version() RETURNS integer LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $fn$ SELECT coalesce(max(version), 0) FROM brovik_sync.migrations $fn$;

CREATE FUNCTION brovik_sync.account_channel() RETURNS text LANGUAGE sql SECURITY DEFINER
SET search_path = pg_catalog, pg_temp AS $fn$
INSERT INTO brovik_sync.accounts (owner) VALUES (session_user) ON CONFLICT (owner) DO NOTHING;
SELECT channel FROM brovik_sync.accounts WHERE owner = session_user;
$fn$;

CREATE FUNCTION brovik_sync.zone_state(zone text) RETURNS TABLE (incarnation text, removed text)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
SELECT z.incarnation::text, z.removed FROM brovik_sync.zones z WHERE z.owner = session_user AND z.zone_name = $1
$fn$;

CREATE FUNCTION brovik_sync.zone_names() RETURNS SETOF text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
SELECT z.zone_name FROM brovik_sync.zones z WHERE z.owner = session_user AND z.removed IS NULL
ORDER BY z.zone_name COLLATE "C"
$fn$;

-- Makes a zone, or makes a removed one again with a new incarnation.
CREATE FUNCTION brovik_sync.save_zone(zone text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
#variable_conflict use_column
DECLARE
    present boolean := false;
    gone text;
    counter bigint;
BEGIN
    SELECT true, z.removed INTO present, gone FROM brovik_sync.zones z
    WHERE z.owner = session_user AND z.zone_name = zone FOR UPDATE;
    IF present AND gone IS NULL THEN
        RETURN;
    END IF;
    INSERT INTO brovik_sync.zones AS z (owner, zone_name, changed_at) VALUES (session_user, zone, 0)
    ON CONFLICT (owner, zone_name) DO UPDATE SET removed = NULL, incarnation = gen_random_uuid(), change_seq = 0
    WHERE z.removed IS NOT NULL;
    INSERT INTO brovik_sync.accounts AS a (owner, seq) VALUES (session_user, 1)
    ON CONFLICT (owner) DO UPDATE SET seq = a.seq + 1 RETURNING a.seq INTO counter;
    UPDATE brovik_sync.zones z SET changed_at = counter WHERE z.owner = session_user AND z.zone_name = zone;
END $fn$;

-- Removes a zone with its records; it stays with the reason until it is made again.
CREATE FUNCTION brovik_sync.delete_zone(zone text, reason text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
#variable_conflict use_column
DECLARE counter bigint;
BEGIN
    INSERT INTO brovik_sync.zones AS z (owner, zone_name, removed, changed_at) VALUES (session_user, zone, reason, 0)
    ON CONFLICT (owner, zone_name) DO UPDATE SET removed = EXCLUDED.removed, change_seq = 0;
    DELETE FROM brovik_sync.records r WHERE r.owner = session_user AND r.zone_name = zone;
    INSERT INTO brovik_sync.accounts AS a (owner, seq) VALUES (session_user, 1)
    ON CONFLICT (owner) DO UPDATE SET seq = a.seq + 1 RETURNING a.seq INTO counter;
    UPDATE brovik_sync.zones z SET changed_at = counter WHERE z.owner = session_user AND z.zone_name = zone;
END $fn$;

-- The account's change counter and the zones changed after `after`, of one snapshot.
CREATE FUNCTION brovik_sync.database_changes(after bigint)
RETURNS TABLE (counter bigint, zone_name text, removed text)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
SELECT a.seq, z.zone_name, z.removed
FROM (SELECT coalesce(max(seq), 0) AS seq FROM brovik_sync.accounts WHERE owner = session_user) a
LEFT JOIN brovik_sync.zones z ON z.owner = session_user AND z.changed_at > $1
ORDER BY z.zone_name COLLATE "C"
$fn$;

-- The zone and a page of its feed after `after` (from the start for another
-- incarnation), with each record's assets.
CREATE FUNCTION brovik_sync.zone_changes(zone text, since_incarnation text, after bigint, page_size integer)
RETURNS TABLE (incarnation text, change_seq bigint, removed text, record_name text, record_type text,
               deleted boolean, fields bytea, change_tag bigint, created_ms bigint, modified_ms bigint,
               seq bigint, field text, bytes bytea)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
WITH z AS (SELECT incarnation, change_seq, removed FROM brovik_sync.zones
           WHERE owner = session_user AND zone_name = $1),
r AS (SELECT r.record_name, r.record_type, r.deleted, r.fields, r.change_tag,
             (extract(epoch FROM r.created) * 1000)::bigint AS created_ms,
             (extract(epoch FROM r.modified) * 1000)::bigint AS modified_ms, r.seq
      FROM brovik_sync.records r, z
      WHERE z.removed IS NULL AND r.owner = session_user AND r.zone_name = $1
        AND r.seq > CASE WHEN z.incarnation::text = $2 THEN $3 ELSE 0 END
      ORDER BY r.seq LIMIT $4)
SELECT z.incarnation::text, z.change_seq, z.removed, r.record_name, r.record_type, r.deleted, r.fields,
       r.change_tag, r.created_ms, r.modified_ms, r.seq, a.field, a.bytes
FROM z LEFT JOIN r ON true
LEFT JOIN brovik_sync.assets a ON a.owner = session_user AND a.zone_name = $1 AND a.record_name = r.record_name
ORDER BY r.seq, a.field
$fn$;

-- The zones of a batch, locked in name order as every writer locks them.
CREATE FUNCTION brovik_sync.lock_zones(zones text[]) RETURNS TABLE (zone_name text, removed text, change_seq bigint)
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
SELECT z.zone_name, z.removed, z.change_seq FROM brovik_sync.zones z
WHERE z.owner = session_user AND z.zone_name = ANY($1) ORDER BY z.zone_name COLLATE "C" FOR UPDATE
$fn$;

-- The rows of records of one zone (tombstones included), locked.
CREATE FUNCTION brovik_sync.lock_records(zone text, names text[])
RETURNS TABLE (record_name text, record_type text, change_tag bigint, deleted boolean)
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
SELECT r.record_name, r.record_type, r.change_tag, r.deleted FROM brovik_sync.records r
WHERE r.owner = session_user AND r.zone_name = $1 AND r.record_name = ANY($2)
ORDER BY r.record_name COLLATE "C" FOR UPDATE
$fn$;

-- Records of one zone as stored, with their assets.
CREATE FUNCTION brovik_sync.read_records(zone text, names text[])
RETURNS TABLE (record_name text, record_type text, fields bytea, change_tag bigint, created_ms bigint,
               modified_ms bigint, field text, bytes bytea)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
SELECT r.record_name, r.record_type, r.fields, r.change_tag, (extract(epoch FROM r.created) * 1000)::bigint,
       (extract(epoch FROM r.modified) * 1000)::bigint, a.field, a.bytes
FROM brovik_sync.records r
LEFT JOIN brovik_sync.assets a ON a.owner = r.owner AND a.zone_name = r.zone_name AND a.record_name = r.record_name
WHERE r.owner = session_user AND r.zone_name = $1 AND r.record_name = ANY($2)
ORDER BY r.record_name, a.field
$fn$;

CREATE FUNCTION brovik_sync.write_records(zones text[], names text[], types text[], fields bytea[],
                                          numbers text[], seqs bigint[])
RETURNS TABLE (zone_name text, record_name text, change_tag bigint, created_ms bigint, modified_ms bigint)
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
INSERT INTO brovik_sync.records AS r
    (owner, zone_name, record_name, record_type, fields, numbers, change_tag, created, modified, seq, deleted)
SELECT session_user, u.zone_name, u.record_name, u.record_type, u.fields, u.numbers::jsonb,
       nextval('brovik_sync.change_tags'), date_trunc('milliseconds', now()), date_trunc('milliseconds', now()),
       u.seq, false
FROM unnest($1, $2, $3, $4, $5, $6) AS u(zone_name, record_name, record_type, fields, numbers, seq)
ON CONFLICT (owner, zone_name, record_name) DO UPDATE SET
    record_type = EXCLUDED.record_type, fields = EXCLUDED.fields, numbers = EXCLUDED.numbers,
    change_tag = EXCLUDED.change_tag, modified = EXCLUDED.modified, seq = EXCLUDED.seq, deleted = false,
    created = CASE WHEN r.deleted THEN EXCLUDED.created ELSE r.created END
RETURNING r.zone_name, r.record_name, r.change_tag, (extract(epoch FROM r.created) * 1000)::bigint,
          (extract(epoch FROM r.modified) * 1000)::bigint
$fn$;

CREATE FUNCTION brovik_sync.delete_assets(zone text, names text[]) RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
DELETE FROM brovik_sync.assets WHERE owner = session_user AND zone_name = $1 AND record_name = ANY($2)
$fn$;

CREATE FUNCTION brovik_sync.write_assets(zones text[], names text[], fields text[], bytes bytea[]) RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
INSERT INTO brovik_sync.assets (owner, zone_name, record_name, field, bytes)
SELECT session_user, u.* FROM unnest($1, $2, $3, $4) AS u
$fn$;

-- Sets the zones' change numbers; when records of `touched` changed, the
-- account's counter goes up once and those zones are marked with it (the
-- account's listeners hear of it at commit).
CREATE FUNCTION brovik_sync.update_zones(zones text[], seqs bigint[], touched text[]) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
#variable_conflict use_column
DECLARE counter bigint;
BEGIN
    IF cardinality(touched) > 0 THEN
        INSERT INTO brovik_sync.accounts AS a (owner, seq) VALUES (session_user, 1)
        ON CONFLICT (owner) DO UPDATE SET seq = a.seq + 1 RETURNING a.seq INTO counter;
    END IF;
    UPDATE brovik_sync.zones z SET change_seq = u.seq,
        changed_at = CASE WHEN z.zone_name = ANY(touched) THEN counter ELSE z.changed_at END
    FROM unnest(zones, seqs) AS u(zone_name, seq)
    WHERE z.owner = session_user AND z.zone_name = u.zone_name;
END $fn$;

-- Turns records into tombstones in the feed; answers the names turned.
CREATE FUNCTION brovik_sync.tombstone_records(zone text, names text[], seqs bigint[]) RETURNS SETOF text
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
UPDATE brovik_sync.records r SET deleted = true, fields = NULL, numbers = '{}', seq = u.seq,
    change_tag = nextval('brovik_sync.change_tags'), modified = date_trunc('milliseconds', now())
FROM unnest($2, $3) AS u(record_name, seq)
WHERE r.owner = session_user AND r.zone_name = $1 AND r.record_name = ANY($2) AND r.record_name = u.record_name
  AND NOT r.deleted
RETURNING r.record_name
$fn$;

-- A page of a query: newest first, then by name, after the position given.
CREATE FUNCTION brovik_sync.query_records(zone text, wanted_type text, field_name text, field_value bigint,
                                          modified_since bigint, after_modified bigint, after_name text,
                                          page_size integer, desired jsonb)
RETURNS TABLE (record_name text, record_type text, fields bytea, change_tag bigint, created_ms bigint,
               modified_ms bigint, field text, bytes bytea)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
SELECT r.record_name, r.record_type, r.fields, r.change_tag, r.created_ms, r.modified_ms, a.field, a.bytes
FROM (SELECT owner, zone_name, record_name, record_type, fields, change_tag, modified,
             (extract(epoch FROM created) * 1000)::bigint AS created_ms,
             (extract(epoch FROM modified) * 1000)::bigint AS modified_ms
      FROM brovik_sync.records
      WHERE owner = session_user AND zone_name = $1 AND record_type = $2 AND NOT deleted
        AND ($3 IS NULL OR numbers @> jsonb_build_object($3, $4))
        AND ($5 IS NULL OR modified >= 'epoch'::timestamptz + $5 * interval '1 millisecond')
        AND ($6 IS NULL
             OR modified < 'epoch'::timestamptz + $6 * interval '1 millisecond'
             OR (modified = 'epoch'::timestamptz + $6 * interval '1 millisecond'
                 AND record_name COLLATE "C" > $7))
      ORDER BY modified DESC, record_name COLLATE "C" LIMIT $8) r
LEFT JOIN brovik_sync.assets a ON a.owner = r.owner AND a.zone_name = r.zone_name AND a.record_name = r.record_name
     AND a.field IN (SELECT jsonb_array_elements_text($9))
ORDER BY r.modified DESC, r.record_name COLLATE "C", a.field
$fn$;

-- Scripted faults: the oldest fault of a call, used up one call at a time.
CREATE FUNCTION brovik_sync.take_fault(call text)
RETURNS TABLE (code integer, retry_after double precision, sleep_seconds double precision)
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
WITH f AS (SELECT id FROM brovik_sync.faults WHERE owner = session_user AND (call = 'any' OR call = $1)
           ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED),
d AS (DELETE FROM brovik_sync.faults x USING f WHERE x.id = f.id AND x.remaining = 1
      RETURNING x.code, x.retry_after, x.sleep_seconds),
u AS (UPDATE brovik_sync.faults x SET remaining = x.remaining - 1 FROM f WHERE x.id = f.id AND x.remaining > 1
      RETURNING x.code, x.retry_after, x.sleep_seconds)
SELECT * FROM d UNION ALL SELECT * FROM u
$fn$;

CREATE FUNCTION brovik_sync.add_fault(call text, remaining integer, code integer, retry_after double precision,
                                      sleep_seconds double precision) RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
INSERT INTO brovik_sync.faults (owner, call, remaining, code, retry_after, sleep_seconds)
VALUES (session_user, $1, $2, $3, $4, $5)
$fn$;
)sql",
    // 4: change tags counted per account (a counter in the account's row, raised
    // in the writing transaction), so that an account's tags depend on its own
    // writes alone and tell nothing of another account's; and the functions
    // bound their own lock waits, whatever the session or the role sets. (A
    // function cannot bound its own running time: PostgreSQL arms a statement's
    // timer when the statement starts, before a function's settings apply. Their
    // waits are the only unbounded part of what they do.)
    R"sql(
-- Every tag so far came from the sequence shared by every account: each
-- account's count starts past all of them, so that no tag is given twice
-- (new accounts too: the same number for all, fixed at the upgrade).
DO $$
BEGIN
    EXECUTE format('ALTER TABLE brovik_sync.accounts ADD COLUMN tag bigint NOT NULL DEFAULT %s',
                   (SELECT last_value FROM brovik_sync.change_tags));
END $$;

-- Listeners hear of changes to the account's change counter, not to its tags.
DROP TRIGGER accounts_notify ON brovik_sync.accounts;
CREATE TRIGGER accounts_notify AFTER INSERT OR UPDATE OF seq ON brovik_sync.accounts
    FOR EACH ROW EXECUTE FUNCTION brovik_sync.notify_account();

CREATE OR REPLACE FUNCTION brovik_sync.write_records(zones text[], names text[], types text[], fields bytea[],
                                                     numbers text[], seqs bigint[])
RETURNS TABLE (zone_name text, record_name text, change_tag bigint, created_ms bigint, modified_ms bigint)
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
INSERT INTO brovik_sync.accounts (owner) VALUES (session_user) ON CONFLICT (owner) DO NOTHING;
WITH counter AS (
    UPDATE brovik_sync.accounts a SET tag = a.tag + coalesce(cardinality($2), 0) WHERE a.owner = session_user
    RETURNING a.tag - coalesce(cardinality($2), 0) AS base)
INSERT INTO brovik_sync.records AS r
    (owner, zone_name, record_name, record_type, fields, numbers, change_tag, created, modified, seq, deleted)
SELECT session_user, u.zone_name, u.record_name, u.record_type, u.fields, u.numbers::jsonb, counter.base + u.n,
       date_trunc('milliseconds', now()), date_trunc('milliseconds', now()), u.seq, false
FROM unnest($1, $2, $3, $4, $5, $6) WITH ORDINALITY AS u(zone_name, record_name, record_type, fields, numbers,
                                                        seq, n), counter
ON CONFLICT (owner, zone_name, record_name) DO UPDATE SET
    record_type = EXCLUDED.record_type, fields = EXCLUDED.fields, numbers = EXCLUDED.numbers,
    change_tag = EXCLUDED.change_tag, modified = EXCLUDED.modified, seq = EXCLUDED.seq, deleted = false,
    created = CASE WHEN r.deleted THEN EXCLUDED.created ELSE r.created END
RETURNING r.zone_name, r.record_name, r.change_tag, (extract(epoch FROM r.created) * 1000)::bigint,
          (extract(epoch FROM r.modified) * 1000)::bigint
$fn$;

CREATE OR REPLACE FUNCTION brovik_sync.tombstone_records(zone text, names text[], seqs bigint[]) RETURNS SETOF text
LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $fn$
INSERT INTO brovik_sync.accounts (owner) VALUES (session_user) ON CONFLICT (owner) DO NOTHING;
WITH counter AS (
    UPDATE brovik_sync.accounts a SET tag = a.tag + coalesce(cardinality($2), 0) WHERE a.owner = session_user
    RETURNING a.tag - coalesce(cardinality($2), 0) AS base)
UPDATE brovik_sync.records r SET deleted = true, fields = NULL, numbers = '{}', seq = u.seq,
    change_tag = counter.base + u.n, modified = date_trunc('milliseconds', now())
FROM unnest($2, $3) WITH ORDINALITY AS u(record_name, seq, n), counter
WHERE r.owner = session_user AND r.zone_name = $1 AND r.record_name = ANY($2) AND r.record_name = u.record_name
  AND NOT r.deleted
RETURNING r.record_name
$fn$;

DROP SEQUENCE brovik_sync.change_tags;

-- Each function waits for a lock at most this long, whatever lock_timeout the
-- session or the role sets (a function's settings replace the caller's while
-- it runs). Functions added later get the same in their version.
DO $$
DECLARE item record;
BEGIN
    FOR item IN SELECT p.oid::regprocedure AS name FROM pg_proc p
        WHERE p.pronamespace = 'brovik_sync'::regnamespace AND p.prorettype <> 'trigger'::regtype LOOP
        EXECUTE format('ALTER FUNCTION %s SET lock_timeout = %L', item.name, '5s');
    END LOOP;
END $$;
)sql",
};

// Taken from the array's length, so adding a script raises it: with four scripts it is 4. The same
// number is the version checkAccount() demands exactly, so an application with a fifth script
// refuses a server until setUp() has been run there again.
constexpr int versionCount = int(std::size(migrations));

// Run after every set-up: the tables' objects belong to the owner role, and
// the accounts' group may use the schema's functions and nothing else.
const char* const ownership = R"sql(
DO $$
DECLARE item record;
BEGIN
    IF (SELECT nspowner FROM pg_namespace WHERE nspname = 'brovik_sync') <> 'brovik_sync_owner'::regrole THEN
        ALTER SCHEMA brovik_sync OWNER TO brovik_sync_owner;
    END IF;
    FOR item IN SELECT c.oid::regclass AS name FROM pg_class c
        WHERE c.relnamespace = 'brovik_sync'::regnamespace AND c.relkind IN ('r', 'p')
          AND c.relowner <> 'brovik_sync_owner'::regrole LOOP
        EXECUTE format('ALTER TABLE %s OWNER TO brovik_sync_owner', item.name);
    END LOOP;
    FOR item IN SELECT c.oid::regclass AS name FROM pg_class c
        WHERE c.relnamespace = 'brovik_sync'::regnamespace AND c.relkind = 'S'
          AND c.relowner <> 'brovik_sync_owner'::regrole LOOP
        EXECUTE format('ALTER SEQUENCE %s OWNER TO brovik_sync_owner', item.name);
    END LOOP;
    FOR item IN SELECT p.oid::regprocedure AS name FROM pg_proc p
        WHERE p.pronamespace = 'brovik_sync'::regnamespace AND p.proowner <> 'brovik_sync_owner'::regrole LOOP
        EXECUTE format('ALTER FUNCTION %s OWNER TO brovik_sync_owner', item.name);
    END LOOP;
END $$;
REVOKE ALL ON SCHEMA brovik_sync FROM PUBLIC;
GRANT USAGE ON SCHEMA brovik_sync TO brovik_sync_accounts;
REVOKE ALL ON ALL TABLES IN SCHEMA brovik_sync FROM PUBLIC, brovik_sync_accounts;
REVOKE ALL ON ALL SEQUENCES IN SCHEMA brovik_sync FROM PUBLIC, brovik_sync_accounts;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA brovik_sync FROM PUBLIC, brovik_sync_accounts;
DO $$
DECLARE item record;
BEGIN
    FOR item IN SELECT p.oid::regprocedure AS name FROM pg_proc p
        WHERE p.pronamespace = 'brovik_sync'::regnamespace AND p.prorettype <> 'trigger'::regtype LOOP
        EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO brovik_sync_accounts', item.name);
    END LOOP;
END $$;
)sql";

// The roles of the set-up, made when missing (two set-ups at once may both
// try: the second one's attempt is simply repeated).
const char* const roles = R"sql(
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'brovik_sync_owner') THEN
        CREATE ROLE brovik_sync_owner NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'brovik_sync_accounts') THEN
        CREATE ROLE brovik_sync_accounts NOLOGIN;
    END IF;
END $$
)sql";

// Makes a role an account of this database: a member of the accounts' group,
// with limits on how long its statements, lock waits and idle transactions
// may last, and on how many connections it may have at once. The role's name
// is quoted by the server.
const char* const addAccountFunction = R"sql(
CREATE OR REPLACE FUNCTION pg_temp.brovik_add_account(account text, connection_limit integer) RETURNS text[]
LANGUAGE plpgsql AS $fn$
DECLARE
    target pg_roles;
    done text[] := '{}';
    setting text[];
BEGIN
    SELECT * INTO target FROM pg_roles WHERE rolname = account;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'There is no role %. Make it first: CREATE ROLE % LOGIN PASSWORD ''…'';',
            quote_ident(account), quote_ident(account) USING ERRCODE = '42704';
    END IF;
    IF target.rolsuper OR target.rolbypassrls OR pg_has_role(account, 'brovik_sync_owner', 'MEMBER') THEN
        RAISE EXCEPTION 'The role % sees every account''s rows (a superuser, a BYPASSRLS role or the '
            'tables'' owner) and cannot be an account.', quote_ident(account) USING ERRCODE = '42501';
    END IF;
    IF NOT pg_has_role(account, 'brovik_sync_accounts', 'MEMBER') THEN
        EXECUTE format('GRANT brovik_sync_accounts TO %I', account);
        done := done || format('Made %I a member of brovik_sync_accounts', account);
    END IF;
    FOREACH setting SLICE 1 IN ARRAY ARRAY[['lock_timeout', '5s'], ['statement_timeout', '45s'],
                                           ['idle_in_transaction_session_timeout', '15s']] LOOP
        EXECUTE format('ALTER ROLE %I IN DATABASE %I SET %s = %L', account, current_database(), setting[1],
                       setting[2]);
        done := done || format('Set %s = %s for %I in this database', setting[1], setting[2], account);
    END LOOP;
    IF target.rolconnlimit <> connection_limit THEN
        EXECUTE format('ALTER ROLE %I CONNECTION LIMIT %s', account, connection_limit);
        done := done || format('Limited %I to %s connections at once', account, connection_limit);
    END IF;
    RETURN done;
END $fn$
)sql";

// Gives every account that has no connection limit one (accounts made before
// the set-up gave them).
const char* const limitConnectionsFunction = R"sql(
CREATE OR REPLACE FUNCTION pg_temp.brovik_limit_connections(connection_limit integer) RETURNS text[]
LANGUAGE plpgsql AS $fn$
DECLARE
    account name;
    done text[] := '{}';
BEGIN
    FOR account IN SELECT r.rolname FROM pg_roles r
        WHERE r.rolconnlimit = -1 AND NOT r.rolsuper AND r.rolname <> 'brovik_sync_accounts'
          AND pg_has_role(r.oid, 'brovik_sync_accounts', 'MEMBER') ORDER BY r.rolname LOOP
        EXECUTE format('ALTER ROLE %I CONNECTION LIMIT %s', account, connection_limit);
        done := done || format('Limited %I to %s connections at once', account, connection_limit);
    END LOOP;
    RETURN done;
END $fn$
)sql";

// SQLSTATEs after which a set-up is simply tried again: another set-up made
// the same thing at once, or a device held a lock too long.
bool isSetupRace(const Error& error) {
    // The SQLSTATE is read from the error's userInfo. An error without one gives an empty string,
    // which equals none of the codes below, so it is not tried again.
    const QString state = error.userInfo.value(PostgresConnection::sqlStateKey).toString();
    // In order: 42P06 the schema exists already, 23505 a unique key was taken, 42710 the object
    // (such as a role) exists already, 55P03 a lock was not granted in time, 40P01 a deadlock,
    // 40001 a serialization failure. After the first three the next attempt finds the thing made
    // and passes over it; the last three go away once the other transaction has ended. A missing
    // right or a syntax error is not listed, because repeating it would change nothing.
    return state == QLatin1String("42P06") || state == QLatin1String("23505") ||
           state == QLatin1String("42710") || state == QLatin1String("55P03") ||
           state == QLatin1String("40P01") || state == QLatin1String("40001");
}

// Returned rather than thrown, for setUp() and checkAccount() to throw. Tables of version 5 under
// an application that knows 4 may have functions or columns with a changed meaning, and no script
// leads back, so neither function goes on.
Error tooNew(int found) {
    return CloudError::make(CloudError::internalError,
                            QStringLiteral("The sync server's tables are of a newer version (%1) than this "
                                           "application knows (%2). Update the application.")
                                .arg(found)
                                .arg(versionCount));
}

} // namespace

int latestVersion() {
    return versionCount;
}

// Answers the highest recorded version, or 0 where there is no migrations table. The caller needs
// the right to read that table, which the ownership script leaves to the tables' owner, its
// members and superusers; accounts ask server_version() instead. setUp() calls this inside its
// transaction, after taking the upgrade lock.
int version(PostgresConnection& connection, std::stop_token stop) {
    // Read from the catalog's rows (a fresh snapshot), not through the name
    // cache, which may not yet know of tables another session just made.
    const PostgresResult exists =
        connection.exec("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_tables "
                        "WHERE schemaname = 'brovik_sync' AND tablename = 'migrations')",
                        {}, stop);
    // Without this test the query below would fail on a new database, and an error inside
    // setUp()'s transaction would make PostgreSQL refuse every later statement of it.
    if (!exists.boolean(0, 0))
        return 0;
    // coalesce turns the null that max() gives for an empty table into 0, so that there is a
    // number to read.
    const PostgresResult result =
        connection.exec("SELECT coalesce(max(version), 0) FROM brovik_sync.migrations", {}, stop);
    return int(result.integer(0, 0));
}

// Brings the server to version `upTo`, or to the newest known one when `upTo` is higher, and
// answers what was done. It checks the caller's rights, then repeats one transaction until it
// passes or fails for a reason other than a race. It may be run on a finished server: it then
// upgrades nothing, but with `upTo` of 3 or more puts owners and rights back as the ownership
// script wants them.
QStringList setUp(PostgresConnection& connection, std::stop_token stop, int upTo) {
    // One row about the connected role: superuser, CREATEROLE, whether it owns this database
    // itself, then its name and the database's. Asked once, before the loop, so that a role
    // without the rights is refused before anything is made.
    const PostgresResult caller = connection.exec(
        "SELECT r.rolsuper, r.rolcreaterole, d.datdba = r.oid, current_user, current_database() "
        "FROM pg_catalog.pg_roles r, pg_catalog.pg_database d "
        "WHERE r.rolname = current_user AND d.datname = current_database()",
        {}, stop);
    const bool superuser = caller.boolean(0, 0);
    // CREATEROLE is needed for the two roles and for changing accounts, owning the database for
    // making a schema in it; a superuser needs neither. A role that has only one of the two is
    // refused, for example a database owner without CREATEROLE. Ownership is compared by the
    // role's own id, so being a member of the owning role does not count.
    if (!superuser && !(caller.boolean(0, 1) && caller.boolean(0, 2)))
        throw CloudError::make(
            CloudError::notAuthenticated,
            QStringLiteral("Setting up the sync server needs the database's owner with the CREATEROLE "
                           "right (or a superuser); %1 is not.")
                .arg(caller.string(0, 3)));

    // At most five attempts; the loop ends with the return after a transaction that passed, or
    // with an exception.
    for (int attempt = 1;; ++attempt) {
        // Made anew for each attempt, so that the lines of an attempt that failed do not appear in
        // the report of the one that passed.
        QStringList done;
        try {
            // Everything up to the rights is one transaction, which PostgreSQL allows for roles,
            // schemas and tables as well: other sessions see either the old version or the
            // finished new one, not new tables that still lack their rights.
            connection.transaction(stop, [&] {
                // Waits for devices' locks are short; a set-up that meets one
                // starts over.
                connection.exec("SET LOCAL lock_timeout = '10s'", {}, stop);
                // Counted first so that the report mentions the roles only when one was missing.
                // The count is 0 to 2; at 1 the script makes just the one that is missing, as it
                // looks for each by name.
                const PostgresResult present =
                    connection.exec("SELECT count(*) FROM pg_catalog.pg_roles "
                                    "WHERE rolname IN ('brovik_sync_owner', 'brovik_sync_accounts')",
                                    {}, stop);
                if (present.integer(0, 0) < 2) {
                    connection.execScript(roles, stop);
                    done.append(
                        QStringLiteral("Made the roles brovik_sync_owner (the tables' owner, who "
                                       "cannot log in) and brovik_sync_accounts (the accounts' group)"));
                }
                // PostgreSQL lets a role give objects to another role only as a member of it, and
                // the schema, the tables and the functions all go to brovik_sync_owner; a
                // superuser may do so without membership. The membership stays afterwards, so this
                // caller can run later upgrades, but it also makes addAccount() and checkAccount()
                // refuse the caller as an account.
                if (!superuser &&
                    !connection.exec("SELECT pg_has_role('brovik_sync_owner', 'MEMBER')", {}, stop)
                         .boolean(0, 0))
                    connection.execScript("GRANT brovik_sync_owner TO CURRENT_USER", stop);
                // Two answers for three cases. No schema: it is made, with the owner role as its
                // owner. Schema and migrations table: the upgrade lock is taken. Schema without
                // the table: there is nothing to lock yet, and the loop below starts with version
                // 1, whose CREATE SCHEMA IF NOT EXISTS passes over the schema.
                const PostgresResult schema = connection.exec(
                    "SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = 'brovik_sync'), "
                    "EXISTS (SELECT 1 FROM pg_catalog.pg_tables "
                    "WHERE schemaname = 'brovik_sync' AND tablename = 'migrations')",
                    {}, stop);
                // Two set-ups that both find no schema are not held apart by the table lock: the
                // second one's CREATE SCHEMA waits for the first to commit and then fails as a
                // duplicate, which isSetupRace() recognizes. Its next attempt finds the schema and
                // goes by the lock.
                if (!schema.boolean(0, 0)) {
                    connection.execScript("CREATE SCHEMA brovik_sync AUTHORIZATION brovik_sync_owner", stop);
                    done.append(QStringLiteral("Made the schema brovik_sync"));
                } else if (schema.boolean(0, 1)) {
                    // The upgrade lock: a table lock that only the tables'
                    // owner may take, so that no account can hold up a set-up.
                    connection.execScript("LOCK TABLE brovik_sync.migrations IN SHARE ROW EXCLUSIVE MODE",
                                          stop);
                }
                // Read after the lock, because a set-up that waited for another must count the
                // versions that one committed. At PostgreSQL's default isolation each statement
                // sees what was committed before it started, so the second of two set-ups finds 4
                // here and skips the loop. The lock is held until the transaction ends, so the
                // number stays true meanwhile.
                const int found = version(connection, stop);
                // Refused before any migration runs, and before the ownership script, which would
                // take rights away and grant them again over objects this application does not
                // know.
                if (found > versionCount)
                    throw tooNew(found);
                // With found 2 and upTo 4 this runs versions 3 and 4, the array's elements 2 and
                // 3. With found 4 it starts at 5 and does nothing, as it does when upTo is below
                // found: there is no way down.
                for (int next = found + 1; next <= std::min(upTo, versionCount); ++next) {
                    // A script may carry data over, so it depends on the ones before it. Version 4
                    // reads the last value of the shared sequence, say 57, makes it the starting
                    // `tag` of every account and drops the sequence. An account's first write of
                    // three records then raises its tag to 60, takes 60 - 3 = 57 as the base and
                    // gives the tags 58, 59 and 60, so none repeats one given earlier.
                    connection.execScript(migrations[next - 1], stop);
                    // The script comes first, since version 1's makes the table that this row goes
                    // into. The row commits together with the script's work, so a recorded version
                    // is one that was applied in full; without the row the next set-up would run
                    // the script again and fail on objects that exist. `version` is the primary
                    // key, so the same number cannot be recorded twice.
                    connection.exec("INSERT INTO brovik_sync.migrations (version) VALUES ($1)",
                                    {PostgresParam::number(next)}, stop);
                    done.append(QStringLiteral("Upgraded the tables to version %1").arg(next));
                    qCInfo(lcSync, "Sync server tables upgraded to version %d", next);
                }
                // Objects made by the scripts belong to the caller until this script hands them
                // over, so it comes after the loop; the functions, being SECURITY DEFINER, then
                // run as brovik_sync_owner. Row-level security is forced on the owner too, and its
                // policies go by session_user, which stays the role that logged in. Below version
                // 3 there are no such functions and accounts use the tables directly, so taking
                // PUBLIC's rights away would shut them out.
                if (upTo >= 3)
                    connection.execScript(ownership, stop);
            });
            // Empty when both roles and the schema were there and no migration ran. The grant to
            // the caller and the ownership script add no line of their own.
            if (done.isEmpty())
                done.append(QStringLiteral("The tables are of the current version (%1)").arg(versionCount));
            done.append(QStringLiteral("Only the members of brovik_sync_accounts may use them, through "
                                       "the schema's functions"));
            return done;
        } catch (const Error& error) {
            // The fifth failure goes to the caller even when it is a race, and any other failure
            // goes at once; `throw;` passes on the same error with its userInfo.
            if (attempt >= 5 || !isSetupRace(error))
                throw;
            // Waits 200, 400, 600 and then 800 ms, two seconds in all over five attempts, which
            // gives the other set-up or a device time to finish its transaction.
            std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
        }
    }
}

// Makes an existing role an account, or brings an account's settings up to date. The role must
// exist and must not see other accounts' rows; otherwise the server function raises an error, and
// none of its changes are kept, as it runs in a single statement. Unlike limitConnections() it
// replaces a limit that is already there: a role limited to 5 and given 20 ends at 20.
QStringList addAccount(PostgresConnection& connection, const QString& role, std::stop_token stop,
                       int connectionLimit) {
    connection.execScript(addAccountFunction, stop);
    // unnest turns the function's text array into one row a line. A role that is no member and has
    // no limit gives five: the membership, the three timeouts and the connection limit. Run again
    // with the same limit it gives three, since the timeouts are set and reported each time. The
    // timeouts hold for this database only, and for sessions begun afterwards.
    const PostgresResult done =
        connection.exec("SELECT unnest(pg_temp.brovik_add_account($1, $2))",
                        {PostgresParam::text(role), PostgresParam::number(connectionLimit)}, stop);
    QStringList report;
    for (int row = 0; row < done.rows(); ++row)
        report.append(done.string(row, 0));
    return report;
}

// Fills in limits that are missing and leaves those that are set: of two accounts with -1
// (PostgreSQL's mark for no limit) and 5, a call with 20 changes the first alone and reports one
// line. Superusers are passed over because PostgreSQL does not apply the limit to them, and the
// group itself because a role counts as a member of itself.
QStringList limitConnections(PostgresConnection& connection, int connectionLimit, std::stop_token stop) {
    // Temporary like the function of addAccount(), so both statements need the same session.
    connection.execScript(limitConnectionsFunction, stop);
    // When no account lacks a limit the array is empty, which unnest turns into no rows, and the
    // answer is an empty list.
    const PostgresResult done = connection.exec("SELECT unnest(pg_temp.brovik_limit_connections($1))",
                                                {PostgresParam::number(connectionLimit)}, stop);
    QStringList report;
    for (int row = 0; row < done.rows(); ++row)
        report.append(done.string(row, 0));
    return report;
}

// Returns quietly when the signed-in role may sync with this server, else throws a CloudError that
// says what is wrong. Roles that see too much are refused first, then a server without set-up,
// then one without the functions, then a role outside the accounts' group, and last a version that
// does not match. It changes nothing on the server.
void checkAccount(PostgresConnection& connection, std::stop_token stop) {
    // All from the system catalogs, which a role can read without any right on brovik_sync. The
    // left joins keep the one row when the schema or the function is absent: their columns are
    // then null, and coalesce makes the rights false. Hence the order of the tests below: on a
    // server without set-up column 5 is false as well, and testing it before 2 and 4 would blame
    // the account.
    const PostgresResult role = connection.exec(
        R"sql(
SELECT r.rolsuper, r.rolbypassrls, n.oid IS NOT NULL,
       coalesce(pg_has_role(session_user, n.nspowner, 'MEMBER'), false), p.oid IS NOT NULL,
       coalesce(has_schema_privilege(n.oid, 'USAGE') AND has_function_privilege(p.oid, 'EXECUTE'), false),
       session_user
FROM pg_catalog.pg_roles r
LEFT JOIN pg_catalog.pg_namespace n ON n.nspname = 'brovik_sync'
LEFT JOIN pg_catalog.pg_proc p ON p.pronamespace = n.oid AND p.proname = 'server_version'
WHERE r.rolname = session_user)sql",
        {}, stop);
    const QString name = role.string(0, 6);
    // Builds the error and leaves the throwing to the call sites. arg(name, why) fills both places
    // in one pass, so a role name that contains %2 stays as it is; two chained calls would put the
    // reason into the name.
    const auto refuse = [&](const QString& why) {
        return CloudError::make(
            CloudError::notAuthenticated,
            QStringLiteral("Pandelworth Sync does not sync as the role %1: %2, which sees "
                           "every account's history. Sign in with the account's own role.")
                .arg(name, why));
    };
    // Tested before ownership, because PostgreSQL counts a superuser as a member of every role:
    // column 3 would be true as well and give a less exact reason.
    if (role.boolean(0, 0))
        throw refuse(QStringLiteral("it is a superuser"));
    // Row-level security does not apply to such a role, so the policies on `owner` would not hold
    // it to its own rows.
    if (role.boolean(0, 1))
        throw refuse(QStringLiteral("it bypasses row-level security (BYPASSRLS)"));
    // Includes membership reached through other roles and the one setUp() grants to its caller:
    // such a role has the owner's rights on the tables and need not go through the functions.
    if (role.boolean(0, 3))
        throw refuse(QStringLiteral("it owns the sync server's tables (or acts as their owner)"));
    const QString setupCommand = QStringLiteral("pandelworth --sync-server-setup \"CONNINFO\"");
    if (!role.boolean(0, 2))
        throw CloudError::make(CloudError::internalError,
                               QStringLiteral("The sync server is not set up for Pandelworth Sync. Its "
                                              "administrator sets it up with: %1")
                                   .arg(setupCommand));
    // server_version() came with version 3, so a schema without it holds older tables or none. The
    // message therefore names only the version needed.
    if (!role.boolean(0, 4))
        throw CloudError::make(
            CloudError::internalError,
            QStringLiteral("The sync server's tables are of an older version than this "
                           "application needs (%1). Its administrator upgrades them with: %2")
                .arg(versionCount)
                .arg(setupCommand));
    // The ownership script grants the schema and its functions to brovik_sync_accounts, so both
    // rights are there once addAccount() has made the role a member. Testing them here lets the
    // user read the administrator's command instead of the server's bare refusal of the next call.
    if (!role.boolean(0, 5))
        throw CloudError::make(
            CloudError::notAuthenticated,
            QStringLiteral("The role %1 is not a Pandelworth Sync account of this server. "
                           "Its administrator adds it with: %2 --sync-server-add-account %1")
                .arg(name, setupCommand));
    // Called only after the rights have been tested. The function runs as the tables' owner, which
    // is how an account can learn the version although it may not read brovik_sync.migrations.
    const int found = int(connection.exec("SELECT brovik_sync.server_version()", {}, stop).integer(0, 0));
    if (found > versionCount)
        throw tooNew(found);
    // The version must match exactly: at versionCount 4, a server at 3 is refused here and one at
    // 5 above. The two cases have separate messages because the cure differs, an upgrade of the
    // server here and an update of the application there.
    if (found < versionCount)
        throw CloudError::make(
            CloudError::internalError,
            QStringLiteral("The sync server's tables are of an older version (%1) than this "
                           "application needs (%2). Its administrator upgrades them with: %3")
                .arg(found)
                .arg(versionCount)
                .arg(setupCommand));
}

} // namespace brovik::PostgresSchema
