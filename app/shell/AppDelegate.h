#pragma once

#include "app/shell/AppController.h"
#include "app/shell/AppUpdater.h"
#include "app/shell/HistoryOpening.h"
#include "app/shell/ManualSync.h"
#include "app/shell/StartupStatus.h"
#include "app/shell/StatusMenu.h"
#include "core/support/Error.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace brovik {

class PersistenceController;
class ShellClock;
class StartupPresenter;
class UserDefaults;

// Start-up of the application, from launch until the history store is open and
// the app controller runs, as a small state machine:
// - first run (welcome not finished, no older store, no activation file): the
//   welcome window, until the user makes the sync choice;
// - opening: the store opens on a worker thread; a provisional tray icon, and a
//   start-up window when the store has never been activated;
// - waiting: the open failed; the start-up window shows the error, and the open
//   is tried again after 30 s, or at once on "Try Again";
// - running: the controller exists and is never replaced.
// No widgets here: the windows and the tray are a StartupPresenter. Main thread only.
class Dialogs;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    using ControllerFactory =
        std::function<std::unique_ptr<AppController>(std::unique_ptr<PersistenceController>)>;

    struct Environment {
        StartupPresenter* presenter = nullptr;
        HistoryOpening* opener = nullptr;
        // Makes the controller over the opened store.
        ControllerFactory makeController = {};
        // The settings' user defaults; none means the standard ones.
        UserDefaults* defaults = nullptr;
        // Time and the retry timer; none means the system clock.
        ShellClock* clock = nullptr;
        // The older store's location; empty means PersistenceController::storeURL().
        QString legacyStorePath = {};
        // Where updates come from; none means the package manager's.
        std::function<std::unique_ptr<SoftwareUpdater>()> makeUpdater = {};
        // Ends the application, unconditionally; requestQuit decides whether to.
        std::function<void()> quit = {};
        // The quit guard's alert; none answers every alert with its first button.
        Dialogs* dialogs = nullptr;
        // Starts a new instance of the application once this one has ended.
        std::function<void()> relaunch = {};
        // How a sync started from the tray menu waits; none means real threads and time.
        ManualSync::Environment manualSync = {};
    };

    static constexpr std::chrono::seconds retryInterval{30};
    // How long after start-up a missing system tray is told: a tray host started
    // with the session may come up after the application.
    static constexpr std::chrono::seconds systemTrayGrace{3};

    explicit AppDelegate(Environment environment, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Launch finished: the welcome when it is needed, else the history opens.
    void applicationDidFinishLaunching();
    void showWelcome();
    // The welcome's completion with the user's sync choice.
    void finishWelcome(bool syncEnabled);
    // Starts an open of the history unless one runs or the controller exists.
    void openHistory();
    // The start-up window's "Continue without Pandelworth Sync": sync off, then open.
    void continueWithoutSync();
    void showStartupWindow();
    // The application was launched again while running (a second launch): the
    // bar opens, with or without a taskbar entry or tray icon, since launching
    // again is how the bar is reached without them.
    void handleReopen();
    // Puts up the tray icon with the running application's menu again (none
    // when the settings hide it).
    void rebuildStatusMenu();
    // The settings window (`pandelworth --settings`): at once while running,
    // else as soon as the history is open (the start-up windows stay in front
    // until then).
    void openSettings();

    // Every way of quitting (the tray's "Quit Pandelworth", SIGTERM, SIGINT,
    // SIGHUP) comes here: the quit guard decides, then the application ends.
    // True when it ends.
    bool requestQuit();
    enum class TerminateReply { now, cancel };
    // The quit guard: with captures still waiting to save (after one retry), asks
    // "Keep Open" or "Quit and Discard". Keep Open cancels a relaunch as well.
    TerminateReply confirmTermination();
    // The session is ending (logout): the same guard, answered through the
    // session manager; `mayAsk` asks it whether the user may be asked (only
    // called when there is something to ask). False refuses the logout.
    bool confirmSessionEnd(const std::function<bool()>& mayAsk);
    // Asks for a new instance after quitting: sets relaunchAfterQuit and asks to
    // quit; a quit that is cancelled clears the flag again.
    void requestRelaunch();
    // The application ends: starts the new instance when a relaunch was asked for.
    void relaunchIfRequested();

    // A push from the cloud service: one of the history's subscription starts a
    // sync once the controller exists; every other push is dropped.
    void handleRemoteNotification(const QVariantMap& payload);
    void didFailToRegisterForRemoteNotifications(const Error& error);

    // The update checker, made on first use; launching makes it.
    AppUpdater& updater();
    // The running application's tray menu; none until the controller exists.
    StatusMenu* statusMenu() const { return statusMenu_.get(); }

    bool isOpening() const { return opening_; }
    bool showBarAfterStartup() const { return showBarAfterStartup_; }
    AppController* controller() const { return controller_.get(); }
    StartupStatus& startupStatus() { return startupStatus_; }
    // Whether the start-up window slot holds a window (welcome or start-up).
    bool hasStartupWindow() const { return startupWindow_ != StartupWindow::none; }
    bool showsWelcome() const { return startupWindow_ == StartupWindow::welcome; }
    bool needsWelcome() const;
    // Whether a retry of the open is waiting for its time.
    bool retryPending() const { return retryPending_; }

    // Process-wide: the running controller (empty until the first successful
    // open) and the message of the last failed open (empty while an open runs
    // and after success).
    static QPointer<AppController>& currentController();
    static std::optional<QString>& startupFailureMessage();
    // Process-wide: while set, the end of the application starts a new instance.
    static bool& relaunchAfterQuit();
    // The application's delegate (the latest one made and still alive).
    static AppDelegate* shared();

signals:
    // The controller exists and has started.
    void started();

private:
    enum class StartupWindow { none, welcome, startup };

    void startupSucceeded(std::unique_ptr<PersistenceController> persistence);
    void startupFailed(const Error& error);
    bool activationFileExists() const;
    // The quit guard's question; true for "Quit and Discard".
    bool askToDiscardPendingCaptures();
    // Once, and only while the settings show the tray icon: tells that the
    // desktop has no system tray.
    void checkSystemTray();

    Environment environment_;
    ShellClock& clock_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<AppUpdater> updater_;
    std::unique_ptr<AppController> controller_;
    std::unique_ptr<StatusMenu> statusMenu_;
    bool showBarAfterStartup_ = false;
    bool openSettingsAfterStartup_ = false;
    bool opening_ = false;
    StartupWindow startupWindow_ = StartupWindow::none;
    // A retry is dropped when its generation is no longer the current one.
    quint64 retryGeneration_ = 0;
    bool retryPending_ = false;
    StartupStatus startupStatus_;
    bool confirmingTermination_ = false;
    bool quitting_ = false;
    bool toldNoSystemTray_ = false;
};

} // namespace brovik
