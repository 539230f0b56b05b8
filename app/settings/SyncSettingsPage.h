/*
 * Declares a settings page that owns both of its models and exposes them by reference, so a caller
 * can drive the same objects the widgets read. The widgets are reachable through plain pointers,
 * while the refresh that fills them stays private and runs from the models' signals and from
 * load().
 */
#pragma once

#include "app/settings/SettingsKit.h"
#include "app/settings/SyncServerModel.h"
#include "app/settings/SyncSettingsModel.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace brovik {

class SyncServerForm;

// The Pandelworth Sync page over its models: the switch, the privacy link,
// "Connecting…", the red error, the status section or the off note, and the
// sync server's sign-in.
class SyncSettingsPage : public SettingsPage {
    Q_OBJECT
public:
    SyncSettingsPage(SyncSettingsModel::Environment sync, SyncServerModel::Environment server,
                     QWidget* parent = nullptr);

    SyncSettingsModel& model() { return model_; }
    SyncServerModel& serverModel() { return server_; }
    // Loads the server model, then refreshes the page explicitly instead of relying on a signal.
    void load() override;

    SettingsToggleRow* switchRow() const { return switchRow_; }
    QWidget* connecting() const { return connecting_; }
    QLabel* errorLabel() const { return error_; }
    QWidget* statusSection() const { return statusSection_; }
    QLabel* statusIcon() const { return statusIcon_; }
    QLabel* statusMessage() const { return statusMessage_; }
    QLabel* lastSyncedLabel() const { return lastSynced_; }
    QPushButton* syncNowButton() const { return syncNow_; }
    QWidget* waitingRow() const { return waitingRow_; }
    QLabel* waitingCount() const { return waitingCount_; }
    QLabel* offNote() const { return offNote_; }
    SyncServerForm* serverForm() const { return form_; }

private:
    // Hides QWidget::update(): an unqualified call on this page refreshes its contents from the
    // model and is not a repaint request.
    void update();

    SyncSettingsModel model_;
    SyncServerModel server_;
    // These pointers have no initialisers; the constructor body sets them before its first
    // update().
    SettingsToggleRow* switchRow_;
    QWidget* connecting_;
    QLabel* error_;
    QWidget* statusSection_;
    QLabel* statusIcon_;
    QLabel* statusMessage_;
    QLabel* lastSynced_;
    QPushButton* syncNow_;
    QWidget* waitingSeparator_;
    QWidget* waitingRow_;
    QLabel* waitingCount_;
    QLabel* offNote_;
    SyncServerForm* form_;
};

} // namespace brovik
