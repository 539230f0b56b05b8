#pragma once

#include "core/sync/CloudSyncDriver.h"
#include "core/sync/CloudSyncStatus.h"
#include "platform/postgres/PostgresModule.h"

#include <QString>
#include <QTemporaryDir>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>

namespace brovik {

class CloudSyncCoordinator;
class PersistenceController;

namespace fixtures {

// One computer of an account wired as the application wires its sync: a live
// store on disk, the sync module's device for the server, the sync driver over
// a session coordinator for the history's zone (as SyncRuntime::driver makes
// them), and the module's push registration, whose pushes and the server's
// return reach the driver as the application's do (AppController::handlePush,
// BrovikApp's resumed). Main thread, with an event loop spun by spinUntil.
class AppSyncDevice {
public:
    // `mayCreateZone`: this computer sets the account's history up.
    AppSyncDevice(const QString& connectionString, const QString& account, bool mayCreateZone);
    ~AppSyncDevice();
    AppSyncDevice(const AppSyncDevice&) = delete;
    AppSyncDevice& operator=(const AppSyncDevice&) = delete;

    // A clipping saved as the application saves a copy (which asks the driver
    // for a session).
    QUuid addClipping(const QString& text);
    bool has(const QUuid& id);
    CloudSyncStatus status() const;
    CloudSyncDriver& driver() { return *driver_; }

private:
    QTemporaryDir root_;
    std::unique_ptr<PersistenceController> store_;
    std::unique_ptr<CloudSyncDriver> driver_;
    std::unique_ptr<PostgresModule::PushRegistration> pushes_;
};

// Spins the event loop until `condition` holds or `milliseconds` pass; whether
// it held.
bool spinUntil(const std::function<bool()>& condition, int milliseconds);

// Sends `signal` to the server of a scripts/pg-cluster cluster (given its
// socket folder) and to every process of it: SIGSTOP freezes it, SIGCONT thaws.
void signalCluster(const QString& socketFolder, int signal);

} // namespace fixtures

} // namespace brovik
