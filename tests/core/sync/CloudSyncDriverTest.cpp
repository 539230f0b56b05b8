#include "core/sync/CloudSyncDriver.h"
#include "core/model/Clipping.h"
#include "core/model/PersistenceController.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/objectstore/PersistentContainer.h"
#include "core/objectstore/PersistentStoreCoordinator.h"
#include "core/support/Error.h"
#include "core/sync/SyncCancellation.h"
#include "core/sync/SyncFailure.h"
#include "core/sync/SyncJournal.h"
#include "core/sync/SyncManifest.h"
#include "core/sync/SyncMigration.h"
#include "core/sync/SyncModel.h"
#include "core/sync/SyncRuntime.h"
#include "core/sync/SyncStoreLayout.h"

#include "tests/core/sync/CloudFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

using namespace brovik;
using namespace std::chrono_literals;

namespace {

// A coordinator whose sessions a test scripts: each one publishes a running
// status, waits while the test holds it (or until it is stopped), and ends
// with the next scripted continuation flag.
class ScriptedCoordinator final : public CloudSyncCoordinating {
public:
    explicit ScriptedCoordinator(Changed changed)
        : changed_(std::move(changed)) {}

    // Blocks its caller while the session is held, so it has to run off the test's thread: the
    // tests poll the counters and release the hold while it waits.
    void syncNow(double timeout, std::shared_ptr<SyncCancellation> cancellation,
                 bool ignoringBackoff) override {
        CloudSyncStatus status;
        {
            std::unique_lock lock(mutex_);
            // Counted at the start, so a count of 1 says the session has begun, not that it has
            // ended. The running flag is set under the same lock, so a test that sees the new
            // count and then a snapshot that is not running knows this session is over.
            ++sessions_;
            starts_.push_back(clock_.elapsed());
            lastTimeout_ = timeout;
            lastIgnoringBackoff_ = ignoringBackoff;
            lastToken_ = cancellation;
            status_.running = true;
            status = status_;
        }
        // Called with the mutex released. The mutex is not recursive, so a handler that called
        // snapshot() under it would deadlock.
        changed_(status);
        {
            std::unique_lock lock(mutex_);
            // Passes straight through when nothing is held. A stop ends the wait even though the
            // hold stays on, which lets a test cancel a session without releasing it.
            wake_.wait(lock, [&] { return !holding_ || stopped_; });
            // Cleared here so that the stop consumed by this session does not also release the
            // next held one.
            stopped_ = false;
            status_.running = false;
            // With no script left the flag is false, so unscripted sessions ask for no follow-up.
            // A stopped session still consumes and reports its flag.
            status_.needsContinuation = continuations_.empty() ? false : continuations_.front();
            if (!continuations_.empty())
                continuations_.pop_front();
            status_.message = CloudSyncStatus::upToDateMessage;
            status = status_;
        }
        changed_(status);
    }
    void cancel(const std::shared_ptr<SyncCancellation>& ifMatching) override {
        {
            std::lock_guard lock(mutex_);
            ++cancels_;
            // Only the token of the most recent session releases the wait. Other calls are still
            // counted and their token kept, so a test can see that a cancel came with the wrong
            // one.
            if (ifMatching == lastToken_)
                stopped_ = true;
            cancelToken_ = ifMatching;
        }
        wake_.notify_all();
    }
    CloudSyncStatus snapshot() const override {
        std::lock_guard lock(mutex_);
        return status_;
    }

