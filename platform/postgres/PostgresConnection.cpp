#include "platform/postgres/PostgresConnection.h"

#include "core/cloud/CloudError.h"
#include "core/support/Logging.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <libpq-fe.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace brovik {

namespace {

using Clock = std::chrono::steady_clock;

// How long a cancelled statement may take to wind down before its connection
// is dropped instead.
constexpr std::chrono::seconds cancelGrace(3);

bool isConnectionState(const QByteArray& state) {
    // Class 08: connection exceptions; 57P01-57P03: the server is shutting down
    // or terminated this session.
    return state.startsWith("08") || state == "57P01" || state == "57P02" || state == "57P03";
}

// Serialization failures, deadlocks and lock timeouts.
bool isTransientState(const QByteArray& state) {
    return state == "40001" || state == "40P01" || state == "55P03";
}

bool isLoginState(const QByteArray& state) {
    // 28000: invalid authorization, 28P01: wrong password.
    return state.startsWith("28");
}

// The server's notices ("schema ... already exists, skipping") go to the log,
// never to the standard error of whoever runs the program.
void logNotice(void*, const char* message) {
    qCDebug(lcSync, "Sync server notice: %s", QByteArray(message).trimmed().constData());
}

// Type identifiers of the built-in element types (pg_type.dat).
constexpr quint32 textType = 25;
constexpr quint32 byteaType = 17;
constexpr quint32 int8Type = 20;

void appendInt32(QByteArray& out, quint32 value) {
    const quint32 big = qToBigEndian(value);
    out.append(reinterpret_cast<const char*>(&big), sizeof big);
}

// The binary form of a one-dimensional array without nulls: dimensions, the
// element type, then each element's length and bytes.
template <typename Values, typename Element>
QByteArray binaryArray(quint32 elementType, const Values& values, qsizetype elementBytes, Element&& element) {
    QByteArray out;
    out.reserve(20 + values.size() * (4 + elementBytes));
    appendInt32(out, values.isEmpty() ? 0 : 1);
    appendInt32(out, 0);
    appendInt32(out, elementType);
    if (!values.isEmpty()) {
        appendInt32(out, quint32(values.size()));
        appendInt32(out, 1);
    }
    for (const auto& value : values)
        element(out, value);
    return out;
}

void appendElement(QByteArray& out, const QByteArray& bytes) {
    appendInt32(out, quint32(bytes.size()));
    out.append(bytes);
}

} // namespace

PostgresParam PostgresParam::textArray(const QStringList& texts) {
    return {binaryArray(textType, texts, 40,
                        [](QByteArray& out, const QString& text) { appendElement(out, text.toUtf8()); }),
            true};
}

PostgresParam PostgresParam::bytesArray(const QList<QByteArray>& bytes) {
    qsizetype total = 0;
    for (const QByteArray& value : bytes)
        total += value.size();
    return {binaryArray(byteaType, bytes, bytes.isEmpty() ? 0 : total / bytes.size(), appendElement), true};
}

PostgresParam PostgresParam::numberArray(const QList<qint64>& values) {
    return {binaryArray(int8Type, values, 8,
                        [](QByteArray& out, qint64 value) {
                            appendInt32(out, 8);
                            const qint64 big = qToBigEndian(value);
                            out.append(reinterpret_cast<const char*>(&big), sizeof big);
                        }),
            true};
}

PostgresResult::PostgresResult(pg_result* result)
    : result_(result, PQclear) {}

int PostgresResult::rows() const {
    return result_ ? PQntuples(result_.get()) : 0;
}

bool PostgresResult::isNull(int row, int column) const {
    return PQgetisnull(result_.get(), row, column) != 0;
}

QByteArray PostgresResult::text(int row, int column) const {
    return QByteArray(PQgetvalue(result_.get(), row, column), PQgetlength(result_.get(), row, column));
}

qint64 PostgresResult::integer(int row, int column) const {
    return text(row, column).toLongLong();
}

double PostgresResult::real(int row, int column) const {
    return text(row, column).toDouble();
}

bool PostgresResult::boolean(int row, int column) const {
    return text(row, column) == "t";
}

