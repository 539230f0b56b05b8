// The queues contexts run on: the main thread for a main-queue context, a serial
// worker queue for a private one, with synchronous performs that never deadlock.
#include "StoreFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <numeric>
#include <thread>

namespace brovik::testing {
namespace {

// Runs the main event loop until `done` or a generous deadline.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class ContextQueueTest : public StoreTest {};

TEST_F(ContextQueueTest, PrivateQueueRunsBlocksSeriallyInOrderOffTheMainThread) {
    auto worker = container->newBackgroundContext();
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> onMain{false};
    std::atomic<int> finished{0};
    for (int i = 0; i < 50; ++i) {
        worker->perform([&, i] {
            if (running.fetch_add(1) != 0)
                overlapped = true;
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                onMain = true;
            order.push_back(i);
            running.fetch_sub(1);
            ++finished;
        });
    }
    ASSERT_TRUE(spinUntil([&] { return finished == 50; }));
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(onMain);
    std::vector<int> expected(50);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
}

TEST_F(ContextQueueTest, SynchronousPerformsNestAndWorkersWaitOnWorkers) {
    auto a = container->newBackgroundContext();
    auto b = container->newBackgroundContext();
    int depth = 0;
    a->performAndWait([&] {
        a->performAndWait([&] { depth = 2; }); // re-entrant
    });
    EXPECT_EQ(depth, 2);

    // A block on A waits for B while B is busy with a block of its own.
    std::atomic<bool> bStarted{false};
    std::atomic<bool> done{false};
    b->perform([&] {
        bStarted = true;
        QThread::msleep(50);
    });
    a->perform([&] {
        while (!bStarted)
            QThread::yieldCurrentThread();
        b->performAndWait([&] { makeClipping(*b, QStringLiteral("from a"), at(1)); });
        b->performAndWait([&] { b->save(); });
        done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return done.load(); }));
    EXPECT_EQ(view().count(FetchRequest(QStringLiteral("Clipping"))), 1);

    // A result and an error come back from a synchronous perform.
    EXPECT_EQ(a->performAndWaitResult([&] { return a->count(FetchRequest(QStringLiteral("Clipping"))); }), 1);
    EXPECT_THROW(
        a->performAndWaitResult([&] { return a->fetch(FetchRequest(QStringLiteral("Nope"))).size(); }),
        Error);
}

TEST_F(ContextQueueTest, MainQueueContextRunsOnTheMainThreadFromAnyThread) {
    auto main = container->viewContext();
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> waited{false};
    std::thread other([&] {
        main->perform(
            [&] { ranOnMain = QThread::currentThread() == QCoreApplication::instance()->thread(); });
        main->performAndWait(
            [&] { waited = QThread::currentThread() == QCoreApplication::instance()->thread(); });
    });
    ASSERT_TRUE(spinUntil([&] { return waited.load(); }));
    other.join();
    EXPECT_TRUE(ranOnMain);
    bool inline_ = false;
    main->performAndWait([&] { inline_ = true; }); // on the main thread: runs at once
    EXPECT_TRUE(inline_);
}

} // namespace
} // namespace brovik::testing