    void hold(bool holding) {
        {
            std::lock_guard lock(mutex_);
            holding_ = holding;
        }
        wake_.notify_all();
    }
    // Replaces whatever flags remain; one is taken from the front as each session ends, so set
    // them before the session they are meant for can finish.
    void scriptContinuations(std::deque<bool> flags) {
        std::lock_guard lock(mutex_);
        continuations_ = std::move(flags);
    }
    int sessions() const {
        std::lock_guard lock(mutex_);
        return sessions_;
    }
    std::vector<qint64> starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    int cancels() const {
        std::lock_guard lock(mutex_);
        return cancels_;
    }
    std::shared_ptr<SyncCancellation> lastToken() const {
        std::lock_guard lock(mutex_);
        return lastToken_;
    }
    std::shared_ptr<SyncCancellation> cancelToken() const {
        std::lock_guard lock(mutex_);
        return cancelToken_;
    }
    double lastTimeout() const {
        std::lock_guard lock(mutex_);
        return lastTimeout_;
    }
    bool lastIgnoringBackoff() const {
        std::lock_guard lock(mutex_);
        return lastIgnoringBackoff_;
    }
    // Start times recorded earlier keep the old zero point, so after a restart compare only the
    // entries added since.
    void restartClock() {
        std::lock_guard lock(mutex_);
        clock_.restart();
    }

private:
    const Changed changed_;
    // Guards every mutable member below. The condition variable waits on it too, so changes to the
    // hold and stop flags are made under it before notifying.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    CloudSyncStatus status_;
    bool holding_ = false;
    bool stopped_ = false;
    std::deque<bool> continuations_;
    int sessions_ = 0;
    int cancels_ = 0;
    std::vector<qint64> starts_;
    double lastTimeout_ = 0;
    // Starts as true so that a test expecting false cannot pass without a session having set it.
    bool lastIgnoringBackoff_ = true;
    std::shared_ptr<SyncCancellation> lastToken_;
    std::shared_ptr<SyncCancellation> cancelToken_;
    // Started on construction because the elapsed time of a QElapsedTimer that was never started
    // is undefined.
    QElapsedTimer clock_ = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
};

PersistenceController::Options syncStore() {
    PersistenceController::Options options;
    options.inMemory = true;
    options.syncEngine = true;
    return options;
}

// A driver over an in-memory sync store and a scripted coordinator, with the
// system's observers replaced by ones the test fires.
struct DriverFixture {
    // The one-hour timer default keeps periodic requests out of tests that count sessions. The
    // hooks capture this, so a fixture must stay where it was built and not be copied or moved.
    explicit DriverFixture(bool enabled = true, std::chrono::milliseconds debounce = 100ms,
                           std::chrono::milliseconds timerInterval = 1h) {
        CloudSyncDriver::Environment environment;
        environment.debounce = debounce;
        environment.timerInterval = timerInterval;
        environment.watchNetwork = [this](QObject*, std::function<void(bool)> changed) {
            network = std::move(changed);
        };
        environment.watchActivation = [this](QObject*, std::function<void()> activated) {
            activation = std::move(activated);
        };
        driver = std::make_unique<CloudSyncDriver>(
            persistence,
            [this](CloudSyncCoordinating::Changed changed) {
                auto made = std::make_shared<ScriptedCoordinator>(std::move(changed));
                // A plain pointer beside the shared one handed to the driver: it does not keep the
                // coordinator alive, so do not use it after resetting the driver. Tests use it
                // right after construction, which relies on the driver calling this factory in its
                // constructor.
                coordinator = made.get();
                return made;
            },
            enabled, SyncSessionRunner::Protect{}, environment);
    }

    // Saves one clipping through a context of its own with `author`.
    void save(const QString& author = {}) {
        // Blocks until the save is done, so its notification has been raised by the time this
        // returns. The default author is a null string, which stands for an ordinary save by the
        // application.
        const auto context = persistence.container().newBackgroundContext();
        context->setTransactionAuthor(author);
        context->performAndWait([&] {
            Clipping* clipping = Clipping::create(*context);
            clipping->setId(QUuid::createUuid());
            clipping->setCreatedAt(QDateTime::currentDateTimeUtc());
            clipping->setTextContent(QStringLiteral("saved"));
            context->save();
        });
    }

    // Waits until the driver is idle: no request pending, no session running.
    bool settle() {
        // Processes events while polling, so the driver's timers can fire. It gives up with false
        // after ten seconds, hence the assertions around its calls.
        return QTest::qWaitFor([&] { return !driver->hasPendingRequest(); }, 10000);
    }

