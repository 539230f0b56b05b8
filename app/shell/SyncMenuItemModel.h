#pragma once

#include "app/windowing/MenuDescription.h"
#include "core/sync/CloudSyncStatus.h"

#include <QDateTime>
#include <QString>

namespace brovik {

// What the tray menu's sync item shows for the last status the driver
// published: its title, symbol and tooltip, whether a click starts a sync, and
// whether a session is under way (the item then shows the syncing symbol and
// cannot be clicked). With sync off, or with no sync driver, it is greyed and
// does nothing; when the history is up to date it shows the plain cloud.
class SyncMenuItemModel {
public:
    SyncMenuItemModel(CloudSyncStatus status, bool manualSyncRunning, bool syncEnabled, bool hasDriver,
                      const QDateTime& now);

    const QString& title() const { return title_; }
    const QString& symbol() const { return symbol_; }
    const QString& toolTip() const { return toolTip_; }
    bool isInteractionEnabled() const { return interactionEnabled_; }
    bool isChecking() const { return checking_; }
    // Whether choosing the item starts a sync.
    bool isClickable() const { return interactionEnabled_ && !checking_; }

    // The item as the menu shows it.
    MenuItemDescription item() const;

private:
    QString title_;
    QString symbol_;
    QString toolTip_;
    bool interactionEnabled_ = false;
    bool checking_ = false;
};

} // namespace brovik
