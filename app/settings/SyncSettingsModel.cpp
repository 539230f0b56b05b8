/*
 * Answers what the sync page shows and carries out its switch and button. The setting and the
 * driver's status are asked of the environment each time; only the running change and the last
 * error are kept here. Views read the state again on each changed().
 */
#include "app/settings/SyncSettingsModel.h"

#include <QPointer>

namespace brovik {

SyncSettingsModel::SyncSettingsModel(Environment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment)) {
    // A page without a controller (a window built on its own) shows sync off.
    if (!environment_.syncEnabled)
        environment_.syncEnabled = [] { return false; };
    if (!environment_.status)
        environment_.status = [] { return std::optional<CloudSyncStatus>(); };
    if (!environment_.setCloudSyncEnabled)
        environment_.setCloudSyncEnabled = [](bool, Switched done) { done(std::nullopt); };
    if (!environment_.syncNow)
        environment_.syncNow = [] {};
    if (!environment_.now)
        environment_.now = [] { return QDateTime::currentDateTime(); };
}

SyncSettingsModel::Below SyncSettingsModel::below() const {
    if (!environment_.syncEnabled())
        return Below::offNote;
    return environment_.status() ? Below::status : Below::nothing;
}

std::optional<SyncSettingsModel::StatusLine> SyncSettingsModel::statusLine() const {
    if (!environment_.syncEnabled())
        return std::nullopt;
    const std::optional<CloudSyncStatus> status = environment_.status();
    if (!status)
        return std::nullopt;
    // The flag is simply true because sync being off has already returned above.
    const SyncStatusPresentation presentation(*status, true, environment_.now());
    StatusLine line{
        .kind = presentation.kind(),
        .symbol = presentation.symbol(),
        .message = status->message,
        .lastSynced = std::nullopt,
        .buttonTitle = status->running ? QStringLiteral("Syncing…") : QStringLiteral("Sync Now"),
        .buttonEnabled = !status->running,
        .waitingToUpload = std::nullopt,
    };
    if (status->lastSync)
        line.lastSynced = QStringLiteral("Last synced ") +
                          environment_.locale.toString(status->lastSync->toLocalTime(), QLocale::ShortFormat);
    // A count of 0 leaves the value empty, so no waiting line is given.
    if (status->pending >= 1)
        line.waitingToUpload = environment_.locale.toString(status->pending);
    return line;
}

void SyncSettingsModel::setSync(bool on) {
    if (changing_)
        return;
    error_.reset();
    // Without a serverSet function the server counts as set up. Turning sync off skips this test.
    if (on && environment_.serverSet && !environment_.serverSet()) {
        // Nothing to connect to yet: the switch stays off.
        error_ = noServerError;
        // The user has already moved the switch, so the view must redraw it from the stored
        // setting.
        emit changed();
        return;
    }
    // Set before the call, since the answer may come at once, as it does from the constructor's
    // fallback.
    changing_ = true;
    emit changed();
    environment_.setCloudSyncEnabled(
        on, [guard = QPointer<SyncSettingsModel>(this)](const std::optional<Error>& error) {
            if (!guard)
                return;
            if (error)
                guard->error_ = error->localizedDescription();
            // Cleared on failure too, so the switch can be used again; its position still comes
            // from the stored setting.
            guard->changing_ = false;
            emit guard->changed();
        });
}

void SyncSettingsModel::syncNow() {
    // The status is asked again because a session may have started since the button was drawn.
    const std::optional<CloudSyncStatus> status = environment_.status();
    if (!status || status->running)
        return;
    environment_.syncNow();
}

} // namespace brovik
