/*
 * Holds the sync engine's memory behind one mutex and turns it into a versioned JSON value and
 * back. The constructor rebuilds the members from such a value without locking, since no other
 * thread can reach the object yet; the methods after it lock for their whole body and hand out
 * copies. Pending changes live twice, in a list that keeps their order and in a set that answers
 * membership, and both must be changed together under the same lock. What `serialization` writes
 * and what the constructor reads must agree on member names.
 */
#include "core/cloud/CloudSyncEngineState.h"

#include "core/support/JsonReader.h"
#include "core/support/Logging.h"

namespace brovik {

namespace {

// Compared for equality on reading, so a new number makes states stored under the old one
// unreadable and drops their tokens and pending changes.
constexpr std::int64_t serializationVersion = 1;

// Gives an object the callers extend: a zone token entry adds its token, a pending entry its kind
// and name. `readZone` therefore reads the zone from the same entry.
json::Value zoneJson(const CloudZoneID& zoneID) {
    return json::Value{{"zone", json::str(zoneID.zoneName)}, {"owner", json::str(zoneID.ownerName)}};
}

CloudZoneID readZone(const JsonReader& reader) {
    return CloudZoneID{reader.member("zone").string(), reader.member("owner").string()};
}

QByteArray readBytes(const JsonReader& reader) {
    return reader.base64Data();
}

} // namespace

// Without a serialization the members stay empty, which is a first run: no account, no tokens,
// nothing pending.
CloudSyncEngineState::CloudSyncEngineState(const std::optional<Serialization>& serialization) {
    if (!serialization)
        return;
    try {
        const JsonReader reader(serialization->data);
        reader.requireObject();
        if (reader.member("version").int64() != serializationVersion)
            reader.fail(DecodingError::Kind::dataCorrupted, QStringLiteral("Unknown engine state version."));
        // The account and the database token are written only when set, so their absence is a
        // normal state and not an error.
        if (const auto account = reader.memberIfPresent("account"))
            account_ = account->string();
        if (const auto token = reader.memberIfPresent("databaseToken"))
            databaseToken_ = readBytes(*token);
        // If a zone is listed twice, the later token replaces the earlier one.
        for (const JsonReader& entry : reader.member("zoneTokens").elements())
            zoneTokens_[readZone(entry)] = readBytes(entry.member("token"));
        for (const JsonReader& entry : reader.member("pending").elements()) {
            const QString kind = entry.member("kind").string();
            // Checked before the conversion below, which would otherwise turn any word but "save"
            // into a deletion.
            if (kind != QLatin1String("save") && kind != QLatin1String("delete"))
                entry.fail(DecodingError::Kind::dataCorrupted, QStringLiteral("Unknown pending change."));
            const CloudPendingRecordZoneChange change{
                kind == QLatin1String("save") ? CloudPendingRecordZoneChange::Kind::saveRecord
                                              : CloudPendingRecordZoneChange::Kind::deleteRecord,
                CloudRecordID{entry.member("name").string(), readZone(entry)}};
            // A change stored twice is kept once, at its first place in the order.
            if (!pendingSet_.contains(change)) {
                pendingSet_.insert(change);
                pending_.append(change);
            }
        }
    } catch (const Error& error) {
        qCWarning(lcSync, "Sync engine state unreadable, starting afresh: %s %lld",
                  qUtf8Printable(error.domain), error.code);
        // The members are filled while reading, so an error in, say, the third pending entry
        // leaves the tokens and two changes behind. Clearing all five avoids resuming from half a
        // state, where a token could claim progress whose pending changes were lost.
        account_.reset();
        databaseToken_.reset();
        zoneTokens_.clear();
        pending_.clear();
        pendingSet_.clear();
    }
}

QList<CloudPendingRecordZoneChange> CloudSyncEngineState::pendingRecordZoneChanges() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

// Matches kind and record together: a pending save of a record does not count as a pending
// deletion of it.
bool CloudSyncEngineState::contains(const CloudPendingRecordZoneChange& change) const {
    std::lock_guard lock(mutex_);
    return pendingSet_.contains(change);
}

void CloudSyncEngineState::add(const QList<CloudPendingRecordZoneChange>& changes) {
    std::lock_guard lock(mutex_);
    for (const CloudPendingRecordZoneChange& change : changes) {
        if (!pendingSet_.contains(change)) {
            pendingSet_.insert(change);
            pending_.append(change);
        }
    }
}

// Collects what was really pending, then filters the list in one pass instead of searching it per
// change. With A, B, C pending, removing B and X leaves A, C in order; X is ignored.
void CloudSyncEngineState::remove(const QList<CloudPendingRecordZoneChange>& changes) {
    std::lock_guard lock(mutex_);
    QSet<CloudPendingRecordZoneChange> removed;
    for (const CloudPendingRecordZoneChange& change : changes) {
        if (pendingSet_.remove(change))
            removed.insert(change);
    }
    if (!removed.isEmpty())
        pending_.removeIf(
            [&](const CloudPendingRecordZoneChange& change) { return removed.contains(change); });
}

// Built under one lock, so the tokens and the pending changes belong to the same moment. Both
// arrays are written even when empty, because the constructor reads them as required members.
CloudSyncEngineState::Serialization CloudSyncEngineState::serialization() const {
    std::lock_guard lock(mutex_);
    json::Value data{{"version", serializationVersion}};
    if (account_)
        data["account"] = json::str(*account_);
    if (databaseToken_)
        data["databaseToken"] = json::base64(*databaseToken_);
    json::Value zones = json::Value::array();
    for (const auto& [zoneID, token] : zoneTokens_) {
        json::Value entry = zoneJson(zoneID);
        entry["token"] = json::base64(token);
        zones.push_back(std::move(entry));
    }
    data["zoneTokens"] = std::move(zones);
    json::Value pending = json::Value::array();
    for (const CloudPendingRecordZoneChange& change : pending_) {
        json::Value entry = zoneJson(change.recordID.zoneID);
        entry["kind"] = change.kind == CloudPendingRecordZoneChange::Kind::saveRecord ? "save" : "delete";
        entry["name"] = json::str(change.recordID.recordName);
        pending.push_back(std::move(entry));
    }
    data["pending"] = std::move(pending);
    return Serialization{std::move(data)};
}

std::optional<QString> CloudSyncEngineState::account() const {
    std::lock_guard lock(mutex_);
    return account_;
}

void CloudSyncEngineState::setAccount(std::optional<QString> account) {
    std::lock_guard lock(mutex_);
    account_ = std::move(account);
}

std::optional<QByteArray> CloudSyncEngineState::databaseToken() const {
    std::lock_guard lock(mutex_);
    return databaseToken_;
}

void CloudSyncEngineState::setDatabaseToken(QByteArray token) {
    std::lock_guard lock(mutex_);
    databaseToken_ = std::move(token);
}

std::optional<QByteArray> CloudSyncEngineState::zoneToken(const CloudZoneID& zoneID) const {
    std::lock_guard lock(mutex_);
    const auto found = zoneTokens_.find(zoneID);
    if (found == zoneTokens_.end())
        return std::nullopt;
    return found->second;
}

// No token erases the entry, so the next `zoneToken` gives none and the zone is fetched from its
// beginning.
void CloudSyncEngineState::setZoneToken(const CloudZoneID& zoneID, std::optional<QByteArray> token) {
    std::lock_guard lock(mutex_);
    if (token)
        zoneTokens_[zoneID] = std::move(*token);
    else
        zoneTokens_.erase(zoneID);
}

// Clears everything in one locked step, so no other thread can see the old account's tokens beside
// an already cleared account.
void CloudSyncEngineState::reset() {
    std::lock_guard lock(mutex_);
    account_.reset();
    databaseToken_.reset();
    zoneTokens_.clear();
    pending_.clear();
    pendingSet_.clear();
}

} // namespace brovik
