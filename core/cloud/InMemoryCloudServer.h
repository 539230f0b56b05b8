#pragma once

#include "core/cloud/CloudDatabase.h"
#include "core/cloud/CloudRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <map>
#include <mutex>
#include <optional>
#include <variant>

namespace brovik {

class InMemoryCloudDevice;

// A cloud service held in memory, for tests and benchmarks: the private
// databases of any number of accounts, shared by every device made on it. It
// behaves as the real service does where the sync engine can tell: change tags
// that a save must match, a change feed per zone with tombstones for deleted
// records, a change feed of zones per account, zones that the user can delete,
// assets kept as bytes. Safe to use from any thread.
class InMemoryCloudServer {
public:
    InMemoryCloudServer() = default;
    InMemoryCloudServer(const InMemoryCloudServer&) = delete;
    InMemoryCloudServer& operator=(const InMemoryCloudServer&) = delete;

    // At most this many changes per page of a zone's change feed.
    void setPageSize(int changes);

    // What another party does to an account's data.
    // Removes a zone with all its records, for the given reason (deleted:
    // the user deleted it, and later calls on it answer userDeletedZone;
    // otherwise zoneNotFound).
    void deleteZone(const QString& account, const QString& zoneName,
                    CloudZoneDeletion::Reason reason = CloudZoneDeletion::Reason::deleted);
    // Deletes one record, leaving a tombstone in the zone's change feed.
    void deleteRecord(const QString& account, const CloudRecordID& recordID);

    // What the server holds, for checks: the record (assets without files) and
    // the number of records of a zone.
    std::optional<CloudRecord> record(const QString& account, const CloudRecordID& recordID) const;
    int recordCount(const QString& account, const QString& zoneName) const;
    // The bytes of an asset field of a stored record.
    std::optional<QByteArray> assetBytes(const QString& account, const CloudRecordID& recordID,
                                         const QString& key) const;

private:
    friend class InMemoryCloudDevice;

    struct StoredAsset {
        QByteArray bytes;
    };
    using StoredValue = std::variant<qint64, double, QString, QByteArray, StoredAsset>;
    struct StoredRecord {
        QString recordType;
        std::map<QString, StoredValue> fields;
        QString changeTag;
        QDateTime created;
        QDateTime modified;
        qint64 sequence = 0;
    };
    struct Tombstone {
        QString recordType;
        qint64 sequence = 0;
    };
    struct Zone {
        QString incarnation;
        qint64 sequence = 0;
        qint64 changedAt = 0;
        std::map<QString, StoredRecord> records;
        std::map<QString, Tombstone> tombstones;
    };
    struct RemovedZone {
        CloudZoneDeletion::Reason reason;
        qint64 removedAt = 0;
    };
    struct Account {
        qint64 sequence = 0;
        std::map<QString, Zone> zones;
        std::map<QString, RemovedZone> removedZones;
    };
    // A stored record read out: every value but the asset files.
    struct RecordCopy {
        CloudRecord record;
        std::map<QString, QByteArray> assets;
    };

    Account& account(const QString& name);
    const Account* findAccount(const QString& name) const;
    // The stored record, when its account, zone and record exist (under the lock).
    const StoredRecord* findRecord(const QString& accountName, const CloudRecordID& recordID) const;
    // The zone, or the zone error (zoneNotFound or userDeletedZone).
    Zone* zone(Account& account, const QString& zoneName, Error* failure);
    static RecordCopy copy(const QString& recordName, const CloudZoneID& zoneID, const StoredRecord& stored);
    void touch(Account& account, Zone& zone, qint64 sequence);

    mutable std::mutex mutex_;
    std::map<QString, Account> accounts_;
    int pageSize_ = 400;
    qint64 nextTag_ = 0;
};

} // namespace brovik
