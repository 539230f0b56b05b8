/*
 * Drives application start-up, retry, quit, session end and relaunch with fakes in place of the
 * windows, the store opening, the dialogs and the clock, then checks what the user would see. A
 * fixture builds the delegate around those fakes; launching it parks a completion callback in the
 * fake opener, and the test ends that open by making it succeed or fail. The activation file and
 * the settings must be in place before launch, because start-up picks its path from them. The
 * relaunch flag is reached through a static function and outlives a fixture, so the quit fixture
 * resets it. The relaunch function is tested apart from the delegate, with real processes and real
 * waiting time.
 */
#include "app/shell/AppDelegate.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/Relaunch.h"
#include "app/shell/RemoteNotification.h"
#include "app/shell/StartupPresenter.h"
#include "core/model/PersistenceController.h"
#include "core/sync/SyncFailure.h"
#include "core/sync/SyncMigration.h"
#include "tests/app/shell/ShellFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brovik;
using namespace brovik::testing;
using namespace std::chrono_literals;

namespace {

// Records what start-up puts on screen.
class FakePresenter : public StartupPresenter {
public:
    enum class Window { none, welcome, startup };

    void makeWelcomeWindow() override {
        window = Window::welcome;
        ++windowsMade;
    }
    void makeStartupWindow() override {
        window = Window::startup;
        ++windowsMade;
    }
    // Leaves the window kind and the count alone, so a test can tell a window brought forward from
    // one made anew.
    void raiseStartupWindow(bool activate) override {
        visible = true;
        lastRaiseActivated = activate;
    }
    // Clears the window whichever kind was up, so the none state after a successful open shows
    // that the delegate asked for the close.
    void closeStartupWindow() override {
        window = Window::none;
        visible = false;
    }
    // Replaces only the empty state. A late call cannot turn a running item back into a
    // provisional one, so the recorded state does not depend on how often this is called.
    void showProvisionalStatusItem() override {
        if (statusItem == StatusItem::none)
            statusItem = StatusItem::provisional;
    }
    void rebuildStatusMenu() override { statusItem = StatusItem::running; }
    bool systemTrayAvailable() const override { return trayAvailable; }
    void tellNoSystemTray() override { ++toldNoTray; }
    void tellSettingsReset(const QString& notice) override { settingsResetNotices.push_back(notice); }

    enum class StatusItem { none, provisional, running };
    Window window = Window::none;
    bool visible = false;
    bool lastRaiseActivated = false;
    // Counts both kinds of window together; a value that stays at 1 proves that an existing window
    // was reused.
    int windowsMade = 0;
    StatusItem statusItem = StatusItem::none;
    bool trayAvailable = true;
    int toldNoTray = 0;
    std::vector<QString> settingsResetNotices;
};

// Opens only when the test says how the open ended.
class FakeOpener : public HistoryOpening {
public:
    // Keeps the callback and returns at once, so the delegate stays in its opening state until the
    // test calls succeed or fail. The size of the pending list is therefore the number of opens
    // still running.
    void open(std::function<void(Outcome)> done) override { pending.push_back(std::move(done)); }

    void succeed() {
        auto done = takeOne();
        done({inMemoryStore(), std::nullopt});
    }
    // A null store together with an error is the failed outcome; the successful one carries a
    // store and no error.
    void fail(const Error& error) {
        auto done = takeOne();
        done({nullptr, error});
    }

    std::vector<std::function<void(Outcome)>> pending;

private:
    // Takes the oldest open and needs a non-empty list, since front() on an empty vector is
    // undefined. The entry is erased before the callback runs, so an open started from inside the
    // callback is simply appended and the list is not changed under a running function.
    std::function<void(Outcome)> takeOne() {
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        return done;
    }
};

// Everything the delegate needs, owned in one place. The delegate holds raw pointers to these
// members and callbacks that capture the fixture, so the fixture must outlive it.
struct DelegateFixture {
    DelegateFixture() {
        legacyPath = QDir(folder.path()).filePath(QStringLiteral("Brovik/Brovik.sqlite"));
        // Creates only the parent folder. No store file is written, because the fake opener never
        // reads the path.
        QDir().mkpath(QFileInfo(legacyPath).path());
    }

