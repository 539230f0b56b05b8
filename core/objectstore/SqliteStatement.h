#pragma once

#include "core/objectstore/ManagedObjectModel.h"
#include "core/support/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QVariant>

#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace brovik::sqlite {

// An Error of the given Cocoa code whose underlying error is SQLite's own
// (NSSQLiteErrorDomain, the extended result code, SQLite's message), and the
// path of the store file when the connection has one. Without a description of
// its own, a failure to read, open or save the store file (259, 256, 134080,
// 134030) says what went wrong and in which file.
Error error(sqlite3* db, int resultCode, qint64 cocoaCode, const QString& description = {});

// A model name (of an entity or a property) as an SQL identifier. The model
// admits only letters, digits and "_" in names, so quoting is all it needs.
inline QByteArray quoted(const QString& identifier) {
    return '"' + identifier.toUtf8() + '"';
}

// How long every connection to a store waits for another one's lock before a
// busy result.
inline constexpr int busyTimeoutMs = 2000;

// Configures SQLite for this process once, before its first connection opens:
// no global statistics of SQLite's own allocations, which would make every
// allocation of every connection take one process-wide lock.
void configureLibrary();

// Integers as a JSON array, bound as text for `IN (SELECT value FROM json_each(?))`:
// one parameter for a list of any length.
QByteArray jsonIntegers(const QList<qint64>& values);

// Registers the object store's own SQL functions on a connection:
// brovik_hex_bytes(x), the stored form of a value whose attribute keeps its
// hexadecimal text as bytes (see hexBytes below; any other value as it is).
int registerFunctions(sqlite3* db);

// The bytes that non-empty lower-case hexadecimal text of even length spells,
// the form in which an attribute with storesHexAsBytes keeps it; none for any
// other text, which such an attribute keeps as text.
std::optional<QByteArray> hexBytes(QStringView text);

// An SQL expression giving the text of a column whose attribute keeps
// hexadecimal text as bytes, for comparisons by order or by substring, which
// must see the text.
inline QByteArray hexBytesAsText(const QByteArray& column) {
    return "(CASE WHEN typeof(" + column + ") = 'blob' THEN lower(hex(" + column + ")) ELSE " + column +
           " END)";
}

bool isBusy(int resultCode);
bool isConstraint(int resultCode);

// A prepared statement that resets itself when the holder goes away. Either
// borrowed from a cache (reset and kept) or owned (finalized). A value of
// largeValueBytes or more that it read came through its connection's page cache
// and filled it with pages nothing reads again soon: the connection's cached
// pages are freed when it goes, and the allocator asked to give them back.
class Statement {
public:
    static constexpr qint64 largeValueBytes = 1024 * 1024;

    Statement() = default;
    Statement(sqlite3* db, sqlite3_stmt* statement, bool owned);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    sqlite3_stmt* get() const { return statement_; }
    sqlite3* db() const { return db_; }

    void bindNull(int index);
    void bindInt64(int index, qint64 value);
    void bindText(int index, const QString& value);
    // UTF-8 text, bound where it is, without a copy: the bytes must stay as they
    // are until the statement is released (or the parameter bound again).
    void bindUtf8Unowned(int index, const QByteArray& utf8);
    void bindBlob(int index, const QByteArray& value);
    // Binds a canonical attribute value in its stored form; with `hexAsBytes`
    // (the attribute's storesHexAsBytes), a string's hexadecimal text as bytes.
    void bindValue(int index, AttributeType type, const QVariant& value, bool hexAsBytes = false);

    // Steps once: true for a row, false when done. Throws Error (fetch or save code
    // as given) for anything else; busy results are retried inside for a while.
    bool step(qint64 cocoaCode);
    void reset();

    qint64 columnInt64(int column) const;
    bool columnIsNull(int column) const;
    // A string column kept as bytes (storesHexAsBytes) reads as its lower-case
    // hexadecimal text, here and in columnUtf8.
    QVariant columnValue(int column, AttributeType type) const;
    // The column as UTF-8 text (null for NULL), valid until the next step or reset.
    QByteArrayView columnUtf8(int column) const;
    // The column's stored bytes (a text's UTF-8, a blob's bytes; null for NULL),
    // valid until the next step or reset.
    QByteArrayView columnBytes(int column) const;

private:
    void release();
    void noteValueBytes(int bytes) const;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    bool owned_ = false;
    mutable bool readLargeValue_ = false;
    // The hexadecimal text of bytes read by columnUtf8, by column.
    mutable std::vector<QByteArray> hexText_;
};

// A statement of a connection's cache, prepared and cached on first use; while
// the cached one is still stepping (a nested query of the same text), a second
// one owned by the holder. Throws Error: persistentStoreOperation without a
// connection, coreData with SQLite's error when the text does not prepare.
Statement cachedStatement(sqlite3* db, QHash<QByteArray, sqlite3_stmt*>& cache, const QByteArray& sql);

} // namespace brovik::sqlite
