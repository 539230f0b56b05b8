#pragma once

#include "core/objectstore/SqliteStatement.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace brovik {

// Query-only connections to one store file in write-ahead-log mode, each lent
// to one thread at a time. A loan is one read transaction: every statement run
// under it reads the same snapshot of the last commit, and none of them waits
// for a writer. Threads read side by side, each on its own connection, up to the
// pool's capacity; beyond it a thread waits for a loan to come back. A thread
// gets the connection it had last when that one is free, with its page cache,
// and opens one of its own while the pool has room before it takes another's.
class SqliteReaderPool {
public:
    struct Reader;

    // `cacheSize` is the value of the cache_size pragma, empty for SQLite's default.
    SqliteReaderPool(QString path, QString cacheSize, int capacity = 4);
    ~SqliteReaderPool();
    SqliteReaderPool(const SqliteReaderPool&) = delete;
    SqliteReaderPool& operator=(const SqliteReaderPool&) = delete;

    // This thread's connection when it already holds one (a read nested in
    // another), else a free or new one, with a read transaction begun. Null when
    // no connection opens (the caller then reads another way). Throws Error when
    // the read transaction cannot begin.
    //
    // `scans` asks for a connection that reads the file through a memory map,
    // which halves the cost of a read that walks a large part of the file: a scan
    // that tests the text of every row, or a whole listing read row by row. Other
    // reads get one that does not: SQLite drops a connection's whole map whenever
    // another connection has committed, and mapping it again page by page makes
    // the first small read after every save several times slower than reading the
    // same pages from the file (and many stores in one process, each saving and
    // reading, then wait on each other's mapping). Either kind serves when the
    // other is all there is.
    Reader* acquire(bool scans = false);
    // Returns a loan; the outermost return ends its read transaction.
    void release(Reader* reader);
    // Empties the page caches of the connections no thread holds, and drops
    // their memory maps of the file.
    void releaseCachedPages();

    // A statement of the connection's cache; borrowed while the cached one steps.
    static sqlite::Statement statement(Reader* reader, const QByteArray& sql);

private:
    Reader* open(bool mapped);

    const QString path_;
    const QString cacheSize_;
    const int capacity_;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<Reader>> readers_;
    bool unavailable_ = false; // a connection failed to open: the pool lends nothing
};

} // namespace brovik
