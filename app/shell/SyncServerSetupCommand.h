#pragma once

#include <QStringList>

#include <optional>

namespace brovik {

// The administrator's command that sets up a sync server, run instead of the
// application:
//   pandelworth --sync-server-setup "CONNINFO" [--sync-server-add-account ROLE]...
// makes or upgrades the server's tables as the role of CONNINFO (the
// database's owner), then makes each ROLE an account, printing what it did.
namespace SyncServerSetupCommand {

// The command's arguments, when `arguments` (the program's, name first) ask
// for it; an error text when they ask for it wrongly.
struct Request {
    QString connectionString;
    QStringList accounts;
    QString error;
};
std::optional<Request> parse(const QStringList& arguments);

// Runs the command (loading the sync server's module); the exit status.
int run(const Request& request);

} // namespace SyncServerSetupCommand

} // namespace brovik
