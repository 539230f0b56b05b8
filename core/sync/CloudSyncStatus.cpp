/*
 * Builds the status lines that carry a number, a date or an error text; the wording is fixed
 * English, and only the date and time follow the locale.
 */
#include "core/sync/CloudSyncStatus.h"

namespace brovik {

QString CloudSyncStatus::waitingToUploadMessage(qint64 pending) {
    return QString::number(pending) + QStringLiteral(" changes waiting to upload");
}

QString CloudSyncStatus::continuingMessage(qint64 pending) {
    return QString::number(pending) + QStringLiteral(" changes saved; continuing sync…");
}

QString CloudSyncStatus::nextRetryMessage(const QDateTime& retryAfter, const QLocale& locale) {
    // The abbreviated date is the locale's long date without the weekday and
    // with short month names ("Dec 16, 2026", "16. Dez. 2026").
    QString dateFormat = locale.dateFormat(QLocale::LongFormat);
    // The longest pattern goes first: "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy" and then "MMM d,
    // yyyy", while removing the bare weekday first would leave its comma behind. A blank left at
    // either end is trimmed below.
    dateFormat.remove(QStringLiteral("dddd, "))
        .remove(QStringLiteral("dddd "))
        .remove(QStringLiteral("dddd"));
    dateFormat.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    const QDateTime local = retryAfter.toLocalTime();
    return QStringLiteral("Next sync retry: ") + locale.toString(local.date(), dateFormat.trimmed()) +
           QStringLiteral(", ") + locale.toString(local.time(), QLocale::ShortFormat);
}

QString CloudSyncStatus::retryStateNotSavedMessage(const QString& errorDescription) {
    return QStringLiteral("Sync paused: could not save retry state. ") + errorDescription;
}

} // namespace brovik