    // Builds the delegate without launching it. The settings pointer is read here for the delegate
    // and again when the controller is made, so a test that swaps the settings must do so before
    // this call.
    AppDelegate& make() {
        delegate = std::make_unique<AppDelegate>(AppDelegate::Environment{
            .presenter = &presenter,
            .opener = &opener,
            .makeController =
                [this](std::unique_ptr<PersistenceController> persistence) {
                    AppController::Environment environment = controllers.environment();
                    // Points the controller at the same settings as the delegate; otherwise a
                    // change made by one would not be seen by the other.
                    environment.defaults = settingsDefaults;
                    return std::make_unique<AppController>(std::move(persistence), std::move(environment));
                },
            .defaults = settingsDefaults,
            .clock = &clock,
            .legacyStorePath = legacyPath,
            .quit = [this] { ++quits; },
            .dialogs = &dialogs,
            .relaunch = [this] { ++relaunches; },
        });
        return *delegate;
    }

    // Puts a file where start-up looks for an activated store, which is enough to skip the welcome
    // even when the welcomeCompleted setting is unset. Call it before launching the delegate.
    void writeActivationFile() {
        const QString folderPath = SyncMigration::directory(legacyPath);
        QDir().mkpath(folderPath);
        QFile file(QDir(folderPath).filePath(QStringLiteral("activation.json")));
        file.open(QIODevice::WriteOnly);
        file.write("{}");
    }

    // Declared first and so destroyed last: the folder is still on disk while the other members
    // are torn down.
    QTemporaryDir folder;
    QString legacyPath;
    UserDefaults defaults;
    // The settings the delegate and the controller use.
    UserDefaults* settingsDefaults = &defaults;
    ManualClock clock;
    FakePresenter presenter;
    FakeOpener opener;
    ControllerFixture controllers;
    ScriptedDialogs dialogs;
    int quits = 0;
    int relaunches = 0;
    // Declared last and so destroyed first, while the clock, presenter, opener and dialogs it
    // points to are still alive. Keep it at the end when adding members.
    std::unique_ptr<AppDelegate> delegate;
};

const Error busy = SyncFailureError::make(SyncFailure::busy);

} // namespace

TEST(AppDelegate, FirstRunShowsOnlyTheWelcomeThenOpensAndShowsTheBarOnce) {
    DelegateFixture fixture;
    AppDelegate& delegate = fixture.make();
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(fixture.presenter.window, FakePresenter::Window::welcome);
    EXPECT_TRUE(fixture.presenter.lastRaiseActivated);
    EXPECT_EQ(fixture.presenter.statusItem, FakePresenter::StatusItem::none);
    EXPECT_TRUE(fixture.opener.pending.empty());
    EXPECT_EQ(delegate.statusMenu(), nullptr);

    // The argument is the sync choice and ends up in the iCloudSync setting. The same call also
    // marks the welcome as completed and starts the open.
    delegate.finishWelcome(false);
    EXPECT_TRUE(fixture.defaults.boolValue(QStringLiteral("welcomeCompleted")));
    EXPECT_FALSE(fixture.defaults.boolValue(QStringLiteral("iCloudSync")));
    EXPECT_EQ(fixture.presenter.statusItem, FakePresenter::StatusItem::provisional);
    EXPECT_EQ(fixture.presenter.window, FakePresenter::Window::startup)
        << "never activated: the start-up window";
    EXPECT_FALSE(fixture.presenter.lastRaiseActivated);
    // An assertion that stops the test, because succeed below must not run on an empty list.
    ASSERT_EQ(fixture.opener.pending.size(), 1u);
    EXPECT_TRUE(delegate.isOpening());

    fixture.opener.succeed();
    ASSERT_NE(delegate.controller(), nullptr);
    // The static accessor has to give the very same controller as the delegate, not merely some
    // controller.
    EXPECT_EQ(AppDelegate::currentController(), delegate.controller());
    EXPECT_TRUE(delegate.controller()->watcher().isRunning()) << "started";
    EXPECT_EQ(fixture.presenter.window, FakePresenter::Window::none);
    EXPECT_EQ(fixture.presenter.statusItem, FakePresenter::StatusItem::running);
    ASSERT_NE(delegate.statusMenu(), nullptr) << "the running menu is made before the tray shows it";
    EXPECT_EQ(fixture.controllers.barShown, 1);
    EXPECT_FALSE(delegate.isOpening());
    EXPECT_FALSE(delegate.showBarAfterStartup());

    // Once running, nothing opens again.
    delegate.openHistory();
    EXPECT_TRUE(fixture.opener.pending.empty());
}

