/*
 * Drives the tray's status menu, its manual cloud sync, the status item that carries it and the
 * updater behind it, on an AppController whose sync driver, coordinator and update source are
 * fakes. A MenuFixture starts the controller, keeps raw pointers to the fakes it gave away and
 * builds the menu on top. Tests act through trigger(), runManualSync() or a status published by
 * the fake driver, then read counters, signals and the menu's description. A manual sync waits on
 * a worker's clock that moves only when it sleeps, so a minute of waiting costs no real minute.
 * Results that come from another thread are awaited with the event loop turning.
 */
#include "app/shell/StatusMenu.h"
#include "app/shell/AppUpdater.h"
#include "app/shell/StatusItem.h"
#include "app/shell/StatusMenuContent.h"
#include "tests/app/shell/ShellFixture.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace brovik;
using namespace brovik::testing;
using namespace brovik::StatusMenuContent;

namespace {

// A coordinator whose sessions end when the test says so (or never).
class FakeCoordinator : public CloudSyncCoordinating {
public:
    // Returns at once and only records its arguments, so how long a session seems to last is
    // decided by snapshot(), not by this call.
    void syncNow(double timeoutSeconds, std::shared_ptr<SyncCancellation>, bool ignoringBackoff) override {
        ++sessions;
        lastTimeout = timeoutSeconds;
        lastIgnoringBackoff = ignoringBackoff;
    }
    void cancel(const std::shared_ptr<SyncCancellation>&) override {}
    // Each read is counted, and the count decides the answer: with stopRunningAfter at 3, reads
    // one to three return the status as set and the fourth returns it with running off. Only the
    // copy is changed. The count is not reset, so a second sync on the same fake would find it
    // stopped at its first read.
    CloudSyncStatus snapshot() const override {
        ++snapshots;
        std::lock_guard guard(mutex);
        CloudSyncStatus status = current;
        if (stopRunningAfter >= 0 && snapshots > stopRunningAfter)
            status.running = false;
        return status;
    }
    void set(CloudSyncStatus status) {
        std::lock_guard guard(mutex);
        current = std::move(status);
    }

    // The counters are atomic because the manual sync uses the coordinator off the main thread
    // while the test reads them.
    std::atomic<int> sessions{0};
    mutable std::atomic<int> snapshots{0};
    std::atomic<double> lastTimeout{0};
    std::atomic<bool> lastIgnoringBackoff{false};
    // The status stops running after this many reads; below zero never.
    int stopRunningAfter = 3;

private:
    // Guards the status alone. stopRunningAfter lies outside it, so a test sets that before it
    // starts a sync.
    mutable std::mutex mutex;
    CloudSyncStatus current;
};

class FakeDriver : public CloudSyncDriving {
public:
    // Counted but not acted on: a requested session never reaches the coordinator here.
    void request() override { ++requests; }
    void setEnabled(bool) override {}
    // Holds one handler, and a later one replaces it.
    void setChangeHandler(std::function<void()> handler) override { changed = std::move(handler); }
    CloudSyncStatus status() const override { return published; }
    std::shared_ptr<CloudSyncCoordinating> coordinator() override { return coordinatorShared; }

    // The status is stored before the handler runs, so a handler that asks status() gets the new
    // one. The handler runs on the caller's thread and has returned when publish() does.
    void publish(CloudSyncStatus status) {
        published = std::move(status);
        if (changed)
            changed();
    }

    int requests = 0;
    CloudSyncStatus published;
    std::function<void()> changed;
    // Shared, and the same object on each call of coordinator(), so a test can set it up before
    // the sync and count its sessions afterwards.
    std::shared_ptr<FakeCoordinator> coordinatorShared = std::make_shared<FakeCoordinator>();
};

// An updater that answers what the test tells it.
class FakeUpdater : public SoftwareUpdater {
public:
    explicit FakeUpdater(bool source = true)
        : source(source) {}
    bool hasUpdateSource() const override { return source; }
    // Answers whether a check is possible before it returns, so an AppUpdater built on this fake
    // knows it without an event loop turn. The callback is kept for tests that change the answer
    // later.
    void start(SoftwareUpdaterDelegate* d, std::function<void(bool)> canCheck) override {
        delegate = d;
        canCheckChanged = std::move(canCheck);
        canCheckChanged(source);
    }
    void checkForUpdates() override { ++checks; }

