/*
 * Moves record changes between the cloud database and a delegate, in blocking calls on the
 * caller's thread. A send or a fetch first compares the signed-in account with the stored one,
 * then works through batches or pages and reports its progress to the delegate as events. state_
 * carries the account, the change tokens and the pending changes, and its serialization is posted
 * so that a later engine can start from it. Cancelling goes through stop sources that running
 * operations register; the loops test them between steps and throw operationCancelled.
 */
#include "core/cloud/CloudSyncEngine.h"

namespace brovik {

namespace {

// Failures that concern the whole request rather than one zone.
bool failsTheWholeRequest(const Error& error) {
    // An error from outside the cloud domain ends the whole fetch too, instead of being reported
    // as the result of one zone.
    if (error.domain != CloudError::domain)
        return true;
    switch (error.code) {
    case CloudError::networkUnavailable:
    case CloudError::networkFailure:
    case CloudError::serviceUnavailable:
    case CloudError::requestRateLimited:
    case CloudError::notAuthenticated:
    case CloudError::operationCancelled:
    case CloudError::accountTemporarilyUnavailable:
        return true;
    default:
        return false;
    }
}

} // namespace

// Without an override, the options given to fetchChanges apply unchanged.
CloudSyncEngine::FetchChangesOptions
CloudSyncEngine::Delegate::nextFetchChangesOptions(const FetchChangesContext& context, CloudSyncEngine&) {
    return context.options;
}

// One running send or fetch: what `cancelOperations` stops.
class CloudSyncEngine::Operation {
public:
    // Registers the stop source for the lifetime of the operation. The destructor takes it out
    // again under the same lock, also when an exception ends the operation, so the set keeps no
    // pointer to a destroyed source.
    explicit Operation(CloudSyncEngine& engine)
        : engine_(engine) {
        std::lock_guard lock(engine_.operationsLock_);
        engine_.operations_.insert(&source_);
    }
    ~Operation() {
        std::lock_guard lock(engine_.operationsLock_);
        engine_.operations_.erase(&source_);
    }
    // The engine knows an operation by the address of its source_, which a copy would not share.
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    std::stop_token token() const { return source_.get_token(); }
    void check() const {
        if (source_.stop_requested())
            throw CloudError::make(CloudError::operationCancelled);
    }

private:
    CloudSyncEngine& engine_;
    std::stop_source source_;
};

// state_ reads from configuration_, since the parameter has been moved from by then;
// configuration_ must therefore be initialized first.
CloudSyncEngine::CloudSyncEngine(Configuration configuration)
    : configuration_(std::move(configuration))
    , state_(configuration_.stateSerialization) {
    Q_ASSERT(configuration_.database && configuration_.delegate);
}

// Stops the operations registered at this moment and returns without waiting for them to end; one
// started later is not affected. Stop callbacks run on this thread with the lock held, so they
// must not start or end an operation.
void CloudSyncEngine::cancelOperations() {
    std::lock_guard lock(operationsLock_);
    for (std::stop_source* operation : operations_)
        operation->request_stop();
}

// The delegate runs on the operation's own thread and without operationsLock_ held, so it may call
// cancelOperations from inside an event.
void CloudSyncEngine::post(const CloudSyncEngineEvent& event) {
    configuration_.delegate->handleEvent(event, *this);
}

void CloudSyncEngine::postStateUpdate() {
    post(CloudSyncEngineEvents::StateUpdate{state_.serialization()});
}

// Suppose A is stored. The answer A changes nothing; B resets the state, stores B and posts
// switchAccounts; notAuthenticated resets the state, posts signOut and still throws. With nothing
// stored, the answer A posts signIn and keeps what the state already held.
void CloudSyncEngine::checkAccount(std::stop_token stop) {
    using Kind = CloudSyncEngineEvents::AccountChange::Kind;
    const std::optional<QString> previous = state_.account();
    std::optional<QString> current;
    try {
        current = configuration_.database->fetchUserRecordName(stop);
    } catch (const Error& error) {
        if (CloudError::is(error, CloudError::notAuthenticated) && previous) {
            state_.reset();
            post(CloudSyncEngineEvents::AccountChange{Kind::signOut, previous, std::nullopt});
            postStateUpdate();
        }
        throw;
    }
    // An answer without a user is an error, not a sign-out, so the state is left as it was.
    if (!current)
        throw CloudError::make(CloudError::internalError);
    if (previous == current)
        return;
    // The changes and tokens of another account mean nothing to this one.
    if (previous)
        state_.reset();
    // Stored before the state update goes out, which would otherwise carry no account or the old
    // one.
    state_.setAccount(current);
    post(CloudSyncEngineEvents::AccountChange{previous ? Kind::switchAccounts : Kind::signIn, previous,
                                              current});
    postStateUpdate();
}

// The delegate decides what goes into each batch, and the loop ends when it offers none or an
// empty one. A delegate that keeps offering records keeps the send running until it is cancelled
// or a call throws.
void CloudSyncEngine::sendChanges(const SendChangesOptions& options) {
    using PendingKind = CloudPendingRecordZoneChange::Kind;
    const Operation operation(*this);
    checkAccount(operation.token());
    operation.check();
    post(CloudSyncEngineEvents::WillSendChanges{});
    const SendChangesContext context{SyncReason::explicitly, options};
    bool sentAny = false;
    for (;;) {
        operation.check();
        const std::optional<RecordZoneChangeBatch> batch =
            configuration_.delegate->nextRecordZoneChangeBatch(context, *this);
        operation.check();
        if (!batch || (batch->recordsToSave.isEmpty() && batch->recordIDsToDelete.isEmpty()))
            break;
        const CloudModifyResults results = configuration_.database->modifyRecords(
            batch->recordsToSave, batch->recordIDsToDelete, operation.token());
        // A stop noticed here drops the answer: the changes stay pending although the server may
        // have applied them.
        operation.check();

        // Whatever the server said, these changes were sent; the delegate adds
        // back what it wants sent again.
        QList<CloudPendingRecordZoneChange> sent;
        // Two saves, one of them failed, and one delete make three entries, and all three leave
        // the pending changes. An item that the results do not mention stays pending.
        for (const CloudRecord& record : results.saved)
            sent.append({PendingKind::saveRecord, record.recordID()});
        for (const CloudModifyResults::FailedSave& failure : results.failedSaves)
            sent.append({PendingKind::saveRecord, failure.record.recordID()});
        for (const CloudRecordID& recordID : results.deleted)
            sent.append({PendingKind::deleteRecord, recordID});
        for (const CloudModifyResults::FailedDelete& failure : results.failedDeletes)
            sent.append({PendingKind::deleteRecord, failure.recordID});
        // Has to come before the event, or a change that the delegate adds back while handling it
        // would be removed as well.
        state_.remove(sent);
        post(CloudSyncEngineEvents::SentRecordZoneChanges{results.saved, results.failedSaves, results.deleted,
                                                          results.failedDeletes});
        sentAny = true;
    }
    // One state update for the whole send: the pending changes of a large
    // upload would otherwise be stored again after every batch. A send that
    // fails on the way leaves the delegate to queue its changes again.
    if (sentAny)
        postStateUpdate();
    post(CloudSyncEngineEvents::DidSendChanges{});
}

// Works in two stages: the database feed is read to its end to learn which zones changed or went
// away, then the zones are fetched one after another.
void CloudSyncEngine::fetchChanges(const FetchChangesOptions& options) {
    const Operation operation(*this);
    checkAccount(operation.token());
    operation.check();
    post(CloudSyncEngineEvents::WillFetchChanges{});
    const FetchChangesOptions chosen = configuration_.delegate->nextFetchChangesOptions(
        FetchChangesContext{SyncReason::explicitly, options}, *this);
    operation.check();

    QList<CloudZoneID> changedZones;
    QList<CloudZoneID> deletedZones;
    for (;;) {
        const CloudDatabaseChanges changes =
            configuration_.database->fetchDatabaseChanges(state_.databaseToken(), operation.token());
        operation.check();
        for (const CloudZoneDeletion& deletion : changes.deletions) {
            deletedZones.append(deletion.zoneID);
            // Without its old token, a zone made again under the same name is read from the
            // beginning.
            state_.setZoneToken(deletion.zoneID, std::nullopt);
        }
        changedZones.append(changes.modifications);
        if (!changes.modifications.isEmpty() || !changes.deletions.isEmpty())
            post(CloudSyncEngineEvents::FetchedDatabaseChanges{changes.modifications, changes.deletions});
        // The token advances only after the delegate has handled the page, so if the handler
        // throws, the state still points before it.
        state_.setDatabaseToken(changes.changeToken);
        postStateUpdate();
        operation.check();
        if (!changes.moreComing)
            break;
    }

    QList<CloudZoneID> zones;
    // Zones named in the options replace the changed ones, even if the feed did not mention them,
    // and an empty list fetches none. Deleted zones and repeats drop out: A, B, A with B deleted
    // leaves just A.
    for (const CloudZoneID& zoneID : chosen.scope.zoneIDs ? *chosen.scope.zoneIDs : changedZones) {
        if (!deletedZones.contains(zoneID) && !zones.contains(zoneID))
            zones.append(zoneID);
    }
    for (const CloudZoneID& zoneID : zones)
        fetchZone(zoneID, operation.token());
    operation.check();
    post(CloudSyncEngineEvents::DidFetchChanges{});
}

// Reads one zone page by page until nothing more is coming. The zone token is looked up again on
// each turn, so a page continues where the previous one ended.
void CloudSyncEngine::fetchZone(const CloudZoneID& zoneID, std::stop_token stop) {
    const auto check = [&] {
        if (stop.stop_requested())
            throw CloudError::make(CloudError::operationCancelled);
    };
    post(CloudSyncEngineEvents::WillFetchRecordZoneChanges{zoneID});
    check();
    for (;;) {
        CloudZoneChanges changes;
        try {
            changes = configuration_.database->fetchRecordZoneChanges(zoneID, state_.zoneToken(zoneID), stop);
        } catch (const Error& error) {
            // A failure of the whole request leaves without a closing event and ends the fetch. A
            // failure of this zone alone, such as zoneNotFound, goes into the closing event, and
            // the caller moves on to the next zone.
            if (failsTheWholeRequest(error))
                throw;
            post(CloudSyncEngineEvents::DidFetchRecordZoneChanges{zoneID, error});
            return;
        }
        check();
        if (!changes.modifications.isEmpty() || !changes.deletions.isEmpty())
            post(CloudSyncEngineEvents::FetchedRecordZoneChanges{changes.modifications, changes.deletions});
        // Storing the token after each page lets a cancelled fetch resume behind the last page
        // handled.
        state_.setZoneToken(zoneID, changes.changeToken);
        postStateUpdate();
        check();
        if (!changes.moreComing)
            break;
    }
    post(CloudSyncEngineEvents::DidFetchRecordZoneChanges{zoneID, std::nullopt});
}

} // namespace brovik
