#pragma once

#include <stop_token>

namespace brovik {

class PostgresConnection;

// The sync server's tables, in the "brovik_sync" schema, and their upgrades.
// Every account (a database role that may connect) owns its own rows: row-level
// security, forced on the tables' owner too, shows a role its rows only.
namespace PostgresSchema {

// The version this build of the application creates and understands.
int latestVersion();

// The server's schema version (0 when it has none).
int version(PostgresConnection& connection, std::stop_token stop);

// Brings the schema up to `latestVersion`: the missing versions are applied in
// order in one transaction, under a lock that keeps two devices from upgrading
// at once. Nothing is done when the schema is current, so a role without the
// right to create tables can use a server someone else set up. A schema newer
// than this build fails with internalError, as does an upgrade the role may not
// make (the server's error is kept as the description).
void migrate(PostgresConnection& connection, std::stop_token stop);

} // namespace PostgresSchema

} // namespace brovik
