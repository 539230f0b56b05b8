#pragma once

#include "app/shell/ManualSync.h"
#include "app/shell/SyncMenuItemModel.h"
#include "app/windowing/MenuDescription.h"
#include "core/sync/CloudSyncStatus.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace brovik {

class AppController;
class AppUpdater;
class ShellClock;

// The running application's tray menu, without widgets: its description, kept
// up to date (changed() whenever anything it shows changes: the settings, the
// hot keys' registration, the recent colours, the updater, the sync status), and
// what its items do. The sync item follows the driver's published status, and
// shows a sync started from the menu as running until it ends. Main thread only.
class StatusMenu : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds openRefreshInterval{30};

    struct Environment {
        // Ends the application.
        std::function<void()> quit = {};
        ShellClock* clock = nullptr;
        ManualSync::Environment manualSync = {};
    };

    StatusMenu(AppController& controller, AppUpdater& updater, Environment environment,
               QObject* parent = nullptr);
    ~StatusMenu() override;

    // The whole menu as it should be shown now.
    MenuDescription description() const;
    // What the sync item shows now.
    SyncMenuItemModel syncMenuItem() const;

    // The menu is about to show: the sync item is refreshed, and again every 30 s
    // until it closes.
    void menuWillOpen();
    void menuDidClose();
    bool refreshesWhileOpen() const { return openRefresh_.isActive(); }

    // An item was chosen.
    void trigger(const QString& action, const QVariant& data);

    // Shows `status` (or the last one) in the sync item.
    void refreshSyncMenuItem(std::optional<CloudSyncStatus> status = std::nullopt);
    // The sync item's action: one session now, unless one started here runs,
    // sync is off or there is no sync driver.
    void runManualSync();
    bool manualSyncRunning() const { return manualSyncRunning_; }

signals:
    void changed();

private:
    void subscribeSyncStatus();

    AppController& controller_;
    AppUpdater& updater_;
    Environment environment_;
    ShellClock& clock_;
    ManualSync manualSync_;
    bool manualSyncRunning_ = false;
    CloudSyncStatus latestMenuStatus_;
    QTimer openRefresh_;
};

} // namespace brovik
