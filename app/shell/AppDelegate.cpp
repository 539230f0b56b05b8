#include "app/shell/AppDelegate.h"

#include "app/shell/ShellClock.h"
#include "app/shell/StartupPresenter.h"
#include "core/model/PersistenceController.h"
#include "core/model/UserDefaults.h"
#include "core/sync/SyncMigration.h"

#include <QDir>
#include <QFileInfo>

namespace brovik {

AppDelegate::AppDelegate(Environment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , clock_(environment_.clock ? *environment_.clock : ShellClock::system()) {
    Q_ASSERT(environment_.presenter && environment_.opener && environment_.makeController);
    if (environment_.legacyStorePath.isEmpty())
        environment_.legacyStorePath = PersistenceController::storeURL();
    settings_ = std::make_unique<AppSettings>(environment_.defaults ? *environment_.defaults
                                                                    : UserDefaults::standard());
}

AppDelegate::~AppDelegate() {
    if (currentController() == controller_.get())
        currentController().clear();
    // The menu uses the controller.
    statusMenu_.reset();
}

AppUpdater& AppDelegate::updater() {
    if (!updater_)
        updater_ =
            std::make_unique<AppUpdater>(environment_.makeUpdater ? environment_.makeUpdater() : nullptr);
    return *updater_;
}

void AppDelegate::rebuildStatusMenu() {
    if (controller_)
        environment_.presenter->rebuildStatusMenu();
}

QPointer<AppController>& AppDelegate::currentController() {
    static QPointer<AppController> controller;
    return controller;
}

std::optional<QString>& AppDelegate::startupFailureMessage() {
    static std::optional<QString> message;
    return message;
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
    if (needsWelcome())
        showWelcome();
    else
        openHistory();
}

void AppDelegate::showWelcome() {
    if (startupWindow_ == StartupWindow::none) {
        environment_.presenter->makeWelcomeWindow();
        startupWindow_ = StartupWindow::welcome;
    }
    environment_.presenter->raiseStartupWindow(true);
}

void AppDelegate::finishWelcome(bool syncEnabled) {
    settings_->completeWelcome(syncEnabled);
    if (startupWindow_ != StartupWindow::none) {
        environment_.presenter->closeStartupWindow();
        startupWindow_ = StartupWindow::none;
    }
    showBarAfterStartup_ = true;
    openHistory();
}

void AppDelegate::openHistory() {
    if (opening_ || controller_)
        return;
    if (needsWelcome()) {
        showWelcome();
        return;
    }
    opening_ = true;
    startupFailureMessage().reset();
    ++retryGeneration_;
    retryPending_ = false;
    startupStatus_.setError(std::nullopt);
    environment_.presenter->showProvisionalStatusItem();
    if (!activationFileExists())
        showStartupWindow();

    environment_.opener->open([guard = QPointer<AppDelegate>(this)](HistoryOpening::Outcome outcome) {
        if (!guard)
            return;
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

void AppDelegate::handleReopen() {
    if (controller_) {
        // Without a taskbar entry the reopen is left to the desktop, which does nothing.
        if (controller_->settings().showDockIcon())
            controller_->reopen();
        return;
    }
    showBarAfterStartup_ = true;
    if (needsWelcome())
        showWelcome();
    else
        showStartupWindow();
}

void AppDelegate::startupSucceeded(std::unique_ptr<PersistenceController> persistence) {
    controller_ = environment_.makeController(std::move(persistence));
    controller_->start();
    currentController() = controller_.get();
    statusMenu_ = std::make_unique<StatusMenu>(*controller_, updater(),
                                               StatusMenu::Environment{
                                                   .quit = environment_.quit,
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
    opening_ = false;
    emit started();
}

void AppDelegate::startupFailed(const Error& error) {
    const QString message = error.localizedDescription();
    startupStatus_.setError(message);
    startupFailureMessage() = message;
    showStartupWindow();
    const quint64 generation = ++retryGeneration_;
    retryPending_ = true;
    clock_.singleShot(retryInterval, this, [this, generation] {
        if (generation != retryGeneration_)
            return;
        retryPending_ = false;
        openHistory();
    });
    opening_ = false;
}

} // namespace brovik