QByteArray PostgresResult::bytes(int row, int column) const {
    // bytea in the text format is "\x" and hex digits.
    const char* value = PQgetvalue(result_.get(), row, column);
    const int length = PQgetlength(result_.get(), row, column);
    if (length >= 2 && value[0] == '\\' && value[1] == 'x')
        return QByteArray::fromHex(QByteArray::fromRawData(value + 2, length - 2));
    std::size_t size = 0;
    unsigned char* decoded = PQunescapeBytea(reinterpret_cast<const unsigned char*>(value), &size);
    QByteArray result(reinterpret_cast<const char*>(decoded), qsizetype(size));
    PQfreemem(decoded);
    return result;
}

namespace {

std::mutex passwordSourceLock;
PostgresConnection::PasswordSource passwordSource;

} // namespace

void PostgresConnection::setPasswordSource(PasswordSource source) {
    std::lock_guard guard(passwordSourceLock);
    passwordSource = std::move(source);
}

PostgresConnection::PostgresConnection(QString conninfo, std::chrono::milliseconds callTimeout,
                                       std::optional<QString> password)
    : conninfo_(std::move(conninfo))
    , callTimeout_(callTimeout)
    , password_(std::move(password))
    , wakeFD_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PostgresConnection::~PostgresConnection() {
    close();
    if (wakeFD_ >= 0)
        ::close(wakeFD_);
}

namespace {

// The files libpq reads a service's settings from, in its order: the user's
// (PGSERVICEFILE, else ~/.pg_service.conf), then the system's (pg_service.conf
// in PGSYSCONFDIR, else in the folder Debian's libpq was built with).
QStringList serviceFiles() {
    QStringList files;
    const QString user = qEnvironmentVariable("PGSERVICEFILE");
    files.append(user.isEmpty() ? QDir::home().filePath(QStringLiteral(".pg_service.conf")) : user);
    const QString system = qEnvironmentVariable("PGSYSCONFDIR");
    files.append(QDir(system.isEmpty() ? QStringLiteral("/etc/postgresql-common") : system)
                     .filePath(QStringLiteral("pg_service.conf")));
    return files;
}

// Whether the settings of the service `name`, as libpq finds them (the first
// file with a section of that name), hold a password.
bool serviceHoldsPassword(const QString& name) {
    for (const QString& path : serviceFiles()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        bool inService = false;
        bool seen = false;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            if (line.startsWith(QLatin1Char('['))) {
                inService = line == QLatin1Char('[') + name + QLatin1Char(']');
                seen = seen || inService;
                continue;
            }
            if (inService && line.section(QLatin1Char('='), 0, 0).trimmed() == QLatin1String("password"))
                return true;
        }
        if (seen)
            return false;
    }
    return false;
}

// Whether a libpq connection string or URI names a password anywhere libpq
// would read one: its password key or the user information of a URI
// (PQconninfoParse reads both), and, since libpq expands a dbname that is
// itself a connection string or URI, within the dbname as well. Throws
// invalidArguments when the string cannot be read.
bool holdsPassword(const QByteArray& conninfo, int depth = 0) {
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.constData(), &message);
    if (!options) {
        const QString reason = message ? QString::fromUtf8(message).trimmed() : QString();
        PQfreemem(message);
        throw CloudError::make(
            CloudError::invalidArguments,
            QStringLiteral("The sync server's connection settings cannot be read: %1").arg(reason));
    }
    bool found = false;
    QByteArray dbname;
    QByteArray service;
    for (PQconninfoOption* option = options; option->keyword; ++option) {
        if (!option->val || !*option->val)
            continue;
        if (qstrcmp(option->keyword, "password") == 0)
            found = true;
        else if (qstrcmp(option->keyword, "dbname") == 0)
            dbname = option->val;
        else if (qstrcmp(option->keyword, "service") == 0)
            service = option->val;
    }
    PQconninfoFree(options);
    if (!found && depth == 0 && service.isEmpty())
        service = qgetenv("PGSERVICE");
    if (!found && !service.isEmpty())
        found = serviceHoldsPassword(QString::fromUtf8(service));
    const bool expanded =
        dbname.contains('=') || dbname.startsWith("postgresql://") || dbname.startsWith("postgres://");
    if (!found && expanded) {
        if (depth > 0)
            // libpq expands a dbname once; one inside it is a name.
            return false;
        found = holdsPassword(dbname, depth + 1);
    }
    return found;
}

} // namespace

