/*
 * Looks into a SQLite store file from outside the application. Each question goes through query(),
 * which opens a read-only connection, runs one statement and closes everything again, so no handle
 * or lock outlives a call. An unreadable store shows as an empty map or as -1, while
 * storeHasText() does not tell it from a missing text.
 */
#include "tests/support/StoreProbe.h"

#include <QByteArray>
#include <QFile>

#include <sqlite3.h>

#include <functional>

namespace brovik::testing {

namespace {

// Runs `sql` on the store file, binding `text` (when given) to ?1, and hands
// each row to `row`; false when the file could not be read.
bool query(const QString& storePath, const char* sql, const QString* text,
           const std::function<void(sqlite3_stmt*)>& row) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(storePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        // SQLite can hand out a handle even when opening fails, and it has to be closed; closing
        // null does nothing.
        sqlite3_close(db);
        return false;
    }
    // Waits up to a second for a lock held by another connection, such as one that is writing.
    sqlite3_busy_timeout(db, 1000);
    sqlite3_stmt* statement = nullptr;
    bool read = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK;
    if (read) {
        const QByteArray utf8 = text ? text->toUtf8() : QByteArray();
        if (text)
            sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW)
            row(statement);
        // The loop also ends on an error, perhaps after some rows were handed over, which is why
        // the counting callers reset their result on false.
        read = step == SQLITE_DONE;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return read;
}

} // namespace

std::map<int, int> storedKinds(const QString& storePath) {
    std::map<int, int> kinds;
    if (!query(storePath, "SELECT typeRaw, count(*) FROM \"Clipping\" GROUP BY typeRaw", nullptr,
               [&](sqlite3_stmt* row) { kinds[sqlite3_column_int(row, 0)] = sqlite3_column_int(row, 1); }))
        kinds.clear();
    return kinds;
}

int storedCount(const QString& storePath, int kind) {
    const QString kindText = QString::number(kind);
    // The count query gives one row even when nothing matches, so 0 means none stored and -1 a
    // failed read.
    int count = -1;
    if (!query(storePath, "SELECT count(*) FROM \"Clipping\" WHERE typeRaw = ?1", &kindText,
               [&](sqlite3_stmt* row) { count = sqlite3_column_int(row, 0); }))
        count = -1;
    return count;
}

bool storeHasText(const QString& storePath, const QString& text) {
    bool found = false;
    // The text is bound, not pasted into the statement, so quotes in it need no escaping.
    query(storePath, "SELECT 1 FROM \"Clipping\" WHERE textContent = ?1 LIMIT 1", &text,
          [&](sqlite3_stmt*) { found = true; });
    return found;
}

} // namespace brovik::testing
