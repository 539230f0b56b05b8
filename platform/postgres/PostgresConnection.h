#pragma once

#include "core/support/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>

struct pg_conn;
struct pg_result;

namespace brovik {

// One parameter of a statement: a text value, bytes (sent as binary) or null.
struct PostgresParam {
    std::optional<QByteArray> value;
    bool binary = false;

    static PostgresParam text(const QString& text) { return {text.toUtf8(), false}; }
    static PostgresParam number(qint64 value) { return {QByteArray::number(value), false}; }
    static PostgresParam real(double value) { return {QByteArray::number(value, 'g', 17), false}; }
    static PostgresParam bytes(QByteArray bytes) { return {std::move(bytes), true}; }
    static PostgresParam null() { return {}; }

    // One-dimensional arrays without nulls, sent in the binary format: the
    // values of many rows in one parameter, for statements that take them all
    // at once (`unnest($1::text[], $2::bytea[], ...)`).
    static PostgresParam textArray(const QStringList& texts);
    static PostgresParam bytesArray(const QList<QByteArray>& bytes);
    static PostgresParam numberArray(const QList<qint64>& values);
};

// A statement and its parameters.
struct PostgresStatement {
    const char* sql = nullptr;
    QList<PostgresParam> params;
};

// The rows of one answered statement, values in the text format.
class PostgresResult {
public:
    PostgresResult() = default;
    explicit PostgresResult(pg_result* result);

    int rows() const;
    bool isNull(int row, int column) const;
    QByteArray text(int row, int column) const;
    QString string(int row, int column) const { return QString::fromUtf8(text(row, column)); }
    qint64 integer(int row, int column) const;
    double real(int row, int column) const;
    bool boolean(int row, int column) const;
    // A bytea column, decoded.
    QByteArray bytes(int row, int column) const;

private:
    std::shared_ptr<pg_result> result_;
};

// One libpq connection used without ever blocking the calling thread longer than
// its caller allows: connecting, sending and reading go through libpq's
// non-blocking calls, and a call whose `stop` is requested or whose time runs out
// is cancelled on the server (PQcancel) and fails promptly. Failures are thrown
// as CloudError: networkFailure for a connection that failed or dropped (the next
// call connects again) or a server that did not answer in time,
// notAuthenticated when the server refused the login, operationCancelled for a
// stop, serviceUnavailable for a statement the server ended or a conflict with
// another session, internalError for anything else (the SQLSTATE under
// `sqlStateKey`).
// Not safe for concurrent use: one call at a time.
class PostgresConnection {
public:
    inline static const QString sqlStateKey = QStringLiteral("PostgresSQLState");
    // Set on errors whose description is a message for the user as it stands.
    inline static const QString plainMessageKey = QStringLiteral("PostgresPlainMessage");
    // How long a connection may take to be made (libpq's connect_timeout);
    // a server that has not answered as PostgreSQL by then is reported so.
    static constexpr std::chrono::seconds connectTimeout{10};

    // `conninfo` is a libpq connection string or URI without a password
    // (invalidArguments otherwise). The password is `password` when given, else
    // the one the password source keeps for the string, else libpq's password
    // file's.
    PostgresConnection(QString conninfo, std::chrono::milliseconds callTimeout,
                       std::optional<QString> password = std::nullopt);

    // Where connections find the password kept for a connection string (the
    // desktop's secret store); called on the connecting thread, never the
    // interface thread. None: libpq's password file alone. Any thread.
    using PasswordSource = std::function<std::optional<QString>(const QString& conninfo)>;
    static void setPasswordSource(PasswordSource source);
    ~PostgresConnection();
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    // Throws invalidArguments when the connection string cannot be read or
    // carries a password.
    static void checkConnectionString(const QString& conninfo);
    // Whether an error is a conflict with another session that the same call,
    // made again at once, may not meet (a serialization failure, a deadlock,
    // a lock timeout): serviceUnavailable with its SQLSTATE.
    static bool isTransient(const Error& error);

    // Connects unless connected.
    void open(std::stop_token stop);
    void close();
    bool isOpen() const;
    // The server process of this connection (0 when closed).
    int backendPID() const;
    // The server's version as libpq gives it (150004 for 15.4; 0 when closed).
    int serverVersion() const;

    // Runs one statement with parameters ($1, $2, ...), connecting first when
    // needed.
    PostgresResult exec(const char* sql, const QList<PostgresParam>& params, std::stop_token stop);
    // Runs statements one after another in one round trip (libpq's pipeline
    // mode), connecting first when needed; the results in their order. When
    // one fails, the later ones are skipped and its error is thrown.
    QList<PostgresResult> execAll(const QList<PostgresStatement>& statements, std::stop_token stop);
    // Runs fixed statements without parameters (several separated by ';').
    void execScript(const char* sql, std::stop_token stop);
    // Runs `body` inside a transaction, committed when it returns and rolled back
    // when it throws. BEGIN goes out with the body's first statement.
    template <typename Body> auto transaction(std::stop_token stop, Body&& body) {
        beginPending_ = true;
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                commit(stop);
            } else {
                auto result = body();
                commit(stop);
                return result;
            }
        } catch (...) {
            beginPending_ = false;
            rollback();
            throw;
        }
    }

    // Waits until the server sends something or `stop` is requested or the
    // timeout passes, then hands every notification received to `received`
    // (channel, payload). For a connection that listens.
    template <typename Received>
    void waitForNotifications(std::stop_token stop, std::chrono::milliseconds timeout, Received&& received) {
        awaitInput(stop, timeout);
        while (auto notification = nextNotification())
            received(notification->first, notification->second);
    }

private:
    enum class Wait { read, write };

    void connect(std::stop_token stop);
    void send(const char* sql, const QList<PostgresParam>& params);
    PostgresResult finish(std::stop_token stop, std::chrono::steady_clock::time_point deadline);
    // Waits for the socket; false when `stop` or the deadline came first.
    bool waitFor(Wait wait, std::stop_token stop, std::chrono::steady_clock::time_point deadline);
    // Reads the results of `count` statements sent in pipeline mode and the
    // pipeline's end.
    QList<PostgresResult> finishPipeline(qsizetype count, std::stop_token stop,
                                         std::chrono::steady_clock::time_point deadline);
    // Sends what libpq could not write at once; false when `stop` or the
    // deadline came first.
    bool flush(std::stop_token stop, std::chrono::steady_clock::time_point deadline);
    // Waits for more of the answer after an interruption asked the server to
    // stop; the connection is given up when it does not answer in time.
    void awaitAnswer(bool& interrupted, std::stop_token stop,
                     std::chrono::steady_clock::time_point& deadline);
    void cancelRunning();
    void commit(std::stop_token stop);
    void rollback();
    void awaitInput(std::stop_token stop, std::chrono::milliseconds timeout);
    std::optional<std::pair<QString, QString>> nextNotification();
    [[noreturn]] void failConnection(const QString& what);
    // "HOST:PORT" of the server being connected to, as libpq has it.
    QString serverName() const;
    // A networkFailure whose description is for the user (plainMessageKey).
    static Error plainFailure(const QString& message);
    Error errorOf(pg_result* result) const;

    const QString conninfo_;
    const std::chrono::milliseconds callTimeout_;
    const std::optional<QString> password_;
    pg_conn* connection_ = nullptr;
    // Wakes a wait when the caller's stop is requested.
    int wakeFD_ = -1;
    // A transaction was asked for and BEGIN is not sent yet.
    bool beginPending_ = false;
};

} // namespace brovik