    bool source;
    // Not owned, and null until start() is called.
    SoftwareUpdaterDelegate* delegate = nullptr;
    std::function<void(bool)> canCheckChanged;
    int checks = 0;
};

// The fixture's order matters: the defaults are written before the controller starts, and the menu
// is built last because it takes the controller and the updater by reference.
struct MenuFixture {
    explicit MenuFixture(bool withDriver = true) {
        // Sync is on for every test unless the test turns it off, and it has to be on before
        // start() for the controller to begin with it.
        controllers.defaults.set(QStringLiteral("iCloudSync"), true);
        AppController::Environment environment = controllers.environment();
        if (withDriver)
            environment.makeSyncDriver = [this](PersistenceController&, bool, const QString&) {
                // The controller owns the driver; the fixture keeps only a raw pointer, which
                // stays null when it was built without one.
                auto made = std::make_unique<FakeDriver>();
                driver = made.get();
                return made;
            };
        controllers.make(std::move(environment)).start();
        auto fake = std::make_unique<FakeUpdater>();
        // Taken before the move, since the AppUpdater owns the fake afterwards.
        updates = fake.get();
        updater = std::make_unique<AppUpdater>(std::move(fake));
        // The manual sync's waiting runs on a thread, with time that moves only
        // when it sleeps.
        menu = std::make_unique<StatusMenu>(
            controller(), *updater,
            StatusMenu::Environment{
                .quit = [this] { ++quits; },
                .clock = &controllers.clock,
                .manualSync = {.now =
                                   [this] {
                                       // The count of nanoseconds becomes a point in time
                                       // directly, so the worker's clock starts at zero.
                                       return ManualSync::Clock::time_point(
                                           std::chrono::nanoseconds(workerTime.load()));
                                   },
                               .sleep =
                                   [this](std::chrono::milliseconds by) {
                                       // Sleeping returns at once and only moves the clock: a
                                       // sleep of 250 ms adds 250,000,000. The counter is atomic
                                       // because the worker writes it and the tests read it.
                                       workerTime += std::chrono::nanoseconds(by).count();
                                   }},
            });
    }

    AppController& controller() { return *controllers.controller; }
    bool syncClickable() const { return menu->syncMenuItem().isClickable(); }
    // Waits until the manual sync is over.
    bool manualSyncEnds() {
        // The 10 s are real time, a limit for a sync that hangs, and have nothing to do with the
        // worker's clock. The event loop turns during the wait.
        return QTest::qWaitFor([&] { return !menu->manualSyncRunning(); }, 10000);
    }

    ControllerFixture controllers;
    FakeDriver* driver = nullptr;
    FakeUpdater* updates = nullptr;
    std::unique_ptr<AppUpdater> updater;
    // Declared after the controller and the updater, so it is destroyed before them.
    std::unique_ptr<StatusMenu> menu;
    // Nanoseconds on the worker's clock.
    std::atomic<qint64> workerTime{0};
    int quits = 0;
};

} // namespace

