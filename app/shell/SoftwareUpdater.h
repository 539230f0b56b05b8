#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace brovik {

// An update a check found.
struct AvailableUpdate {
    QString displayVersion;
};

// The questions and notices an updater puts to the application about showing
// updates. They may arrive on any thread.
class SoftwareUpdaterDelegate {
public:
    virtual ~SoftwareUpdaterDelegate() = default;

    // Whether the application reminds the user gently of updates found by
    // scheduled checks.
    virtual bool supportsGentleScheduledUpdateReminders() = 0;
    // Whether the updater should itself show an update found by a scheduled
    // check, given whether the application is in front.
    virtual bool shouldShowScheduledUpdate(const AvailableUpdate& update, bool immediateFocus) = 0;
    // The updater is about to show `update`; `userInitiated` says whether the
    // user started the check.
    virtual void willShowUpdate(const AvailableUpdate& update, bool userInitiated) = 0;
    // The user attended to the update.
    virtual void didReceiveUserAttention(const AvailableUpdate& update) = 0;
    // The update session is about to end.
    virtual void willFinishUpdateSession() = 0;
};

// Where the application's updates come from. An updater never downloads or
// runs code: it only reports what its source tells it, and asks its delegate
// how to show it.
class SoftwareUpdater {
public:
    virtual ~SoftwareUpdater() = default;

    // Whether any update source is configured.
    virtual bool hasUpdateSource() const = 0;
    // Starts the updater with its delegate. `canCheckChanged` gets the current
    // value of "a check can start now" at once and every change after, on any thread.
    virtual void start(SoftwareUpdaterDelegate* delegate, std::function<void(bool)> canCheckChanged) = 0;
    // A check the user asked for.
    virtual void checkForUpdates() = 0;
    // Whether the updater checks by itself now and then.
    virtual bool automaticallyChecksForUpdates() const { return automaticallyChecks_; }
    virtual void setAutomaticallyChecksForUpdates(bool value) { automaticallyChecks_ = value; }

    // Pandelworth installed from the desktop's packages: its updates come with
    // the system's, so there is nothing to check here.
    static std::unique_ptr<SoftwareUpdater> packageManaged();

private:
    bool automaticallyChecks_ = true;
};

} // namespace brovik
