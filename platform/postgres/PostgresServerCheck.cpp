/*
 * Tries out connection settings by signing in once and answers a one-line summary of server
 * version and role. A failed sign-in is sorted by its error code and by the first line of its text
 * into a message a user can act on. Once connected, the server's version is tested first, then the
 * account and schema through PostgresSchema, and only then is the summary built. Every failure
 * leaves as an exception, so a returned string means all the steps passed.
 */
#include "platform/postgres/PostgresServerCheck.h"

#include "core/cloud/CloudError.h"
#include "platform/postgres/PostgresConnection.h"
#include "platform/postgres/PostgresSchema.h"

#include <chrono>

namespace brovik::PostgresServerCheck {

namespace {

// The first line of a libpq message ("connection to server at ... failed: ...").
QString firstLine(const QString& message) {
    return message.section(QLatin1Char('\n'), 0, 0).trimmed();
}

QString versionText(int version) {
    // 150004 -> "15.4"; before 10 the numbering had three parts.
    if (version >= 100000)
        return QStringLiteral("%1.%2").arg(version / 10000).arg(version % 10000);
    // 90624 gives "9.6.24": 90624 / 10000 is 9, 906 % 100 is 6 and 90624 % 100 is 24.
    return QStringLiteral("%1.%2.%3").arg(version / 10000).arg(version / 100 % 100).arg(version % 100);
}

} // namespace

QString run(const QString& conninfo, const std::optional<QString>& password, std::stop_token stop) {
    PostgresConnection connection(conninfo, std::chrono::seconds(15), password);
    try {
        connection.open(stop);
    } catch (const Error& error) {
        const QString detail = firstLine(error.description);
        // These pass through unchanged, so a cancelled attempt is not reported as an unreachable
        // server.
        if (error.code == CloudError::invalidArguments || error.code == CloudError::operationCancelled ||
            error.userInfo.contains(PostgresConnection::plainMessageKey))
            throw;
        if (detail.contains(QLatin1String("no password supplied")))
            throw CloudError::make(CloudError::notAuthenticated,
                                   QStringLiteral("The server asks for a password. Enter the password, or "
                                                  "keep it in the PostgreSQL password file (~/.pgpass)."));
        if (detail.contains(QLatin1String("password authentication failed")) ||
            detail.contains(QLatin1String("authentication failed")))
            throw CloudError::make(CloudError::notAuthenticated,
                                   QStringLiteral("The server refused the user name or password."));
        // Must follow the password tests above, which give a more specific message for their
        // cases.
        if (error.code == CloudError::notAuthenticated)
            throw CloudError::make(CloudError::notAuthenticated,
                                   QStringLiteral("The server refused the sign-in: %1").arg(detail));
        if (detail.contains(QLatin1String("certificate")) || detail.contains(QLatin1String("SSL")))
            throw CloudError::make(
                CloudError::networkFailure,
                QStringLiteral("The server's secure connection could not be verified: %1").arg(detail));
        // With no text to quote, the error's localized description fills in.
        throw CloudError::make(CloudError::networkFailure,
                               QStringLiteral("The server could not be reached: %1")
                                   .arg(detail.isEmpty() ? error.localizedDescription() : detail));
    }
    const int version = connection.serverVersion();
    if (version < oldestServerVersion)
        throw CloudError::make(CloudError::internalError,
                               QStringLiteral("The server runs PostgreSQL %1; Pandelworth Sync needs "
                                              "PostgreSQL 15 or later.")
                                   .arg(versionText(version)));
    // Outside the try block, so its errors reach the caller with their own code and wording.
    PostgresSchema::checkAccount(connection, stop);
    // session_user is the role that logged in, which SET ROLE does not change.
    const QString user = connection.exec("SELECT session_user", {}, stop).string(0, 0);
    return QStringLiteral("PostgreSQL %1 as %2").arg(versionText(version), user);
}

} // namespace brovik::PostgresServerCheck