// With an activation file the open runs quietly behind a provisional status item. A window appears
// only once there is an error to show.
TEST(AppDelegate, AnActivatedStoreOpensWithoutTheStartupWindowButAFailureShowsIt) {
    DelegateFixture fixture;
    fixture.writeActivationFile();
    AppDelegate& delegate = fixture.make();
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(fixture.presenter.window, FakePresenter::Window::none);
    EXPECT_EQ(fixture.presenter.statusItem, FakePresenter::StatusItem::provisional);
    ASSERT_EQ(fixture.opener.pending.size(), 1u);

    fixture.opener.fail(busy);
    EXPECT_EQ(fixture.presenter.window, FakePresenter::Window::startup);
    EXPECT_TRUE(fixture.presenter.visible);
    EXPECT_EQ(delegate.startupStatus().error(), busy.localizedDescription());
    // The static message has to match the one in the start-up status, as callers can read it
    // without having the delegate.
    EXPECT_EQ(AppDelegate::startupFailureMessage(), busy.localizedDescription());
    EXPECT_EQ(fixture.presenter.statusItem, FakePresenter::StatusItem::provisional) << "left as it was";
    EXPECT_FALSE(delegate.isOpening());
    EXPECT_EQ(delegate.controller(), nullptr);
}

TEST(AppDelegate, RetriesThirtySecondsAfterAFailure) {
    DelegateFixture fixture;
    fixture.writeActivationFile();
    AppDelegate& delegate = fixture.make();
    delegate.applicationDidFinishLaunching();
    fixture.opener.fail(busy);
    EXPECT_TRUE(delegate.retryPending());

    // The two steps add up to exactly 30 s: at 29,999 ms nothing may have started, and the last
    // millisecond has to trigger the retry.
    fixture.clock.advance(29999ms);
    EXPECT_TRUE(fixture.opener.pending.empty());
    fixture.clock.advance(1ms);
    ASSERT_EQ(fixture.opener.pending.size(), 1u);
    EXPECT_EQ(delegate.startupStatus().error(), std::nullopt) << "the error clears while the open runs";
    EXPECT_EQ(AppDelegate::startupFailureMessage(), std::nullopt);

    fixture.opener.succeed();
    EXPECT_NE(delegate.controller(), nullptr);
    EXPECT_EQ(fixture.presenter.window, FakePresenter::Window::none);
}

TEST(AppDelegate, NeverStartsASecondOpenWhileOneRuns) {
    DelegateFixture fixture;
    fixture.writeActivationFile();
    AppDelegate& delegate = fixture.make();
    delegate.applicationDidFinishLaunching();
    fixture.opener.fail(busy);

    // "Try Again" cancels the waiting retry and opens at once.
    delegate.openHistory();
    // The failed open has left the list, so a size of 1 is the new open alone, started without
    // moving the clock.
    ASSERT_EQ(fixture.opener.pending.size(), 1u);
    EXPECT_FALSE(delegate.retryPending());
    // Further "Try Again"s, a reopen and the old retry's time start nothing more.
    delegate.openHistory();
    delegate.continueWithoutSync();
    delegate.handleReopen();
    // Twice the retry delay. Had the cancelled retry survived, it would come due within this time
    // and the list would hold 2 opens.
    fixture.clock.advance(60s);
    EXPECT_EQ(fixture.opener.pending.size(), 1u);

    // Ends the single running open, which leaves the list empty. The 30 s that follow must then
    // bring back one open; leftovers from the earlier requests would make it more.
    fixture.opener.fail(busy);
    fixture.clock.advance(30s);
    EXPECT_EQ(fixture.opener.pending.size(), 1u) << "one retry per failure";
}

