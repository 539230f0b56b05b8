/*
 * Builds a complete syncing computer for tests against a live PostgreSQL server, and gives tests
 * the means to wait for it and to freeze its server. The constructor makes the store, writes the
 * sync state into it, then sets up the driver and last the push registration that wakes the
 * driver. Clippings go in and are looked up through background contexts of the store, while the
 * sync itself moves on as spinUntil runs the event loop. The parts refer to each other by
 * reference or plain pointer, so they are taken down in reverse.
 */
#include "tests/support/AppSyncDevice.h"

#include "core/model/Clipping.h"
#include "core/model/PersistenceController.h"
#include "core/objectstore/FetchRequest.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/objectstore/PersistentContainer.h"
#include "core/objectstore/Predicate.h"
#include "core/sync/CloudHistoryJoin.h"
#include "core/sync/CloudSyncCoordinator.h"
#include "core/sync/SyncMigration.h"
#include "core/sync/SyncRepository.h"
#include "core/sync/SyncStateKey.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/types.h>

#include <chrono>
#include <thread>

namespace brovik::fixtures {

AppSyncDevice::AppSyncDevice(const QString& connectionString, const QString& account, bool mayCreateZone) {
    const QString folder = root_.filePath(SyncMigration::directoryName);
    QDir().mkpath(folder);
    PersistenceController::Options options;
    options.storeAt = QDir(folder).filePath(QStringLiteral("Brovik.sqlite"));
    options.syncEngine = true;
    store_ = std::make_unique<PersistenceController>(options);
    {
        // The account and the zone permission are stored in one transaction before a driver
        // exists, so the first session already finds both.
        SyncRepository setup(*store_);
        setup.transaction([&] {
            setup.setStateString(SyncStateKey::account, account);
            setup.setStateFlag(SyncStateKey::mayCreateZone, mayCreateZone);
        });
    }
    PostgresModule& module = PostgresModule::load();
    std::shared_ptr<CloudContainer> container =
        module.makeDevice(connectionString, root_.filePath(QStringLiteral("CloudAssets")));
    CloudSyncDriver::Environment environment;
    // The application's own activation is not this test's to give.
    environment.watchActivation = [](QObject*, std::function<void()>) {};
    const PersistenceController& store = *store_;
    // The factory captures the store by reference and the container by shared pointer. The store
    // must therefore outlive the driver, which the order of the members ensures.
    driver_ = std::make_unique<CloudSyncDriver>(
        store,
        [&store, folder, container](CloudSyncCoordinating::Changed changed) {
            return std::make_shared<CloudSyncCoordinator>(store, folder, CloudHistoryJoin::defaultZoneName,
                                                          container, std::move(changed));
        },
        true, SyncSessionRunner::Protect{}, std::move(environment));
    CloudSyncDriver* driver = driver_.get();
    // A push and the server's return do the same thing, since changes may have been missed in
    // between. The callbacks hold the plain driver pointer, and errors are dropped.
    pushes_ = module.makePushRegistration([driver] { driver->pushed(); }, [](const Error&) {},
                                          [driver] { driver->pushed(); });
    pushes_->registerWith(connectionString);
}

AppSyncDevice::~AppSyncDevice() {
    // The registration goes first because its callbacks point to the driver, then the driver
    // because it refers to the store. The members left are destroyed in reverse order, so the
    // temporary folder goes after the store in it.
    pushes_.reset();
    driver_.reset();
}

QUuid AppSyncDevice::addClipping(const QString& text) {
    const QUuid id = QUuid::createUuid();
    const auto context = store_->container().newBackgroundContext();
    // Blocks until the save has run, so the clipping is handled by the time its ID is returned.
    context->performAndWait([&] {
        Clipping* clipping = Clipping::create(*context);
        clipping->setId(id);
        clipping->setCreatedAt(QDateTime::currentDateTimeUtc());
        clipping->setTextContent(text);
        clipping->setByteCount(text.size());
        context->save();
    });
    return id;
}

bool AppSyncDevice::has(const QUuid& id) {
    const auto context = store_->container().newBackgroundContext();
    return context->performAndWaitResult([&] {
        FetchRequest request(Clipping::entityName);
        request.predicate = Key(QStringLiteral("id")) == id;
        return context->count(request) > 0;
    });
}

CloudSyncStatus AppSyncDevice::status() const {
    // The driver must have a coordinator at this point; the pointer is used without a check.
    return driver_->coordinator()->snapshot();
}

// The condition is tested before the clock, so one that already holds succeeds even with 0
// milliseconds. The short sleep leaves time to other threads between rounds.
bool spinUntil(const std::function<bool()>& condition, int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void signalCluster(const QString& socketFolder, int signal) {
    // The data folder is expected beside the socket folder. The first line of this file is the
    // postmaster's process ID; without the file nothing is signalled.
    QFile pidFile(QDir(socketFolder).filePath(QStringLiteral("../data/postmaster.pid")));
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toLongLong());
    // A line that is no number reads as 0, and kill with 0 or less would reach whole process
    // groups, the test's own among them. The postmaster is signalled before its children, so that
    // once frozen it starts no new ones during the scan.
    if (postmaster <= 0)
        return;
    ::kill(postmaster, signal);
    // Its children: every process whose parent it is.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toLongLong(&numeric));
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // A process may end between the listing and this open; it is passed over.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, so read after its ')'.
        const QByteArray line = stat.readAll();
        // For "812 (a b) S 800 ..." the text after the last ')' and its space is "S 800 ...", so
        // field 1 is the parent, 800. The size check covers an empty or cut-off read.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == postmaster)
            ::kill(pid, signal);
    }
}

} // namespace brovik::fixtures
