// Which reading connection a thread is lent.
#include "StoreFixture.h"

#include "core/objectstore/SqliteReaderPool.h"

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

} // namespace
} // namespace brovik::testing
