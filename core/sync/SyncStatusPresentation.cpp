/*
 * Turns a sync status, the user's switch and the current time into the texts and symbol to show.
 * The constructor takes the first branch that matches and fills all four fields there, so the
 * order of the tests is the order of priority. relativeTime supplies the age in the title of the
 * synced state.
 */
#include "core/sync/SyncStatusPresentation.h"

#include <cmath>

namespace brovik {

namespace {

const QString syncTitle = QStringLiteral("Sync with Pandelworth Sync");

} // namespace

SyncStatusPresentation::SyncStatusPresentation(const CloudSyncStatus& status, bool enabled,
                                               const QDateTime& now) {
    // The switch outranks the status: a session that is still running while sync is off shows as
    // off.
    if (!enabled) {
        kind_ = Kind::disabled;
        badge_ = QStringLiteral("Off");
        symbol_ = QStringLiteral("icloud.slash");
        menuTitle_ = syncTitle + QStringLiteral(" (off)");
    } else if (status.running || status.needsContinuation) {
        kind_ = Kind::syncing;
        badge_ = QStringLiteral("Syncing");
        symbol_ = QStringLiteral("arrow.triangle.2.circlepath.icloud");
        menuTitle_ = QStringLiteral("Syncing with Pandelworth Sync…");
    } else if (status.message == CloudSyncStatus::upToDateMessage && status.pending == 0) {
        // The message alone is not enough. With 3 changes pending, an up-to-date status does not
        // get here and ends in the attention branch.
        kind_ = Kind::synced;
        badge_ = QStringLiteral("Synced");
        symbol_ = QStringLiteral("checkmark.icloud");
        menuTitle_ = status.lastSync ? syncTitle + QStringLiteral(" (") +
                                           relativeTime(*status.lastSync, now) + QLatin1Char(')')
                                     : syncTitle;
    } else if (status.message == CloudSyncStatus::waitingMessage) {
        kind_ = Kind::waiting;
        badge_ = QStringLiteral("Pandelworth Sync");
        symbol_ = QStringLiteral("icloud");
        menuTitle_ = syncTitle;
    } else {
        // Catches whatever no earlier branch took, so a message unknown to this code also asks for
        // attention.
        kind_ = Kind::attention;
        badge_ = QStringLiteral("Check sync");
        symbol_ = QStringLiteral("exclamationmark.icloud");
        menuTitle_ = syncTitle + QStringLiteral(" (paused)");
    }
}

QString SyncStatusPresentation::relativeTime(const QDateTime& date, const QDateTime& now) {
    // An invalid date becomes NaN, which needs its own test below: NaN < 60 is false, and the
    // value would otherwise reach the integer conversion for days.
    const double elapsed =
        date.isValid() && now.isValid() ? double(date.msecsTo(now)) / 1000.0 : std::nan("");
    if (std::isnan(elapsed) || elapsed < 60)
        return QStringLiteral("just now");
    // The conversion drops the fraction, so 119 seconds read as "1 min ago" and 3599 as "59 min
    // ago".
    if (elapsed < 3600)
        return QString::number(qint64(elapsed / 60)) + QStringLiteral(" min ago");
    if (elapsed < 86400)
        return QString::number(qint64(elapsed / 3600)) + QStringLiteral(" hr ago");
    // Whole days of 86400 seconds, not calendar days: 172799 seconds still give 1 and the
    // singular, 172800 give 2.
    const qint64 days = qint64(elapsed / 86400);
    return QString::number(days) + (days == 1 ? QStringLiteral(" day ago") : QStringLiteral(" days ago"));
}

} // namespace brovik
