// The settings window of the application controller: built on first use over
// the controller's services, and opened by the tray's item.
#include "app/bar/panel/BarPanelController.h"
#include "app/settings/GeneralSettingsPage.h"
#include "app/settings/HistorySettingsPage.h"
#include "app/settings/SettingsWindow.h"
#include "app/settings/SyncSettingsPage.h"
#include "app/shell/AppController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppUpdater.h"
#include "app/windowing/Dialogs.h"
#include "core/model/ClippingStore.h"
#include "core/model/PersistenceController.h"
#include "core/model/UserDefaults.h"
#include "core/sync/CloudSyncDriver.h"
#include "platform/x11/X11HotkeySystem.h"
#include "platform/xdg/AutostartEntry.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace brovik {

// Gathers the controller's services into closures for the settings pages, builds the window over
// them once and keeps it. openSettings goes through settingsWindow, whose first call fills in the
// services, creates the window and connects this controller's signals to the page models; later
// calls return the same window. Closures over the controller read its members when called, so the
// pages follow a bar or sync driver that is replaced later. The environment hooks, the version and
// the presence of the update closures are fixed when the window is built.
GeneralSettingsModel::Environment AppController::generalSettingsEnvironment() {
    GeneralSettingsModel::Environment general;
    general.settings = settings_.get();
    general.launchesAtLogin = [] { return xdg::AutostartEntry().isEnabled(); };
    general.setLaunchesAtLogin = [](bool enabled) {
        xdg::AutostartEntry entry;
        // The installed command when there is one (a build tree's executable
        // comes and goes with its builds), else the running executable.
        const QString installed = QStandardPaths::findExecutable(QStringLiteral("pandelworth"));
        // findExecutable gives an empty string when the command is not on the search path, and the
        // running file is then used. Disabling needs no path.
        if (enabled)
            entry.enable(installed.isEmpty() ? QCoreApplication::applicationFilePath() : installed);
        else
            entry.disable();
    };
    general.rebuildStatusMenu = [this] {
        // The shared delegate may be absent or serve another controller; its menu is rebuilt only
        // when it serves this one.
        if (AppDelegate* delegate = AppDelegate::shared(); delegate && delegate->controller() == this)
            delegate->rebuildStatusMenu();
    };
    general.setShowsTaskbarEntry = environment_.setShowsTaskbarEntry;
    general.applyBarLayout = [this] {
        // applyLayout belongs to BarPanelController, so another kind of bar, or none, makes the
        // cast null and nothing happens.
        if (auto* bar = dynamic_cast<BarPanelController*>(bar_.get()))
            bar->applyLayout();
    };
    general.applyPreviewDuration = [this](CapturePreviewDuration duration) {
        capturePreview().applyDuration(duration);
    };
    general.pasteTrusted = environment_.pasteKeystrokeAvailable;
    general.chooseFolder = [this](const std::optional<QString>& start) -> std::optional<QString> {
        // Without dialogs the answer is no folder.
        if (!environment_.dialogs)
            return std::nullopt;
        Dialogs::FolderChoice choice;
        choice.title = QStringLiteral("Default Save Folder");
        choice.prompt = QStringLiteral("Choose");
        choice.canCreateFolders = true;
        choice.directory = start;
        return environment_.dialogs->chooseFolder(choice);
    };
    general.showError = [this](const QString& message, const QString& informative) {
        runAlert(message, informative, true);
    };
    // The updater belongs to the application delegate; the page asks for it on
    // each use, so a delegate that is gone leaves the section idle.
    auto updater = [this]() -> AppUpdater* {
        AppDelegate* delegate = AppDelegate::shared();
        return delegate && delegate->controller() == this ? &delegate->updater() : nullptr;
    };
    // Asked once here: with no updater at this point the five closures below stay empty. When they
    // are set, each asks again on use and answers false, nothing or no action if the delegate has
    // gone by then.
    if (updater()) {
        general.automaticallyChecks = [updater] {
            AppUpdater* current = updater();
            return current && current->automaticallyChecksForUpdates();
        };
        general.setAutomaticallyChecks = [updater](bool value) {
            if (AppUpdater* current = updater())
                current->setAutomaticallyChecksForUpdates(value);
        };
        general.canCheckForUpdates = [updater] {
            AppUpdater* current = updater();
            return current && current->canCheckForUpdates();
        };
        general.pendingVersion = [updater]() -> std::optional<QString> {
            AppUpdater* current = updater();
            return current ? current->pendingVersion() : std::nullopt;
        };
        general.checkForUpdates = [updater] {
            if (AppUpdater* current = updater())
                current->checkForUpdates();
        };
    }
    general.version = QCoreApplication::applicationVersion();
    return general;
}

void AppController::openSettings() {
    settingsWindow().present();
}