// A settings file that could not be read: the history opens on this computer
// (the defaults would turn sync on), and the user is told at once where the
// old file went.
TEST(AppDelegate, UnreadableSettingsOpenTheHistoryWithSyncOffAndSaySoAtOnce) {
    QTemporaryDir settingsFolder;
    const QString path = settingsFolder.filePath(QStringLiteral("defaults.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The text breaks off inside the word true, so it is not valid JSON and the whole file
        // fails to parse, including the complete first entry. The file object's scope ends before
        // the settings are loaded, which closes it and flushes the text to disk.
        file.write("{\"welcomeCompleted\": true, \"iCloudSync\": tr");
    }
    // Outlives the delegate and its controller.
    UserDefaults damaged(path);
    DelegateFixture fixture;
    fixture.writeActivationFile();
    fixture.settingsDefaults = &damaged;
    AppDelegate& delegate = fixture.make();
    delegate.applicationDidFinishLaunching();

    // Compares the stored object rather than a boolean reading, so a missing value cannot pass for
    // an explicit false.
    EXPECT_EQ(damaged.object(QStringLiteral("iCloudSync")), QVariant(false));
    ASSERT_EQ(fixture.presenter.settingsResetNotices.size(), 1u);
    // The notice has to name the place of the old file: its own path with .unreadable added.
    EXPECT_TRUE(fixture.presenter.settingsResetNotices[0].contains(path + QStringLiteral(".unreadable")));
    EXPECT_EQ(fixture.presenter.window, FakePresenter::Window::none);
    ASSERT_EQ(fixture.opener.pending.size(), 1u);
    fixture.opener.succeed();
    EXPECT_NE(delegate.controller(), nullptr);

    // A readable file says nothing.
    DelegateFixture plain;
    plain.writeActivationFile();
    plain.make().applicationDidFinishLaunching();
    EXPECT_TRUE(plain.presenter.settingsResetNotices.empty());
}

// `pandelworth --settings`: the window at once while running, else once the
// history is open.
TEST(AppDelegate, SettingsAskedForDuringStartupOpenOnceTheHistoryIs) {
    DelegateFixture fixture;
    fixture.writeActivationFile();
    AppDelegate& delegate = fixture.make();
    delegate.applicationDidFinishLaunching();
    // No controller exists yet, so the request can only be remembered. The successful open below
    // has to carry it out.
    delegate.openSettings();
    EXPECT_EQ(delegate.controller(), nullptr);
    fixture.opener.succeed();
    ASSERT_NE(delegate.controller(), nullptr);
    EXPECT_TRUE(delegate.controller()->settingsWindow().isVisible());
    // Closes the window so that the next visibility check tests the second request and not what
    // the first one left behind.
    delegate.controller()->settingsWindow().close();
    delegate.openSettings();
    EXPECT_TRUE(delegate.controller()->settingsWindow().isVisible());
    delegate.controller()->settingsWindow().close();
}

TEST(AppDelegate, ContinueWithoutSyncTurnsSyncOffBeforeOpening) {
    DelegateFixture fixture;
    fixture.writeActivationFile();
    fixture.defaults.set(QStringLiteral("welcomeCompleted"), true);
    AppDelegate& delegate = fixture.make();
    delegate.applicationDidFinishLaunching();
    fixture.opener.fail(SyncFailureError::make(SyncFailure::migrationRequired));
    EXPECT_TRUE(delegate.startupStatus().error().has_value());

    delegate.continueWithoutSync();
    // Sync must be stored as an explicit false; an unset value would fall back to the default,
    // which turns sync on.
    EXPECT_EQ(fixture.defaults.object(QStringLiteral("iCloudSync")), QVariant(false));
    // The new open starts at once, with no clock advance, so the user does not wait for the 30 s
    // retry.
    EXPECT_EQ(fixture.opener.pending.size(), 1u);
}

TEST(AppDelegate, AReopenDuringStartupBringsTheWindowForwardAndShowsTheBarAfterwards) {
    DelegateFixture fixture;
    fixture.writeActivationFile();
    AppDelegate& delegate = fixture.make();
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(fixture.presenter.window, FakePresenter::Window::none);

    delegate.handleReopen();
    EXPECT_EQ(fixture.presenter.window, FakePresenter::Window::startup) << "even with an activation file";
    EXPECT_TRUE(delegate.showBarAfterStartup());
    fixture.opener.succeed();
    // The reopen during start-up is kept as a flag and honoured once: one request, one showing of
    // the bar.
    EXPECT_EQ(fixture.controllers.barShown, 1);

    // Running: every reopen opens the bar, with a taskbar entry or without.
    delegate.handleReopen();
    EXPECT_EQ(fixture.controllers.barShown, 2);
    fixture.defaults.set(QStringLiteral("showDockIcon"), true);
    delegate.handleReopen();
    EXPECT_EQ(fixture.controllers.barShown, 3);
}

TEST(AppDelegate, TheWelcomeStaysAfterItsWindowIsClosedAndAReopenBringsItBack) {
    DelegateFixture fixture;
    AppDelegate& delegate = fixture.make();
    delegate.applicationDidFinishLaunching();
    // Changes only the visibility and leaves the window kind as welcome, which is the state after
    // a close that did not go through the delegate.
    fixture.presenter.visible = false; // closed with its close button: still held
    delegate.handleReopen();
    EXPECT_EQ(fixture.presenter.window, FakePresenter::Window::welcome);
    EXPECT_TRUE(fixture.presenter.visible);
    // Still 1: the welcome was raised again, not built a second time. The open stays unstarted as
    // long as the welcome is unfinished.
    EXPECT_EQ(fixture.presenter.windowsMade, 1);
    EXPECT_TRUE(fixture.opener.pending.empty());
    EXPECT_EQ(fixture.presenter.statusItem, FakePresenter::StatusItem::none);
}

TEST(AppDelegate, AStartupWindowStillUpWhenTheWelcomeIsNeededIsBroughtForwardInstead) {
    DelegateFixture fixture;
    fixture.writeActivationFile();
    AppDelegate& delegate = fixture.make();
    delegate.applicationDidFinishLaunching();
    fixture.opener.fail(busy);
    ASSERT_EQ(fixture.presenter.window, FakePresenter::Window::startup);

    // The welcomeCompleted setting was never set in this test, so the activation file alone kept
    // the welcome away. Removing it makes the next open request need the welcome.
    QFile::remove(
        QDir(SyncMigration::directory(fixture.legacyPath)).filePath(QStringLiteral("activation.json")));
    delegate.openHistory(); // the welcome is needed now
    EXPECT_EQ(fixture.presenter.window, FakePresenter::Window::startup);
    // Launching made no window and the failure made one. A count of 2 would mean that a welcome
    // had been built on top of the start-up window.
    EXPECT_EQ(fixture.presenter.windowsMade, 1);
    EXPECT_FALSE(delegate.isOpening());
    EXPECT_TRUE(fixture.opener.pending.empty());
}

namespace {

// A running delegate whose store can no longer save: every capture stays waiting.
struct QuitFixture : DelegateFixture {
    QuitFixture() {
        writeActivationFile();
        // These settings are written before the delegate is launched, so start-up and the
        // controller see them from the beginning.
        AppSettings settings(defaults);
        settings.setWelcomeCompleted(true);
        settings.setICloudSync(false);
        // No background work on the store.
        settings.setRetention(RetentionPolicy::unlimited);
        settings.setDidRunThumbnailBackfill(true);
        make().applicationDidFinishLaunching();
        opener.succeed();
        // The flag is static and would carry over from one test to the next, so it is cleared here
        // and again in the destructor.
        AppDelegate::relaunchAfterQuit() = false;
    }
    ~QuitFixture() { AppDelegate::relaunchAfterQuit() = false; }

    // Removes the store first, so the captures queued afterwards have nowhere to be saved and stay
    // pending. The closing assertion returns from this helper only; the calling test runs on with
    // the failure recorded.
    void waitingCaptures(int count) {
        delegate->controller()->persistence().container().coordinator()->removeStore();
        for (int i = 0; i < count; ++i)
            delegate->controller()->clipboardCaptures().enqueue(
                {.content = ClipContent::text(QStringLiteral("waiting %1").arg(i)), .date = clock.now()});
        ASSERT_EQ(delegate->controller()->clipboardCaptures().pendingCount(), count);
    }
};

} // namespace

TEST(QuitGuard, QuitsAtOnceWithNothingWaitingOrBeforeTheHistoryIsOpen) {
    {
        DelegateFixture fixture;
        AppDelegate& delegate = fixture.make();
        // No activation file and no completed welcome: the delegate is still at the welcome and
        // has no controller whose captures could hold back the quit.
        delegate.applicationDidFinishLaunching();
        EXPECT_TRUE(delegate.requestQuit());
        EXPECT_EQ(fixture.quits, 1);
        EXPECT_TRUE(fixture.dialogs.alerts.empty());
    }
    {
        QuitFixture fixture;
        EXPECT_TRUE(fixture.delegate->requestQuit());
        EXPECT_EQ(fixture.quits, 1);
        EXPECT_TRUE(fixture.dialogs.alerts.empty());
        // Asked again while quitting: no second question, no second quit.
        EXPECT_TRUE(fixture.delegate->requestQuit());
        EXPECT_EQ(fixture.quits, 1);
    }
}

// The scripted answer is the index of the chosen button: 0 is Keep Open, so the request returns
// false and nothing quits; 1 is Quit and Discard, so it returns true and quits once. Changing the
// button order changes the meaning of both.
TEST(QuitGuard, WaitingCapturesAskKeepOpenOrQuitAndDiscard) {
    struct Case {
        int answer;
        bool quits;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}}) {
        QuitFixture fixture;
        fixture.waitingCaptures(3);
        fixture.dialogs.answers = {c.answer};
        EXPECT_EQ(fixture.delegate->requestQuit(), c.quits);
        EXPECT_EQ(fixture.quits, c.quits ? 1 : 0);
        ASSERT_EQ(fixture.dialogs.alerts.size(), 1u);
        const Dialogs::Alert& alert = fixture.dialogs.alerts.front();
        EXPECT_EQ(alert.message, QStringLiteral("Some clippings haven’t been saved"));
        EXPECT_EQ(alert.informativeText,
                  QStringLiteral("3 clippings are waiting to save. Keep Pandelworth open to retry. Quitting "
                                 "will discard these unsaved clippings."));
        EXPECT_EQ(alert.style, Dialogs::Style::warning);
        EXPECT_EQ(alert.buttons,
                  (QStringList{QStringLiteral("Keep Open"), QStringLiteral("Quit and Discard")}));
        // Index 1 is marked destructive while the default stays at 0, so pressing Return cannot
        // discard the captures.
        EXPECT_EQ(alert.destructiveButton, 1);
        EXPECT_EQ(Dialogs::defaultButton(alert), 0) << "Return keeps the application open";
    }
    // One waiting capture reads in the singular.
    QuitFixture fixture;
    fixture.waitingCaptures(1);
    // No answer is scripted and the result is ignored, since only the wording of the alert matters
    // here.
    fixture.delegate->requestQuit();
    ASSERT_EQ(fixture.dialogs.alerts.size(), 1u);
    EXPECT_EQ(fixture.dialogs.alerts.front().informativeText,
              QStringLiteral("1 clipping is waiting to save. Keep Pandelworth open to retry. Quitting will "
                             "discard this unsaved clipping."));
}

