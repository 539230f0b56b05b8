/*
 * Answers queries on the stored data and applies outside deletions to it, going from account to
 * zone to record. The public calls take mutex_ once and then use the private helpers, which take
 * no lock; the mutex is not recursive, so a helper that locked it would deadlock. Two counters
 * order the changes: one per zone for its records, one per account for its zones. A deletion
 * advances them and leaves a marker, a tombstone or a removedZones entry.
 */
#include "core/cloud/InMemoryCloudServer.h"

#include <QUuid>

#include <algorithm>
#include <type_traits>

namespace brovik {

void InMemoryCloudServer::setPageSize(int changes) {
    std::lock_guard lock(mutex_);
    // A page holds at least one change: 0 or a negative size becomes 1.
    pageSize_ = std::max(1, changes);
}

// Creates the account on first use, since operator[] inserts a missing key; findAccount is the
// lookup that inserts nothing.
InMemoryCloudServer::Account& InMemoryCloudServer::account(const QString& name) {
    return accounts_[name];
}

const InMemoryCloudServer::Account* InMemoryCloudServer::findAccount(const QString& name) const {
    const auto found = accounts_.find(name);
    return found == accounts_.end() ? nullptr : &found->second;
}

const InMemoryCloudServer::StoredRecord*
InMemoryCloudServer::findRecord(const QString& accountName, const CloudRecordID& recordID) const {
    const Account* owner = findAccount(accountName);
    if (!owner)
        return nullptr;
    const auto found = owner->zones.find(recordID.zoneID.zoneName);
    if (found == owner->zones.end())
        return nullptr;
    const auto stored = found->second.records.find(recordID.recordName);
    return stored == found->second.records.end() ? nullptr : &stored->second;
}

// Live zones are searched first, so an old removedZones entry does not hide a zone that exists
// again under that name. `failure` may be null and is written only when the zone is missing.
InMemoryCloudServer::Zone* InMemoryCloudServer::zone(Account& account, const QString& zoneName,
                                                     Error* failure) {
    const auto found = account.zones.find(zoneName);
    if (found != account.zones.end())
        return &found->second;
    if (failure) {
        const auto removed = account.removedZones.find(zoneName);
        const bool byUser = removed != account.removedZones.end() &&
                            removed->second.reason == CloudZoneDeletion::Reason::deleted;
        *failure = CloudError::make(byUser ? CloudError::userDeletedZone : CloudError::zoneNotFound);
    }
    return nullptr;
}

// `sequence` is the zone's new number, already given to the record change; the account's own
// counter moves on by one to place the zone in the account's order.
void InMemoryCloudServer::touch(Account& account, Zone& zone, qint64 sequence) {
    zone.sequence = sequence;
    zone.changedAt = ++account.sequence;
}

// Assets go two ways: the record gets a placeholder without a file, and the bytes go into `assets`
// under the same key for the caller to use.
InMemoryCloudServer::RecordCopy
InMemoryCloudServer::copy(const QString& recordName, const CloudZoneID& zoneID, const StoredRecord& stored) {
    RecordCopy result{CloudRecord(stored.recordType, CloudRecordID{recordName, zoneID}), {}};
    for (const auto& [key, value] : stored.fields) {
        if (const auto* asset = std::get_if<StoredAsset>(&value)) {
            result.record.setValue(key, CloudAsset::withoutFile());
            result.assets.emplace(key, asset->bytes);
        } else {
            std::visit(
                [&result, &name = key](const auto& plain) {
                    // std::visit compiles this lambda for every alternative, so the asset case,
                    // handled above, must be compiled out here.
                    if constexpr (!std::is_same_v<std::decay_t<decltype(plain)>, StoredAsset>)
                        result.record.setValue(name, plain);
                },
                value);
        }
    }
    result.record.setSystemFields(stored.changeTag, stored.created, stored.modified);
    return result;
}

void InMemoryCloudServer::deleteZone(const QString& accountName, const QString& zoneName,
                                     CloudZoneDeletion::Reason reason) {
    std::lock_guard lock(mutex_);
    Account& owner = account(accountName);
    owner.zones.erase(zoneName);
    // The entry is written even if no such zone existed, and a repeated deletion replaces its
    // reason and number.
    owner.removedZones[zoneName] = RemovedZone{reason, ++owner.sequence};
}

void InMemoryCloudServer::deleteRecord(const QString& accountName, const CloudRecordID& recordID) {
    std::lock_guard lock(mutex_);
    Account& owner = account(accountName);
    Zone* found = zone(owner, recordID.zoneID.zoneName, nullptr);
    if (!found)
        return;
    const auto stored = found->records.find(recordID.recordName);
    if (stored == found->records.end())
        return;
    // With the zone at 7 and the account at 3, the tombstone and the zone get 8, and changedAt
    // becomes 4.
    const qint64 sequence = found->sequence + 1;
    // The tombstone takes the record type from the stored record, so it must be made before the
    // erase.
    found->tombstones[recordID.recordName] = Tombstone{stored->second.recordType, sequence};
    found->records.erase(stored);
    touch(owner, *found, sequence);
}

std::optional<CloudRecord> InMemoryCloudServer::record(const QString& accountName,
                                                       const CloudRecordID& recordID) const {
    std::lock_guard lock(mutex_);
    const StoredRecord* stored = findRecord(accountName, recordID);
    if (!stored)
        return std::nullopt;
    return copy(recordID.recordName, recordID.zoneID, *stored).record;
}

int InMemoryCloudServer::recordCount(const QString& accountName, const QString& zoneName) const {
    std::lock_guard lock(mutex_);
    const Account* owner = findAccount(accountName);
    if (!owner)
        return 0;
    const auto found = owner->zones.find(zoneName);
    return found == owner->zones.end() ? 0 : int(found->second.records.size());
}

std::optional<QByteArray> InMemoryCloudServer::assetBytes(const QString& accountName,
                                                          const CloudRecordID& recordID,
                                                          const QString& key) const {
    std::lock_guard lock(mutex_);
    const StoredRecord* stored = findRecord(accountName, recordID);
    if (!stored)
        return std::nullopt;
    const auto value = stored->fields.find(key);
    if (value == stored->fields.end())
        return std::nullopt;
    if (const auto* asset = std::get_if<StoredAsset>(&value->second))
        return asset->bytes;
    return std::nullopt;
}

} // namespace brovik
