/*
 * Turns several triggers into sync sessions that run one at a time. Saves by others than the sync
 * engine, the timer, the network and activation all end in request(), which arms a one-shot
 * debounce; when it fires, scheduledFired() goes through syncNow() to the session runner, which
 * calls the coordinator. A push goes to the runner without the debounce. scheduledID_ marks a
 * request from the moment it is made until its session ends, and enabled_ and active_ gate the way
 * in. Statuses and save notices from other threads pass through the relay, which outlives the
 * driver if a callback still holds it.
 */
#include "core/sync/CloudSyncDriver.h"

#include "core/model/PersistenceController.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/objectstore/PersistentContainer.h"
#include "core/objectstore/PersistentStoreCoordinator.h"
#include "core/support/Logging.h"
#include "core/sync/StatusRelay.h"
#include "core/sync/SyncCancellation.h"
#include "core/sync/SyncJournal.h"
#include "core/sync/SyncModel.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <utility>

namespace brovik {

// A QPointer turns null when its driver is destroyed, so current() gives null afterwards, and
// destroying an older driver leaves a newer one in place.
QPointer<CloudSyncDriver> CloudSyncDriver::current_;

namespace {

void watchApplicationState(QObject* context, std::function<void()> activated) {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Without a GUI application there is no activation trigger; the other triggers still work.
    if (!application)
        return;
    QObject::connect(application, &QGuiApplication::applicationStateChanged, context,
                     [activated = std::move(activated)](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive)
                             activated();
                     });
}

} // namespace

