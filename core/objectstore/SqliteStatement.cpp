/*
 * Wraps SQLite's C calls for the object store: prepared statements with typed binding and reading,
 * error translation, and the conversion between hexadecimal text and bytes. A statement normally
 * comes from cachedStatement, gets its parameters bound, is stepped row by row and read by column;
 * its destructor then resets it for the cache or finalizes it. bindValue and columnValue are two
 * halves of one storage format, so a change to one needs the same change in the other. Failures to
 * prepare or step are thrown as an Error built from the connection's current error state, so it
 * has to be built before another call on that connection.
 */
#include "core/objectstore/SqliteStatement.h"

#include "core/support/Memory.h"
#include "core/support/Text.h"

#include <QDateTime>
#include <QThread>
#include <QUuid>

#include <sqlite3.h>

#include <mutex>
#include <utility>

namespace brovik::sqlite {

namespace {

// What the user reads for a failure of the store file itself: what went wrong,
// in which file, and SQLite's own words for it. Empty for other failures.
QString storeFailureDescription(qint64 cocoaCode, const QString& path, const QString& message) {
    const QString where =
        path.isEmpty() ? QStringLiteral("The store") : QStringLiteral("The store “%1”").arg(path);
    switch (cocoaCode) {
    case CocoaError::fileReadCorruptFile:
        // The two-argument arg() replaces both markers in one pass, so a "%1" or "%2" inside the
        // path or SQLite's message stays as it is.
        return QStringLiteral("%1 is damaged or isn’t a database (%2).").arg(where, message);
    case CocoaError::fileReadUnknown:
        return QStringLiteral("%1 couldn’t be read (%2).").arg(where, message);
    case CocoaError::persistentStoreOpen:
        return QStringLiteral("%1 couldn’t be opened (%2).").arg(where, message);
    case CocoaError::persistentStoreSave:
        return QStringLiteral("%1 couldn’t save the changes (%2).").arg(where, message);
    default:
        return {};
    }
}

} // namespace

// Callers that arrive together wait until the first has finished, so none goes on to open a
// connection while the setting is being made.
void configureLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Only possible before SQLite initialises; later it answers SQLITE_MISUSE
        // and keeps its defaults, which work the same, only slower.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    });
}

// Without a connection the code and message come from `resultCode` alone and no path is recorded.
Error error(sqlite3* db, int resultCode, qint64 cocoaCode, const QString& description) {
    const int extended = db ? sqlite3_extended_errcode(db) : resultCode;
    const QString message =
        db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(resultCode));
    // The connection's extended code is used only when its low byte agrees with `resultCode`;
    // otherwise it belongs to some other call. For example 517 (SQLITE_BUSY_SNAPSHOT) & 0xFF is 5,
    // which matches SQLITE_BUSY and is kept as the more precise code.
    Error underlying(SqliteError::domain, (extended & 0xFF) == (resultCode & 0xFF) ? extended : resultCode,
                     message);
    // SQLite gives an empty name for an in-memory or temporary database; the description then says
    // just "The store" and the error has no file path.
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    const QString path = file ? QString::fromUtf8(file) : QString();
    Error result(CocoaError::domain, cocoaCode,
                 description.isEmpty() ? storeFailureDescription(cocoaCode, path, message) : description);
    if (!path.isEmpty())
        result.userInfo.insert(ErrorKey::filePath, path);
    result.setUnderlying(underlying);
    return result;
}

// 3 and 5 give "[3,5]". An empty list gives "[]", from which json_each yields no rows, so the IN
// test matches nothing.
QByteArray jsonIntegers(const QList<qint64>& values) {
    QByteArray json = "[";
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i)
            json += ',';
        json += QByteArray::number(values[i]);
    }
    json += ']';
    return json;
}

