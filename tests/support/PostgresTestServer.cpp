/*
 * Finds or starts one PostgreSQL server for the process and makes databases, roles and accounts on
 * it. shared() settles under a mutex where the server comes from and keeps either the server or
 * the reason for having none, so later calls get the same answer without a new attempt.
 * Administrative work opens a connection for each task. Connection strings name a password file
 * instead of a password: the constructor copies the administrator's entries into it, and
 * createRole() adds a line for each new role.
 */
#include "tests/support/PostgresTestServer.h"

#include "platform/postgres/PostgresSchema.h"
#include "tests/support/SourceTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

namespace brovik::fixtures {

namespace {

// `bytes` must be a multiple of 4, because the generator fills whole 32-bit words and a remainder
// would stay uninitialized. 8 bytes are two words and give 16 hex digits. The digits 0-9 and a-f
// need no quoting in SQL and no escaping in the password file.
QString randomHex(int bytes) {
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
    return QString::fromLatin1(data.toHex());
}

// Guards the three variables below and the appending to the password file in createRole(). It is
// not recursive, so code that holds it must not call shared(), failedToStart(),
// unavailableReason() or createRole().
std::mutex mutex;
std::unique_ptr<PostgresTestServer> server;
// A text here marks the failure as final: shared() then returns null at once.
QString unavailable;
bool startFailed = false;
// A cluster started by this process, stopped at exit.
QString ownCluster;

// Does nothing unless shared() started a cluster itself; a server named by the environment is left
// running.
void stopOwnCluster() {
    if (ownCluster.isEmpty())
        return;
    const QByteArray command =
        "'" + brovik::fixtures::sourceTreePath(QStringLiteral("scripts/pg-cluster")).toUtf8() + "' stop '" +
        ownCluster.toUtf8() + "'";
    [[maybe_unused]] const int status = std::system(command.constData());
}

// Looks for an executable initdb in the folder of each installed version; one is enough.
bool serverProgramsInstalled() {
    const QStringList found =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& version : found) {
        if (QFileInfo(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(version)).isExecutable())
            return true;
    }
    return false;
}

} // namespace

