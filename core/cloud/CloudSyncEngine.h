#pragma once

#include "core/cloud/CloudDatabase.h"
#include "core/cloud/CloudRecord.h"
#include "core/cloud/CloudSyncEngineEvent.h"
#include "core/cloud/CloudSyncEngineState.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>

namespace brovik {

// The sync engine over one cloud database: it keeps the changes waiting to be
// sent and the change tokens, sends the records its delegate builds on request,
// fetches the changes of zones, and reports everything to the delegate as
// events. It never syncs by itself: `sendChanges` and `fetchChanges` run on the
// calling thread and call the delegate inline, on that same thread, while they
// run. `cancelOperations` may be called from any thread.
class CloudSyncEngine {
public:
    // The zones an operation covers: the listed ones, or every zone.
    struct Scope {
        std::optional<QList<CloudZoneID>> zoneIDs;

        static Scope zones(QList<CloudZoneID> zoneIDs) { return Scope{std::move(zoneIDs)}; }
        bool contains(const CloudZoneID& zoneID) const { return !zoneIDs || zoneIDs->contains(zoneID); }
        bool contains(const CloudRecordID& recordID) const { return contains(recordID.zoneID); }
    };
    struct SendChangesOptions {
        Scope scope;
        std::optional<QString> operationGroup;
    };
    struct FetchChangesOptions {
        Scope scope;
        std::optional<QString> operationGroup;
    };
    // Why the engine asks the delegate: the caller asked it to.
    enum class SyncReason { scheduled, explicitly };
    struct SendChangesContext {
        SyncReason reason = SyncReason::explicitly;
        SendChangesOptions options;
    };
    struct FetchChangesContext {
        SyncReason reason = SyncReason::explicitly;
        FetchChangesOptions options;
    };
    // Records to send in one request.
    struct RecordZoneChangeBatch {
        QList<CloudRecord> recordsToSave;
        QList<CloudRecordID> recordIDsToDelete;
        bool atomicByZone = false;
    };

    // The engine's client. Called on the thread that runs the operation; never
    // throws to the engine.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void handleEvent(const CloudSyncEngineEvent& event, CloudSyncEngine& engine) = 0;
        // The next records to send, or none when there is nothing more.
        virtual std::optional<RecordZoneChangeBatch>
        nextRecordZoneChangeBatch(const SendChangesContext& context, CloudSyncEngine& engine) = 0;
        // The options of a fetch about to start; the context's own by default.
        virtual FetchChangesOptions nextFetchChangesOptions(const FetchChangesContext& context,
                                                            CloudSyncEngine& engine);
    };

    struct Configuration {
        std::shared_ptr<CloudDatabase> database;
        // The state to resume from (none on first use).
        std::optional<CloudSyncEngineState::Serialization> stateSerialization;
        // Must outlive the engine.
        Delegate* delegate = nullptr;
        // Only manual syncing is offered.
        bool automaticallySync = false;
        // The name under which the device listens for pushes of this database.
        std::optional<QString> subscriptionID;
    };

    explicit CloudSyncEngine(Configuration configuration);
    CloudSyncEngine(const CloudSyncEngine&) = delete;
    CloudSyncEngine& operator=(const CloudSyncEngine&) = delete;

    const Configuration& configuration() const { return configuration_; }
    CloudSyncEngineState& state() { return state_; }

    // Asks the delegate for batches of the pending changes in scope and sends
    // each until the delegate has none left. Each batch's outcome is reported as
    // sent record zone changes; sent and failed items leave the pending
    // changes. A failure of a whole request is thrown and leaves them pending.
    // The state update follows the last batch, once per send.
    void sendChanges(const SendChangesOptions& options = {});
    // Fetches the database's zone changes, then the record changes of each zone
    // in scope (all changed zones without a listed scope), page by page, each
    // reported as an event and followed by a state update. A zone that cannot be
    // fetched (gone, for one) is reported with its error and the others go on;
    // any other failure is thrown.
    void fetchChanges(const FetchChangesOptions& options = {});
    // Makes the operations running now fail with operationCancelled, promptly.
    // Operations started later run normally.
    void cancelOperations();

private:
    class Operation;

    void post(const CloudSyncEngineEvent& event);
    void postStateUpdate();
    void checkAccount(std::stop_token stop);
    void fetchZone(const CloudZoneID& zoneID, std::stop_token stop);

    Configuration configuration_;
    CloudSyncEngineState state_;
    std::mutex operationsLock_;
    std::set<std::stop_source*> operations_;
};

} // namespace brovik
