#pragma once

#include "core/sync/CloudSyncDriving.h"
#include "core/sync/CloudSyncStatus.h"
#include "core/sync/SyncSessionRunner.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace brovik {

class PersistenceController;
class SyncJournal;
class StatusRelay;

// What the sync driver works with besides its store and coordinator; tests
// shorten the times and replace the system's observers.
struct CloudSyncDriverEnvironment {
    std::chrono::milliseconds debounce{1000};
    std::chrono::milliseconds timerInterval{60'000};
    // Budgets of a session and of a background session, in seconds.
    double sessionTimeout = 45;
    double backgroundTimeout = 8;
    // Reports each change of whether the network can be used (the application
    // watches QNetworkInformation's reachability); none: the network is not
    // watched, and the timer and the other triggers still ask for sessions.
    std::function<void(QObject* context, std::function<void(bool reachable)> changed)> watchNetwork;
    // Reports the application becoming active; none means the Qt
    // application's state, where there is a GUI application.
    std::function<void(QObject* context, std::function<void()> activated)> watchActivation;
    // Where sessions and stops run; none means threads of their own.
    SyncSessionRunner::Background runInBackground;
    std::shared_ptr<SyncClock> clock = SyncClock::boot();
};

// The application-facing side of cloud sync: it owns the store's session
// coordinator, publishes the latest status, and decides when a session runs.
// Local saves of its store by the application (not by the sync engine), a
// 60 s timer, the network becoming reachable, the application becoming active
// ask for a session; requests within a second make one session, one at a
// time, at most 45 s each, and a session that leaves work behind asks for the
// next one. The first session ignores a back-off stored by an earlier run.
// A push (the server telling of a change) starts a session at once, whatever
// the back-off, or one more right after the running session, which may have
// fetched before the change; the back-off still paces the other triggers.
//
// Main thread only; saves and statuses from other threads reach it queued.
class CloudSyncDriver : public QObject, public CloudSyncDriving {
    Q_OBJECT
public:
    // Makes the coordinator; its statuses go to `changed`, from any thread.
    using MakeCoordinator =
        std::function<std::shared_ptr<CloudSyncCoordinating>(CloudSyncCoordinating::Changed changed)>;

    using Environment = CloudSyncDriverEnvironment;

    // Registers the triggers and asks for a first session (1 s later when enabled).
    CloudSyncDriver(const PersistenceController& persistence, const MakeCoordinator& makeCoordinator,
                    bool enabled, SyncSessionRunner::Protect protection = {}, Environment environment = {},
                    QObject* parent = nullptr);
    // Stops the triggers and any pending request. A running session is asked
    // to stop and waited for, since it works on the store its owner closes next.
    ~CloudSyncDriver() override;
    CloudSyncDriver(const CloudSyncDriver&) = delete;
    CloudSyncDriver& operator=(const CloudSyncDriver&) = delete;

    // The most recently made driver while it lives.
    static CloudSyncDriver* current() { return current_.data(); }
    static void setCurrent(CloudSyncDriver* driver) { current_ = driver; }

    // CloudSyncDriving.
    void request() override;
    void pushed() override;
    void setEnabled(bool enabled) override;
    void setChangeHandler(std::function<void()> handler) override { changeHandler_ = std::move(handler); }
    CloudSyncStatus status() const override { return status_; }
    std::shared_ptr<CloudSyncCoordinating> coordinator() override { return coordinator_; }

    bool isEnabled() const { return enabled_; }
    bool isActive() const { return active_; }
    // Whether the host lets sync run (true unless told otherwise).
    void setActive(bool active);
    // Whether a request waits for its session or its session runs.
    bool hasPendingRequest() const { return scheduledID_.has_value(); }

    // Runs a session (or joins the running one) and calls `finished` when it
    // has ended; work left over asks for the next one. Nothing when disabled
    // or inactive.
    void syncNow(bool userInitiated, std::function<void()> finished = {});
    // One short session (8 s) when enabled, without a follow-up.
    void backgroundSync(std::function<void()> finished = {});

    // Publishes a status (the relay's delivery).
    void setStatus(const CloudSyncStatus& status);

signals:
    void statusChanged(const CloudSyncStatus& status);

private:
    SyncSessionRunner& sessions();
    void scheduledFired(const QUuid& id);
    void cancelScheduled();
    void switchedOff();

    static QPointer<CloudSyncDriver> current_;

    const Environment environment_;
    const SyncSessionRunner::Protect protection_;
    std::shared_ptr<StatusRelay> relay_;
    CloudSyncStatus status_;
    std::shared_ptr<CloudSyncCoordinating> coordinator_;
    bool enabled_;
    // The store's journal, told whether sessions will fold it.
    SyncJournal* journal_ = nullptr;
    bool active_ = true;
    QTimer timer_;
    QTimer debounce_;
    QMetaObject::Connection saveObserver_;
    std::optional<QUuid> scheduledID_;
    bool firstSession_ = true;
    // A push came during a session: one more follows it.
    bool pushFollowUp_ = false;
    std::unique_ptr<SyncSessionRunner> sessions_;
    std::function<void()> changeHandler_;
};

} // namespace brovik
