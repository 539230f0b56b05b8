// The sign-in's check against the throw-away server, each failure with its
// own message, and the password reaching libpq from the secret store's side
// (the password source) instead of any string or file of ours.
#include "core/cloud/CloudContainer.h"
#include "core/cloud/CloudError.h"
#include "platform/postgres/PostgresCloudDevice.h"
#include "platform/postgres/PostgresConnection.h"
#include "platform/postgres/PostgresModule.h"
#include "platform/postgres/PostgresServerCheck.h"

#include "tests/support/PostgresTestServer.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

using namespace brovik;
using fixtures::PostgresTestServer;

namespace {

// The role's password, from the password file the fixture's connection string names.
QString passwordOf(const QString& conninfo, const QString& role) {
    // The path ends at the first whitespace. Without a passfile entry the capture is empty, the
    // file can't be opened and the result is an empty string.
    const QString passfile =
        QRegularExpression(QStringLiteral("passfile=(\\S+)")).match(conninfo).captured(1);
    QFile file(passfile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : file.readAll().split('\n')) {
        // A libpq password file line is host:port:database:user:password, so the role is at index
        // 3 and its password at index 4. A line with more or fewer than five parts is skipped,
        // including one whose password holds a colon.
        const QList<QByteArray> parts = line.split(':');
        if (parts.size() == 5 && QString::fromUtf8(parts[3]) == role)
            return QString::fromUtf8(parts[4]);
    }
    return {};
}

// The same connection string without its password file.
QString withoutPassfile(const QString& conninfo) {
    // The whitespace before the entry goes with it: "host=h passfile=/p user=a" becomes "host=h
    // user=a".
    return QString(conninfo).remove(QRegularExpression(QStringLiteral("\\s*passfile=\\S+")));
}

// An empty result means that nothing was thrown, so a caller looking for some text in it also
// fails when the call succeeds.
QString failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& error) {
        return error.description;
    }
    return {};
}

} // namespace