TEST(StatusMenu, ItemsReachTheControllerTheColourHistoryAndTheApplication) {
    MenuFixture fixture;
    ColorHistoryStore& colors = fixture.controller().colorHistory();
    // Fixed times in UTC, so the colours compare equal whenever and wherever the test runs.
    const PickedColor orange{255, 128, 0, 255, QDateTime::fromSecsSinceEpoch(1765880000, Qt::UTC)};
    const PickedColor blue{0, 0, 255, 255, QDateTime::fromSecsSinceEpoch(1765880100, Qt::UTC)};
    colors.add(orange, 10);
    colors.add(blue, 10);

    fixture.menu->trigger(Action::openBar, {});
    EXPECT_EQ(fixture.controllers.barToggles, 1);

    // A remove item with anything but a colour does nothing.
    fixture.menu->trigger(Action::removeColor, QStringLiteral("#FF8000"));
    // The text names orange, which is in the history, yet both colours stay: the item needs a
    // PickedColor, not a colour's name.
    EXPECT_EQ(colors.colors().size(), 2);
    fixture.menu->trigger(Action::removeColor, QVariant::fromValue(orange));
    EXPECT_EQ(colors.colors(), QList<PickedColor>{blue});

    fixture.menu->trigger(Action::clearColors, {});
    EXPECT_TRUE(colors.colors().isEmpty());
    const MenuDescription menu = fixture.menu->description();
    // An emptied history keeps its submenu, with one line of explanation in it, so the item does
    // not vanish from the menu.
    const MenuItemDescription* recent = findMenuItem(menu, QStringLiteral("Recent Colours"));
    ASSERT_NE(recent, nullptr);
    ASSERT_EQ(recent->submenu.size(), 1u);
    EXPECT_EQ(recent->submenu[0].title, QStringLiteral("No colours picked yet"));

    fixture.menu->trigger(Action::checkForUpdates, {});
    EXPECT_EQ(fixture.updates->checks, 1);
    fixture.menu->trigger(Action::quit, {});
    EXPECT_EQ(fixture.quits, 1);
}

TEST(StatusMenu, IsKeptUpToDateOnEveryChangeNotOnlyWhenItOpens) {
    MenuFixture fixture;
    QSignalSpy changed(fixture.menu.get(), &StatusMenu::changed);
    fixture.controller().colorHistory().add({1, 2, 3, 255, QDateTime::currentDateTimeUtc()}, 10);
    // Checked without an event loop turn, so the signal has to be sent during the change itself.
    // The same holds for the counts below.
    EXPECT_EQ(changed.size(), 1);
    fixture.controller().settings().setColorPickerFormat(ColorFormat::rgb);
    EXPECT_EQ(changed.size(), 2);
    // Registering again a hot key that another program now holds shows its conflict.
    fixture.controllers.hotkeys.taken.insert({19, 0x300});
    fixture.controller().registerCaptureAreaHotkey();
    // A lower bound, as registering may announce more than one change. The count is therefore
    // taken afresh before the next exact check.
    EXPECT_GE(changed.size(), 3);
    EXPECT_EQ(findMenuItem(fixture.menu->description(), QStringLiteral("Capture Area"))->toolTip,
              captureAreaConflictToolTip);
    CloudSyncStatus running;
    running.running = true;
    const auto before = changed.size();
    fixture.driver->publish(running);
    EXPECT_EQ(changed.size(), before + 1);
    EXPECT_FALSE(fixture.syncClickable());

    // While open, the sync item is refreshed every 30 s.
    fixture.menu->menuWillOpen();
    EXPECT_TRUE(fixture.menu->refreshesWhileOpen());
    fixture.menu->menuDidClose();
    EXPECT_FALSE(fixture.menu->refreshesWhileOpen());
}

TEST(StatusMenu, SyncItemIsGreyedAndInertWithSyncOffOrWithoutADriver) {
    {
        // The driver pointer is null in this block and must not be used.
        MenuFixture fixture(false);
        EXPECT_FALSE(fixture.syncClickable());
        fixture.menu->runManualSync();
        // Checked right after the call: a refused sync must not even start its worker.
        EXPECT_FALSE(fixture.menu->manualSyncRunning());
        EXPECT_FALSE(
            findMenuItem(fixture.menu->description(), QStringLiteral("Sync with Pandelworth Sync"))->enabled);
    }
    {
        MenuFixture fixture;
        fixture.controller().settings().setICloudSync(false);
        EXPECT_FALSE(fixture.syncClickable());
        fixture.menu->runManualSync();
        EXPECT_FALSE(fixture.menu->manualSyncRunning());
        // Sync is off but the driver still exists, so the coordinator can show that no session
        // reached it.
        EXPECT_EQ(fixture.driver->coordinatorShared->sessions, 0);
    }
}