TEST(QuitGuard, ASecondRequestWhileAskingAsksNothingMore) {
    QuitFixture fixture;
    fixture.waitingCaptures(2);
    // Starts as true so that the test also fails if the hook below never runs.
    bool inner = true;
    // Runs while the alert is up and asks to quit again from inside the first request. The inner
    // call has to return false without a second alert, and the outer one still follows its own
    // answer.
    fixture.dialogs.whileShown = [&](const Dialogs::Alert&) { inner = fixture.delegate->requestQuit(); };
    fixture.dialogs.answers = {1};
    EXPECT_TRUE(fixture.delegate->requestQuit());
    EXPECT_FALSE(inner);
    EXPECT_EQ(fixture.dialogs.alerts.size(), 1u);
    EXPECT_EQ(fixture.quits, 1);
}

TEST(QuitGuard, KeepOpenCancelsARelaunchAsWellAsTheQuit) {
    {
        QuitFixture fixture;
        fixture.waitingCaptures(3);
        // No answer is scripted, and the unanswered alert counts as Keep Open. That has to clear
        // the relaunch flag too, or the next ordinary quit would start the application again.
        fixture.delegate->requestRelaunch();
        EXPECT_EQ(fixture.quits, 0);
        EXPECT_FALSE(AppDelegate::relaunchAfterQuit());
        // A later ordinary quit does not relaunch.
        fixture.dialogs.answers = {1};
        EXPECT_TRUE(fixture.delegate->requestQuit());
        fixture.delegate->relaunchIfRequested();
        EXPECT_EQ(fixture.relaunches, 0);
    }
    {
        QuitFixture fixture;
        fixture.delegate->requestRelaunch();
        // With nothing waiting, the relaunch request quits without a question and leaves the flag
        // set for the step that runs after the quit.
        EXPECT_EQ(fixture.quits, 1);
        EXPECT_TRUE(AppDelegate::relaunchAfterQuit());
        fixture.delegate->relaunchIfRequested();
        EXPECT_EQ(fixture.relaunches, 1);
        // Acting on the flag also clears it, so one request gives one relaunch.
        EXPECT_FALSE(AppDelegate::relaunchAfterQuit());
    }
}

