#pragma once

#include "app/shell/SoftwareUpdater.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace brovik {

// The application's side of its updater: whether a check can start now, and
// the version of an update that a scheduled check found while the user was
// busy elsewhere, which the tray menu offers ("Update to X…") until the user
// attends to it. Updates found by a check the user started are the updater's
// own business. Values change on the main thread only.
class AppUpdater : public QObject, private SoftwareUpdaterDelegate {
    Q_OBJECT
public:
    // Starts `updater` at once.
    explicit AppUpdater(std::unique_ptr<SoftwareUpdater> updater, QObject* parent = nullptr);
    ~AppUpdater() override;

    bool hasUpdateSource() const { return updater_->hasUpdateSource(); }
    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    const std::optional<QString>& pendingVersion() const { return pendingVersion_; }

    // A check the user asked for (the tray menu's item).
    void checkForUpdates();
    bool automaticallyChecksForUpdates() const { return updater_->automaticallyChecksForUpdates(); }
    void setAutomaticallyChecksForUpdates(bool value) { updater_->setAutomaticallyChecksForUpdates(value); }

    SoftwareUpdaterDelegate& delegate() { return *this; }

signals:
    void changed();

private:
    bool supportsGentleScheduledUpdateReminders() override { return true; }
    bool shouldShowScheduledUpdate(const AvailableUpdate& update, bool immediateFocus) override;
    void willShowUpdate(const AvailableUpdate& update, bool userInitiated) override;
    void didReceiveUserAttention(const AvailableUpdate& update) override;
    void willFinishUpdateSession() override;

    // Runs `change` on the main thread.
    void onMainThread(std::function<void()> change);
    void setCanCheck(bool value);
    void setPendingVersion(std::optional<QString> version);

    bool canCheckForUpdates_ = false;
    std::optional<QString> pendingVersion_;
    std::unique_ptr<SoftwareUpdater> updater_;
};

} // namespace brovik
