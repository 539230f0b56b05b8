#pragma once

#include "platform/postgres/PostgresModule.h"

#include <QString>
#include <QStringList>

#include <stop_token>

namespace brovik {

class PostgresConnection;

// The sync server's tables, in the "brovik_sync" schema, and their set-up.
// The schema belongs to the role brovik_sync_owner, which cannot log in.
// Accounts are login roles in the group brovik_sync_accounts; they reach the
// tables only through the schema's SECURITY DEFINER functions, which act for
// the role that logged in and touch its rows only, with row-level security on
// underneath. Devices never make or upgrade the tables: the set-up does, run
// by the database's owner (or a superuser).
namespace PostgresSchema {

// The version this build of the application creates and understands.
int latestVersion();

// The server's schema version (0 when it has none), read as the set-up's role.
int version(PostgresConnection& connection, std::stop_token stop);

// Makes the roles and the schema when missing, brings the tables up to
// `latestVersion` (in one transaction, under a lock that only the owner may
// take), gives every object to the owner role and lets the accounts' group
// call the functions and nothing else. Answers what it did, a line each.
// Throws notAuthenticated for a role that may not do this, internalError for a
// schema newer than this build.
// `upTo` stops at an earlier version (tests of upgrades).
QStringList setUp(PostgresConnection& connection, std::stop_token stop, int upTo = latestVersion());

// Makes an existing login role an account of this database (a member of the
// group, with per-role limits on statement, lock and idle-transaction times,
// and at most `connectionLimit` connections at once); refuses a superuser, a
// BYPASSRLS role and the tables' owner. Answers what it did, a line each.
QStringList addAccount(PostgresConnection& connection, const QString& role, std::stop_token stop,
                       int connectionLimit = PostgresModule::defaultConnectionLimit);

// Gives every account of the server that has no connection limit
// `connectionLimit` (accounts added before the set-up set one). Answers what
// it did, a line each.
QStringList limitConnections(PostgresConnection& connection, int connectionLimit, std::stop_token stop);

// Checks, on a device's connection, that the role may sync here: not a
// superuser, a BYPASSRLS role or the tables' owner (notAuthenticated, saying
// why), a member of the accounts' group (notAuthenticated), and a schema of
// this build's version (internalError naming the set-up command otherwise).
void checkAccount(PostgresConnection& connection, std::stop_token stop);

} // namespace PostgresSchema

} // namespace brovik