TEST(PostgresSignIn, TheCheckSaysWhatWasReachedOrWhatIsWrong) {
    BROVIK_REQUIRE_POSTGRES();
    PostgresTestServer& server = *PostgresTestServer::shared();
    const QString account = server.createAccount();
    const QString withFile = server.connectionString(account, server.database());
    const QString conninfo = withoutPassfile(withFile);
    const QString password = passwordOf(withFile, account);
    // An empty password would make the checks below say nothing about a typed one, so the test
    // stops here.
    ASSERT_FALSE(password.isEmpty());
    // This role and the plain one keep their password file in the connection string, so that they
    // can log in and are refused for what they are, not for a missing password.
    const QString superuser = server.createRole(QStringLiteral("SUPERUSER"));
    const QString superConninfo = server.connectionString(superuser, server.database());
    const QString plainRole = server.createRole();
    const QString plainConninfo = server.connectionString(plainRole, server.database());

    // The right password reaches the server as the account.
    const QString reached = PostgresServerCheck::run(conninfo, password);
    // Matches any two-digit major version from 10 to 19.
    EXPECT_TRUE(reached.startsWith(QStringLiteral("PostgreSQL 1"))) << qPrintable(reached);
    EXPECT_TRUE(reached.endsWith(QStringLiteral(" as ") + account)) << qPrintable(reached);
    // The password file still works without a typed password.
    EXPECT_FALSE(PostgresServerCheck::run(withFile, std::nullopt).isEmpty());

    struct Case {
        const char* name;
        QString conninfo;
        std::optional<QString> password;
        // A part of the expected message, not the whole of it.
        QString says;
    };
    const std::vector<Case> cases = {
        {"wrong password", conninfo, QStringLiteral("not-it"), "refused the user name or password"},
        {"no password", conninfo, std::nullopt, "asks for a password"},
        {"unreachable", QStringLiteral("host=/nonexistent/socket dbname=brovik user=anna"),
         QStringLiteral("x"), "could not be reached"},
        {"superuser", superConninfo, std::nullopt, "superuser"},
        {"not an account", plainConninfo, std::nullopt, "--sync-server-add-account"},
        {"password in the string", conninfo + QStringLiteral(" password=x"), std::nullopt, "hold a password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString message = failureOf([&] { PostgresServerCheck::run(c.conninfo, c.password); });
        EXPECT_TRUE(message.contains(c.says)) << qPrintable(message);
        if (c.password) {
            // The password is searched for with a space after it, because the bare "x" of the
            // unreachable case could turn up inside an ordinary word.
            EXPECT_FALSE(message.contains(*c.password + QLatin1Char(' '))) << qPrintable(message);
        }
    }
}

TEST(PostgresSignIn, TheModuleChecksAndItsConnectionsTakeThePasswordFromTheSource) {
    BROVIK_REQUIRE_POSTGRES();
    PostgresTestServer& server = *PostgresTestServer::shared();
    const QString account = server.createAccount();
    const QString withFile = server.connectionString(account, server.database());
    const QString conninfo = withoutPassfile(withFile);
    const QString password = passwordOf(withFile, account);

    PostgresModule& module = PostgresModule::load();
    EXPECT_TRUE(module.checkServer(conninfo, password).endsWith(account));

    std::vector<QString> asked;
    // The source holds references to asked and password, so it has to be replaced before this
    // test's locals go; the empty source set further down does that.
    PostgresModule::usePasswordSource([&](const QString& string) -> std::optional<QString> {
        asked.push_back(string);
        return password;
    });
    QTemporaryDir assets;
    const std::shared_ptr<CloudContainer> device =
        PostgresModule::device(conninfo, assets.filePath(QStringLiteral("assets")));
    EXPECT_EQ(device->fetchUserRecordName({}), account);
    // An assertion that ends the test, since front() on an empty vector is undefined.
    ASSERT_FALSE(asked.empty());
    // The source is asked with the very string the device was made from, which lets it tell which
    // sign-in the password is for.
    EXPECT_EQ(asked.front(), conninfo);

    // Without the source the same device would need a password file.
    PostgresModule::usePasswordSource({});
    const std::shared_ptr<CloudContainer> signedOut =
        PostgresModule::device(conninfo, assets.filePath(QStringLiteral("assets2")));
    EXPECT_THROW(signedOut->fetchUserRecordName({}), Error);
}

// A service file's password is refused as one in the string is, before any
// connection; a service without one is used as libpq reads it.
TEST(PostgresSignIn, AServiceWhoseSettingsHoldAPasswordIsRefused) {
    BROVIK_REQUIRE_POSTGRES();
    PostgresTestServer& server = *PostgresTestServer::shared();
    const QString account = server.createAccount();
    const QString withFile = server.connectionString(account, server.database());
    const QString password = passwordOf(withFile, account);
    const QString passfile =
        QRegularExpression(QStringLiteral("passfile=(\\S+)")).match(withFile).captured(1);
    QTemporaryDir folder;
    const QString serviceFile = folder.filePath(QStringLiteral("pg_service.conf"));
    {
        // The inner block closes the file, which writes out its buffer before libpq reads it.
        QFile file(serviceFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // All five values go in through one arg call, so a "%1" inside a password would not be
        // replaced in turn. The two services differ in one line: the password itself or the path
        // of a file that holds it.
        file.write(QStringLiteral("# services of the test\n"
                                  "[with_password]\nhost=%1\ndbname=%2\nuser=%3\npassword=%4\n\n"
                                  "[without]\nhost=%1\ndbname=%2\nuser=%3\npassfile=%5\n")
                       .arg(server.host(), server.database(), account, password, passfile)
                       .toUtf8());
    }
    // The variable belongs to the whole process, so it is put back at the end. A null value means
    // it was not set, which differs from set but empty.
    const QByteArray before = qgetenv("PGSERVICEFILE");
    qputenv("PGSERVICEFILE", serviceFile.toUtf8());
    const QString refused =
        failureOf([&] { PostgresServerCheck::run(QStringLiteral("service=with_password"), {}); });
    EXPECT_TRUE(refused.contains(QLatin1String("hold a password"))) << qPrintable(refused);
    EXPECT_FALSE(refused.contains(password));
    // The string check alone finds the password through the service's name, also when other
    // settings stand beside it.
    EXPECT_THROW(PostgresConnection::checkConnectionString(QStringLiteral("service=with_password dbname=x")),
                 Error);
    EXPECT_TRUE(PostgresServerCheck::run(QStringLiteral("service=without"), {}).endsWith(account));
    // A service named nowhere is libpq's to report.
    EXPECT_NO_THROW(PostgresConnection::checkConnectionString(QStringLiteral("service=missing")));
    if (before.isNull())
        qunsetenv("PGSERVICEFILE");
    else
        qputenv("PGSERVICEFILE", before);
}

// A peer that takes the connection and never answers (a plain TCP listener on
// this computer) is named in plain words, within the connection's 10 s.
TEST(PostgresSignIn, AServerThatNeverAnswersIsNamedInPlainWordsWithinTwelveSeconds) {
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    sockaddr_in address{};
    // The port stays zero from the initialiser, so the system picks a free one at bind, and
    // getsockname is needed to learn which.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Nothing ever calls accept: the system completes the TCP handshake for queued connections
    // itself, so the client connects and then waits for a reply that never comes. A queue of 8 has
    // room for both attempts below.
    ASSERT_EQ(::listen(listening, 8), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    const QString conninfo = QStringLiteral("host=127.0.0.1 port=%1 dbname=brovik user=anna").arg(port);
    const QString expected =
        QStringLiteral("The server at 127.0.0.1:%1 did not answer as a PostgreSQL server.").arg(port);

    // As the sign-in's test says it, and as a device's call (the start-up
    // window and the sync page show its description).
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way);
        const auto started = std::chrono::steady_clock::now();
        QString message;
        if (way == 0) {
            message = failureOf([&] { PostgresServerCheck::run(conninfo, QStringLiteral("x")); });
        } else {
            QTemporaryDir assets;
            PostgresCloudDevice::Options options;
            options.connectionString = conninfo;
            options.assetFolder = assets.path();
            // Longer than the 12 s allowed below, so running into this limit would fail the test:
            // the connection's own limit has to end the wait.
            options.callTimeout = std::chrono::seconds(20);
            message = failureOf([&] { PostgresCloudDevice::make(options)->fetchUserRecordName({}); });
        }
        // Compared whole, so both ways must give the same wording, with the host and port filled
        // in.
        EXPECT_EQ(message, expected);
        // The connection's 10 s plus 2 s for everything around it, measured afresh for each way.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(12));
    }
    ::close(listening);
}
