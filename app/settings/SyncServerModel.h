#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace brovik {

// The sync server the user signs in to: where it is, the account, and how the
// connection is secured.
struct SyncServerFields {
    // A host name or address, or the folder of a local server's socket.
    QString host;
    int port = 5432;
    QString database;
    QString user;
    // For a server that is not on this computer: check its certificate (on by
    // default; turned off for this server only).
    bool verifyCertificate = true;

    bool operator==(const SyncServerFields&) const = default;
};

// The sign-in of the sync page: the server's fields and the password as typed,
// "Test connection" (the check runs off the interface thread), and, only once a
// test passed, the connection string stored in the settings and the password
// kept in the secret store. Until then nothing changes. Main thread only.
class SyncServerModel : public QObject {
    Q_OBJECT
public:
    // What a test reached ("PostgreSQL 15.4 as anna"), or the message of its failure.
    struct Checked {
        std::optional<QString> reached;
        std::optional<QString> error;
    };
    using Done = std::function<void(const std::optional<QString>& error)>;
    struct Environment {
        // The stored connection string; none when no server is set.
        std::function<std::optional<QString>()> storedConnection;
        std::function<void(const QString& conninfo)> storeConnection;
        // Checks the server off the interface thread (password: none means the
        // password file) and answers on it.
        std::function<void(const QString& conninfo, const std::optional<QString>& password,
                           std::function<void(Checked)> done)>
            test;
        // Keeps the password for the connection string in the secret store.
        std::function<void(const QString& conninfo, const QString& password, Done done)> savePassword;
        // A server that needs no certificate authority file of the user's own
        // checks against this one (the system's bundle); empty: libpq's default.
        QString systemCertificates;
    };

    explicit SyncServerModel(Environment environment, QObject* parent = nullptr);

    // The page appears: the fields show the stored server again (unless a test runs).
    void load();

    const SyncServerFields& fields() const { return fields_; }
    void setFields(const SyncServerFields& fields);
    void setPassword(const QString& password) { password_ = password; }
    const QString& password() const { return password_; }

    // Whether the host is on this computer (TLS is not asked of it).
    static bool isLocal(const QString& host);
    // Why the Server field's text is not a host name, an address or the folder
    // of a local server's socket (a URI, key=value settings, a user name or
    // password, spaces); none when it is one. The text is never repeated.
    static std::optional<QString> hostProblem(const QString& host);
    // A connection string as the log may show it: its host, port, database
    // and user alone, whatever else it holds.
    static QString describe(const QString& conninfo);
    // The libpq connection string of the fields (never with a password): TLS
    // required for a host that is not local, with the certificate checked
    // against the host name unless that is turned off.
    static QString connectionString(const SyncServerFields& fields, const QString& systemCertificates = {});
    // The fields of a stored key=value connection string (as connectionString
    // writes them); keys it does not know are left out.
    static SyncServerFields fieldsOf(const QString& conninfo);

    bool testing() const { return testing_; }
    // The outcome of the last test, or the state of the running one.
    const QString& message() const { return message_; }
    bool messageIsError() const { return messageIsError_; }
    void testConnection();

signals:
    void changed();
    // A new server was stored (a test passed).
    void serverStored();

private:
    void finish(const QString& conninfo, const QString& reached);
    void fail(const QString& message);

    Environment environment_;
    SyncServerFields fields_;
    QString password_;
    bool testing_ = false;
    QString message_;
    bool messageIsError_ = false;
};

} // namespace brovik
