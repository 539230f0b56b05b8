/*
 * Keeps the state behind the history settings and carries out its actions through callbacks given
 * at construction. Loading reads the stored retention and then starts a size measurement; each
 * change of state is announced by changed(), after which a listener reads everything again through
 * the getters. The measurement runs as a background job and returns to the model as a queued call,
 * with a counter deciding whether its result still matters. The settings pointer and the
 * clearHistory callback have no fallback and must be supplied, while the other callbacks are
 * either given a default or tested before use.
 */
#include "app/settings/HistorySettingsModel.h"

#include "core/model/AppSettings.h"
#include "core/model/StoreSize.h"
#include "core/model/UnreadableRetention.h"
#include "core/support/Error.h"

#include <QLocale>
#include <QPointer>
#include <QThreadPool>

namespace brovik {

// The position in this array is the index that retentionIndex() returns and chooseRetention()
// accepts, so reordering entries moves both together. The array is a function-local static, which
// keeps the returned reference valid between calls.
const std::array<HistorySettingsModel::RetentionChoice, 6>& HistorySettingsModel::retentionChoices() {
    static const std::array<RetentionChoice, 6> choices{{
        {QStringLiteral("1 day"), RetentionPolicy::day},
        {QStringLiteral("1 week"), RetentionPolicy::week},
        {QStringLiteral("1 month"), RetentionPolicy::month},
        {QStringLiteral("6 months"), RetentionPolicy::sixMonths},
        {QStringLiteral("1 year"), RetentionPolicy::year},
        {QStringLiteral("Forever"), RetentionPolicy::unlimited},
    }};
    return choices;
}

HistorySettingsModel::HistorySettingsModel(Environment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment)) {
    if (!environment_.measure)
        environment_.measure = StoreSize::bytes;
    if (!environment_.runInBackground)
        environment_.runInBackground = [](std::function<void()> job) {
            // Low priority lets the folder scan yield to other threads of the application.
            QThreadPool::globalInstance()->start(std::move(job), QThread::LowPriority);
        };
}

// Listeners hear changed() at least twice: once with the new retention, and again from
// refreshStoreSize() when the old size has been dropped.
void HistorySettingsModel::load() {
    retention_ = environment_.settings->retention();
    unreadableRetention_ = unreadableRetention(*environment_.settings);
    emit changed();
    refreshStoreSize();
}

int HistorySettingsModel::retentionIndex() const {
    // An unreadable stored value wins over retention_, so the picker does not show a period that
    // nobody chose.
    if (unreadableRetention_)
        return -1;
    const auto& choices = retentionChoices();
    for (size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].policy == retention_)
            return int(i);
    }
    // Index 2 is "1 month", the same policy that retention_ starts with; it is reached only when
    // the policy matches no entry.
    return 2;
}

std::optional<QString> HistorySettingsModel::retentionProblem() const {
    if (!unreadableRetention_)
        return std::nullopt;
    return QStringLiteral("The stored “Keep history” setting (%1) names no period, so Pandelworth keeps "
                          "every clipping until you choose one.")
        .arg(*unreadableRetention_);
}

void HistorySettingsModel::chooseRetention(int index) {
    // With six entries the accepted range is 0 to 5; -1 or 6 leaves both the model and the stored
    // setting as they were.
    if (index < 0 || index >= int(retentionChoices().size()))
        return;
    retention_ = retentionChoices()[size_t(index)].policy;
    // Without this reset retentionIndex() would still return -1 and the problem text would stay
    // after a valid choice.
    unreadableRetention_.reset();
    environment_.settings->setRetention(retention_);
    emit changed();
}

QString HistorySettingsModel::formatSize(qint64 bytes) {
    // SI format counts in powers of 1000, so 1200000 bytes become 1.2 MB; the decimal mark follows
    // the locale.
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

void HistorySettingsModel::refreshStoreSize() {
    storeSize_.reset();
    emit changed();
    // Each request takes the next number. If requests 1 and 2 overlap and 1 finishes last, it
    // finds measurement_ at 2 and its size is dropped.
    const quint64 measurement = ++measurement_;
    QPointer<HistorySettingsModel> guard(this);
    // The job gets its own copies of the measure function and the folder, so it does not read
    // environment_ from another thread.
    environment_.runInBackground(
        [guard, measurement, measure = environment_.measure, folder = environment_.storeFolder] {
            const QString size = formatSize(measure(folder));
            if (!guard)
                return;
            // The queued call moves the result to the model's thread, where storeSize_ is written
            // and changed() is emitted.
            QMetaObject::invokeMethod(
                guard.data(),
                [guard, measurement, size] {
                    // A measurement that a newer one superseded says nothing: it may
                    // have counted the folder before a clear.
                    if (!guard || measurement != guard->measurement_)
                        return;
                    guard->storeSize_ = size;
                    emit guard->changed();
                },
                Qt::QueuedConnection);
        });
}

void HistorySettingsModel::confirmClearHistory() {
    // A missing confirmation callback counts as a refusal, so nothing is deleted without a yes.
    if (!environment_.confirmClear || !environment_.confirmClear())
        return;
    try {
        environment_.clearHistory();
    } catch (const Error& error) {
        if (environment_.showError)
            environment_.showError(
                QStringLiteral("Could not save history changes"),
                QStringLiteral("Please try again. (%1 %2)").arg(error.domain).arg(error.code));
        // Returning here skips the bar reload and the new measurement, which belong to a
        // successful clear only.
        return;
    }
    if (environment_.reloadBar)
        environment_.reloadBar();
    refreshStoreSize();
}

void HistorySettingsModel::rebuildPreviews() {
    environment_.settings->setDidRunThumbnailBackfill(false);
    if (environment_.rebuildPreviews)
        environment_.rebuildPreviews();
}

bool HistorySettingsModel::archiveActionsEnabled() const {
    // Without an archiveRunning callback the archive counts as idle and the actions are enabled.
    return !(environment_.archiveRunning && environment_.archiveRunning());
}

void HistorySettingsModel::backUpHistory() {
    // The state is asked again at the click, because a button may still be enabled from an earlier
    // update.
    if (archiveActionsEnabled() && environment_.backUpHistory)
        environment_.backUpHistory();
}

void HistorySettingsModel::restoreHistory() {
    if (archiveActionsEnabled() && environment_.restoreHistory)
        environment_.restoreHistory();
}

void HistorySettingsModel::archiveRunningChanged() {
    // The running state is not stored here; the signal only makes listeners call
    // archiveActionsEnabled() again.
    emit changed();
}

} // namespace brovik
