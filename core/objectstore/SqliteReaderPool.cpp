#include "core/objectstore/SqliteReaderPool.h"

#include "core/objectstore/ReadInterruption.h"

#include "core/support/Logging.h"
#include "core/support/Text.h"

#include <QFile>

#include <sqlite3.h>

namespace brovik {

namespace {

// How many virtual machine steps SQLite takes between two looks at the
// reading thread's interruption: a fraction of a millisecond.
constexpr int interruptionCheckSteps = 10'000;

constexpr const char* mappedSizePragma = "PRAGMA mmap_size = 1073741824";

int interruptRead(void*) {
    return ReadInterruption::requested() ? 1 : 0;
}

} // namespace

struct SqliteReaderPool::Reader {
    sqlite3* db = nullptr;
    QHash<QByteArray, sqlite3_stmt*> statements;
    std::thread::id owner; // none while free
    std::thread::id lastOwner;
    int depth = 0;
    bool mapped = false; // reads the file through a memory map

    ~Reader() {
        for (sqlite3_stmt* statement : std::as_const(statements))
            sqlite3_finalize(statement);
        sqlite3_close_v2(db);
    }
};

SqliteReaderPool::SqliteReaderPool(QString path, QString cacheSize, int capacity)
    : path_(std::move(path))
    , cacheSize_(std::move(cacheSize))
    , capacity_(capacity) {}

SqliteReaderPool::~SqliteReaderPool() = default;

SqliteReaderPool::Reader* SqliteReaderPool::open(bool mapped) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path_).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        qCWarning(lcPersistence, "No reading connection to the store: %s", sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, sqlite::busyTimeoutMs);
    text::registerSqliteFunctions(db);
    sqlite::registerFunctions(db);
    sqlite3_exec(db, "PRAGMA query_only = ON", nullptr, nullptr, nullptr);
    sqlite3_progress_handler(db, interruptionCheckSteps, interruptRead, nullptr);
    if (mapped)
        sqlite3_exec(db, mappedSizePragma, nullptr, nullptr, nullptr);
    if (!cacheSize_.isEmpty())
        sqlite3_exec(db, ("PRAGMA cache_size = " + cacheSize_.toUtf8()).constData(), nullptr, nullptr,
                     nullptr);
    auto reader = std::make_unique<Reader>();
    reader->db = db;
    reader->mapped = mapped;
    readers_.push_back(std::move(reader));
    return readers_.back().get();
}

void SqliteReaderPool::releaseCachedPages() {
    std::lock_guard lock(mutex_);
    for (const auto& reader : readers_) {
        if (reader->owner != std::thread::id())
            continue;
        sqlite3_db_release_memory(reader->db);
        if (reader->mapped) {
            // The map goes with its pages (they count as the process's memory
            // while mapped); the next read maps the file again.
            sqlite3_exec(reader->db, "PRAGMA mmap_size = 0", nullptr, nullptr, nullptr);
            sqlite3_exec(reader->db, mappedSizePragma, nullptr, nullptr, nullptr);
        }
    }
}

SqliteReaderPool::Reader* SqliteReaderPool::acquire(bool scans) {
    const std::thread::id me = std::this_thread::get_id();
    Reader* lent = nullptr;
    {
        std::unique_lock lock(mutex_);
        for (const auto& reader : readers_) {
            if (reader->owner == me) {
                ++reader->depth;
                return reader.get();
            }
        }
        while (!lent && !unavailable_) {
            // The connection of the kind asked for that this thread had before
            // keeps the pages it read in its cache: take it again when it is free.
            // Another thread's connection comes after a new one: taking it would
            // leave that thread (the interface's, say) to open one and read its
            // pages again.
            Reader* sameKind = nullptr;
            Reader* otherKind = nullptr;
            for (const auto& reader : readers_) {
                if (reader->owner != std::thread::id())
                    continue;
                if (reader->mapped != scans) {
                    otherKind = otherKind ? otherKind : reader.get();
                } else if (reader->lastOwner == me) {
                    lent = reader.get();
                    break;
                } else {
                    sameKind = sameKind ? sameKind : reader.get();
                }
            }
            if (!lent && int(readers_.size()) < capacity_) {
                lent = open(scans);
                unavailable_ = !lent;
            }
            if (!lent)
                lent = sameKind ? sameKind : otherKind;
            if (!lent && !unavailable_)
                returned_.wait(lock);
        }
        if (!lent)
            return nullptr;
        lent->owner = me;
        lent->lastOwner = me;
        lent->depth = 1;
    }
    const int rc = sqlite3_exec(lent->db, "BEGIN", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const Error e = sqlite::error(lent->db, rc, CocoaError::fileReadUnknown);
        release(lent);
        throw e;
    }
    return lent;
}

void SqliteReaderPool::release(Reader* reader) {
    if (--reader->depth > 0)
        return;
    if (!sqlite3_get_autocommit(reader->db))
        sqlite3_exec(reader->db, "COMMIT", nullptr, nullptr, nullptr);
    {
        std::lock_guard lock(mutex_);
        reader->owner = std::thread::id();
    }
    returned_.notify_one();
}

sqlite::Statement SqliteReaderPool::statement(Reader* reader, const QByteArray& sql) {
    return sqlite::cachedStatement(reader->db, reader->statements, sql);
}

} // namespace brovik