    // Declaration order matters: the store is built before the constructor body hands it to the
    // driver, and the driver, declared last, is destroyed first, while the store and the hooks are
    // still there.
    PersistenceController persistence{syncStore()};
    ScriptedCoordinator* coordinator = nullptr;
    std::function<void(bool)> network;
    std::function<void()> activation;
    std::unique_ptr<CloudSyncDriver> driver;
};

} // namespace

TEST(CloudSyncDriver, ConstructionAsksForAFirstSessionAndPublishesTheCoordinatorsStatuses) {
    DriverFixture fixture;
    int changes = 0;
    fixture.driver->setChangeHandler([&] { ++changes; });
    EXPECT_EQ(CloudSyncDriver::current(), fixture.driver.get());
    // Read before the event loop has run, so no session has reported yet.
    EXPECT_EQ(fixture.driver->status().message, CloudSyncStatus::waitingMessage);

    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.coordinator->sessions() == 1; }, 5000));
    ASSERT_TRUE(fixture.settle());
    EXPECT_DOUBLE_EQ(fixture.coordinator->lastTimeout(), 45);
    EXPECT_TRUE(fixture.coordinator->lastIgnoringBackoff())
        << "a restarted application does not wait out an earlier run's back-off";
    // Waited for separately, as the driver being idle is not taken to mean that the final status
    // has already arrived.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fixture.driver->status().message == CloudSyncStatus::upToDateMessage; }, 5000));
    EXPECT_FALSE(fixture.driver->status().running);
    EXPECT_EQ(changes, 2) << "running, then finished";
    fixture.network(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.coordinator->sessions() == 2; }, 5000));
    ASSERT_TRUE(fixture.settle());
    EXPECT_FALSE(fixture.coordinator->lastIgnoringBackoff()) << "later sessions honour the back-off";

    fixture.driver.reset();
    EXPECT_EQ(CloudSyncDriver::current(), nullptr);
}

// Saves fall at about 0, 300 and 600 ms with a debounce of 1000 ms. Counting from the first save
// gives a start near 1000 ms; restarting the count at each save would give about 1600 ms, which
// the upper bound rejects.
TEST(CloudSyncDriver, SavesWithinASecondMakeOneSessionAboutASecondAfterTheFirst) {
    DriverFixture fixture(true, 1000ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.coordinator->sessions() == 1; }, 5000));
    ASSERT_TRUE(fixture.settle());

    fixture.coordinator->restartClock();
    fixture.save();
    QTest::qWait(300);
    fixture.save();
    QTest::qWait(300);
    fixture.save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.coordinator->sessions() == 2; }, 5000));
    ASSERT_TRUE(fixture.settle());
    // A separate session for the last save would be due near 1600 ms. Waiting 1300 ms after the
    // start near 1000 ms goes well past that.
    QTest::qWait(1300);
    EXPECT_EQ(fixture.coordinator->sessions(), 2);
    const qint64 started = fixture.coordinator->starts().back();
    EXPECT_GE(started, 950);
    EXPECT_LT(started, 1600) << "the session follows the first save by the debounce, not the last";
}

TEST(CloudSyncDriver, OnlyTheApplicationsOwnSavesOfItsOwnStoreAskForASession) {
    DriverFixture fixture;
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.coordinator->sessions() == 1; }, 5000));
    ASSERT_TRUE(fixture.settle());

    // The sync engine's own saves.
    fixture.save(SyncModel::syncEngineAuthor);
    // Saves of another store.
    PersistenceController other{syncStore()};
    {
        const auto context = other.container().newBackgroundContext();
        context->performAndWait([&] {
            Clipping::create(*context)->setId(QUuid::createUuid());
            context->save();
        });
    }
    // A notification of another store that reaches this store's signal.
    auto foreign = std::make_shared<SaveNotification>();
    // Sent through this store's own signal, so the identifier is what tells it apart from a save
    // that should count.
    foreign->storeIdentifier = other.container().coordinator()->storeIdentifier();
    emit fixture.persistence.container().coordinator()->contextDidSave(nullptr, foreign);
    // Four times the fixture's 100 ms debounce, long enough for a wrongly accepted save to have
    // started a session.
    QTest::qWait(400);
    EXPECT_FALSE(fixture.driver->hasPendingRequest());
    EXPECT_EQ(fixture.coordinator->sessions(), 1);

    // An author of the application's own (or none) does.
    fixture.save(QStringLiteral("Brovik.app"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.coordinator->sessions() == 2; }, 5000));
}

