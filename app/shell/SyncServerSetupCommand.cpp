#include "app/shell/SyncServerSetupCommand.h"

#include "core/support/Error.h"
#include "platform/postgres/PostgresModule.h"

#include <cstdio>

namespace brovik::SyncServerSetupCommand {

namespace {

const QString setupOption = QStringLiteral("--sync-server-setup");
const QString accountOption = QStringLiteral("--sync-server-add-account");

void print(std::FILE* to, const QString& line) {
    std::fputs(qUtf8Printable(line + QLatin1Char('\n')), to);
}

} // namespace

std::optional<Request> parse(const QStringList& arguments) {
    if (!arguments.contains(setupOption) && !arguments.contains(accountOption))
        return std::nullopt;
    Request request;
    bool setUp = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool takesValue = argument == setupOption || argument == accountOption;
        if (!takesValue || i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
            request.error = takesValue ? QStringLiteral("%1 needs a value.").arg(argument)
                                       : QStringLiteral("Unknown argument: %1").arg(argument);
            return request;
        }
        const QString& value = arguments[++i];
        if (argument == setupOption) {
            setUp = true;
            request.connectionString = value;
        } else {
            request.accounts.append(value);
        }
    }
    if (!setUp)
        request.error = QStringLiteral("%1 needs the server's connection: %2 \"CONNINFO\" %1 ROLE")
                            .arg(accountOption, setupOption);
    return request;
}

int run(const Request& request) {
    if (!request.error.isEmpty()) {
        print(stderr, request.error);
        print(stderr, QStringLiteral("Usage: pandelworth %1 \"CONNINFO\" [%2 ROLE]...")
                          .arg(setupOption, accountOption));
        return 2;
    }
    try {
        for (const QString& line :
             PostgresModule::load().setUpServer(request.connectionString, request.accounts))
            print(stdout, line);
        return 0;
    } catch (const Error& error) {
        print(stderr, QStringLiteral("The sync server was not set up: %1").arg(error.localizedDescription()));
        return 1;
    }
}

} // namespace brovik::SyncServerSetupCommand