void PostgresConnection::checkConnectionString(const QString& conninfo) {
    if (holdsPassword(conninfo.toUtf8()))
        throw CloudError::make(
            CloudError::invalidArguments,
            QStringLiteral("The sync server's connection settings hold a password (or name a "
                           "service whose settings do). Keep it in the PostgreSQL password file "
                           "(~/.pgpass) instead."));
}

void PostgresConnection::open(std::stop_token stop) {
    // An idle connection the server ended since the last call (a restart, an
    // administrator, an idle timeout) has its goodbye waiting on the socket:
    // read it, and connect again instead of failing the next call.
    if (connection_ && PQstatus(connection_) == CONNECTION_OK &&
        PQtransactionStatus(connection_) == PQTRANS_IDLE) {
        pollfd socket{PQsocket(connection_), POLLIN, 0};
        if (::poll(&socket, 1, 0) > 0 &&
            (!PQconsumeInput(connection_) || PQstatus(connection_) != CONNECTION_OK)) {
            qCInfo(lcSync, "Sync server connection was closed by the server; connecting again");
            close();
        }
    }
    if (connection_ && PQstatus(connection_) == CONNECTION_OK)
        return;
    close();
    connect(stop);
}

void PostgresConnection::close() {
    if (connection_) {
        PQfinish(connection_);
        connection_ = nullptr;
    }
}

bool PostgresConnection::isOpen() const {
    return connection_ && PQstatus(connection_) == CONNECTION_OK;
}

int PostgresConnection::backendPID() const {
    return isOpen() ? PQbackendPID(connection_) : 0;
}

int PostgresConnection::serverVersion() const {
    return isOpen() ? PQserverVersion(connection_) : 0;
}

namespace {

QString notPostgresMessage(const QString& server) {
    return QStringLiteral("The server at %1 did not answer as a PostgreSQL server.").arg(server);
}

} // namespace

void PostgresConnection::connect(std::stop_token stop) {
    checkConnectionString(conninfo_);
    const QByteArray info = conninfo_.toUtf8();
    std::optional<QString> password = password_;
    if (!password) {
        PasswordSource source;
        {
            std::lock_guard guard(passwordSourceLock);
            source = passwordSource;
        }
        if (source)
            password = source(conninfo_);
    }
    const QByteArray secret = password ? password->toUtf8() : QByteArray();
    const QByteArray connectSeconds = QByteArray::number(qint64(connectTimeout.count()));
    // The settings' string first; the later keys add to it (and win). Without
    // a password libpq reads its password file. Keep-alives and the TCP user
    // timeout notice a peer that went silent on the network (a frozen server
    // on a live host still acknowledges; the change listener's heartbeat
    // notices that).
    const char* keywords[] = {"dbname",
                              "application_name",
                              "client_encoding",
                              "connect_timeout",
                              "keepalives",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "tcp_user_timeout",
                              password ? "password" : nullptr,
                              nullptr};
    const char* values[] = {info.constData(),
                            "Pandelworth",
                            "UTF8",
                            connectSeconds.constData(),
                            "1",
                            "10",
                            "5",
                            "3",
                            "30000",
                            password ? secret.constData() : nullptr,
                            nullptr};
    connection_ = PQconnectStartParams(keywords, values, 1);
    if (!connection_)
        throw CloudError::make(CloudError::internalError, QStringLiteral("Out of memory for a connection."));
    if (PQstatus(connection_) == CONNECTION_BAD)
        failConnection(QStringLiteral("connect"));
    PQsetNoticeProcessor(connection_, &logNotice, nullptr);

    // libpq's connect_timeout applies only to connections it waits for itself:
    // this one is waited for here, as long.
    const Clock::time_point deadline =
        Clock::now() + std::min<std::chrono::milliseconds>(callTimeout_, connectTimeout);
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (polling != PGRES_POLLING_OK) {
        if (polling == PGRES_POLLING_FAILED)
            failConnection(QStringLiteral("connect"));
        if (!waitFor(polling == PGRES_POLLING_READING ? Wait::read : Wait::write, stop, deadline)) {
            const QString server = serverName();
            close();
            if (stop.stop_requested())
                throw CloudError::make(CloudError::operationCancelled);
            throw plainFailure(notPostgresMessage(server));
        }
        polling = PQconnectPoll(connection_);
    }
    if (PQsetnonblocking(connection_, 1) != 0)
        failConnection(QStringLiteral("connect"));
}

