#pragma once

#include "platform/postgres/PostgresModule.h"

#include <QString>
#include <QStringList>

namespace brovik {

// The administrator's command that sets up a sync server, run instead of the
// application:
//   pandelworth --sync-server-setup "CONNINFO" [--sync-server-add-account ROLE]...
//               [--sync-server-connection-limit N]
// makes or upgrades the server's tables as the role of CONNINFO (the
// database's owner), then makes each ROLE an account, printing what it did.
// Each account may have N connections at once (20 unless given); accounts
// without a limit get it too.
namespace SyncServerSetupCommand {

// The command's arguments (read by CommandLine).
struct Request {
    QString connectionString;
    QStringList accounts;
    int connectionLimit = PostgresModule::defaultConnectionLimit;
};

// Runs the command (loading the sync server's module); the exit status.
int run(const Request& request);

} // namespace SyncServerSetupCommand

} // namespace brovik