TEST(CloudSyncDriver, WorkLeftOverAsksForTheNextSessionUntilNoneIsLeft) {
    // Starts disabled so that the flags are in place before the first session can take one.
    // Sessions one and two then report true and lead to another, session three reports false, and
    // the count stops at 3.
    DriverFixture fixture(false);
    fixture.coordinator->scriptContinuations({true, true, false});
    fixture.driver->setEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.coordinator->sessions() == 3; }, 5000));
    ASSERT_TRUE(fixture.settle());
    QTest::qWait(400);
    EXPECT_EQ(fixture.coordinator->sessions(), 3);
    const std::vector<qint64> starts = fixture.coordinator->starts();
    // Allows 10 ms below the 100 ms debounce for timer and clock granularity.
    EXPECT_GE(starts[2] - starts[1], 90) << "each follow-up waits out the debounce";
}

TEST(CloudSyncDriver, SwitchingOffDuringTheDebounceRunsNoSession) {
    DriverFixture fixture(true, 300ms);
    // 50 ms into a 300 ms debounce: the request is pending, but its session has not started.
    QTest::qWait(50);
    ASSERT_TRUE(fixture.driver->hasPendingRequest());
    EXPECT_FALSE(fixture.persistence.syncJournal()->isSyncOff());
    fixture.driver->setEnabled(false);
    EXPECT_FALSE(fixture.driver->hasPendingRequest());
    // No session will fold the journal now.
    EXPECT_TRUE(fixture.persistence.syncJournal()->isSyncOff());
    QTest::qWait(600);
    EXPECT_EQ(fixture.coordinator->sessions(), 0);

    // Disabled, neither a request nor syncNow does anything.
    fixture.driver->request();
    bool done = false;
    fixture.driver->syncNow(false, [&] { done = true; });
    // Checked without running the event loop, so when disabled the completion must be called
    // before syncNow returns; a caller waiting on it is not left hanging.
    EXPECT_TRUE(done);
    QTest::qWait(400);
    EXPECT_EQ(fixture.coordinator->sessions(), 0);
}

// The session is held and scripted to ask for a continuation, so both ways of going wrong would
// show: a session that keeps running, and a follow-up started after the switch-off.
TEST(CloudSyncDriver, SwitchingOffDuringASessionStopsItAndLeavesNoFollowUp) {
    DriverFixture fixture(false);
    fixture.coordinator->hold(true);
    fixture.coordinator->scriptContinuations({true});
    fixture.driver->setEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.coordinator->sessions() == 1; }, 5000));
    const std::shared_ptr<SyncCancellation> token = fixture.coordinator->lastToken();

    fixture.driver->setEnabled(false);
    // The token is cancelled inside setEnabled itself, while the coordinator's cancel is waited
    // for below because it may arrive later.
    EXPECT_TRUE(token->wasCancelled()) << "cancelled at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.coordinator->cancels() == 1; }, 5000));
    EXPECT_EQ(fixture.coordinator->cancelToken(), token) << "only that session is stopped";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.coordinator->snapshot().running; }, 5000));
    QTest::qWait(400);
    EXPECT_EQ(fixture.coordinator->sessions(), 1) << "the continuation it asked for is not run";
    EXPECT_FALSE(fixture.driver->hasPendingRequest());
}

