#pragma once

#include "platform/postgres/PostgresConnection.h"

#include <QString>

#include <memory>
#include <optional>

namespace brovik::fixtures {

// The throw-away PostgreSQL server of the tests: the one scripts/test started
// (BROVIK_PG_HOST, BROVIK_PG_ADMIN, BROVIK_PG_PASSFILE), or, for a test program
// run by hand, one started for this process with scripts/pg-cluster and
// stopped when it exits. Accounts are new login roles with random names and
// passwords, kept in a password file of this process.
class PostgresTestServer {
public:
    // The server; null when the PostgreSQL server programs are not installed
    // or the server did not start (`unavailableReason` says which).
    static PostgresTestServer* shared();
    static QString unavailableReason();
    // Whether the server programs are there but the server did not start.
    static bool failedToStart();

    const QString& host() const { return host_; }
    // A new database of this process, with the sync tables when `migrated`.
    QString createDatabase(bool migrated = true);
    // A new login role (an account) and its password in the password file.
    QString createAccount();
    // The connection string of a role to a database (the password comes from
    // the password file).
    QString connectionString(const QString& role, const QString& database) const;
    QString adminConnectionString(const QString& database) const;
    // Runs a statement as the administrator.
    PostgresResult admin(const QString& database, const char* sql, const QList<PostgresParam>& params = {});
    // The shared database of this process, with the sync tables.
    const QString& database();

    PostgresTestServer(QString host, QString adminUser, QString adminPassfile);

private:
    QString host_;
    QString adminUser_;
    QString passfile_;
    QString database_;
};

} // namespace brovik::fixtures

// Skips the current test when the server programs are missing here, and
// fails it when they are there but the server did not start.
#define BROVIK_REQUIRE_POSTGRES()                                                                            \
    do {                                                                                                     \
        if (!::brovik::fixtures::PostgresTestServer::shared()) {                                             \
            if (::brovik::fixtures::PostgresTestServer::failedToStart())                                     \
                FAIL() << qPrintable(::brovik::fixtures::PostgresTestServer::unavailableReason());           \
            GTEST_SKIP() << qPrintable(::brovik::fixtures::PostgresTestServer::unavailableReason());         \
        }                                                                                                    \
    } while (false)