namespace {

// Text that hexBytes accepts becomes a blob; numbers, blobs, NULL and other text are returned
// unchanged.
void hexBytesFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        // The size is asked for after the text, because it then counts the bytes of the UTF-8 form
        // just returned.
        const int size = sqlite3_value_bytes(argv[0]);
        if (const auto bytes = hexBytes(QString::fromLatin1(text, size))) {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which are gone when this block ends.
            sqlite3_result_blob64(context, bytes->constData(), sqlite3_uint64(bytes->size()),
                                  SQLITE_TRANSIENT);
            return;
        }
    }
    sqlite3_result_value(context, argv[0]);
}

} // namespace

// Registration holds for this one connection only. SQLITE_DETERMINISTIC promises the same result
// for the same argument, which SQLite requires of functions used in indexes; the function must
// stay free of outside state. The result code is left to the caller to check.
int registerFunctions(sqlite3* db) {
    return sqlite3_create_function_v2(db, "brovik_hex_bytes", 1,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                      hexBytesFunction, nullptr, nullptr, nullptr);
}

// "0aff" gives the two bytes 0x0A and 0xFF. Upper-case digits are refused because reading turns
// bytes back into lower-case text, and the text has to come back exactly as it was stored.
std::optional<QByteArray> hexBytes(QStringView text) {
    if (text.isEmpty() || text.size() % 2 != 0)
        return std::nullopt;
    QByteArray bytes(text.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int high = brovik::text::lowerHexDigit(text[2 * i].unicode());
        const int low = brovik::text::lowerHexDigit(text[2 * i + 1].unicode());
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[i] = char(high << 4 | low);
    }
    return bytes;
}

// The low byte of an extended code is its primary code, so 517 (SQLITE_BUSY_SNAPSHOT) counts as
// SQLITE_BUSY, 5.
bool isBusy(int resultCode) {
    const int primary = resultCode & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Takes in the extended kinds too: 2067 (SQLITE_CONSTRAINT_UNIQUE) & 0xFF is 19,
// SQLITE_CONSTRAINT.
bool isConstraint(int resultCode) {
    return (resultCode & 0xFF) == SQLITE_CONSTRAINT;
}

Statement::Statement(sqlite3* db, sqlite3_stmt* statement, bool owned)
    : db_(db)
    , statement_(statement)
    , owned_(owned) {}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_)
    , statement_(other.statement_)
    , owned_(other.owned_)
    , readLargeValue_(std::exchange(other.readLargeValue_, false)) {
    // A source without a statement releases nothing, so the statement is reset or finalized once,
    // by its new holder.
    other.statement_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement held so far goes back first; the check for self-assignment keeps this from
        // releasing the very one to be kept.
        release();
        db_ = other.db_;
        statement_ = other.statement_;
        owned_ = other.owned_;
        readLargeValue_ = std::exchange(other.readLargeValue_, false);
        other.statement_ = nullptr;
    }
    return *this;
}

Statement::~Statement() {
    release();
}

// Does nothing for a default-constructed or moved-from object. The connection must still be open
// here.
void Statement::release() {
    if (!statement_)
        return;
    if (owned_) {
        sqlite3_finalize(statement_);
    } else {
        sqlite3_reset(statement_);
        // Resetting keeps the bindings, so they are cleared separately. A cached statement would
        // otherwise keep large copies alive, or a pointer from bindUtf8Unowned to bytes its caller
        // may since have freed.
        sqlite3_clear_bindings(statement_);
    }
    statement_ = nullptr;
    if (readLargeValue_) {
        readLargeValue_ = false;
        // Only pages no statement holds go; the connection reads the others again when it needs them.
        sqlite3_db_release_memory(db_);
        memory::releaseFreedMemorySoon();
    }
}

// Looks at one value at a time, not at a total: a single value of 1,048,576 bytes sets the flag, a
// thousand of 1,000 bytes don't. The flag then stays set until release.
void Statement::noteValueBytes(int bytes) const {
    if (bytes >= largeValueBytes)
        readLargeValue_ = true;
}