QString PostgresConnection::serverName() const {
    if (!connection_)
        return QStringLiteral("(none)");
    const char* host = PQhost(connection_);
    const char* port = PQport(connection_);
    return QStringLiteral("%1:%2").arg(QString::fromUtf8(host ? host : ""),
                                       QString::fromUtf8(port ? port : ""));
}

Error PostgresConnection::plainFailure(const QString& message) {
    Error error = CloudError::make(CloudError::networkFailure, message);
    error.userInfo.insert(plainMessageKey, true);
    return error;
}

void PostgresConnection::failConnection(const QString& what) {
    const QString message =
        connection_ ? QString::fromUtf8(PQerrorMessage(connection_)).trimmed() : QString();
    // libpq's words for a peer that answered the start-up with something else
    // than PostgreSQL's protocol.
    const bool foreign = what == QLatin1String("connect") &&
                         (message.contains(QLatin1String("expected authentication request")) ||
                          message.contains(QLatin1String("invalid response to SSL negotiation")) ||
                          message.contains(QLatin1String("invalid response to GSSAPI negotiation")) ||
                          message.contains(QLatin1String("unexpected message from server")) ||
                          message.contains(QLatin1String("invalid message length")));
    const QString server = serverName();
    close();
    if (foreign) {
        qCDebug(lcSync, "Sync server connect failed: %s", qUtf8Printable(message));
        throw plainFailure(notPostgresMessage(server));
    }
    if (message.contains(QLatin1String("too many connections for role")))
        throw plainFailure(QStringLiteral("The sync server refused another connection of this account: it "
                                          "has as many at once as the server's administrator allows. Close "
                                          "Pandelworth on a computer that does not need it, or ask the "
                                          "administrator for more."));
    // Not logged here: a caller that keeps failing would repeat it every
    // attempt; callers log a failure once per change of state. libpq's
    // messages name the host and user, never the password.
    qCDebug(lcSync, "Sync server %s failed: %s", qUtf8Printable(what), qUtf8Printable(message));
    const bool refused = message.contains(QLatin1String("password authentication failed")) ||
                         message.contains(QLatin1String("no password supplied")) ||
                         message.contains(QLatin1String("authentication failed")) ||
                         message.contains(QLatin1String("does not exist"));
    Error error =
        CloudError::make(refused ? CloudError::notAuthenticated : CloudError::networkFailure, message);
    throw error;
}

