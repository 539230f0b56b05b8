// The settings window of the application controller: built on first use over
// the controller's services, and opened by the tray's item.
#include "app/settings/HistorySettingsPage.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/AppController.h"
#include "app/shell/Dialogs.h"
#include "core/model/ClippingStore.h"
#include "core/model/PersistenceController.h"
#include "core/model/UserDefaults.h"

#include <QFileInfo>

namespace brovik {

void AppController::openSettings() {
    settingsWindow().present();
}

SettingsWindow& AppController::settingsWindow() {
    if (settingsWindow_)
        return *settingsWindow_;
    SettingsWindow::Services services;

    services.settings = settings_.get();
    services.colorHistory = colorHistory_.get();
    services.history.settings = settings_.get();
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

    if (const std::optional<QString> setAside = settings_->defaults().setAsidePath())
        services.notice = SettingsWindowModel::unreadableSettingsNotice(*setAside);
    services.showNotice = [this](const QString& notice) {
        runAlert(QStringLiteral("Your settings could not be read"), notice, true);
    };

    settingsWindow_ = std::make_unique<SettingsWindow>(std::move(services));
    auto* history = &settingsWindow_->historyPage().model();
    connect(this, &AppController::archiveRunningChanged, history,
            &HistorySettingsModel::archiveRunningChanged);
    return *settingsWindow_;
}

} // namespace brovik