// Parameter indexes count from 1 in all the bind methods, as in SQLite, while column indexes count
// from 0.
void Statement::bindNull(int index) {
    sqlite3_bind_null(statement_, index);
}

void Statement::bindInt64(int index, qint64 value) {
    sqlite3_bind_int64(statement_, index, value);
}

void Statement::bindText(int index, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    // The UTF-8 form is a local, so SQLite has to take its own copy.
    sqlite3_bind_text64(statement_, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
}

void Statement::bindUtf8Unowned(int index, const QByteArray& utf8) {
    // An empty text is still text, never NULL.
    sqlite3_bind_text64(statement_, index, utf8.isEmpty() ? "" : utf8.constData(),
                        sqlite3_uint64(utf8.size()), SQLITE_STATIC, SQLITE_UTF8);
}

void Statement::bindBlob(int index, const QByteArray& value) {
    // A zero-length value stays a (zero-length) blob, never NULL.
    static const char empty = 0;
    sqlite3_bind_blob64(statement_, index, value.isEmpty() ? &empty : value.constData(),
                        sqlite3_uint64(value.size()), SQLITE_TRANSIENT);
}

// An invalid QVariant is stored as NULL whatever the attribute's type, and columnValue gives NULL
// back as an invalid QVariant.
void Statement::bindValue(int index, AttributeType type, const QVariant& value, bool hexAsBytes) {
    if (!value.isValid()) {
        bindNull(index);
        return;
    }
    switch (type) {
    case AttributeType::uuid:
        bindBlob(index, value.toUuid().toRfc4122());
        return;
    case AttributeType::date:
        // 1970-01-01 00:00:01.5 UTC is stored as 1500. The time zone is not kept; columnValue
        // returns the same instant in UTC.
        bindInt64(index, value.toDateTime().toMSecsSinceEpoch());
        return;
    case AttributeType::int16:
    case AttributeType::int64:
        bindInt64(index, value.toLongLong());
        return;
    case AttributeType::boolean:
        bindInt64(index, value.toBool() ? 1 : 0);
        return;
    case AttributeType::double_:
        sqlite3_bind_double(statement_, index, value.toDouble());
        return;
    case AttributeType::string:
        if (hexAsBytes) {
            const QString text = value.toString();
            // One column can hold both kinds: "0aff" goes in as a two-byte blob, "hello" as text.
            // Readers tell them apart by the storage type of each row.
            if (const auto bytes = hexBytes(text))
                bindBlob(index, *bytes);
            else
                bindText(index, text);
            return;
        }
        bindText(index, value.toString());
        return;
    case AttributeType::binary:
        bindBlob(index, value.toByteArray());
        return;
    }
}

bool Statement::step(qint64 cocoaCode) {
    // Another process may hold the write lock beyond the busy timeout; retry a few
    // rounds before reporting it, so that callers never see a transient busy.
    for (int attempt = 0;; ++attempt) {
        const int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        // At most 20 retries, 10 ms apart, so 21 steps and 200 ms of pauses, on top of what the
        // connection's own busy timeout waits within each step.
        if (isBusy(rc) && attempt < 20) {
            // The failed run has to be ended before the statement can start again; the bindings
            // survive the reset.
            sqlite3_reset(statement_);
            QThread::msleep(10);
            continue;
        }
        // Built before the reset, while the connection still reports this failure. A lock that
        // outlasts the retries is reported as a timeout instead of the caller's code.
        const Error e = error(db_, rc, isBusy(rc) ? qint64(CocoaError::persistentStoreTimeout) : cocoaCode);
        sqlite3_reset(statement_);
        throw e;
    }
}

// Unlike release, this keeps the bindings, so a caller can run the statement again after binding
// only what changed.
void Statement::reset() {
    sqlite3_reset(statement_);
}

qint64 Statement::columnInt64(int column) const {
    return sqlite3_column_int64(statement_, column);
}

bool Statement::columnIsNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

// A blob is spelled out as hexadecimal, 0x0A 0xFF as "0aff", into a buffer of its own column.
// Views of different columns of one row thus stay valid together; reading the same column again
// replaces its buffer.
QByteArrayView Statement::columnUtf8(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_BLOB) {
        if (hexText_.size() <= size_t(column))
            hexText_.resize(size_t(column) + 1);
        QByteArray& text = hexText_[size_t(column)];
        text = columnBytes(column).toByteArray().toHex();
        return text;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    const int size = text ? sqlite3_column_bytes(statement_, column) : 0;
    noteValueBytes(size);
    return QByteArrayView(text, size);
}

// SQLite returns a null pointer for a zero-length blob as well as for NULL; columnIsNull tells the
// two apart.
QByteArrayView Statement::columnBytes(int column) const {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    const int size = bytes ? sqlite3_column_bytes(statement_, column) : 0;
    noteValueBytes(size);
    return QByteArrayView(bytes, size);
}

QVariant Statement::columnValue(int column, AttributeType type) const {
    // Asked before any value is read, because reading a column in another type may convert it,
    // after which SQLite no longer defines the type it reports.
    const int stored = sqlite3_column_type(statement_, column);
    if (stored == SQLITE_NULL)
        return {};
    switch (type) {
    case AttributeType::uuid: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
        const int size = sqlite3_column_bytes(statement_, column);
        // Anything but 16 bytes is no UUID and reads as if the column were NULL.
        if (size != 16)
            return {};
        return QVariant(QUuid::fromRfc4122(QByteArrayView(bytes, 16)));
    }
    case AttributeType::date:
        return QVariant(QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(statement_, column), Qt::UTC));
    case AttributeType::int16:
    case AttributeType::int64:
        return QVariant(qint64(sqlite3_column_int64(statement_, column)));
    case AttributeType::boolean:
        return QVariant(sqlite3_column_int64(statement_, column) != 0);
    case AttributeType::double_:
        return QVariant(sqlite3_column_double(statement_, column));
    case AttributeType::string: {
        if (stored == SQLITE_BLOB)
            return QVariant(QString::fromLatin1(columnBytes(column).toByteArray().toHex()));
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        const int size = sqlite3_column_bytes(statement_, column);
        noteValueBytes(size);
        return QVariant(brovik::text::fromUtf8(QByteArrayView(text, size)));
    }
    case AttributeType::binary: {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
        const int size = sqlite3_column_bytes(statement_, column);
        noteValueBytes(size);
        // An empty blob becomes an empty array that is not null.
        return QVariant(size == 0 ? QByteArray("") : QByteArray(bytes, size));
    }
    }
    return {};
}

