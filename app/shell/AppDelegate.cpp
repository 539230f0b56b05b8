/*
 * Takes the application from launch to a running controller, and later decides whether it may
 * quit. openHistory hands a callback to the opener. A store leads to startupSucceeded, which
 * builds the controller and the tray menu; an error leads to startupFailed, which books a retry
 * that comes back to openHistory. Requests for the bar or the settings that arrive too early are
 * kept in flags and served once the controller has started. Quitting and logging out both retry
 * the unsaved captures first and ask the user only about what is left.
 */
#include "app/shell/AppDelegate.h"

#include "app/settings/SettingsWindowModel.h"
#include "app/shell/RemoteNotification.h"
#include "app/shell/ShellLogging.h"
#include "app/shell/StartupFailure.h"
#include "app/shell/StartupPresenter.h"
#include "app/windowing/Dialogs.h"
#include "app/windowing/ShellClock.h"
#include "core/model/PersistenceController.h"
#include "core/model/UserDefaults.h"
#include "core/support/Logging.h"
#include "core/support/Plural.h"
#include "core/sync/SyncMigration.h"

#include <QDir>
#include <QFileInfo>

namespace brovik {

namespace {
// The QPointer empties itself when the delegate is destroyed, so shared() then returns null
// instead of a dangling pointer.
QPointer<AppDelegate>& sharedDelegate() {
    static QPointer<AppDelegate> delegate;
    return delegate;
}
} // namespace

// environment_ is declared before clock_ and so is filled first. clock_ must read the member,
// because the parameter has been moved from by then.
AppDelegate::AppDelegate(Environment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , clock_(environment_.clock ? *environment_.clock : ShellClock::system()) {
    // These three are used below without a null check, so the caller has to supply them.
    Q_ASSERT(environment_.presenter && environment_.opener && environment_.makeController);
    // Settled once here, so that needsWelcome and activationFileExists look at the same place.
    if (environment_.legacyStorePath.isEmpty())
        environment_.legacyStorePath = PersistenceController::storeURL();
    settings_ = std::make_unique<AppSettings>(environment_.defaults ? *environment_.defaults
                                                                    : UserDefaults::standard());
    sharedDelegate() = this;
}

AppDelegate::~AppDelegate() {
    // Only this delegate's own controller is withdrawn; one that another delegate has registered
    // stays.
    if (currentController() == controller_.get())
        currentController().clear();
    // The menu uses the controller.
    statusMenu_.reset();
}

// makeUpdater may be missing or return null: AppUpdater then falls back to
// SoftwareUpdater::packageManaged().
AppUpdater& AppDelegate::updater() {
    if (!updater_)
        updater_ =
            std::make_unique<AppUpdater>(environment_.makeUpdater ? environment_.makeUpdater() : nullptr);
    return *updater_;
}

// Ignored until the controller exists, so the provisional icon put up by openHistory stays until
// startupSucceeded replaces it.
void AppDelegate::rebuildStatusMenu() {
    if (controller_)
        environment_.presenter->rebuildStatusMenu();
}

QPointer<AppController>& AppDelegate::currentController() {
    static QPointer<AppController> controller;
    return controller;
}

// Set by startupFailed and cleared by openHistory. AutomationActions reads it by default to stop
// waiting for a controller, so a stale message would make requests fail while a new attempt runs.
std::optional<QString>& AppDelegate::startupFailureMessage() {
    static std::optional<QString> message;
    return message;
}

bool& AppDelegate::relaunchAfterQuit() {
    static bool relaunch = false;
    return relaunch;
}

AppDelegate* AppDelegate::shared() {
    return sharedDelegate().data();
}

bool AppDelegate::needsWelcome() const {
    return settings_->needsWelcome(environment_.legacyStorePath);
}

bool AppDelegate::activationFileExists() const {
    const QString file = QDir(SyncMigration::directory(environment_.legacyStorePath))
                             .filePath(SyncMigration::activationFileName);
    return QFileInfo::exists(file);
}

void AppDelegate::applicationDidFinishLaunching() {
    updater();
    // Settings that could not be read never keep the history away: the defaults
    // would turn sync on (which needs a server they no longer name), so the
    // history opens on this computer, and the user hears of it at once.
    if (const std::optional<QString> setAside = settings_->defaults().setAsidePath()) {
        qCWarning(lcStartup,
                  "The settings could not be read and were kept as %s: Pandelworth starts with the default "
                  "settings and Pandelworth Sync off",
                  qUtf8Printable(*setAside));
        // Has to come before the branch below, which may open the history with these settings.
        settings_->setICloudSync(false);
        environment_.presenter->tellSettingsReset(SettingsWindowModel::unreadableSettingsNotice(*setAside));
    }
    if (needsWelcome())
        showWelcome();
    else
        openHistory();
}

// The welcome and the start-up window share one slot. A window is made only when the slot is
// empty; otherwise the one already there is raised.
void AppDelegate::showWelcome() {
    if (startupWindow_ == StartupWindow::none) {
        environment_.presenter->makeWelcomeWindow();
        startupWindow_ = StartupWindow::welcome;
    }
    environment_.presenter->raiseStartupWindow(true);
}

void AppDelegate::finishWelcome(bool syncEnabled) {
    // Stored before openHistory, which asks needsWelcome again and would return to the welcome if
    // the choice were not yet recorded.
    settings_->completeWelcome(syncEnabled);
    if (startupWindow_ != StartupWindow::none) {
        environment_.presenter->closeStartupWindow();
        startupWindow_ = StartupWindow::none;
    }
    showBarAfterStartup_ = true;
    openHistory();
}

void AppDelegate::openHistory() {
    // One attempt at a time: opening_ stays set until startupSucceeded or startupFailed has
    // finished.
    if (opening_ || controller_)
        return;
    if (needsWelcome()) {
        showWelcome();
        return;
    }
    opening_ = true;
    startupFailureMessage().reset();
    // Retires a retry that is still waiting. The first attempt makes the generation 1 and its
    // failure 2, which the timer remembers. "Try Again" makes it 3, so the timer finds 2 is no
    // longer current and does nothing.
    ++retryGeneration_;
    retryPending_ = false;
    startupStatus_.setError(std::nullopt);
    environment_.presenter->showProvisionalStatusItem();
    if (!activationFileExists())
        showStartupWindow();

    // The delegate may be gone when the open ends, so the callback holds a QPointer and drops the
    // outcome in that case.
    environment_.opener->open([guard = QPointer<AppDelegate>(this)](HistoryOpening::Outcome outcome) {
        if (!guard)
            return;
        // An outcome with neither a store nor an error still reaches startupFailed, with a general
        // error in its place, so opening_ is cleared and a retry is booked.
        if (outcome.persistence)
            guard->startupSucceeded(std::move(outcome.persistence));
        else
            guard->startupFailed(outcome.error.value_or(Error(CocoaError::domain, CocoaError::coreData)));
    });
}

void AppDelegate::continueWithoutSync() {
    settings_->setICloudSync(false);
    openHistory();
}

void AppDelegate::showStartupWindow() {
    if (startupWindow_ == StartupWindow::none) {
        environment_.presenter->makeStartupWindow();
        startupWindow_ = StartupWindow::startup;
    }
    environment_.presenter->raiseStartupWindow(false);
}

// Starts no open itself. Without a controller the wish for the bar is kept in
// showBarAfterStartup_, and a window shows the user where start-up stands.
void AppDelegate::handleReopen() {
    if (controller_) {
        controller_->showBar();
        return;
    }
    showBarAfterStartup_ = true;
    if (needsWelcome())
        showWelcome();
    else
        showStartupWindow();
}

void AppDelegate::openSettings() {
    if (controller_) {
        controller_->openSettings();
        return;
    }
    openSettingsAfterStartup_ = true;
    // Raises a window that is already up but makes none; the flag alone is enough for
    // startupSucceeded to open the settings.
    if (hasStartupWindow())
        environment_.presenter->raiseStartupWindow(true);
}

// The order matters. The controller is started before currentController publishes it, the tray
// menu is built over the finished controller, and the start-up window closes before the bar or the
// settings appear. started() comes last, when all of this is in place.
void AppDelegate::startupSucceeded(std::unique_ptr<PersistenceController> persistence) {
    controller_ = environment_.makeController(std::move(persistence));
    controller_->start();
    if (controller_->settings().iCloudSync())
        controller_->registerForRemoteNotifications();
    currentController() = controller_.get();
    statusMenu_ = std::make_unique<StatusMenu>(*controller_, updater(),
                                               StatusMenu::Environment{
                                                   .quit = [this] { requestQuit(); },
                                                   .clock = &clock_,
                                                   .manualSync = environment_.manualSync,
                                               });
    if (startupWindow_ != StartupWindow::none) {
        environment_.presenter->closeStartupWindow();
        startupWindow_ = StartupWindow::none;
    }
    environment_.presenter->rebuildStatusMenu();
    if (showBarAfterStartup_) {
        showBarAfterStartup_ = false;
        controller_->showBar();
    }
    if (openSettingsAfterStartup_) {
        openSettingsAfterStartup_ = false;
        controller_->openSettings();
    }
    opening_ = false;
    clock_.singleShot(systemTrayGrace, this, [this] { checkSystemTray(); });
    emit started();
}

void AppDelegate::checkSystemTray() {
    // controller_ is tested before its settings are read, and the tray is looked for only if an
    // icon is wanted at all.
    if (toldNoSystemTray_ || !controller_ || !controller_->settings().showMenuBarIcon() ||
        environment_.presenter->systemTrayAvailable())
        return;
    toldNoSystemTray_ = true;
    qCWarning(lcStartup,
              "No system tray is available: Pandelworth shows no tray icon; the clipboard bar opens "
              "with its hot key or by launching Pandelworth again");
    environment_.presenter->tellNoSystemTray();
}

void AppDelegate::startupFailed(const Error& error) {
    // An error without words of its own is named in plain words: its domain
    // and code are for the log.
    const QString message =
        !error.description.isEmpty() ? error.description
        : CancellationError::matches(error)
            ? QStringLiteral("Pandelworth Sync did not answer in time. Pandelworth tries again shortly.")
            : QStringLiteral("The history could not be opened. Pandelworth tries again shortly.");
    qCWarning(lcStartup, "The history could not be opened (%s %lld): %s", qUtf8Printable(error.domain),
              static_cast<long long>(error.code), qUtf8Printable(message));
    startupStatus_.setError(message, StartupFailure::problemOf(error));
    startupFailureMessage() = message;
    showStartupWindow();
    // The timer keeps this number by value and compares it with the member when it fires, so only
    // the newest failure can start the retry.
    const quint64 generation = ++retryGeneration_;
    retryPending_ = true;
    clock_.singleShot(retryInterval, this, [this, generation] {
        if (generation != retryGeneration_)
            return;
        retryPending_ = false;
        openHistory();
    });
    // Without this, the retry's openHistory would return at its first check and start-up would
    // stay stuck.
    opening_ = false;
}

} // namespace brovik

namespace brovik {

bool AppDelegate::requestQuit() {
    // Once a quit is accepted quitting_ is not cleared again, so later requests return true
    // without a second question or a second call of quit.
    if (quitting_)
        return true;
    if (confirmTermination() == TerminateReply::cancel)
        return false;
    quitting_ = true;
    if (environment_.quit)
        environment_.quit();
    return true;
}

AppDelegate::TerminateReply AppDelegate::confirmTermination() {
    // A second request while the question is up (another signal, the tray) waits for its answer.
    if (confirmingTermination_)
        return TerminateReply::cancel;
    if (!controller_)
        return TerminateReply::now;
    // The retry saves what it can before the count is read, so the user is asked only about
    // captures that still could not be saved.
    ClipboardCaptureQueue& captures = controller_->clipboardCaptures();
    captures.retryAndWait();
    if (captures.pendingCount() == 0)
        return TerminateReply::now;
    if (askToDiscardPendingCaptures())
        return TerminateReply::now;
    // A refused quit also drops the restart; otherwise a later ordinary quit would start a new
    // instance.
    relaunchAfterQuit() = false;
    return TerminateReply::cancel;
}

bool AppDelegate::confirmSessionEnd(const std::function<bool()>& mayAsk) {
    // A question already on screen does not hold up the logout, whereas confirmTermination answers
    // cancel in that case.
    if (!controller_ || confirmingTermination_)
        return true;
    ClipboardCaptureQueue& captures = controller_->clipboardCaptures();
    captures.retryAndWait();
    if (captures.pendingCount() == 0)
        return true;
    // Without permission to ask, the session ends and only the log records how many clippings were
    // unsaved.
    if (!mayAsk || !mayAsk()) {
        qCWarning(lcBrovik, "Brovik: the session ends with %s waiting to save",
                  qUtf8Printable(countedNoun(captures.pendingCount(), QStringLiteral("clipping"),
                                             QStringLiteral("clippings"))));
        return true;
    }
    if (askToDiscardPendingCaptures())
        return true;
    relaunchAfterQuit() = false;
    return false;
}

// The caller must have checked controller_, which is used here without a test. Without dialogs the
// answer is false, so the application stays open.
bool AppDelegate::askToDiscardPendingCaptures() {
    if (!environment_.dialogs)
        return false;
    // Held while the alert runs, because another quit request can arrive before the user has
    // answered.
    confirmingTermination_ = true;
    Dialogs::Alert alert;
    alert.style = Dialogs::Style::warning;
    alert.message = QStringLiteral("Some clippings haven’t been saved");
    // The count is read again: the retry may have saved some.
    const qint64 pending = controller_->clipboardCaptures().pendingCount();
    alert.informativeText =
        countedNoun(pending, QStringLiteral("clipping is"), QStringLiteral("clippings are")) +
        (pending == 1
             ? QStringLiteral(" waiting to save. Keep Pandelworth open to retry. Quitting will discard "
                              "this unsaved clipping.")
             : QStringLiteral(" waiting to save. Keep Pandelworth open to retry. Quitting will discard "
                              "these unsaved clippings."));
    // The positions carry the meaning: 0 keeps the application open, 1 discards.
    // destructiveButton, cancelButton and the final comparison must change with the order. Any
    // answer but 1 counts as keeping it open.
    alert.buttons = {QStringLiteral("Keep Open"), QStringLiteral("Quit and Discard")};
    alert.destructiveButton = 1;
    alert.cancelButton = 0;
    const int chosen = environment_.dialogs->runAlert(alert);
    confirmingTermination_ = false;
    return chosen == 1;
}

void AppDelegate::requestRelaunch() {
    // Set before requestQuit, because the application may already be ending when that call
    // returns.
    relaunchAfterQuit() = true;
    if (!requestQuit())
        relaunchAfterQuit() = false;
}

void AppDelegate::relaunchIfRequested() {
    if (!relaunchAfterQuit())
        return;
    // Cleared first, so one request starts at most one new instance.
    relaunchAfterQuit() = false;
    if (environment_.relaunch)
        environment_.relaunch();
}

// A push that arrives before the controller exists is not kept for later.
void AppDelegate::handleRemoteNotification(const QVariantMap& payload) {
    if (!RemoteNotification::isHistoryPush(payload, PersistenceController::cloudKitContainerIdentifier))
        return;
    if (!controller_)
        return;
    controller_->handlePush();
}

void AppDelegate::didFailToRegisterForRemoteNotifications(const Error& error) {
    if (controller_)
        controller_->pushRegistrationFailed(error);
}

} // namespace brovik