PostgresTestServer::PostgresTestServer(QString host, QString adminUser, QString adminPassfile)
    : host_(std::move(host))
    , adminUser_(std::move(adminUser)) {
    // The accounts' passwords go into a password file of this server's, beside
    // the administrator's.
    passfile_ = folder_->filePath(QStringLiteral("pgpass"));
    // The entries are copied so that the passwords added later stay out of the administrator's own
    // file. The new file is for its owner alone, since libpq ignores a password file that the
    // group or others may read.
    QFile admin(adminPassfile);
    QFile own(passfile_);
    if (!admin.open(QIODevice::ReadOnly) ||
        !own.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        ADD_FAILURE() << "The test server's password file cannot be read.";
    own.write(admin.readAll());
}

PostgresTestServer* PostgresTestServer::shared() {
    std::lock_guard lock(mutex);
    if (server || !unavailable.isEmpty())
        return server.get();
    QString host = qEnvironmentVariable("BROVIK_PG_HOST");
    QString adminUser = qEnvironmentVariable("BROVIK_PG_ADMIN", QStringLiteral("postgres"));
    QString passfile = qEnvironmentVariable("BROVIK_PG_PASSFILE");
    // Without a host in the environment the process needs a cluster of its own, which takes the
    // server programs.
    if (host.isEmpty()) {
        if (!serverProgramsInstalled()) {
            unavailable =
                QStringLiteral("The PostgreSQL server programs are not installed (scripts/setup installs "
                               "the postgresql package); the sync server tests are skipped.");
            return nullptr;
        }
        // Run by hand: a cluster of this process.
        // The server's user must reach the cluster's folder.
        static QTemporaryDir parent;
        // QTemporaryDir makes its folder for the owner alone. This adds reading and entering for
        // everybody else, while writing stays with the owner.
        QFile::setPermissions(parent.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                 QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                 QFileDevice::ExeGroup);
        const QString dir = parent.filePath(QStringLiteral("pg"));
        QProcess start;
        start.start(brovik::fixtures::sourceTreePath(QStringLiteral("scripts/pg-cluster")),
                    {QStringLiteral("start"), dir});
        start.waitForFinished(120'000);
        const QString output = QString::fromUtf8(start.readAllStandardOutput());
        if (start.exitCode() != 0) {
            // Tells this case from missing programs: BROVIK_REQUIRE_POSTGRES fails the test here,
            // but skips it when nothing is installed.
            startFailed = true;
            unavailable = QStringLiteral("The test server did not start: ") +
                          QString::fromUtf8(start.readAllStandardError());
            return nullptr;
        }
        ownCluster = dir;
        // Exit handlers and the destructors of static objects run in reverse order. Registered
        // after `parent` was built, this one stops the cluster before the cluster's folder is
        // removed.
        std::atexit(stopOwnCluster);
        // Picks a value out of the script's NAME='value' output: for BROVIK_PG_HOST='abc' it gives
        // abc, and for a name that is not there an empty string.
        const auto value = [&](const QString& name) {
            const QRegularExpression pattern(name + QStringLiteral("='([^']*)'"));
            return pattern.match(output).captured(1);
        };
        host = value(QStringLiteral("BROVIK_PG_HOST"));
        passfile = value(QStringLiteral("BROVIK_PG_PASSFILE"));
    }
    server = std::make_unique<PostgresTestServer>(host, adminUser, passfile);
    return server.get();
}

// Says something only after shared() has run; before that it is false, as it is when the programs
// are missing.
bool PostgresTestServer::failedToStart() {
    std::lock_guard lock(mutex);
    return startFailed;
}

QString PostgresTestServer::unavailableReason() {
    std::lock_guard lock(mutex);
    return unavailable;
}

QString PostgresTestServer::connectionString(const QString& role, const QString& database) const {
    // The values go in unquoted, so none may hold spaces or quotes. Giving all four to one arg()
    // call fills the places in a single pass, so a percent sign in a value is not taken for a
    // place.
    return QStringLiteral("host=%1 dbname=%2 user=%3 passfile=%4").arg(host_, database, role, passfile_);
}

QString PostgresTestServer::adminConnectionString(const QString& database) const {
    return connectionString(adminUser_, database);
}

PostgresResult PostgresTestServer::admin(const QString& database, const char* sql,
                                         const QList<PostgresParam>& params) {
    // The connection lasts for this one statement, so temporary tables and session settings do not
    // carry over to the next call.
    PostgresConnection connection(adminConnectionString(database), std::chrono::seconds(60));
    return connection.exec(sql, params, std::stop_token());
}

QString PostgresTestServer::createDatabase(bool migrated) {
    // Our own random name: CREATE DATABASE takes no parameters.
    const QString name = QStringLiteral("brovik_test_") + randomHex(8);
    PostgresConnection connection(adminConnectionString(QStringLiteral("postgres")),
                                  std::chrono::seconds(60));
    connection.execScript(("CREATE DATABASE " + name.toLatin1()).constData(), std::stop_token());
    if (migrated) {
        // A PostgreSQL session belongs to one database, so the set-up needs a second connection,
        // made to the new database.
        PostgresConnection owner(adminConnectionString(name), std::chrono::seconds(60));
        PostgresSchema::setUp(owner, std::stop_token());
    }
    return name;
}

void PostgresTestServer::addAccount(const QString& role, const QString& database) {
    PostgresConnection owner(adminConnectionString(database), std::chrono::seconds(60));
    PostgresSchema::addAccount(owner, role, std::stop_token());
}

QString PostgresTestServer::createAccount(const QString& database) {
    const QString role = createRole();
    // The parameter hides the method of the same name, hence `this->`. An empty name makes the
    // shared database on first use.
    addAccount(role, database.isEmpty() ? this->database() : database);
    return role;
}

QString PostgresTestServer::createRole(const QString& attributes) {
    const QString role = QStringLiteral("account_") + randomHex(8);
    const QString password = randomHex(16);
    PostgresConnection connection(adminConnectionString(QStringLiteral("postgres")),
                                  std::chrono::seconds(60));
    // The role's name and password go through parameters, quoted by the
    // server; the attributes are the caller's fixed words.
    connection.execScript(
        "CREATE FUNCTION pg_temp.make_account(name text, password text, attributes text) "
        "RETURNS void LANGUAGE plpgsql AS $$ BEGIN "
        "EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L ' || attributes, name, password); "
        "END $$",
        std::stop_token());
    connection.exec(
        "SELECT pg_temp.make_account($1, $2, $3)",
        {PostgresParam::text(role), PostgresParam::text(password), PostgresParam::text(attributes)},
        std::stop_token());
    std::lock_guard lock(mutex);
    QFile file(passfile_);
    if (!file.open(QIODevice::Append))
        ADD_FAILURE() << "The accounts' password file cannot be written.";
    // The fields are host, port, database, user and password; the three stars let the entry serve
    // for any database on any host and port.
    file.write(QStringLiteral("*:*:*:%1:%2\n").arg(role, password).toUtf8());
    return role;
}

const QString& PostgresTestServer::database() {
    // Made and migrated on the first call, then kept, so tests that use it see each other's rows.
    if (database_.isEmpty())
        database_ = createDatabase(true);
    return database_;
}

} // namespace brovik::fixtures
