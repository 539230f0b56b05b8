#pragma once

#include "core/cloud/CloudError.h"
#include "core/cloud/CloudRecord.h"
#include "core/cloud/CloudRecordID.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stop_token>
#include <utility>
#include <variant>

namespace brovik {

// A zone the database no longer has, and why.
struct CloudZoneDeletion {
    enum class Reason { deleted, purged, encryptedDataReset };
    CloudZoneID zoneID;
    Reason reason = Reason::deleted;
};

// The zones changed or deleted since a change token of the database.
struct CloudDatabaseChanges {
    QList<CloudZoneID> modifications;
    QList<CloudZoneDeletion> deletions;
    // Resumes the feed after these changes.
    QByteArray changeToken;
    bool moreComing = false;
};

// A record deleted from a zone.
struct CloudRecordDeletion {
    CloudRecordID recordID;
    QString recordType;
};

// The records of one zone changed or deleted since a change token of the zone.
struct CloudZoneChanges {
    // Each record's latest state, assets as downloaded files.
    QList<CloudRecord> modifications;
    QList<CloudRecordDeletion> deletions;
    QByteArray changeToken;
    bool moreComing = false;
};

// What one modify call did, item by item.
struct CloudModifyResults {
    struct FailedSave {
        CloudRecord record;
        Error error;
    };
    struct FailedDelete {
        CloudRecordID recordID;
        Error error;
    };
    // The saved records as the server now has them (new change tags).
    QList<CloudRecord> saved;
    QList<FailedSave> failedSaves;
    QList<CloudRecordID> deleted;
    QList<FailedDelete> failedDeletes;
};

// A query of one record type in one zone, answered newest modification first
// (by record name among equal dates). It matches the records whose whole-number
// field `fieldEquals` names has that value, or, with `modifiedSince`, the
// records modified at or after that date (both when both are given).
struct CloudQuery {
    QString recordType;
    std::optional<std::pair<QString, qint64>> fieldEquals;
    std::optional<QDateTime> modifiedSince;
};

// One page of a query: each matching record, or the error that kept that one
// record from being read, and the cursor of the next page (none on the last).
struct CloudQueryPage {
    QList<std::variant<CloudRecord, Error>> results;
    std::optional<QByteArray> cursor;
};

// The user's private cloud database as the sync engine and the sync session use
// it: one connection of one device, signed in as one user. Every call blocks
// until the server answers; when `stop` is requested it gives up promptly with
// CloudError operationCancelled. Failures of a whole call are thrown (Error,
// usually CloudError); failures of single records are results.
class CloudDatabase {
public:
    virtual ~CloudDatabase() = default;

    // The signed-in user's record name; none for an answer without a user.
    // notAuthenticated when nobody is signed in.
    virtual std::optional<QString> fetchUserRecordName(std::stop_token stop) = 0;

    // Creates the zone unless it exists; returns it (none for an answer
    // without a zone or an error).
    virtual std::optional<CloudZoneID> saveRecordZone(const CloudZoneID& zoneID, std::stop_token stop) = 0;
    // The zone; zoneNotFound when there is none, userDeletedZone when the user
    // deleted it.
    virtual std::optional<CloudZoneID> fetchRecordZone(const CloudZoneID& zoneID, std::stop_token stop) = 0;
    virtual QList<CloudZoneID> fetchAllRecordZones(std::stop_token stop) = 0;

    // The zones changed or deleted after `since` (from the beginning without).
    virtual CloudDatabaseChanges fetchDatabaseChanges(const std::optional<QByteArray>& since,
                                                      std::stop_token stop) = 0;
    // One page of a zone's changes after `since`; zoneNotFound or
    // userDeletedZone when the zone is gone. A token the zone does not know
    // (of an earlier zone of that name) starts from the beginning.
    virtual CloudZoneChanges fetchRecordZoneChanges(const CloudZoneID& zoneID,
                                                    const std::optional<QByteArray>& since,
                                                    std::stop_token stop) = 0;

    // Saves and deletes records. A save must carry the change tag of the
    // server's copy (serverRecordChanged with that copy otherwise; unknownItem
    // when the record it was saved over is gone); a record without a tag is
    // created. Assets are uploaded from their files.
    virtual CloudModifyResults modifyRecords(const QList<CloudRecord>& saves,
                                             const QList<CloudRecordID>& deletions, std::stop_token stop) = 0;

    // The first page of at most `resultsLimit` records matching the query, each
    // with only the `desiredKeys` fields; zoneNotFound or userDeletedZone when
    // the zone is gone.
    virtual CloudQueryPage queryRecords(const CloudZoneID& zoneID, const CloudQuery& query, int resultsLimit,
                                        const QStringList& desiredKeys, std::stop_token stop) = 0;
    // The page after a cursor of an earlier page (which carries its query and
    // zone); invalidArguments for a cursor the server does not accept.
    virtual CloudQueryPage queryRecords(const QByteArray& cursor, int resultsLimit,
                                        const QStringList& desiredKeys, std::stop_token stop) = 0;
};

} // namespace brovik