bool PostgresConnection::waitFor(Wait wait, std::stop_token stop, Clock::time_point deadline) {
    std::stop_callback wake(stop, [this] {
        const eventfd_t one = 1;
        eventfd_write(wakeFD_, one);
    });
    for (;;) {
        if (stop.stop_requested())
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fds[2] = {{PQsocket(connection_), short(wait == Wait::read ? POLLIN : POLLOUT), 0},
                         {wakeFD_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, int(std::min<qint64>(left.count(), 60'000)));
        if (ready < 0 && errno != EINTR)
            return false;
        if (fds[1].revents) {
            eventfd_t drained = 0;
            eventfd_read(wakeFD_, &drained);
        }
        if (fds[0].revents)
            return true;
    }
}

void PostgresConnection::send(const char* sql, const QList<PostgresParam>& params) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    values.reserve(std::size_t(params.size()));
    lengths.reserve(std::size_t(params.size()));
    formats.reserve(std::size_t(params.size()));
    for (const PostgresParam& param : params) {
        values.push_back(param.value ? param.value->constData() : nullptr);
        lengths.push_back(param.value ? int(param.value->size()) : 0);
        formats.push_back(param.binary ? 1 : 0);
    }
    const bool sent = params.isEmpty()
                          ? PQsendQueryParams(connection_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0)
                          : PQsendQueryParams(connection_, sql, int(params.size()), nullptr, values.data(),
                                              lengths.data(), formats.data(), 0);
    if (!sent)
        failConnection(QStringLiteral("send"));
}

PostgresResult PostgresConnection::exec(const char* sql, const QList<PostgresParam>& params,
                                        std::stop_token stop) {
    if (beginPending_)
        return execAll({PostgresStatement{sql, params}}, stop).value(0);
    if (stop.stop_requested())
        throw CloudError::make(CloudError::operationCancelled);
    open(stop);
    send(sql, params);
    return finish(stop, Clock::now() + callTimeout_);
}

QList<PostgresResult> PostgresConnection::execAll(const QList<PostgresStatement>& statements,
                                                  std::stop_token stop) {
    if (stop.stop_requested())
        throw CloudError::make(CloudError::operationCancelled);
    open(stop);
    const bool begin = std::exchange(beginPending_, false);
    if (PQenterPipelineMode(connection_) != 1)
        failConnection(QStringLiteral("send"));
    if (begin)
        send("BEGIN", {});
    for (const PostgresStatement& statement : statements)
        send(statement.sql, statement.params);
    if (PQpipelineSync(connection_) != 1)
        failConnection(QStringLiteral("send"));
    QList<PostgresResult> results =
        finishPipeline(statements.size() + (begin ? 1 : 0), stop, Clock::now() + callTimeout_);
    if (begin)
        results.removeFirst();
    return results;
}

void PostgresConnection::execScript(const char* sql, std::stop_token stop) {
    if (std::exchange(beginPending_, false))
        exec("BEGIN", {}, stop);
    if (stop.stop_requested())
        throw CloudError::make(CloudError::operationCancelled);
    open(stop);
    if (!PQsendQuery(connection_, sql))
        failConnection(QStringLiteral("send"));
    finish(stop, Clock::now() + callTimeout_);
}

bool PostgresConnection::flush(std::stop_token stop, Clock::time_point deadline) {
    for (;;) {
        const int flushed = PQflush(connection_);
        if (flushed < 0)
            failConnection(QStringLiteral("send"));
        if (flushed == 0)
            return true;
        if (!waitFor(Wait::write, stop, deadline))
            return false;
    }
}

namespace {

Error interruption(std::stop_token stop) {
    return stop.stop_requested()
               ? CloudError::make(CloudError::operationCancelled, QStringLiteral("Sync was stopped."))
               : CloudError::make(CloudError::networkFailure,
                                  QStringLiteral("The sync server did not answer in time."));
}

} // namespace

void PostgresConnection::awaitAnswer(bool& interrupted, std::stop_token stop, Clock::time_point& deadline) {
    if (!interrupted && !waitFor(Wait::read, stop, deadline)) {
        // Stopped or out of time: ask the server to stop, and give it a
        // moment to say so before the connection is given up.
        interrupted = true;
        cancelRunning();
        deadline = Clock::now() + cancelGrace;
        if (!waitFor(Wait::read, std::stop_token(), deadline)) {
            close();
            throw interruption(stop);
        }
    } else if (interrupted && !waitFor(Wait::read, std::stop_token(), deadline)) {
        close();
        throw interruption(stop);
    }
    if (!PQconsumeInput(connection_))
        failConnection(QStringLiteral("read"));
}

namespace {

bool isFailure(ExecStatusType status) {
    return status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE || status == PGRES_NONFATAL_ERROR;
}

} // namespace

PostgresResult PostgresConnection::finish(std::stop_token stop, Clock::time_point deadline) {
    // Send what libpq could not write at once, then read every result.
    flush(stop, deadline);
    std::optional<Error> failure;
    PostgresResult last;
    bool interrupted = false;
    for (;;) {
        while (!PQisBusy(connection_)) {
            pg_result* result = PQgetResult(connection_);
            if (!result) {
                if (interrupted)
                    throw interruption(stop);
                if (failure)
                    throw *failure;
                return last;
            }
            if (isFailure(PQresultStatus(result))) {
                if (!failure)
                    failure = errorOf(result);
                PQclear(result);
            } else {
                last = PostgresResult(result);
            }
        }
        awaitAnswer(interrupted, stop, deadline);
    }
}

QList<PostgresResult> PostgresConnection::finishPipeline(qsizetype count, std::stop_token stop,
                                                         Clock::time_point deadline) {
    flush(stop, deadline);
    QList<PostgresResult> results(count);
    // The statement whose results come next: each one's end is a null result.
    qsizetype index = 0;
    std::optional<Error> failure;
    bool interrupted = false;
    for (;;) {
        while (!PQisBusy(connection_)) {
            pg_result* result = PQgetResult(connection_);
            if (!result) {
                if (++index > count)
                    failConnection(QStringLiteral("read"));
                continue;
            }
            const ExecStatusType status = PQresultStatus(result);
            if (status == PGRES_PIPELINE_SYNC) {
                PQclear(result);
                if (PQexitPipelineMode(connection_) != 1)
                    failConnection(QStringLiteral("read"));
                if (interrupted)
                    throw interruption(stop);
                if (failure)
                    throw *failure;
                return results;
            }
            if (isFailure(status)) {
                if (!failure)
                    failure = errorOf(result);
                PQclear(result);
            } else if (status == PGRES_PIPELINE_ABORTED || index >= count) {
                PQclear(result);
            } else {
                results[index] = PostgresResult(result);
            }
        }
        awaitAnswer(interrupted, stop, deadline);
    }
}

void PostgresConnection::cancelRunning() {
    PGcancel* cancel = PQgetCancel(connection_);
    if (!cancel)
        return;
    // PQcancel blocks until the server has taken the request, which a server
    // that stopped answering never does: it runs on a thread of its own, and
    // the caller waits for the answer only as long as it allows.
    std::thread([cancel] {
        char message[256] = {};
        if (!PQcancel(cancel, message, sizeof message))
            qCInfo(lcSync, "Could not cancel a sync server call: %s", message);
        PQfreeCancel(cancel);
    }).detach();
}

void PostgresConnection::commit(std::stop_token stop) {
    // Nothing was run: nothing to commit.
    if (std::exchange(beginPending_, false))
        return;
    exec("COMMIT", {}, stop);
}

void PostgresConnection::rollback() {
    if (!connection_ || PQstatus(connection_) != CONNECTION_OK)
        return;
    if (PQtransactionStatus(connection_) == PQTRANS_IDLE)
        return;
    try {
        exec("ROLLBACK", {}, std::stop_token());
    } catch (const Error&) {
        close();
    }
}

bool PostgresConnection::isTransient(const Error& error) {
    return isTransientState(error.userInfo.value(sqlStateKey).toString().toLatin1());
}

Error PostgresConnection::errorOf(pg_result* result) const {
    const char* stateField = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const QByteArray state = stateField ? QByteArray(stateField) : QByteArray();
    // The server's own sentence, with its detail and hint; not its severity
    // ("ERROR:") nor the context lines of the function that raised it.
    QString message = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)).trimmed();
    if (message.isEmpty()) {
        message = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
    } else {
        for (const int field : {PG_DIAG_MESSAGE_DETAIL, PG_DIAG_MESSAGE_HINT})
            if (const QString more = QString::fromUtf8(PQresultErrorField(result, field)).trimmed();
                !more.isEmpty())
                message += QLatin1Char(' ') + more;
    }
    // Data exceptions (class 22) and anything else unexpected are internal
    // errors, reported with their SQLSTATE.
    CloudError::Code code = CloudError::internalError;
    if (isConnectionState(state) || PQstatus(connection_) != CONNECTION_OK)
        code = CloudError::networkFailure;
    else if (isLoginState(state))
        code = CloudError::notAuthenticated;
    else if (state == "57014" || isTransientState(state))
        // A statement the server ended (its statement timeout, an
        // administrator) or a conflict with another session: the server is
        // busy, not the request wrong. A stop of the caller is reported by
        // the caller's side, never through this.
        code = CloudError::serviceUnavailable;
    Error error = CloudError::make(code, message);
    error.userInfo.insert(sqlStateKey, QString::fromLatin1(state));
    return error;
}

void PostgresConnection::awaitInput(std::stop_token stop, std::chrono::milliseconds timeout) {
    open(stop);
    if (!waitFor(Wait::read, stop, Clock::now() + timeout)) {
        if (stop.stop_requested())
            throw CloudError::make(CloudError::operationCancelled);
        return;
    }
    if (!PQconsumeInput(connection_))
        failConnection(QStringLiteral("read"));
}

std::optional<std::pair<QString, QString>> PostgresConnection::nextNotification() {
    if (!connection_)
        return std::nullopt;
    PGnotify* notification = PQnotifies(connection_);
    if (!notification)
        return std::nullopt;
    std::pair<QString, QString> result{QString::fromUtf8(notification->relname),
                                       QString::fromUtf8(notification->extra)};
    PQfreemem(notification);
    return result;
}

} // namespace brovik
