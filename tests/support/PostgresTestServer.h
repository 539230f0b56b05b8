#pragma once

#include "platform/postgres/PostgresConnection.h"

#include <QString>
#include <QTemporaryDir>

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
    // A new database of this process, set up for sync when `migrated`.
    QString createDatabase(bool migrated = true);
    // A new login role and its password in the password file, made an account
    // of `database` (the shared database when empty).
    QString createAccount(const QString& database = {});
    // A new login role with `attributes` (fixed words such as "SUPERUSER"),
    // its password in the password file, and no account.
    QString createRole(const QString& attributes = {});
    // Makes an existing role an account of `database` as the set-up does.
    void addAccount(const QString& role, const QString& database);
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
    std::unique_ptr<QTemporaryDir> folder_ = std::make_unique<QTemporaryDir>();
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
