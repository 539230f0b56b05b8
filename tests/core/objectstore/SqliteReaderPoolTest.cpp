// Which reading connection a thread is lent.
#include "StoreFixture.h"

#include "core/objectstore/ReadInterruption.h"
#include "core/objectstore/SqliteReaderPool.h"

#include <QFile>
#include <QScopeGuard>

#include <sqlite3.h>

#include <atomic>
#include <future>

namespace brovik::testing {
namespace {

class SqliteReaderPoolTest : public StoreTest {
protected:
    // The connection a thread is lent for one read, returned at once.
    static SqliteReaderPool::Reader* borrow(SqliteReaderPool& pool, bool scansText = false) {
        SqliteReaderPool::Reader* reader = pool.acquire(scansText);
        pool.release(reader);
        return reader;
    }

    static SqliteReaderPool::Reader* borrowOnAnotherThread(SqliteReaderPool& pool) {
        return std::async(std::launch::async, [&pool] { return borrow(pool); }).get();
    }

    static qint64 mapLimit(SqliteReaderPool& pool, SqliteReaderPool::Reader* reader) {
        SqliteReaderPool::Reader* again = pool.acquire();
        EXPECT_EQ(again, reader); // nested in the caller's loan
        sqlite::Statement pragma = SqliteReaderPool::statement(again, "PRAGMA mmap_size");
        const qint64 limit = pragma.step(CocoaError::fileReadUnknown) ? pragma.columnInt64(0) : -1;
        pragma.reset();
        pool.release(again);
        return limit;
    }
};

TEST_F(SqliteReaderPoolTest, AThreadKeepsItsConnectionWhileThePoolHasRoom) {
    SqliteReaderPool pool(storePath(), {}, 3);
    SqliteReaderPool::Reader* mine = borrow(pool);
    ASSERT_NE(mine, nullptr);

    // A worker that starts reading while this thread's connection is free opens
    // its own rather than taking this thread's cache away.
    SqliteReaderPool::Reader* worker = borrowOnAnotherThread(pool);
    ASSERT_NE(worker, nullptr);
    EXPECT_NE(worker, mine);
    EXPECT_EQ(borrow(pool), mine);

    // Scans read on a mapped connection of their own; other reads never map.
    SqliteReaderPool::Reader* scanning = pool.acquire(true);
    ASSERT_NE(scanning, nullptr);
    EXPECT_NE(scanning, mine);
    EXPECT_NE(scanning, worker);
    EXPECT_GT(mapLimit(pool, scanning), 0);
    pool.release(scanning);
    SqliteReaderPool::Reader* other = pool.acquire();
    EXPECT_EQ(other, mine);
    EXPECT_EQ(mapLimit(pool, other), 0);
    pool.release(other);
    EXPECT_EQ(borrow(pool, true), scanning);

    // Full: another thread's connection, then one of the other kind, serve.
    SqliteReaderPool::Reader* held = pool.acquire();
    EXPECT_EQ(held, mine);
    EXPECT_EQ(borrowOnAnotherThread(pool), worker);
    pool.release(held);
    SqliteReaderPool small(storePath(), {}, 1);
    SqliteReaderPool::Reader* only = borrow(small);
    EXPECT_EQ(borrow(small, true), only);
    EXPECT_EQ(borrowOnAnotherThread(small), only);
}

// A value of a megabyte or more comes through the reading connection's page
// cache, where its pages are of no further use: the cache is emptied when the
// statement that read it goes, and not after reads of smaller values, whose pages
// the next reads may want again.
TEST_F(SqliteReaderPoolTest, AConnectionEmptiesItsPageCacheAfterReadingALargeValue) {
    // The writer stays open: its pages stay in the write-ahead log, and readers
    // read them through their caches.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(storePath()).constData(), &writer), SQLITE_OK);
    const auto closeWriter = qScopeGuard([&] { sqlite3_close(writer); });
    const QByteArray fill = "CREATE TABLE sized (id INTEGER PRIMARY KEY, value BLOB);"
                            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                            "INSERT INTO sized SELECT i, randomblob(2000) FROM n;"
                            "INSERT INTO sized VALUES (1000, randomblob(" +
                            QByteArray::number(sqlite::Statement::largeValueBytes - 1) +
                            ")), (1001, randomblob(" +
                            QByteArray::number(sqlite::Statement::largeValueBytes) + "));";
    ASSERT_EQ(sqlite3_exec(writer, fill.constData(), nullptr, nullptr, nullptr), SQLITE_OK);

    SqliteReaderPool pool(storePath(), QStringLiteral("-8192"), 1);
    SqliteReaderPool::Reader* reader = pool.acquire();
    ASSERT_NE(reader, nullptr);
    const auto release = qScopeGuard([&] { pool.release(reader); });
    // What the connection's page cache holds, and what it holds once a statement
    // that read `where`'s values has gone.
    const auto cached = [&] {
        int current = 0;
        int highest = 0;
        sqlite3_db_status(SqliteReaderPool::statement(reader, "SELECT 1").db(), SQLITE_DBSTATUS_CACHE_USED,
                          &current, &highest, 0);
        return current;
    };
    const auto cachedAfterReading = [&](const QByteArray& where) {
        qint64 bytes = 0;
        {
            sqlite::Statement read =
                SqliteReaderPool::statement(reader, "SELECT value FROM sized WHERE " + where);
            while (read.step(CocoaError::fileReadUnknown))
                bytes += read.columnBytes(0).size();
        }
        EXPECT_GT(bytes, 0) << where.constData();
        return cached();
    };
    const int small = cachedAfterReading("id <= 200");
    EXPECT_GT(small, 200 * 2000);
    EXPECT_GT(cachedAfterReading("id = 1000"), small + sqlite::Statement::largeValueBytes * 9 / 10)
        << "a value under a megabyte keeps the pages read before it and its own";
    EXPECT_LT(cachedAfterReading("id = 1001"), 64 * 1024);
}

// A thread that gives up its reads (a search made useless by a newer one) stops
// a long read where it is; the same read without the request, and reads of
// other threads meanwhile, run to their end. Letting go of the pool's cached
// pages drops a scanning connection's map of the file too.
TEST_F(SqliteReaderPoolTest, AReadStopsWhenItsThreadGivesItUp) {
    SqliteReaderPool pool(storePath(), {}, 2);
    SqliteReaderPool::Reader* reader = pool.acquire(true);
    ASSERT_NE(reader, nullptr);
    const QByteArray count =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000000) "
        "SELECT count(*) FROM n";
    const auto run = [&](SqliteReaderPool::Reader* on) {
        sqlite::Statement statement = SqliteReaderPool::statement(on, count);
        return statement.step(CocoaError::fileReadUnknown) ? statement.columnInt64(0) : -1;
    };
    std::atomic_bool stop{false};
    {
        const ReadInterruption::Scope scope(&stop);
        EXPECT_EQ(run(reader), 2'000'000); // not asked to stop
        stop = true;
        EXPECT_TRUE(ReadInterruption::requested());
        EXPECT_THROW(run(reader), Error);
        // Another thread's reads are its own.
        const qint64 elsewhere = std::async(std::launch::async, [&] {
                                     SqliteReaderPool::Reader* other = pool.acquire();
                                     const qint64 counted = run(other);
                                     pool.release(other);
                                     return counted;
                                 }).get();
        EXPECT_EQ(elsewhere, 2'000'000);
    }
    EXPECT_FALSE(ReadInterruption::requested());
    EXPECT_EQ(run(reader), 2'000'000);
    pool.release(reader);

    pool.releaseCachedPages();
    SqliteReaderPool::Reader* again = pool.acquire(true);
    EXPECT_EQ(again, reader);
    EXPECT_GT(mapLimit(pool, again), 0); // mapped again when it next reads
    pool.release(again);
}

} // namespace
} // namespace brovik::testing