TEST(QuitGuard, TheSessionsEndIsRefusedOnlyWhenTheUserKeepsTheAppOpen) {
    {
        // Nothing waiting: the session manager is not even asked for the user.
        QuitFixture fixture;
        int asked = 0;
        // The callback stands for asking the session manager whether the user may be questioned.
        // It counts its calls, so 0 shows that the check for waiting captures comes first.
        EXPECT_TRUE(fixture.delegate->confirmSessionEnd([&] { return ++asked > 0; }));
        EXPECT_EQ(asked, 0);
    }
    struct Case {
        bool mayAsk;
        int answer;
        bool ends;
        std::size_t alerts;
    };
    // In the last row questions are not allowed, so the session ends without an alert although two
    // captures wait. The scripted 0 would have kept the application open, which shows that the
    // dialog was not consulted.
    for (const Case& c : {Case{true, 0, false, 1}, Case{true, 1, true, 1}, Case{false, 0, true, 0}}) {
        QuitFixture fixture;
        fixture.waitingCaptures(2);
        fixture.dialogs.answers = {c.answer};
        EXPECT_EQ(fixture.delegate->confirmSessionEnd([&] { return c.mayAsk; }), c.ends);
        EXPECT_EQ(fixture.dialogs.alerts.size(), c.alerts);
        // Confirming only answers the session manager; even when the session may end, this call
        // does not quit the application itself.
        EXPECT_EQ(fixture.quits, 0);
    }
}