// The window's closures and raw service pointers refer to this controller's members, so the window
// is owned here and must not outlive them.
SettingsWindow& AppController::settingsWindow() {
    if (settingsWindow_)
        return *settingsWindow_;
    SettingsWindow::Services services;

    services.settings = settings_.get();
    services.general = generalSettingsEnvironment();
    services.colorHistory = colorHistory_.get();
    services.history.settings = settings_.get();
    // The page gets the folder, not the store file: /data/history.db, for example, gives /data.
    services.history.storeFolder = QFileInfo(PersistenceController::storeURL()).absolutePath();
    services.history.clearHistory = [this] { store_->clearHistorySeparately(); };
    services.history.reloadBar = [this] {
        if (bar_)
            bar_->reloadHistory();
    };
    services.history.rebuildPreviews = [this] { runThumbnailBackfill(true, true); };
    services.history.backUpHistory = [this] { backUpHistory(); };
    services.history.restoreHistory = [this] { restoreHistory(); };
    services.history.archiveRunning = [this] { return archiveRunning_; };
    // Buttons count from 0, so Cancel is 0 and Clear History is 1; only an answer of 1 confirms.
    services.history.confirmClear = [this] {
        return runAlert(
                   QStringLiteral("Clear clipboard history?"),
                   QStringLiteral("Unpinned clippings will be removed from your synced devices. Clip group "
                                  "items are kept."),
                   true, {QStringLiteral("Cancel"), QStringLiteral("Clear History")}, 1) == 1;
    };
    services.history.showError = [this](const QString& message, const QString& informative) {
        runAlert(message, informative, true);
    };

    // A path is present only when unreadable settings were set aside; otherwise the notice keeps
    // its default.
    if (const std::optional<QString> setAside = settings_->defaults().setAsidePath())
        services.notice = SettingsWindowModel::unreadableSettingsNotice(*setAside);
    services.showNotice = [this](const QString& notice) {
        runAlert(QStringLiteral("Your settings could not be read"), notice, true);
    };

    services.shortcuts = ShortcutRecorderModel::settingsServices(*settings_);
    // Tries one shortcut again and returns whether it registered. The other three targets have
    // methods of their own for this, while the bar's result is stored here.
    services.shortcuts.registerAgain = [this](ShortcutTarget target) {
        switch (target) {
        case ShortcutTarget::bar:
            // The result is stored before the signal goes out, so a listener that reads it gets
            // the new value.
            hotkeyRegistered_ = hotkey_->registerHotkey();
            emit hotkeysChanged();
            return hotkeyRegistered_;
        case ShortcutTarget::captureArea:
            return registerCaptureAreaHotkey();
        case ShortcutTarget::repeatArea:
            return registerRepeatAreaHotkey();
        case ShortcutTarget::colorPicker:
            return registerColorPickerHotkey();
        }
        return false;
    };
    // Only reads the results of earlier attempts and registers nothing. A value outside the four
    // targets counts as registered here, so no failure is shown for it, while registerAgain
    // reports false.
    services.shortcuts.registered = [this](ShortcutTarget target) {
        switch (target) {
        case ShortcutTarget::bar:
            return hotkeyRegistered_;
        case ShortcutTarget::captureArea:
            return captureAreaHotkeyRegistered_;
        case ShortcutTarget::repeatArea:
            return repeatAreaHotkeyRegistered_;
        case ShortcutTarget::colorPicker:
            return colorPickerHotkeyRegistered_;
        }
        return true;
    };
    services.suspendHotkeys = [this](bool suspended) {
        // Only the X11 hotkey system is suspended; with another one the call has no effect.
        if (auto* x11 = dynamic_cast<x11::X11HotkeySystem*>(hotkeySystem_))
            x11->setSuspended(suspended);
    };
    services.sync.syncEnabled = [this] { return settings_->iCloudSync(); };
    services.sync.setCloudSyncEnabled = [this](bool on, SyncSettingsModel::Switched done) {
        setCloudSyncEnabled(on, std::move(done));
    };
    // No value means that there is no sync driver, which the page can tell apart from a driver's
    // own status.
    services.sync.status = [this]() -> std::optional<CloudSyncStatus> {
        if (!cloudSync_)
            return std::nullopt;
        return cloudSync_->status();
    };
    services.sync.syncNow = [this] {
        // A CloudSyncDriver is told to sync at once, another kind of driver gets a general
        // request, and without a driver nothing happens.
        if (auto* driver = dynamic_cast<CloudSyncDriver*>(cloudSync_.get()))
            driver->syncNow(false);
        else if (cloudSync_)
            cloudSync_->request();
    };
    services.syncServer = environment_.syncServer;
    // The hook is copied into the closure because services is moved into the window below. Without
    // a hook serverSet stays unset.
    if (services.syncServer.storedConnection)
        services.sync.serverSet = [stored = services.syncServer.storedConnection] {
            return stored().has_value();
        };

    // Moving empties services, so everything the window needs has to be filled in before this. The
    // page models belong to the window, so the connections can only follow it.
    settingsWindow_ = std::make_unique<SettingsWindow>(std::move(services));
    // Automatic checks only where there is somewhere to check.
    if (AppDelegate* delegate = AppDelegate::shared(); delegate && delegate->controller() == this)
        settingsWindow_->generalPage().setAutomaticChecksOffered(delegate->updater().hasUpdateSource());
    // Finishing a sync switch and a change reported by the driver both emit changed, and this
    // connection refreshes the sync page after either.
    connect(this, &AppController::changed, &settingsWindow_->syncPage().model(), &SyncSettingsModel::refresh);
    auto* history = &settingsWindow_->historyPage().model();
    connect(this, &AppController::archiveRunningChanged, history,
            &HistorySettingsModel::archiveRunningChanged);
    return *settingsWindow_;
}

} // namespace brovik