// The cache is keyed by the exact SQL bytes. A text that fails to prepare is not cached, so the
// next call tries it again.
Statement cachedStatement(sqlite3* db, QHash<QByteArray, sqlite3_stmt*>& cache, const QByteArray& sql) {
    if (!db)
        throw Error(CocoaError::domain, CocoaError::persistentStoreOperation,
                    QStringLiteral("The persistent store coordinator has no store."));
    sqlite3_stmt* cached = cache.value(sql, nullptr);
    // Busy means stepped and neither finished nor reset. A borrowed statement not yet stepped
    // counts as free, so a nested use of the same text must come after the outer one's first step.
    if (cached && !sqlite3_stmt_busy(cached))
        return Statement(db, cached, false);
    sqlite3_stmt* prepared = nullptr;
    const int rc = sqlite3_prepare_v3(db, sql.constData(), int(sql.size()),
                                      cached ? 0 : SQLITE_PREPARE_PERSISTENT, &prepared, nullptr);
    if (rc != SQLITE_OK)
        throw error(db, rc, CocoaError::coreData);
    if (cached)
        return Statement(db, prepared, true);
    // From here the cache keeps the statement and its holder only resets it; the cache's owner has
    // to finalize it before closing the connection.
    cache.insert(sql, prepared);
    return Statement(db, prepared, false);
}

} // namespace brovik::sqlite
