/*
 * Gives a test a complete device to drive: notes written locally are queued in a sync engine,
 * which sends them through an in-memory connection to a server that several peers can share.
 * Control runs both ways, since the tests call the engine and the engine calls back for batches
 * and with events. Those callbacks keep the local notes, the stored engine state and the event log
 * current, and a restart builds the next engine from that stored state.
 */
#pragma once

#include "core/cloud/CloudSyncEngine.h"
#include "core/cloud/InMemoryCloudDevice.h"
#include "core/cloud/InMemoryCloudServer.h"

#include <QTemporaryDir>

#include <map>
#include <memory>
#include <vector>

namespace brovik::fixtures {

inline const CloudZoneID historyZone{QStringLiteral("BrovikV2-315C01AA-A77A-4C31-BDA5-D8A358571934")};
inline const QString noteType = QStringLiteral("Note");

// One device of a test: an in-memory cloud connection, a sync engine and a
// tiny local store of note records (name -> record, with the system fields of
// the last save or fetch). It sends whatever its engine holds as pending saves,
// a few records a batch, and keeps every event it was told.
class CloudPeer : public CloudSyncEngine::Delegate {
public:
    // The initializer may use the asset folder because members are built in declaration order and
    // that folder is declared before the device.
    CloudPeer(std::shared_ptr<InMemoryCloudServer> server, QString account)
        : device(InMemoryCloudDevice::make(std::move(server), std::move(account), assets.path())) {
        restart();
    }

    // A new engine from the last stored state, as the next session builds it.
    void restart() {
        // Only the engine is replaced. The notes, the event log and the device carry over, so
        // event counts in a test span restarts unless it clears them.
        engine = std::make_unique<CloudSyncEngine>(
            CloudSyncEngine::Configuration{device, stored, this, false, QStringLiteral("BrovikV2-changes")});
    }

    CloudRecordID idOf(const QString& name) const { return CloudRecordID{name, historyZone}; }

    // Writes a note locally and queues it for sending.
    void write(const QString& name, const QString& text) {
        auto found = local.find(name);
        if (found == local.end())
            found = local.emplace(name, CloudRecord(noteType, idOf(name))).first;
        // An existing record is changed in place, which keeps its change tag; a fresh record under
        // the same name would be sent as one not saved before. The queue gets just the ID, so what
        // is sent is the text at sending time.
        found->second.setValue(QStringLiteral("text"), text);
        engine->state().add({{CloudPendingRecordZoneChange::Kind::saveRecord, idOf(name)}});
    }
    QString text(const QString& name) const {
        const auto found = local.find(name);
        if (found == local.end())
            return {};
        // A record without text and an unknown name both read as a null string.
        const auto* value = found->second.value(QStringLiteral("text"));
        return value ? std::get<QString>(*value) : QString();
    }

    // Errors thrown by the engine pass through to the test.
    void sendAll() { engine->sendChanges({CloudSyncEngine::Scope::zones({historyZone}), std::nullopt}); }
    void fetchAll() { engine->fetchChanges({CloudSyncEngine::Scope::zones({historyZone}), std::nullopt}); }

    template <typename Kind> std::vector<Kind> eventsOf() const {
        std::vector<Kind> found;
        for (const CloudSyncEngineEvent& event : events) {
            if (const auto* kind = std::get_if<Kind>(&event))
                found.push_back(*kind);
        }
        return found;
    }

    void handleEvent(const CloudSyncEngineEvent& event, CloudSyncEngine&) override {
        // Logged before anything else, so that `onEvent` already finds the event, the state and
        // the notes up to date.
        events.push_back(event);
        if (const auto* update = std::get_if<CloudSyncEngineEvents::StateUpdate>(&event))
            stored = update->stateSerialization;
        if (const auto* fetched = std::get_if<CloudSyncEngineEvents::FetchedRecordZoneChanges>(&event)) {
            // The fetched copy replaces the local one, even if that holds an unsent edit.
            for (const CloudRecord& record : fetched->modifications)
                local.insert_or_assign(record.recordID().recordName, record);
            for (const CloudRecordDeletion& deletion : fetched->deletions)
                local.erase(deletion.recordID.recordName);
        }
        if (const auto* sent = std::get_if<CloudSyncEngineEvents::SentRecordZoneChanges>(&event)) {
            // The saved copy brings the new change tag that the next save of this note needs.
            // Failed saves leave the local record as it was.
            for (const CloudRecord& record : sent->savedRecords)
                local.insert_or_assign(record.recordID().recordName, record);
        }
        if (onEvent)
            onEvent(event);
    }

    std::optional<CloudSyncEngine::RecordZoneChangeBatch>
    nextRecordZoneChangeBatch(const CloudSyncEngine::SendChangesContext& context,
                              CloudSyncEngine& engine) override {
        // Counts the final request too, the one answered with nothing.
        ++batchRequests;
        CloudSyncEngine::RecordZoneChangeBatch batch;
        for (const CloudPendingRecordZoneChange& change : engine.state().pendingRecordZoneChanges()) {
            const auto found = local.find(change.recordID.recordName);
            if (change.kind != CloudPendingRecordZoneChange::Kind::saveRecord ||
                !context.options.scope.contains(change.recordID) || found == local.end())
                continue;
            batch.recordsToSave.append(found->second);
            // Tested after the append, so five notes at size 2 give batches of 2, 2 and 1. Nothing
            // is taken off the pending list here; progress relies on the engine dropping what it
            // sent.
            if (batch.recordsToSave.size() == batchSize)
                break;
        }
        if (batch.recordsToSave.isEmpty())
            return std::nullopt;
        return batch;
    }

    // Declared first and so destroyed last, after the records and the engine that may still refer
    // to files inside it.
    QTemporaryDir assets;
    std::shared_ptr<InMemoryCloudDevice> device;
    std::optional<CloudSyncEngineState::Serialization> stored;
    std::unique_ptr<CloudSyncEngine> engine;
    std::map<QString, CloudRecord> local;
    std::vector<CloudSyncEngineEvent> events;
    std::function<void(const CloudSyncEngineEvent&)> onEvent;
    int batchRequests = 0;
    qsizetype batchSize = 2;
};

} // namespace brovik::fixtures
