// Several writers at once: the main context and two workers of one coordinator,
// plus a second connection to the same file standing in for another process.
#include "StoreFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUuid>

#include <atomic>
#include <future>
#include <mutex>

namespace brovik::testing {
namespace {

class ConcurrentWritersTest : public StoreTest {};

struct Tally {
    std::mutex mutex;
    QList<QUuid> saved;
    int conflicts = 0;
    QStringList unexpected;
};

// One round of a writer: a new clipping and an edit of a shared row, saved
// together; a conflict is rolled back and counted, anything else is a failure.
void writeOnce(ManagedObjectContext& context, const QList<ObjectID>& shared, int n, Tally& tally) {
    const QUuid id = QUuid::createUuid();
    try {
        ManagedObject* clipping = context.insertNewObject(u"Clipping");
        clipping->setValue(u"id", id);
        clipping->setValue(u"createdAt", QDateTime::currentDateTimeUtc());
        clipping->setValue(u"textContent", QStringLiteral("write %1").arg(n));
        ManagedObject* row = context.existingObject(shared[n % shared.size()]);
        row->setValue(u"byteCount", row->value(u"byteCount").toLongLong() + 1);
        context.save();
        std::lock_guard guard(tally.mutex);
        tally.saved.append(id);
    } catch (const Error& e) {
        context.rollback();
        context.refreshAllObjects();
        std::lock_guard guard(tally.mutex);
        if (e.is(CocoaError::domain, CocoaError::managedObjectMerge))
            ++tally.conflicts;
        else
            tally.unexpected.append(QString::fromUtf8(e.what()));
    }
}

TEST_F(ConcurrentWritersTest, NoSaveIsLostAndConflictsAreTheOnlyFailures) {
    QList<ManagedObject*> rows;
    for (int i = 0; i < 3; ++i)
        rows.append(makeClipping(view(), QStringLiteral("shared %1").arg(i), at(i)));
    view().save();
    QList<ObjectID> shared;
    for (ManagedObject* row : rows)
        shared.append(row->objectID());

    view().setAutomaticallyMergesChangesFromParent(true);
    Tally tally;
    constexpr qint64 durationMs = 2500;
    std::atomic<int> workersDone{0};
    QList<std::shared_ptr<ManagedObjectContext>> workers{container->newBackgroundContext(),
                                                         container->newBackgroundContext()};
    auto elsewhere = openContainer(storePath()); // another connection, as another process would be
    workers.append(elsewhere->newBackgroundContext());
    QList<ObjectID> elsewhereShared;
    for (const ObjectID& id : shared)
        elsewhereShared.append(ObjectID::permanent(elsewhere->coordinator()->storeIdentifier(),
                                                   elsewhere->model().entity(u"Clipping"), id.primaryKey()));
    for (int w = 0; w < workers.size(); ++w) {
        auto worker = workers[w];
        const QList<ObjectID>& ids = w == 2 ? elsewhereShared : shared;
        worker->perform([worker, &ids, &tally, &workersDone, w] {
            QElapsedTimer timer;
            timer.start();
            for (int n = 0; timer.elapsed() < durationMs; ++n)
                writeOnce(*worker, ids, n * 3 + w, tally);
            ++workersDone;
        });
    }
    QElapsedTimer timer;
    timer.start();
    for (int n = 0; timer.elapsed() < durationMs; ++n) {
        writeOnce(view(), shared, n, tally);
        QCoreApplication::processEvents();
    }
    while (workersDone < workers.size())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    EXPECT_TRUE(tally.unexpected.isEmpty()) << qPrintable(tally.unexpected.join(QLatin1Char('\n')));
    EXPECT_GT(tally.saved.size(), 10);
    auto reader = container->newBackgroundContext();
    reader->performAndWait([&] {
        FetchRequest request(QStringLiteral("Clipping"));
        request.propertiesToFetch = {QStringLiteral("id")};
        QSet<QUuid> stored;
        for (const QVariantMap& row : reader->fetchDictionaries(request))
            stored.insert(row.value(QStringLiteral("id")).toUuid());
        for (const QUuid& id : std::as_const(tally.saved))
            ASSERT_TRUE(stored.contains(id)) << "lost " << qPrintable(id.toString());
        EXPECT_EQ(stored.size(), tally.saved.size() + shared.size());
        // Every successful save bumped one shared counter exactly once.
        qint64 total = 0;
        for (const ObjectID& id : shared)
            total += reader->existingObject(id)->value(u"byteCount").toLongLong();
        EXPECT_EQ(total, tally.saved.size());
    });
    RecordProperty("saves", int(tally.saved.size()));
    RecordProperty("conflicts", tally.conflicts);
}

// A save that is writing holds the store's write lock for its whole transaction;
// fetches meanwhile read the last committed state on their own connection and
// return at once instead of waiting for it.
TEST_F(ConcurrentWritersTest, FetchesDoNotWaitForASaveThatIsWriting) {
    makeClipping(view(), QStringLiteral("one"), at(1));
    makeClipping(view(), QStringLiteral("two"), at(2));
    view().save();
    const ObjectID first = view().fetchObjectIDs(FetchRequest(QStringLiteral("Clipping"))).value(0);
    view().reset(); // the next reads come from the store

    std::promise<void> inside;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> hooked{false};
    std::atomic<bool> writerResumed{false};
    container->coordinator()->setWriteTransactionHook([&] {
        if (hooked.exchange(true))
            return;
        inside.set_value();
        // Long enough for any fetch; a fetch that waited for this lock fails the
        // test below instead of hanging it.
        released.wait_for(std::chrono::seconds(10));
        writerResumed = true;
    });
    std::atomic<bool> workerDone{false};
    auto worker = container->newBackgroundContext();
    worker->perform([&] {
        makeClipping(*worker, QStringLiteral("three"), at(3));
        worker->save();
        workerDone = true;
    });
    ASSERT_EQ(inside.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    FetchRequest all(QStringLiteral("Clipping"));
    EXPECT_EQ(view().fetch(all).size(), 2);
    EXPECT_EQ(view().count(all), 2);
    EXPECT_EQ(view().fetchObjectIDs(all).size(), 2);
    all.propertiesToFetch = {QStringLiteral("textContent")};
    EXPECT_EQ(view().fetchDictionaries(all).size(), 2);
    view().reset();
    EXPECT_EQ(view().existingObject(first)->value(u"textContent").toString(), QStringLiteral("one"));
    EXPECT_FALSE(writerResumed) << "a fetch waited for the save";

    release.set_value();
    while (!workerDone)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    container->coordinator()->setWriteTransactionHook({});
    EXPECT_EQ(view().count(FetchRequest(QStringLiteral("Clipping"))), 3);
}

} // namespace
} // namespace brovik::testing