TEST(CloudSyncDriver, TriggersAskForASession) {
    struct Case {
        const char* name;
        std::function<void(DriverFixture&)> fire;
        bool asks;
    };
    const std::vector<Case> cases{
        {"network reachable", [](DriverFixture& f) { f.network(true); }, true},
        {"network lost", [](DriverFixture& f) { f.network(false); }, false},
        {"application active", [](DriverFixture& f) { f.activation(); }, true},
        {"push", [](DriverFixture& f) { f.driver->request(); }, true},
        {"becoming active while active", [](DriverFixture& f) { f.driver->setActive(true); }, false},
    };
    // Each case gets a new fixture and lets its first session finish, so a request seen afterwards
    // comes from the trigger alone.
    for (const Case& trigger : cases) {
        SCOPED_TRACE(trigger.name);
        DriverFixture fixture;
        ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.coordinator->sessions() == 1; }, 5000));
        ASSERT_TRUE(fixture.settle());
        trigger.fire(fixture);
        // Read straight after firing, before any events are processed, so a trigger has to
        // register its request synchronously. The case named push goes through request(); pushed()
        // has its own test below.
        EXPECT_EQ(fixture.driver->hasPendingRequest(), trigger.asks);
        ASSERT_TRUE(fixture.settle());
        EXPECT_EQ(fixture.coordinator->sessions(), trigger.asks ? 2 : 1);
    }
}

// A push starts a session at once that ignores the back-off, where other
// triggers wait out the debounce and keep to it; pushes during a session make
// one more session after it.
TEST(CloudSyncDriver, APushStartsASessionAtOnceWhateverTheBackOffAndOneMoreAfterARunningOne) {
    // The long debounce separates the two paths: a session starting within 500 ms cannot have
    // waited out 1000 ms.
    DriverFixture fixture(true, 1000ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.coordinator->sessions() == 1; }, 5000));
    ASSERT_TRUE(fixture.settle());
    fixture.driver->request();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.coordinator->sessions() == 2; }, 5000));
    ASSERT_TRUE(fixture.settle());
    EXPECT_FALSE(fixture.coordinator->lastIgnoringBackoff()) << "a request keeps to the back-off";

    fixture.coordinator->restartClock();
    fixture.driver->pushed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.coordinator->sessions() == 3; }, 5000));
    EXPECT_LT(fixture.coordinator->starts().back(), 500) << "at once, not after the debounce";
    EXPECT_TRUE(fixture.coordinator->lastIgnoringBackoff());
    // The earlier session must be over before the hold goes on, or it could be caught by it and
    // the next push would land during that session instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.coordinator->snapshot().running; }, 5000));

    fixture.coordinator->hold(true);
    fixture.driver->pushed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.coordinator->sessions() == 4; }, 5000));
    // Two pushes while session four is held. After the release the count goes to 5 and stays
    // there, so they were merged into one follow-up.
    fixture.driver->pushed();
    fixture.driver->pushed();
    QTest::qWait(100);
    EXPECT_EQ(fixture.coordinator->sessions(), 4) << "none while one runs";
    fixture.coordinator->hold(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.coordinator->sessions() == 5; }, 5000));
    EXPECT_TRUE(fixture.coordinator->lastIgnoringBackoff());
    QTest::qWait(400);
    EXPECT_EQ(fixture.coordinator->sessions(), 5) << "one follow-up for the pushes of one session";

    // Switched off, a push runs nothing.
    fixture.driver->setEnabled(false);
    fixture.driver->pushed();
    QTest::qWait(200);
    EXPECT_EQ(fixture.coordinator->sessions(), 5);
}

TEST(CloudSyncDriver, TheTimerAsksForASessionWhileActiveOnly) {
    DriverFixture fixture(true, 20ms, 250ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.coordinator->sessions() >= 3; }, 5000));
    fixture.driver->setActive(false);
    // Lets a request that was already pending run out before the count is taken; otherwise its
    // session would look like one from the timer.
    ASSERT_TRUE(fixture.settle());
    const int sessions = fixture.coordinator->sessions();
    // Covers more than two of the 250 ms intervals, so a timer still running would have raised the
    // count.
    QTest::qWait(700);
    EXPECT_EQ(fixture.coordinator->sessions(), sessions);
    fixture.driver->setActive(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fixture.coordinator->sessions() > sessions; }, 5000));
}