// A push counts when both the container and the subscription match. The rows after the first each
// break one condition: a foreign container, a missing key, another subscription with the same
// prefix, a number where text belongs, and an empty payload.
TEST(RemoteNotification, OnlyPushesOfTheHistorysSubscriptionInOurContainerCount) {
    const QString container = PersistenceController::cloudKitContainerIdentifier;
    const QString history = QStringLiteral("BrovikV2-changes");
    struct Case {
        QVariantMap payload;
        bool counts;
    };
    const std::vector<Case> cases{
        {{{RemoteNotification::containerIdentifierKey, container},
          {RemoteNotification::subscriptionIDKey, history}},
         true},
        {{{RemoteNotification::containerIdentifierKey, QStringLiteral("cloud.other.App")},
          {RemoteNotification::subscriptionIDKey, history}},
         false},
        {{{RemoteNotification::subscriptionIDKey, history}}, false},
        {{{RemoteNotification::containerIdentifierKey, container}}, false},
        {{{RemoteNotification::containerIdentifierKey, container},
          {RemoteNotification::subscriptionIDKey, QStringLiteral("BrovikV2-other")}},
         false},
        {{{RemoteNotification::containerIdentifierKey, container},
          {RemoteNotification::subscriptionIDKey, 7}},
         false},
        {{}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoteNotification::isHistoryPush(c.payload, container), c.counts) << c.payload.size();
}

TEST(Relaunch, StartsTheProgramAndWaitsAtMostTheLimitForItToComeUp) {
    QTemporaryDir folder;
    const QString marker = folder.filePath(QStringLiteral("up"));
    // The shell creates the marker file, and the check reports the program as up once that file
    // exists. The 10 s are an upper limit, so a quick start does not have to wait for them.
    EXPECT_TRUE(relaunchApplication(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("touch '%1'").arg(marker)},
        [&] { return QFileInfo::exists(marker); }, 10s));
    QElapsedTimer waited;
    waited.start();
    // This program starts but its check stays false, so the call has to use the full 300 ms before
    // giving up. The elapsed time proves that it did not return early.
    EXPECT_FALSE(relaunchApplication(
        QStringLiteral("/bin/true"), {}, [] { return false; }, 300ms));
    EXPECT_GE(waited.elapsed(), 300);
    // The check would say yes at once, yet the result is false: a program that cannot be started
    // is a failure whatever the check reports.
    EXPECT_FALSE(relaunchApplication(
        QStringLiteral("/nonexistent/pandelworth"), {}, [] { return true; }, 300ms));
}

