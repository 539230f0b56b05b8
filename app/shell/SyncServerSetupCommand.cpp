#include "app/shell/SyncServerSetupCommand.h"

#include "core/support/Error.h"
#include "platform/postgres/PostgresModule.h"

#include <QLoggingCategory>

#include <cstdio>

namespace brovik::SyncServerSetupCommand {

namespace {

void print(std::FILE* to, const QString& line) {
    std::fputs(qUtf8Printable(line + QLatin1Char('\n')), to);
}

} // namespace

int run(const Request& request) {
    // The command prints each step and its error itself: the log's lines of
    // the same (and the server's notices, logged) would only repeat them.
    QLoggingCategory::setFilterRules(QStringLiteral("Brovik*.debug=false\nBrovik*.info=false"));
    try {
        for (const QString& line : PostgresModule::load().setUpServer(
                 request.connectionString, request.accounts, request.connectionLimit))
            print(stdout, line);
        return 0;
    } catch (const Error& error) {
        // libpq's messages run over several lines.
        print(stderr, QStringLiteral("The sync server was not set up: %1")
                          .arg(error.localizedDescription().simplified()));
        return 1;
    }
}

} // namespace brovik::SyncServerSetupCommand