TEST(StatusMenu, ManualSyncRunsOneSessionIgnoringTheBackoffAndAClickWhileItRunsDoesNothing) {
    MenuFixture fixture;
    FakeCoordinator& coordinator = *fixture.driver->coordinatorShared;
    CloudSyncStatus running;
    running.running = true;
    // Only the coordinator is told that a session runs. The driver's published status is left
    // alone, which is why the item can still be clicked.
    coordinator.set(running);
    EXPECT_TRUE(fixture.syncClickable());

    fixture.menu->runManualSync();
    EXPECT_TRUE(fixture.menu->manualSyncRunning());
    EXPECT_FALSE(fixture.syncClickable());
    EXPECT_TRUE(fixture.menu->syncMenuItem().isChecking());
    // Both ways of asking again, the direct call and the menu item, have to be ignored while the
    // first sync is under way. The single session counted below shows it.
    fixture.menu->runManualSync();
    fixture.menu->trigger(Action::syncNow, {});

    ASSERT_TRUE(fixture.manualSyncEnds());
    EXPECT_EQ(coordinator.sessions, 1);
    EXPECT_EQ(coordinator.lastTimeout, 45.0);
    EXPECT_TRUE(coordinator.lastIgnoringBackoff);
    // Read every 0.25 s until it stopped running.
    EXPECT_EQ(coordinator.snapshots, 4);
    EXPECT_EQ(fixture.workerTime.load(), std::chrono::nanoseconds(std::chrono::milliseconds(750)).count());
    EXPECT_TRUE(fixture.syncClickable());
    // The status asked for no continuation, so nothing is requested from the driver afterwards.
    EXPECT_EQ(fixture.driver->requests, 0);
}

TEST(StatusMenu, AManualSyncThatLeavesWorkIsFollowedByOneRequestedSession) {
    MenuFixture fixture;
    CloudSyncStatus left;
    // This flag is what separates the case from the plain manual sync above, after which no
    // request is made.
    left.needsContinuation = true;
    left.message = CloudSyncStatus::continuingMessage(3);
    fixture.driver->coordinatorShared->set(left);
    fixture.menu->runManualSync();
    ASSERT_TRUE(fixture.manualSyncEnds());
    EXPECT_EQ(fixture.driver->requests, 1);
}

TEST(StatusMenu, AManualSyncWhoseCoordinatorNeverStopsRunningIsGivenUpAfterItsLimitAndAGracePeriod) {
    MenuFixture fixture;
    FakeCoordinator& coordinator = *fixture.driver->coordinatorShared;
    // Below zero the fake never turns running off by itself, so only the time limit can end the
    // wait.
    coordinator.stopRunningAfter = -1;
    CloudSyncStatus stuck;
    stuck.running = true;
    stuck.message = CloudSyncStatus::uploadingMessage;
    coordinator.set(stuck);
    LogCapture log;

    fixture.menu->runManualSync();
    ASSERT_TRUE(fixture.manualSyncEnds());
    // The 45 s given to the session as its timeout and 15 s of grace make the 60 s.
    EXPECT_EQ(fixture.workerTime.load(), std::chrono::nanoseconds(std::chrono::seconds(60)).count());
    EXPECT_TRUE(log.contains(QStringLiteral("Manual sync still running after its time limit")));
    // The item can be used again.
    EXPECT_TRUE(fixture.syncClickable());
    // The worker's clock still stands at 60 s, so the second run has to measure its limit from its
    // own start.
    fixture.menu->runManualSync();
    EXPECT_TRUE(fixture.manualSyncEnds());
    EXPECT_EQ(coordinator.sessions, 2);
}

