#pragma once

#include "core/cloud/CloudRecordID.h"
#include "core/support/Json.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <map>
#include <mutex>
#include <optional>

namespace brovik {

// A change the sync engine is to send: save or delete one record.
struct CloudPendingRecordZoneChange {
    enum class Kind { saveRecord, deleteRecord };
    Kind kind = Kind::saveRecord;
    CloudRecordID recordID;

    bool operator==(const CloudPendingRecordZoneChange&) const = default;
};

inline size_t qHash(const CloudPendingRecordZoneChange& change, size_t seed = 0) {
    return qHashMulti(seed, int(change.kind), change.recordID);
}

// What the sync engine remembers between runs: the account it last saw, the
// change tokens of the database and of each zone, and the changes still to
// send (in the order they were added, each once). Safe to use from any thread.
class CloudSyncEngineState {
public:
    // The state in its stored form, opaque to everyone but the engine.
    struct Serialization {
        json::Value data;
        bool operator==(const Serialization&) const = default;
    };

    CloudSyncEngineState() = default;
    // The state a serialization holds; an unreadable one gives an empty state
    // (everything is fetched again, and callers queue their changes again).
    explicit CloudSyncEngineState(const std::optional<Serialization>& serialization);

    QList<CloudPendingRecordZoneChange> pendingRecordZoneChanges() const;
    bool contains(const CloudPendingRecordZoneChange& change) const;
    // Adds changes not already pending; adding one twice keeps one.
    void add(const QList<CloudPendingRecordZoneChange>& changes);
    void remove(const QList<CloudPendingRecordZoneChange>& changes);

    Serialization serialization() const;

    // The engine's own bookkeeping.
    std::optional<QString> account() const;
    void setAccount(std::optional<QString> account);
    std::optional<QByteArray> databaseToken() const;
    void setDatabaseToken(QByteArray token);
    std::optional<QByteArray> zoneToken(const CloudZoneID& zoneID) const;
    void setZoneToken(const CloudZoneID& zoneID, std::optional<QByteArray> token);
    // Forgets everything (another account signed in).
    void reset();

private:
    mutable std::mutex mutex_;
    std::optional<QString> account_;
    std::optional<QByteArray> databaseToken_;
    std::map<CloudZoneID, QByteArray> zoneTokens_;
    QList<CloudPendingRecordZoneChange> pending_;
    // The members of `pending_`, so that adding to a long list stays cheap.
    QSet<CloudPendingRecordZoneChange> pendingSet_;
};

} // namespace brovik
