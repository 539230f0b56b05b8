#pragma once

#include "core/sync/CloudSyncStatus.h"

#include <QDateTime>
#include <QString>

namespace brovik {

// What the menu and the settings show about sync for one status, the user's
// sync switch and the current time: a kind, a short badge, a symbol name and
// the title of the menu's sync item.
class SyncStatusPresentation {
public:
    enum class Kind { waiting, syncing, synced, attention, disabled };

    SyncStatusPresentation(const CloudSyncStatus& status, bool enabled, const QDateTime& now);

    Kind kind() const { return kind_; }
    const QString& badge() const { return badge_; }
    // The name of the symbol image ("checkmark.icloud", ...).
    const QString& symbol() const { return symbol_; }
    const QString& menuTitle() const { return menuTitle_; }

    // "just now", "5 min ago", "2 hr ago", "1 day ago", "3 days ago"; a date in
    // the future reads "just now".
    static QString relativeTime(const QDateTime& date, const QDateTime& now);

private:
    Kind kind_;
    QString badge_;
    QString symbol_;
    QString menuTitle_;
};

} // namespace brovik
