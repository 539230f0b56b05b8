/*
 * Converts the sign-in fields to and from a libpq connection string and runs the test that decides
 * whether they are stored. testConnection() validates the fields, builds the string and hands it
 * to the environment. A success saves the typed password, if there is one, and ends in finish(),
 * which stores the string; a failure at any step ends in fail(). testing_ stays set from the start
 * of the check until one of those two runs, and meanwhile blocks load() and a second test.
 */
#include "app/settings/SyncServerModel.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

namespace brovik {

namespace {

// A value as libpq reads it: in single quotes, with \ and ' escaped.
QString quoted(const QString& value) {
    // Backslashes go first; otherwise the ones added before quotes would be doubled too. The value
    // a'b\c becomes 'a\'b\\c'.
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// The keys and values of a key=value connection string.
QHash<QString, QString> parse(const QString& conninfo) {
    // Reads pairs from left to right and stops at the first key without an equals sign, keeping
    // what it has so far. Spaces around the equals sign are allowed, and a repeated key keeps its
    // last value. The string host='a b' port=5432 gives "a b" and "5432".
    QHash<QString, QString> values;
    qsizetype i = 0;
    const qsizetype n = conninfo.size();
    while (i < n) {
        while (i < n && conninfo[i].isSpace())
            ++i;
        const qsizetype keyStart = i;
        while (i < n && conninfo[i] != QLatin1Char('=') && !conninfo[i].isSpace())
            ++i;
        const QString key = conninfo.mid(keyStart, i - keyStart);
        while (i < n && conninfo[i].isSpace())
            ++i;
        if (i >= n || conninfo[i] != QLatin1Char('='))
            break;
        ++i;
        while (i < n && conninfo[i].isSpace())
            ++i;
        QString value;
        if (i < n && conninfo[i] == QLatin1Char('\'')) {
            ++i;
            while (i < n && conninfo[i] != QLatin1Char('\'')) {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the value. The bound keeps a backslash at the very end as itself instead of
                // reading past the string.
                if (conninfo[i] == QLatin1Char('\\') && i + 1 < n)
                    ++i;
                value += conninfo[i++];
            }
            // Steps over the closing quote. If the quote was never closed, i ends beyond n and the
            // outer loop stops.
            ++i;
        } else {
            while (i < n && !conninfo[i].isSpace()) {
                if (conninfo[i] == QLatin1Char('\\') && i + 1 < n)
                    ++i;
                value += conninfo[i++];
            }
        }
        if (!key.isEmpty())
            values.insert(key, value);
    }
    return values;
}

} // namespace

SyncServerModel::SyncServerModel(Environment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment)) {
    load();
}

void SyncServerModel::load() {
    if (testing_)
        return;
    const std::optional<QString> stored =
        environment_.storedConnection ? environment_.storedConnection() : std::nullopt;
    // With nothing stored the fields return to their defaults: empty texts, port 5432 and the
    // certificate check on. The typed password and the last message are left as they are.
    fields_ = stored ? fieldsOf(*stored) : SyncServerFields{};
    emit changed();
}

// Emits no changed(), because the form calls this for its own edits and would otherwise refresh
// itself while the user types.
void SyncServerModel::setFields(const SyncServerFields& fields) {
    fields_ = fields;
}

bool SyncServerModel::isLocal(const QString& host) {
    // An empty host counts as local because libpq then uses its default, a local socket or
    // localhost. The comparison is by text alone, with no lookup, so this computer's own network
    // name counts as remote.
    const QString name = host.trimmed().toLower();
    return name.isEmpty() || name.startsWith(QLatin1Char('/')) || name == QLatin1String("localhost") ||
           name == QLatin1String("127.0.0.1") || name == QLatin1String("::1");
}

QString SyncServerModel::connectionString(const SyncServerFields& fields, const QString& systemCertificates) {
    QStringList parts;
    // Empty values are left out so that libpq's defaults apply. Host "localhost", port 5432, no
    // database and user "anna" give host='localhost' port='5432' user='anna'.
    const auto add = [&](const char* key, const QString& value) {
        if (!value.isEmpty())
            parts << QString::fromLatin1(key) + QLatin1Char('=') + quoted(value);
    };
    add("host", fields.host.trimmed());
    add("port", QString::number(fields.port));
    add("dbname", fields.database.trimmed());
    add("user", fields.user.trimmed());
    if (!isLocal(fields.host)) {
        if (fields.verifyCertificate) {
            add("sslmode", QStringLiteral("verify-full"));
            // libpq checks against ~/.postgresql/root.crt; without one, the system's authorities.
            if (!systemCertificates.isEmpty() &&
                !QFileInfo::exists(QDir::home().filePath(QStringLiteral(".postgresql/root.crt"))))
                add("sslrootcert", systemCertificates);
        } else {
            // Demands encryption without matching the host name. fieldsOf() reads this mode back
            // as the check turned off; a local host gets no sslmode at all and reads back as on.
            add("sslmode", QStringLiteral("require"));
        }
    }
    return parts.join(QLatin1Char(' '));
}

std::optional<QString> SyncServerModel::hostProblem(const QString& host) {
    const QString name = host.trimmed();
    const QString only =
        QStringLiteral("Enter only the server's host name or address in Server (such as sync.example.org); "
                       "the port, database, user name and password have fields of their own.");
    // These marks betray a pasted URI, a key=value setting or a user name. They are tested before
    // the socket folder is accepted, so a path containing one is refused as well.
    if (name.contains(QLatin1String("://")) || name.contains(QLatin1Char('=')) ||
        name.contains(QLatin1Char('@')) || name.contains(QLatin1Char('\'')) ||
        name.contains(QLatin1Char('"')))
        return only;
    if (name.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // A name or an address: letters, digits and the marks of names and IPv4
    // and IPv6 addresses, nothing else (no spaces, no second setting).
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._:%\\[\\]-]+$"));
    // The pattern needs at least one character, so an empty field is refused here even though
    // isLocal() counts it as local. "::1" passes, "my host" does not.
    if (!pattern.match(name).hasMatch())
        return only;
    return std::nullopt;
}

QString SyncServerModel::describe(const QString& conninfo) {
    SyncServerFields fields;
    const QString text = conninfo.trimmed();
    if (text.startsWith(QLatin1String("postgresql://")) || text.startsWith(QLatin1String("postgres://"))) {
        const QUrl url(text);
        // Only these four parts are copied out of the URI, so a password in it does not reach the
        // result. A missing port reads as 5432, and mid(1) drops the slash before the database
        // name.
        fields.host = url.host();
        fields.port = url.port(5432);
        fields.database = url.path().mid(1);
        fields.user = url.userName();
    } else {
        fields = fieldsOf(text);
    }
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
        .arg(fields.host.isEmpty() ? QStringLiteral("(default)") : fields.host)
        .arg(fields.port)
        .arg(fields.database.isEmpty() ? QStringLiteral("(default)") : fields.database,
             fields.user.isEmpty() ? QStringLiteral("(default)") : fields.user);
}

SyncServerFields SyncServerModel::fieldsOf(const QString& conninfo) {
    const QHash<QString, QString> values = parse(conninfo);
    SyncServerFields fields;
    fields.host = values.value(QStringLiteral("host"));
    bool ok = false;
    const int port = values.value(QStringLiteral("port")).toInt(&ok);
    // A missing, non-numeric or out-of-range port keeps the default, so port=70000 reads as 5432.
    if (ok && port > 0 && port < 65536)
        fields.port = port;
    fields.database = values.value(QStringLiteral("dbname"));
    fields.user = values.value(QStringLiteral("user"));
    const QString mode = values.value(QStringLiteral("sslmode"));
    // A string without sslmode reads as checked. verify-ca does too, and for a remote host it is
    // written as verify-full the next time a test passes.
    fields.verifyCertificate =
        mode.isEmpty() || mode == QLatin1String("verify-full") || mode == QLatin1String("verify-ca");
    return fields;
}

void SyncServerModel::testConnection() {
    if (testing_)
        return;
    if (const std::optional<QString> problem = hostProblem(fields_.host)) {
        fail(*problem);
        return;
    }
    if (fields_.port < 1 || fields_.port > 65535) {
        fail(QStringLiteral("The port must be a number from 1 to 65535."));
        return;
    }
    if (!environment_.test) {
        fail(QStringLiteral("Pandelworth Sync cannot reach a server from here."));
        return;
    }
    // The string and the password are copied here and carried through the callbacks, so what gets
    // stored is exactly what was tested, whatever the fields hold by then.
    const QString conninfo = connectionString(fields_, environment_.systemCertificates);
    const std::optional<QString> password =
        password_.isEmpty() ? std::nullopt : std::optional<QString>(password_);
    // The state is set before the call because the answer may come from inside it; set afterwards,
    // it would overwrite the outcome and leave testing_ on.
    testing_ = true;
    message_ = QStringLiteral("Testing the connection…");
    messageIsError_ = false;
    emit changed();
    environment_.test(
        conninfo, password, [guard = QPointer<SyncServerModel>(this), conninfo, password](Checked checked) {
            // The model may be destroyed while the check runs; the guard is then null and the
            // answer is dropped.
            if (!guard)
                return;
            if (!checked.reached) {
                guard->fail(checked.error.value_or(QStringLiteral("The connection failed.")));
                return;
            }
            const QString reached = *checked.reached;
            if (!password) {
                // The password file (or no password) did it.
                guard->finish(conninfo, reached);
                return;
            }
            // The password is saved before the connection string is stored, so a failed save
            // leaves the previously stored server in place.
            guard->environment_.savePassword(conninfo, *password,
                                             [guard, conninfo, reached](const std::optional<QString>& error) {
                                                 if (!guard)
                                                     return;
                                                 if (error)
                                                     guard->fail(*error);
                                                 else
                                                     guard->finish(conninfo, reached);
                                             });
        });
}

void SyncServerModel::finish(const QString& conninfo, const QString& reached) {
    // Stored before the signals go out, so that whoever reacts to them reads the new string.
    // Clearing the password ahead of changed() lets the form empty its field in the same refresh.
    environment_.storeConnection(conninfo);
    testing_ = false;
    password_.clear();
    message_ = QStringLiteral("Connected to %1. This server is used for Pandelworth Sync.").arg(reached);
    messageIsError_ = false;
    emit changed();
    emit serverStored();
}

void SyncServerModel::fail(const QString& message) {
    // Serves both refused fields and failed checks. The fields and the password are kept so the
    // user can correct them and try again.
    testing_ = false;
    message_ = message;
    messageIsError_ = true;
    emit changed();
}

} // namespace brovik