CloudSyncDriver::CloudSyncDriver(const PersistenceController& persistence,
                                 const MakeCoordinator& makeCoordinator, bool enabled,
                                 SyncSessionRunner::Protect protection, Environment environment,
                                 QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , protection_(std::move(protection))
    , relay_(std::make_shared<StatusRelay>())
    , enabled_(enabled) {
    journal_ = persistence.syncJournal();
    if (journal_)
        journal_->setSyncOff(!enabled_);
    // The callback owns the relay and knows nothing of the driver: coordinator() hands the
    // coordinator out, so it may still publish when the driver is gone.
    coordinator_ =
        makeCoordinator([relay = relay_](const CloudSyncStatus& status) { relay->publish(status); });
    relay_->attach(this);
    current_ = this;

    // Saves of this very store by anyone but the sync engine. The signal comes
    // on the saving thread; the relay brings the request to this thread.
    const std::shared_ptr<PersistentStoreCoordinator> store = persistence.container().coordinator();
    // Connected without a context object, so the lambda runs directly on the saving thread and
    // does not end with the driver. It therefore captures no `this`, and the destructor
    // disconnects it by its handle.
    saveObserver_ = connect(store.get(), &PersistentStoreCoordinator::contextDidSave,
                            [relay = relay_, storeIdentifier = store->storeIdentifier()](
                                ManagedObjectContext*, std::shared_ptr<const SaveNotification> notification) {
                                // The engine's own saves are left out, or each session that stores
                                // something would ask for another one.
                                if (!notification || notification->storeIdentifier != storeIdentifier ||
                                    notification->transactionAuthor == SyncModel::syncEngineAuthor)
                                    return;
                                relay->post([](CloudSyncDriver& driver) { driver.request(); });
                            });

    timer_.setInterval(environment_.timerInterval);
    connect(&timer_, &QTimer::timeout, this, &CloudSyncDriver::request);
    timer_.start();

    auto whenReachable = [this](bool reachable) {
        if (reachable)
            request();
    };
    if (environment_.watchNetwork)
        environment_.watchNetwork(this, whenReachable);

    if (environment_.watchActivation)
        environment_.watchActivation(this, [this] { request(); });
    else
        watchApplicationState(this, [this] { request(); });

    debounce_.setSingleShot(true);
    debounce_.setInterval(environment_.debounce);

    request();
}

CloudSyncDriver::~CloudSyncDriver() {
    // The sources of requests go first, so that nothing arms the debounce again after
    // cancelScheduled(). The runner goes while the other members still exist, since its callbacks
    // use them.
    disconnect(saveObserver_);
    relay_->detach();
    timer_.stop();
    cancelScheduled();
    if (sessions_)
        sessions_->cancel();
    // The runner waits for the session's work as it goes.
    sessions_.reset();
}

SyncSessionRunner& CloudSyncDriver::sessions() {
    if (!sessions_) {
        sessions_ = std::make_unique<SyncSessionRunner>(
            protection_,
            [coordinator = coordinator_](const SyncSessionRunner::Token& token, bool userInitiated) {
                // `userInitiated` arrives as the coordinator's `ignoringBackoff`, so such a
                // session does not wait for a stored retry time.
                coordinator->syncNow(token->timeout(), token, userInitiated);
            },
            [coordinator = coordinator_](const SyncSessionRunner::Token& token) {
                coordinator->cancel(token);
            },
            environment_.runInBackground, environment_.clock);
    }
    return *sessions_;
}

void CloudSyncDriver::request() {
    // A waiting request is not restarted: with a 1000 ms debounce, saves at 0, 300 and 900 ms give
    // one session at 1000 ms, and steady saves cannot put it off. Requests made while that session
    // runs are dropped too.
    if (!enabled_ || !active_ || scheduledID_)
        return;
    const QUuid id = QUuid::createUuid();
    scheduledID_ = id;
    // Removes the previous round's lambda, which would otherwise stay connected and fire again
    // with its old id.
    debounce_.disconnect(this);
    connect(&debounce_, &QTimer::timeout, this, [this, id] { scheduledFired(id); });
    debounce_.start();
}

void CloudSyncDriver::pushed() {
    if (!enabled_ || !active_ || pushFollowUp_)
        return;
    SyncSessionRunner& runner = sessions();
    if (!runner.isRunning()) {
        syncNow(true);
        return;
    }
    pushFollowUp_ = true;
    // Joins the running session: called when it ends.
    runner.run(environment_.sessionTimeout, true, [this] {
        // Cleared before the session starts, so that a push during the follow-up can queue another
        // one.
        pushFollowUp_ = false;
        syncNow(true);
    });
}

void CloudSyncDriver::scheduledFired(const QUuid& id) {
    if (scheduledID_ != id)
        return;
    // The first session of a driver does not wait out a back-off stored by an
    // earlier run (one that failed or was killed before it could clear it):
    // a restarted application syncs at once.
    syncNow(std::exchange(firstSession_, false), [this, id] {
        // The request may have been cancelled, and a new one made, while the session ran; the id
        // check keeps this ending from clearing the newer request.
        if (scheduledID_ != id)
            return;
        // Must come before request(), which does nothing while an id is set.
        scheduledID_.reset();
        if (coordinator_->snapshot().needsContinuation)
            request();
    });
}

void CloudSyncDriver::syncNow(bool userInitiated, std::function<void()> finished) {
    // `finished` is called even when no session runs, so a caller waiting for it is not left
    // hanging.
    if (!enabled_ || !active_) {
        if (finished)
            finished();
        return;
    }
    sessions().run(environment_.sessionTimeout, userInitiated, [this, finished = std::move(finished)] {
        // For a debounced session this request() has no effect, because scheduledID_ is still set;
        // scheduledFired() asks again from `finished` once it has cleared the id.
        if (coordinator_->snapshot().needsContinuation)
            request();
        if (finished)
            finished();
    });
}

void CloudSyncDriver::backgroundSync(std::function<void()> finished) {
    // Unlike syncNow(), this does not look at active_.
    if (!enabled_) {
        if (finished)
            finished();
        return;
    }
    sessions().run(environment_.backgroundTimeout, false, std::move(finished));
}

void CloudSyncDriver::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (journal_)
        journal_->setSyncOff(!enabled);
    if (enabled)
        request();
    else
        switchedOff();
}

void CloudSyncDriver::setActive(bool active) {
    if (active == active_)
        return;
    active_ = active;
    if (active)
        request();
    else
        switchedOff();
}

void CloudSyncDriver::switchedOff() {
    cancelScheduled();
    // Otherwise a push after switching on again could be ignored as already queued.
    pushFollowUp_ = false;
    SyncSessionRunner& runner = sessions();
    if (const std::optional<QUuid> id = runner.sessionID())
        runner.cancel(*id);
}

void CloudSyncDriver::cancelScheduled() {
    debounce_.stop();
    scheduledID_.reset();
}

void CloudSyncDriver::setStatus(const CloudSyncStatus& status) {
    // Stored before anyone is told, so listeners that read status() see the new value.
    status_ = status;
    emit statusChanged(status_);
    if (changeHandler_)
        changeHandler_();
}

} // namespace brovik
