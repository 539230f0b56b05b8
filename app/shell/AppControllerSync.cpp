// Cloud sync switching and pushes of the application controller.
#include "app/shell/AppController.h"
#include "app/shell/AppDelegate.h"
#include "core/model/PersistenceController.h"
#include "core/support/Logging.h"
#include "core/sync/SyncStartup.h"

#include <QPointer>
#include <QThreadPool>

namespace brovik {

// Switches cloud sync on and off and passes pushes and driver changes on. Enabling it without a
// driver binds the store on a pool thread, then returns through a queued call that makes the
// driver and saves the setting. Requests made during a binding wait their turn. The change handler
// sits on the driver itself, so it has to be set again for each new one.
void AppController::observeCloudSync() {
    if (cloudSync_)
        cloudSync_->setChangeHandler([guard = QPointer<AppController>(this)] {
            if (guard)
                emit guard->changed();
        });
}

// Enabling and then disabling during the binding, for example, queues the second request: the
// first completes with a driver, then the second takes the direct branch and sync ends up off.
// done gets no value on success.
void AppController::setCloudSyncEnabled(bool enabled, CloudSyncSwitched done) {
    if (cloudSyncSwitching_) {
        queuedCloudSyncSwitches_.push_back({enabled, std::move(done)});
        return;
    }
    if (!enabled || cloudSync_) {
        finishCloudSyncSwitch(enabled);
        if (done)
            done(std::nullopt);
        return;
    }

    // A local-only store: bind it to the cloud off the main thread; nothing
    // changes here until that has worked.
    cloudSyncSwitching_ = true;
    auto bind = environment_.enableCloud ? environment_.enableCloud
                                         : [](PersistenceController& persistence, const QString& legacyPath) {
                                               SyncStartup::enableCloud(persistence, legacyPath);
                                           };
    // Counted before the task starts and ended by the task, which shares background_ so that it
    // can do so even if the controller has gone.
    background_->begin();
    QThreadPool::globalInstance()->start([bind = std::move(bind), persistence = persistence_.get(),
                                          legacyPath = environment_.legacyStorePath, done = std::move(done),
                                          background = background_, guard = QPointer<AppController>(this)] {
        std::optional<Error> error;
        try {
            bind(*persistence, legacyPath);
        } catch (const Error& thrown) {
            // An Error keeps its domain and code; other standard exceptions are wrapped, so done
            // receives one type.
            error = thrown;
        } catch (const std::exception& thrown) {
            error = Error(CocoaError::domain, CocoaError::coreData, QString::fromLocal8Bit(thrown.what()));
        }
        if (guard)
            QMetaObject::invokeMethod(
                guard.data(),
                [guard, error, done] {
                    if (guard)
                        guard->cloudBindingFinished(error, done);
                },
                Qt::QueuedConnection);
        background->end();
    });
}

void AppController::cloudBindingFinished(const std::optional<Error>& error, CloudSyncSwitched done) {
    // Cleared first, so that a request made from done or taken from the queue is not queued again.
    cloudSyncSwitching_ = false;
    std::optional<Error> failure = error;
    if (!failure && environment_.makeSyncDriver) {
        // The store is bound now; without a driver the setting stays off.
        try {
            cloudSync_ = environment_.makeSyncDriver(*persistence_, true, environment_.legacyStorePath);
            observeCloudSync();
        } catch (const Error& thrown) {
            // The driver may already be assigned when observing it throws, so it is dropped.
            cloudSync_.reset();
            failure = thrown;
        }
    }
    if (!failure)
        finishCloudSyncSwitch(true);
    if (done)
        done(failure);
    // Runs after a failure too, or waiting requests would be stranded.
    runQueuedCloudSyncSwitch();
}

void AppController::finishCloudSyncSwitch(bool enabled) {
    settings_->setICloudSync(enabled);
    if (cloudSync_)
        cloudSync_->setEnabled(enabled);
    if (enabled)
        registerForRemoteNotifications();
    emit changed();
    if (AppDelegate* delegate = AppDelegate::shared(); delegate && delegate->controller() == this)
        delegate->rebuildStatusMenu();
}

void AppController::runQueuedCloudSyncSwitch() {
    // A queued request may start another binding, which sets the flag and stops the loop; the rest
    // wait for that one to finish. Each entry is removed before it runs, because running it can
    // add to the queue.
    while (!queuedCloudSyncSwitches_.empty() && !cloudSyncSwitching_) {
        QueuedCloudSyncSwitch next = std::move(queuedCloudSyncSwitches_.front());
        queuedCloudSyncSwitches_.erase(queuedCloudSyncSwitches_.begin());
        setCloudSyncEnabled(next.enabled, std::move(next.done));
    }
}

void AppController::handlePush() {
    if (cloudSync_)
        cloudSync_->pushed();
}

// Only logs and signals; the sync setting stays as it was.
void AppController::pushRegistrationFailed(const Error& error) {
    qCWarning(lcBrovik, "Brovik: Pandelworth Sync change notifications unavailable (%s, %lld)",
              qUtf8Printable(error.domain), static_cast<long long>(error.code));
    emit changed();
}

void AppController::registerForRemoteNotifications() {
    if (environment_.registerForRemoteNotifications)
        environment_.registerForRemoteNotifications();
}

} // namespace brovik
