/*
 * Turns the published sync status, the settings and the current time into the look and state of
 * one menu item. The constructor settles everything once through SyncStatusPresentation, so a
 * changed status needs a new model; item() then packs the results for the menu.
 */
#include "app/shell/SyncMenuItemModel.h"

#include "app/shell/StatusMenuContent.h"
#include "core/sync/SyncStatusPresentation.h"

namespace brovik {

SyncMenuItemModel::SyncMenuItemModel(CloudSyncStatus status, bool manualSyncRunning, bool syncEnabled,
                                     bool hasDriver, const QDateTime& now) {
    // Has to come before the presentation is built from the status. The parameter is a copy, so
    // the caller's status is unchanged.
    if (manualSyncRunning)
        status.running = true;
    const SyncStatusPresentation presentation(status, syncEnabled, now);
    // The menu shows the plain cloud when the history is up to date.
    symbol_ = presentation.kind() == SyncStatusPresentation::Kind::synced ? QStringLiteral("icloud")
                                                                          : presentation.symbol();
    interactionEnabled_ = syncEnabled && hasDriver;
    checking_ = presentation.kind() == SyncStatusPresentation::Kind::syncing;
    title_ = presentation.menuTitle();
    toolTip_ = status.message;
}

MenuItemDescription SyncMenuItemModel::item() const {
    return {.title = title_,
            .enabled = isClickable(),
            .toolTip = toolTip_,
            .symbol = symbol_,
            .action = StatusMenuContent::Action::syncNow};
}

} // namespace brovik
