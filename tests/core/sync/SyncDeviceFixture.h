/*
 * Sets up one simulated computer for sync tests and lets a test drive it: change the local
 * history, run a session, then compare texts, fingerprints or state rows. Edits and history reads
 * open a fresh background context on the one controller, so a read sees what an earlier edit
 * saved. Sessions run through the coordinator, whose callback appends statuses to a mutex-guarded
 * list that tests read as a copy. The constructor stores the account and the zone permission
 * before it creates the coordinator, so that state is already in place for the first session.
 */
#pragma once

#include "core/cloud/InMemoryCloudDevice.h"
#include "core/cloud/InMemoryCloudServer.h"
#include "core/model/Clipping.h"
#include "core/model/PersistenceController.h"
#include "core/model/Pinboard.h"
#include "core/sync/CloudHistoryJoin.h"
#include "core/sync/CloudSyncCoordinator.h"
#include "core/sync/SyncMigration.h"
#include "core/sync/SyncModel.h"
#include "core/sync/SyncRepository.h"
#include "core/sync/SyncStateKey.h"

#include "tests/core/sync/CloudBackendFixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brovik::fixtures {

// Polls until `condition` holds, for at most a few seconds.
inline bool waitUntil(const std::function<bool()>& condition) {
    // The steady clock keeps the 20 second limit independent of changes to the system time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        // The deadline is looked at only after a failed check, so a condition that already holds
        // succeeds without sleeping, and the condition runs at least once.
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// One computer of a sync test: a live history store (in memory) bound to a
// cloud account, its "SyncV2" folder, a connection to the shared in-memory
// cloud server and the session coordinator, with every published status kept.
class SyncDevice {
public:
    static PersistenceController::Options storeOptions() {
        PersistenceController::Options options;
        options.inMemory = true;
        options.syncEngine = true;
        return options;
    }

    // A device of `account` that set the history up (`mayCreateZone`) or joined it.
    SyncDevice(std::shared_ptr<InMemoryCloudServer> server, const QString& account, bool mayCreateZone,
               std::shared_ptr<SyncClock> clock = SyncClock::boot())
        : SyncDevice(CloudBackend::memory(std::move(server)), account, mayCreateZone, std::move(clock)) {}
    // The other constructor delegates here after wrapping its server in a memory backend. The
    // initializer of `cloud` already calls root.filePath(), so `root` must stay declared before
    // `cloud`.
    SyncDevice(const std::shared_ptr<CloudBackend>& backend, const QString& account, bool mayCreateZone,
               std::shared_ptr<SyncClock> clock = SyncClock::boot())
        : cloud(backend->device(account, root.filePath(QStringLiteral("assets")))) {
        QDir().mkpath(directory());
        SyncRepository setup(controller);
        // Both rows go into one transaction, ahead of the coordinator's construction below.
        setup.transaction([&] {
            setup.setStateString(SyncStateKey::account, backend->account(account));
            setup.setStateFlag(SyncStateKey::mayCreateZone, mayCreateZone);
        });
        coordinator = std::make_unique<CloudSyncCoordinator>(
            controller, directory(), CloudHistoryJoin::defaultZoneName, cloud,
            [this](const CloudSyncStatus& status) {
                // The hook is copied under the lock but called after its release. The mutex is not
                // recursive, so a hook that called published() or messages() with the lock still
                // held would deadlock.
                std::function<void(const CloudSyncStatus&)> hook;
                {
                    std::lock_guard lock(mutex_);
                    published_.push_back(status);
                    hook = onChanged;
                }
                if (hook)
                    hook(status);
            },
            std::move(clock));
    }

    QString directory() const { return root.filePath(SyncMigration::directoryName); }
    QString uploads() const { return QDir(directory()).filePath(QStringLiteral("Uploads")); }

    void sync(double timeout = 45, bool ignoringBackoff = false) {
        coordinator->syncNow(timeout, nullptr, ignoringBackoff);
    }
    CloudSyncStatus status() const { return coordinator->snapshot(); }

    // Returns a copy, so a caller can iterate it while the publishing thread keeps appending.
    std::vector<CloudSyncStatus> published() const {
        std::lock_guard lock(mutex_);
        return published_;
    }
    QStringList messages() const {
        QStringList result;
        for (const CloudSyncStatus& status : published())
            result.append(status.message);
        return result;
    }
    // Clears the log between phases of a test, so that later checks see only newer statuses.
    void forgetPublished() {
        std::lock_guard lock(mutex_);
        published_.clear();
    }

    // Local edits, saved by a context of their own as the application saves them.
    void edit(const std::function<void(ManagedObjectContext&)>& change) {
        // The save happens inside the same block as the change, and performAndWait blocks, so the
        // edit is stored by the time this returns.
        const auto context = controller.container().newBackgroundContext();
        context->performAndWait([&] {
            change(*context);
            context->save();
        });
    }
    // A given group must have been saved by an earlier edit: this context is new and finds the
    // group by fetching its id.
    QUuid addClipping(const QString& text, const std::optional<QUuid>& group = std::nullopt) {
        const QUuid id = QUuid::createUuid();
        edit([&](ManagedObjectContext& context) {
            Clipping* clipping = Clipping::create(context);
            clipping->setId(id);
            // A fixed creation time keeps this field the same from run to run.
            clipping->setCreatedAt(QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC));
            clipping->setTextContent(text);
            clipping->setByteCount(text.size());
            if (group)
                clipping->setRelatedObject(u"pinboard", objectWithID(context, Pinboard::entityName, *group));
        });
        return id;
    }
    QUuid addGroup(const QString& name) {
        const QUuid id = QUuid::createUuid();
        edit([&](ManagedObjectContext& context) {
            Pinboard* group = Pinboard::create(context);
            group->setId(id);
            group->setName(name);
        });
        return id;
    }
    void setText(const QUuid& id, const QString& text) {
        // The id must belong to a saved clipping, because the lookup result is used without a
        // check. The same holds for remove().
        edit([&](ManagedObjectContext& context) {
            objectWithID(context, Clipping::entityName, id)->setValue(u"textContent", text);
        });
    }
    void remove(const QString& entityName, const QUuid& id) {
        edit([&](ManagedObjectContext& context) {
            context.deleteObject(objectWithID(context, entityName, id));
        });
    }

    // The text of every clipping by id, and the history's fingerprints.
    std::map<QUuid, QString> texts() const {
        const auto context = controller.container().newBackgroundContext();
        std::map<QUuid, QString> result;
        context->performAndWait([&] {
            // Values are copied into the map inside the block, so no managed object is used after
            // its context is gone. If two clippings shared an id, the one fetched last would stay.
            for (ManagedObject* clipping : context->fetch(FetchRequest(Clipping::entityName)))
                result[clipping->value(u"id").toUuid()] = clipping->value(u"textContent").toString();
        });
        return result;
    }
    std::map<QString, QString> fingerprints() const {
        const auto context = controller.container().newBackgroundContext();
        return context->performAndWaitResult([&] { return SyncMigration::fingerprints(*context); });
    }

    // Sync state rows, read and written outside any session.
    template <typename Body> auto withRepository(Body&& body) {
        // A new repository for each call, with the body run in one transaction and its result
        // handed back. The small readers below all go through here.
        SyncRepository repository(controller);
        return repository.transaction([&] { return body(repository); });
    }
    std::optional<QDateTime> stateDate(const QString& key) {
        return withRepository([&](SyncRepository& repository) { return repository.stateDate(key); });
    }
    std::optional<qint64> stateInteger(const QString& key) {
        return withRepository([&](SyncRepository& repository) { return repository.stateInteger(key); });
    }
    std::optional<bool> stateFlag(const QString& key) {
        return withRepository([&](SyncRepository& repository) { return repository.stateFlag(key); });
    }
    qsizetype pendingCount() {
        return withRepository([](SyncRepository& repository) { return repository.pendingCount(); });
    }

    // Run on the publishing thread with every status (under no lock of the device).
    std::function<void(const CloudSyncStatus&)> onChanged;

    // Members are built in this order and destroyed in reverse: the coordinator is created in the
    // constructor body from the controller, the directory and the cloud device, and it is
    // destroyed before those three.
    QTemporaryDir root;
    PersistenceController controller{storeOptions()};
    std::shared_ptr<BackendDevice> cloud;
    std::unique_ptr<CloudSyncCoordinator> coordinator;

private:
    // Returns the first match, or null when nothing has this id. The object belongs to the given
    // context, so use it only within the block running on that context.
    static ManagedObject* objectWithID(ManagedObjectContext& context, const QString& entityName,
                                       const QUuid& id) {
        FetchRequest request(entityName);
        request.predicate = Key(QStringLiteral("id")) == id;
        const QList<ManagedObject*> found = context.fetch(request);
        return found.isEmpty() ? nullptr : found.first();
    }

    mutable std::mutex mutex_;
    std::vector<CloudSyncStatus> published_;
};

} // namespace brovik::fixtures