TEST(StatusItem, CarriesTheStatusMenuFilledAgainAfterEveryChangeAndNoneWhenTheIconIsHidden) {
    MenuFixture fixture;
    StatusItem item({});
    item.showRunning(true, fixture.menu.get());
    ASSERT_NE(item.menu(), nullptr);
    // Asks the item for its menu on each call, so it sees the entries of the moment and not those
    // from before a refill. An unknown title gives an empty list.
    auto submenuTitles = [&](const QString& title) {
        QStringList titles;
        for (QAction* action : item.menu()->actions())
            if (action->text() == title && action->menu())
                for (QAction* entry : action->menu()->actions())
                    titles << entry->text();
        return titles;
    };
    // Counts the top level only. QMenu lists separators among its actions, so adding one changes
    // the number too.
    EXPECT_EQ(item.menu()->actions().size(), 18);
    EXPECT_EQ(submenuTitles(QStringLiteral("Recent Colours")),
              QStringList{QStringLiteral("No colours picked yet")});

    // A colour picked while the menu exists shows without the menu opening.
    const PickedColor orange{255, 128, 0, 255, QDateTime::fromSecsSinceEpoch(1765880000, Qt::UTC)};
    fixture.controller().colorHistory().add(orange, 10);
    // The refill may come later than the change, so it is awaited instead of checked at once.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return submenuTitles(QStringLiteral("Recent Colours")).contains(QStringLiteral("#FF8000")); },
        2000));

    // Choosing an item reaches the controller.
    // The bar's item shows its hot key, as the other hot-key items do.
    for (QAction* action : item.menu()->actions())
        if (action->text() == QStringLiteral("Open Clipboard Bar\tSuper+Shift+V"))
            action->trigger();
    EXPECT_EQ(fixture.controllers.barToggles, 1);

    // Opening starts the 30 s refresh, closing ends it.
    emit item.menu()->aboutToShow();
    EXPECT_TRUE(fixture.menu->refreshesWhileOpen());
    emit item.menu()->aboutToHide();
    EXPECT_FALSE(fixture.menu->refreshesWhileOpen());

    item.showRunning(false, fixture.menu.get());
    EXPECT_EQ(item.menu(), nullptr);
    EXPECT_FALSE(item.isShown());
}

TEST(AppUpdater, OnlyScheduledChecksLeaveAPendingVersionUntilTheUserAttendsOrTheSessionEnds) {
    auto fake = std::make_unique<FakeUpdater>();
    FakeUpdater* updates = fake.get();
    AppUpdater updater(std::move(fake));
    // Building the AppUpdater has to call start() on the fake, as the delegate would still be null
    // here otherwise.
    SoftwareUpdaterDelegate& delegate = *updates->delegate;
    EXPECT_TRUE(updater.canCheckForUpdates());
    EXPECT_TRUE(delegate.supportsGentleScheduledUpdateReminders());
    const AvailableUpdate update{QStringLiteral("2.1")};
    EXPECT_TRUE(delegate.shouldShowScheduledUpdate(update, true));
    EXPECT_FALSE(delegate.shouldShowScheduledUpdate(update, false));

    // With the flag true the update leaves nothing pending; with false, as in the next call, its
    // version stays pending.
    delegate.willShowUpdate(update, true);
    EXPECT_EQ(updater.pendingVersion(), std::nullopt);

    delegate.willShowUpdate(update, false);
    EXPECT_EQ(updater.pendingVersion(), QStringLiteral("2.1"));
    delegate.didReceiveUserAttention(update);
    EXPECT_EQ(updater.pendingVersion(), std::nullopt);

    // From another thread the change arrives on the main thread.
    std::thread([&] { delegate.willShowUpdate(update, false); }).join();
    // The other thread has been joined, so its call is over, yet nothing has changed: the main
    // thread takes the change in only when its event loop turns, which the wait on the next line
    // allows.
    EXPECT_EQ(updater.pendingVersion(), std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return updater.pendingVersion().has_value(); }, 5000));
    // Ending the session clears the version even though the user never attended to it.
    delegate.willFinishUpdateSession();
    EXPECT_EQ(updater.pendingVersion(), std::nullopt);

    // Busy: no check can start.
    std::thread([&] { updates->canCheckChanged(false); }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !updater.canCheckForUpdates(); }, 5000));
}

TEST(AppUpdater, APackagedInstallationHasNoUpdateSourceAndCannotCheck) {
    AppUpdater updater(SoftwareUpdater::packageManaged());
    EXPECT_FALSE(updater.hasUpdateSource());
    EXPECT_FALSE(updater.canCheckForUpdates());
    // Asking all the same must do no harm: the call returns and leaves no version pending.
    updater.checkForUpdates();
    EXPECT_EQ(updater.pendingVersion(), std::nullopt);
}