TEST(CloudSyncDriver, ABackgroundSessionHasTheShortBudgetAndNoFollowUp) {
    DriverFixture fixture(false);
    bool done = false;
    fixture.driver->backgroundSync([&] { done = true; });
    EXPECT_TRUE(done) << "disabled: nothing runs";
    QTest::qWait(200);
    EXPECT_EQ(fixture.coordinator->sessions(), 0);

    fixture.driver->setEnabled(true);
    ASSERT_TRUE(fixture.settle());
    ASSERT_EQ(fixture.coordinator->sessions(), 1);
    // Outside the background path this flag would bring another session after the debounce. Here
    // the count stays at 2 and nothing is pending.
    fixture.coordinator->scriptContinuations({true});
    done = false;
    fixture.driver->backgroundSync([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_EQ(fixture.coordinator->sessions(), 2);
    // The first test expects 45 for an ordinary session, so this value shows that the background
    // path passes its own limit.
    EXPECT_DOUBLE_EQ(fixture.coordinator->lastTimeout(), 8);
    EXPECT_FALSE(fixture.driver->hasPendingRequest());
}

// The same store and path are used from the second step on while the activation record changes, so
// each result follows from the record found at the time of the call. Order matters: the missing
// record has to be tested before the first one is written.
TEST(SyncRuntime, DriverIsNoneWithoutTheSyncEngineOrForALocalOnlyStoreAndNeedsAnActivation) {
    QTemporaryDir root;
    const QString legacyPath = QDir(root.path()).filePath(QStringLiteral("Brovik/Brovik.sqlite"));
    const SyncStoreLayout layout = SyncStoreLayout::forLegacyStore(legacyPath);
    ASSERT_TRUE(QDir().mkpath(layout.folder));
    CloudSyncDriver::Environment quiet;
    quiet.watchNetwork = [](QObject*, std::function<void(bool)>) {};
    quiet.watchActivation = [](QObject*, std::function<void()>) {};
    const auto container = std::make_shared<fixtures::FakeCloudContainer>();

    PersistenceController plain{[] {
        PersistenceController::Options options;
        options.inMemory = true;
        return options;
    }()};
    // No activation exists yet, but this returns null instead of throwing, so a store without the
    // sync engine is turned away before a missing activation counts as an error.
    EXPECT_EQ(SyncRuntime::driver(plain, true, legacyPath, container, {}, quiet), nullptr);

    PersistenceController store{syncStore()};
    try {
        SyncRuntime::driver(store, true, legacyPath, container, {}, quiet);
        // Reached only if no exception was thrown, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE() << "no activation: migration required";
    } catch (const Error& error) {
        EXPECT_TRUE(SyncFailureError::matches(error, SyncFailure::migrationRequired));
    }

    SyncManifest::localOnlyActivation().write(layout.activation);
    EXPECT_EQ(SyncRuntime::driver(store, true, legacyPath, container, {}, quiet), nullptr);

    // Replaces the local-only record at the same path. The new UUID gives each run a distinct
    // name.
    SyncManifest::cloudActivation(QStringLiteral("BrovikV2-") +
                                      QUuid::createUuid().toString(QUuid::WithoutBraces),
                                  QStringLiteral("_account"))
        .write(layout.activation);
    // Passing false still yields a driver with its coordinator, only switched off. Null is kept
    // for stores that cannot sync, so callers must not read a disabled driver as a missing one.
    const auto driver = SyncRuntime::driver(store, false, legacyPath, container, {}, quiet);
    ASSERT_NE(driver, nullptr);
    EXPECT_FALSE(driver->isEnabled());
    EXPECT_NE(driver->coordinator(), nullptr);
}