TEST(AppDelegate, ASecondLaunchAlwaysOpensTheBarAndAMissingTrayIsToldOnceWhenTheIconShouldShow) {
    struct Case {
        bool showsIcon;
        bool trayAvailable;
        int told;
    };
    // Only the first row expects a notice: the icon is wanted but there is no tray. With a tray,
    // or with the icon switched off, the user has nothing to be told.
    for (const Case& c : {Case{true, false, 1}, Case{true, true, 0}, Case{false, false, 0}}) {
        SCOPED_TRACE(::testing::Message() << "icon " << c.showsIcon << ", tray " << c.trayAvailable);
        DelegateFixture fixture;
        fixture.writeActivationFile();
        fixture.defaults.set(QStringLiteral("welcomeCompleted"), true);
        fixture.defaults.set(QStringLiteral("showMenuBarIcon"), c.showsIcon);
        fixture.presenter.trayAvailable = c.trayAvailable;
        AppDelegate& delegate = fixture.make();
        delegate.applicationDidFinishLaunching();
        fixture.opener.succeed();
        ASSERT_NE(delegate.controller(), nullptr);
        ASSERT_FALSE(delegate.controller()->settings().showDockIcon()) << "no taskbar entry by default";
        EXPECT_EQ(fixture.controllers.barShown, 0);

        // Without a taskbar entry or a tray icon, launching again is the way to the bar.
        delegate.handleReopen();
        delegate.handleReopen();
        EXPECT_EQ(fixture.controllers.barShown, 2) << "every second launch opens the bar";

        // A tray host of the session may come up a little after the application.
        fixture.clock.advance(AppDelegate::systemTrayGrace - 1ms);
        EXPECT_EQ(fixture.presenter.toldNoTray, 0);
        fixture.clock.advance(5min);
        EXPECT_EQ(fixture.presenter.toldNoTray, c.told);
        // Rebuilding the menu could start the tray check afresh, so another five minutes pass to
        // show that the count does not grow.
        delegate.rebuildStatusMenu();
        fixture.clock.advance(5min);
        EXPECT_EQ(fixture.presenter.toldNoTray, c.told) << "told once";
    }
}
