/*
 * Opens the history store on a pool thread and brings the result, a controller or an error, back
 * to the main thread. open() copies what the worker needs and queues the answer to the application
 * object; openNow() does the actual work and turns failures into an Outcome. The defaults are the
 * exception: they are held by reference, so they must outlive a worker still running, even when
 * the opener itself is gone.
 */
#include "app/shell/HistoryOpener.h"

#include "app/shell/StartupFailure.h"
#include "core/model/AppSettings.h"
#include "core/model/PersistenceController.h"
#include "core/objectstore/PersistentStoreCoordinator.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <exception>

namespace brovik {

HistoryOpener::HistoryOpener(UserDefaults& defaults, QString legacyStorePath,
                             SyncStartup::Environment environment, std::function<bool()> syncServerSet,
                             QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , legacyStorePath_(std::move(legacyStorePath))
    , environment_(std::move(environment))
    , syncServerSet_(std::move(syncServerSet)) {}

HistoryOpening::Outcome HistoryOpener::openNow(UserDefaults& defaults, const QString& legacyStorePath,
                                               const SyncStartup::Environment& environment,
                                               const std::function<bool()>& syncServerSet) {
    Outcome outcome;
    try {
        const AppSettings settings(defaults);
        // An empty syncServerSet skips this check, and the store is opened with sync on.
        if (settings.iCloudSync() && syncServerSet && !syncServerSet())
            throw StartupFailure::makeSyncServerMissing();
        outcome.persistence = SyncStartup::open(legacyStorePath, settings.iCloudSync(),
                                                settings.welcomeCompleted(), environment);
        // The store's objects live on the main thread from now on.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            const auto& coordinator = outcome.persistence->container().coordinator();
            // An object can be moved only from the thread it lives on, so a coordinator living
            // elsewhere is left where it is.
            if (coordinator && coordinator->thread() == QThread::currentThread())
                coordinator->moveToThread(app->thread());
        }
    } catch (const Error& error) {
        // Drops a store opened before the failure, so an outcome never carries both a store and an
        // error.
        outcome.persistence.reset();
        outcome.error = error;
    } catch (const std::exception& error) {
        outcome.persistence.reset();
        outcome.error = Error(CocoaError::domain, CocoaError::coreData, QString::fromLocal8Bit(error.what()));
    }
    return outcome;
}

void HistoryOpener::open(std::function<void(Outcome)> done) {
    QThreadPool::globalInstance()->start([guard = QPointer<HistoryOpener>(this), &defaults = defaults_,
                                          legacy = legacyStorePath_, environment = environment_,
                                          serverSet = syncServerSet_, done = std::move(done)]() mutable {
        // Outcome can be moved but not copied; the shared pointer lets the queued lambda be copied
        // and still move the outcome out.
        auto outcome = std::make_shared<Outcome>(openNow(defaults, legacy, environment, serverSet));
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [guard, outcome, done = std::move(done)] {
                // Tested on the main thread at delivery, not on the worker, so an opener destroyed
                // in the meantime is noticed.
                if (guard)
                    done(std::move(*outcome));
            },
            Qt::QueuedConnection);
    });
}

} // namespace brovik
