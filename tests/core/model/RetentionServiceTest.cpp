// Retention purges and the store-size measure.
#include "HistoryStoreFixture.h"

#include "core/model/BrovikModel.h"
#include "core/model/RetentionService.h"
#include "core/model/StoreSize.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

namespace brovik::testing {
namespace {

class RetentionServiceTest : public HistoryStoreTest {
protected:
    static constexpr qint64 month = 2'678'400;
};

TEST_F(RetentionServiceTest, UnlimitedTouchesNothing) {
    addText(QStringLiteral("ancient"), -100 * month);
    saveOrFail();
    EXPECT_EQ(RetentionService::purge(*store, RetentionPolicy::unlimited, at(0)), 0);
    EXPECT_EQ(store->history().size(), 1);

    // Not even a fetch: a store that cannot run one reports no failure.
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(BrovikModel::model());
    ClippingStore detached(
        ManagedObjectContext::make(ManagedObjectContext::ConcurrencyType::mainQueue, coordinator));
    PersistenceLog log;
    EXPECT_EQ(RetentionService::purge(detached, RetentionPolicy::unlimited, at(0)), 0);
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(RetentionServiceTest, MonthCutoffIsStrictAndSparesClipGroups) {
    const qint64 now = 10 * month;
    Pinboard* group = addPinboard(QStringLiteral("Keep"));
    addText(QStringLiteral("pinned old"), 0, std::nullopt, group);
    addText(QStringLiteral("at cutoff"), now - month);
    addText(QStringLiteral("just before"), now - month - 1);
    addText(QStringLiteral("recent"), now - 10);
    saveOrFail();

    EXPECT_EQ(RetentionService::purge(*store, RetentionPolicy::month, at(now)), 1);
    EXPECT_EQ(labels(store->history()), (QStringList{QStringLiteral("recent"), QStringLiteral("at cutoff")}));
    EXPECT_EQ(labels(store->clippings(group)), QStringList{QStringLiteral("pinned old")});
}

TEST_F(RetentionServiceTest, DuplicatesCountAsOneEntry) {
    for (int i = 0; i < 3; ++i)
        addText(QStringLiteral("same"), i * 5);
    saveOrFail();
    EXPECT_EQ(RetentionService::purge(*store, RetentionPolicy::day, at(10 * month)), 1);
    EXPECT_EQ(context().count(FetchRequest(Clipping::entityName)), 0);
}

TEST_F(RetentionServiceTest, AFailedPurgeIsLoggedAndCountsNothing) {
    addText(QStringLiteral("old"), 0);
    saveOrFail();
    PersistenceLog log;
    context().coordinator()->injectSaveConflicts(3);
    EXPECT_EQ(RetentionService::purge(*store, RetentionPolicy::week, at(10 * month)), 0);
    EXPECT_EQ(log.messages(),
              QStringList{QStringLiteral("History command failed: NSCocoaErrorDomain:133020")});
    EXPECT_EQ(store->history().size(), 1);
}

// A large purge goes oldest first in batches, each saved on its own with whole
// duplicate groups; one stopped between batches leaves the rest (and everything
// newer) as it was, and the next purge finishes it.
TEST_F(RetentionServiceTest, BatchesStopBetweenSavesAndTheNextPurgeFinishes) {
    const qint64 now = 10 * month;
    Pinboard* group = addPinboard(QStringLiteral("Keep"));
    addText(QStringLiteral("pinned old"), 0, std::nullopt, group);
    for (int i = 0; i < 7; ++i)
        addText(QStringLiteral("old %1").arg(i), i * 10);
    // One duplicate group (a run of copies 15 s apart) across the first batch's end.
    addText(QStringLiteral("same"), 15);
    addText(QStringLiteral("same"), 30);
    addText(QStringLiteral("inside"), now - month + 5);
    addText(QStringLiteral("recent"), now - 10);
    saveOrFail();

    int saves = 0;
    const auto observer =
        QObject::connect(context().coordinator().get(), &PersistentStoreCoordinator::contextDidSave,
                         context().coordinator().get(), [&] { ++saves; });
    int asked = 0;
    // Stopped after one batch: the three oldest and the other "same", three entries.
    EXPECT_EQ(RetentionService::purge(
                  *store, RetentionPolicy::month, at(now), [&] { return asked++ > 0; }, 3),
              3);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(labels(store->history()),
              (QStringList{QStringLiteral("recent"), QStringLiteral("inside"), QStringLiteral("old 6"),
                           QStringLiteral("old 5"), QStringLiteral("old 4"), QStringLiteral("old 3"),
                           QStringLiteral("old 2")}));

    // The next purge finishes, a batch at a time, and keeps what is inside the retention.
    saves = 0;
    EXPECT_EQ(RetentionService::purge(*store, RetentionPolicy::month, at(now), {}, 3), 5);
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(labels(store->history()), (QStringList{QStringLiteral("recent"), QStringLiteral("inside")}));
    EXPECT_EQ(labels(store->clippings(group)), QStringList{QStringLiteral("pinned old")});
    QObject::disconnect(observer);

    // Stopped before the first batch: nothing is touched.
    addText(QStringLiteral("old again"), 0);
    saveOrFail();
    EXPECT_EQ(RetentionService::purge(*store, RetentionPolicy::month, at(now), [] { return true; }), 0);
    EXPECT_EQ(store->history().size(), 3);
}

// The application's purge: a worker context of its own, saving as the app itself,
// while the view context learns of the deletions by merging.
TEST_F(RetentionServiceTest, BackgroundPurgeRunsOnAWorkerAndReachesTheViewContext) {
    for (int i = 0; i < 20; ++i)
        addText(QStringLiteral("old %1").arg(i), i);
    addText(QStringLiteral("fresh"), 10 * month);
    saveOrFail();
    ASSERT_EQ(store->history().size(), 21);

    std::atomic<bool> onMainThread{true};
    QStringList authors;
    const auto observer = QObject::connect(
        context().coordinator().get(), &PersistentStoreCoordinator::contextDidSave,
        context().coordinator().get(),
        [&](ManagedObjectContext*, std::shared_ptr<const SaveNotification> notification) {
            authors.append(notification->transactionAuthor);
        },
        Qt::BlockingQueuedConnection);
    std::atomic<qsizetype> removed{-1};
    RetentionService::purgeInBackground(controller->container(), RetentionPolicy::month, at(10 * month),
                                        [&](qsizetype count) {
                                            onMainThread = QThread::currentThread() == qApp->thread();
                                            removed = count;
                                        });
    EXPECT_TRUE(QTest::qWaitFor([&] { return removed.load() >= 0; }, 10000));
    EXPECT_EQ(removed.load(), 20);
    EXPECT_FALSE(onMainThread.load());
    EXPECT_EQ(authors, QStringList{QStringLiteral("Brovik.local")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return store->history().size() == 1; }, 10000));
    QObject::disconnect(observer);

    // Unlimited starts nothing.
    bool called = false;
    RetentionService::purgeInBackground(controller->container(), RetentionPolicy::unlimited, at(0),
                                        [&](qsizetype) { called = true; });
    QTest::qWait(50);
    EXPECT_FALSE(called);
}

TEST(StoreSizeTest, CountsRegularFilesAtAnyDepthHiddenOnesIncluded) {
    EXPECT_EQ(StoreSize::bytes(QStringLiteral("/nonexistent/brovik-store-size")), 0);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto write = [](const QString& path, qsizetype size) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
    };
    write(dir.filePath(QStringLiteral("store.sqlite")), 1000);
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("sub/.hidden-folder")));
    write(dir.filePath(QStringLiteral("sub/.hidden")), 24);
    EXPECT_EQ(StoreSize::bytes(dir.path()), 1024);

    // A deeper hidden folder counts; a link to a file does not count twice.
    write(dir.filePath(QStringLiteral("sub/.hidden-folder/wal")), 100);
    ASSERT_TRUE(
        QFile::link(dir.filePath(QStringLiteral("store.sqlite")), dir.filePath(QStringLiteral("link"))));
    EXPECT_EQ(StoreSize::bytes(dir.path()), 1124);
    // A file is not a folder.
    EXPECT_EQ(StoreSize::bytes(dir.filePath(QStringLiteral("store.sqlite"))), 0);
}

} // namespace
} // namespace brovik::testing
