#include "platform/postgres/PostgresCloudDevice.h"

#include "core/cloud/CloudError.h"
#include "core/cloud/CloudQueryCursor.h"
#include "core/support/Logging.h"
#include "platform/postgres/PostgresConnection.h"
#include "platform/postgres/PostgresSchema.h"

#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <set>

namespace brovik {

namespace {

using Call = CloudFaultScript::Call;

QString callName(Call call) {
    switch (call) {
    case Call::any:
        return QStringLiteral("any");
    case Call::userRecordName:
        return QStringLiteral("userRecordName");
    case Call::zones:
        return QStringLiteral("zones");
    case Call::databaseChanges:
        return QStringLiteral("databaseChanges");
    case Call::zoneChanges:
        return QStringLiteral("zoneChanges");
    case Call::modifyRecords:
        return QStringLiteral("modifyRecords");
    case Call::query:
        return QStringLiteral("query");
    }
    return {};
}

QString reasonName(CloudZoneDeletion::Reason reason) {
    switch (reason) {
    case CloudZoneDeletion::Reason::deleted:
        return QStringLiteral("deleted");
    case CloudZoneDeletion::Reason::purged:
        return QStringLiteral("purged");
    case CloudZoneDeletion::Reason::encryptedDataReset:
        return QStringLiteral("encryptedDataReset");
    }
    return {};
}

CloudZoneDeletion::Reason reasonOf(const QString& name) {
    if (name == QLatin1String("purged"))
        return CloudZoneDeletion::Reason::purged;
    if (name == QLatin1String("encryptedDataReset"))
        return CloudZoneDeletion::Reason::encryptedDataReset;
    return CloudZoneDeletion::Reason::deleted;
}

// The error of a call on a zone that is not there.
Error zoneError(const std::optional<QString>& removed) {
    return CloudError::make(removed && *removed == QLatin1String("deleted") ? CloudError::userDeletedZone
                                                                            : CloudError::zoneNotFound);
}

QDateTime dateOf(qint64 milliseconds) {
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

// A record's fields as stored: a CBOR map of the values, an asset standing as
// an empty map (its bytes are rows of the assets table). The whole-number
// fields also go into a JSON object, for queries.
struct EncodedFields {
    QByteArray cbor;
    QByteArray numbers;
    std::map<QString, QByteArray> assets;
};

// Fields whose asset files could not be read give none.
std::optional<EncodedFields> encodeFields(const CloudRecord& record) {
    EncodedFields encoded;
    QCborMap map;
    QJsonObject numbers;
    for (const auto& [key, value] : record.fields()) {
        if (const auto* asset = std::get_if<CloudAsset>(&value)) {
            QFile file(asset->filePath().value_or(QString()));
            if (!asset->filePath() || !file.open(QIODevice::ReadOnly))
                return std::nullopt;
            encoded.assets.emplace(key, file.readAll());
            map.insert(key, QCborMap());
        } else if (const auto* whole = std::get_if<qint64>(&value)) {
            map.insert(key, *whole);
            numbers.insert(key, *whole);
        } else if (const auto* real = std::get_if<double>(&value)) {
            map.insert(key, *real);
        } else if (const auto* text = std::get_if<QString>(&value)) {
            map.insert(key, *text);
        } else if (const auto* bytes = std::get_if<QByteArray>(&value)) {
            map.insert(key, *bytes);
        }
    }
    encoded.cbor = map.toCborValue().toCbor();
    encoded.numbers = QJsonDocument(numbers).toJson(QJsonDocument::Compact);
    return encoded;
}

// A stored record's fields back; assets without files (the caller adds them).
void decodeFields(const QByteArray& cbor, CloudRecord& record) {
    const QCborValue value = QCborValue::fromCbor(cbor);
    if (!value.isMap())
        throw CloudError::make(CloudError::internalError, QStringLiteral("A stored record cannot be read."));
    const QCborMap map = value.toMap();
    for (auto field = map.begin(); field != map.end(); ++field) {
        const QString key = field.key().toString();
        const QCborValue& stored = field.value();
        if (stored.isMap())
            record.setValue(key, CloudAsset::withoutFile());
        else if (stored.isInteger())
            record.setValue(key, stored.toInteger());
        else if (stored.isDouble())
            record.setValue(key, stored.toDouble());
        else if (stored.isString())
            record.setValue(key, stored.toString());
        else if (stored.isByteArray())
            record.setValue(key, stored.toByteArray());
    }
}

// The zone change token: the zone's incarnation and its last change.
QByteArray zoneToken(const QString& incarnation, qint64 sequence) {
    return (incarnation + QLatin1Char(':') + QString::number(sequence)).toUtf8();
}

std::pair<std::optional<QString>, qint64> parseZoneToken(const std::optional<QByteArray>& token) {
    if (!token)
        return {std::nullopt, 0};
    const QString text = QString::fromUtf8(*token);
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const qint64 sequence = colon < 0 ? 0 : text.mid(colon + 1).toLongLong(&ok);
    if (!ok || QUuid::fromString(text.left(colon)).isNull())
        return {std::nullopt, 0};
    return {text.left(colon), sequence};
}

} // namespace

// Exclusive use of the device's connection for one call.
class PostgresCloudDevice::Session {
public:
    Session(PostgresCloudDevice& device, std::stop_token stop)
        : device_(device) {
        std::unique_lock lock(device_.mutex_);
        if (!device_.idle_.wait(lock, stop, [&] { return !device_.busy_; }))
            throw CloudError::make(CloudError::operationCancelled);
        device_.busy_ = true;
    }
    ~Session() {
        {
            std::lock_guard lock(device_.mutex_);
            device_.busy_ = false;
        }
        device_.idle_.notify_all();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    PostgresCloudDevice& device_;
};

std::shared_ptr<PostgresCloudDevice> PostgresCloudDevice::make(Options options) {
    return std::make_shared<PostgresCloudDevice>(std::move(options));
}

PostgresCloudDevice::PostgresCloudDevice(Options options)
    : options_(std::move(options)) {
    if (options_.connectionString)
        connection_ = std::make_unique<PostgresConnection>(*options_.connectionString, options_.callTimeout);
}

PostgresCloudDevice::~PostgresCloudDevice() = default;

void PostgresCloudDevice::setConnectionString(std::optional<QString> connectionString) {
    Session session(*this, std::stop_token());
    options_.connectionString = std::move(connectionString);
    connection_ = options_.connectionString
                      ? std::make_unique<PostgresConnection>(*options_.connectionString, options_.callTimeout)
                      : nullptr;
    migratedPID_ = 0;
}

int PostgresCloudDevice::backendPID() const {
    std::lock_guard lock(mutex_);
    return connection_ && !busy_ ? connection_->backendPID() : 0;
}

template <typename Body> auto PostgresCloudDevice::run(Call call, std::stop_token stop, Body&& body) {
    {
        std::lock_guard lock(mutex_);
        ++calls_[call];
    }
    if (stop.stop_requested())
        throw CloudError::make(CloudError::operationCancelled);
    Session session(*this, stop);
    if (!connection_)
        throw CloudError::make(CloudError::notAuthenticated);
    PostgresConnection& connection = *connection_;
    connection.open(stop);
    if (migratedPID_ != connection.backendPID()) {
        PostgresSchema::migrate(connection, stop);
        migratedPID_ = connection.backendPID();
    }
    if (options_.serverFaults)
        takeFault(connection, call, stop);
    return body(connection);
}

void PostgresCloudDevice::takeFault(PostgresConnection& connection, Call call, std::stop_token stop) {
    // The oldest fault of this call, used up one call at a time.
    const PostgresResult fault = connection.exec(
        R"sql(
WITH f AS (SELECT id FROM brovik_sync.faults WHERE call = 'any' OR call = $1 ORDER BY id LIMIT 1
           FOR UPDATE SKIP LOCKED),
d AS (DELETE FROM brovik_sync.faults x USING f WHERE x.id = f.id AND x.remaining = 1
      RETURNING x.code, x.retry_after, x.sleep_seconds),
u AS (UPDATE brovik_sync.faults x SET remaining = x.remaining - 1 FROM f WHERE x.id = f.id AND x.remaining > 1
      RETURNING x.code, x.retry_after, x.sleep_seconds)
SELECT * FROM d UNION ALL SELECT * FROM u)sql",
        {PostgresParam::text(callName(call))}, stop);
    if (fault.rows() == 0)
        return;
    if (!fault.isNull(0, 2)) {
        {
            std::lock_guard lock(mutex_);
            ++hanging_;
        }
        struct Done {
            PostgresCloudDevice& device;
            ~Done() {
                std::lock_guard lock(device.mutex_);
                --device.hanging_;
            }
        } done{*this};
        // The server sleeps; only the caller's stop (or the call's time) ends it.
        connection.exec("SELECT pg_sleep($1)", {PostgresParam::real(fault.real(0, 2))}, stop);
    }
    if (fault.isNull(0, 0))
        return;
    Error error = CloudError::make(CloudError::Code(fault.integer(0, 0)));
    if (!fault.isNull(0, 1))
        error = CloudError::withRetryAfter(std::move(error), fault.real(0, 1));
    throw error;
}

void PostgresCloudDevice::addFault(Call call, int count, std::optional<qint64> code,
                                   std::optional<double> retryAfter, std::optional<double> sleepSeconds) {
    Session session(*this, std::stop_token());
    if (!connection_)
        throw CloudError::make(CloudError::notAuthenticated);
    PostgresSchema::migrate(*connection_, std::stop_token());
    connection_->exec("INSERT INTO brovik_sync.faults (call, remaining, code, retry_after, sleep_seconds) "
                      "VALUES ($1, $2, $3, $4, $5)",
                      {PostgresParam::text(callName(call)), PostgresParam::number(count),
                       code ? PostgresParam::number(*code) : PostgresParam::null(),
                       retryAfter ? PostgresParam::real(*retryAfter) : PostgresParam::null(),
                       sleepSeconds ? PostgresParam::real(*sleepSeconds) : PostgresParam::null()},
                      std::stop_token());
}

void PostgresCloudDevice::failNext(Call call, int count, Error error) {
    const qint64 code = error.domain == CloudError::domain ? error.code : qint64(CloudError::internalError);
    addFault(call, count, code, CloudError::retryAfter(error), std::nullopt);
}

void PostgresCloudDevice::hangNext(Call call, int count) {
    addFault(call, count, std::nullopt, std::nullopt, 24 * 3600.0);
}

int PostgresCloudDevice::calls(Call call) const {
    std::lock_guard lock(mutex_);
    if (call == Call::any) {
        int total = 0;
        for (const auto& [kind, count] : calls_)
            total += count;
        return total;
    }
    const auto found = calls_.find(call);
    return found == calls_.end() ? 0 : found->second;
}

int PostgresCloudDevice::hangingCalls() const {
    std::lock_guard lock(mutex_);
    return hanging_;
}

QString PostgresCloudDevice::storeAsset(const QByteArray& bytes) const {
    QDir().mkpath(options_.assetFolder);
    const QString path =
        QDir(options_.assetFolder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw CloudError::make(CloudError::internalError,
                               QStringLiteral("Could not store a downloaded asset."));
    return path;
}

std::optional<QString> PostgresCloudDevice::fetchUserRecordName(std::stop_token stop) {
    return run(Call::userRecordName, stop, [&](PostgresConnection& connection) {
        return connection.exec("SELECT current_user", {}, stop).string(0, 0);
    });
}

std::optional<QStringList> PostgresCloudDevice::fetchPrivateRecordZoneNames(std::stop_token stop) {
    QStringList names;
    for (const CloudZoneID& zoneID : fetchAllRecordZones(stop))
        names.append(zoneID.zoneName);
    return names;
}

std::shared_ptr<CloudDatabase> PostgresCloudDevice::privateCloudDatabase() {
    return shared_from_this();
}

QString PostgresCloudDevice::notificationChannel(std::stop_token stop) {
    return run(Call::userRecordName, stop, [&](PostgresConnection& connection) {
        return connection.exec("SELECT 'brovik_sync_' || md5(current_user::text)", {}, stop).string(0, 0);
    });
}

namespace {

// Raises the account's change counter (the notification goes out at commit).
qint64 bumpAccount(PostgresConnection& connection, std::stop_token stop) {
    return connection
        .exec("INSERT INTO brovik_sync.accounts AS a (owner, seq) VALUES (current_user, 1) "
              "ON CONFLICT (owner) DO UPDATE SET seq = a.seq + 1 RETURNING seq",
              {}, stop)
        .integer(0, 0);
}

} // namespace

std::optional<CloudZoneID> PostgresCloudDevice::saveRecordZone(const CloudZoneID& zoneID,
                                                               std::stop_token stop) {
    return run(Call::zones, stop, [&](PostgresConnection& connection) {
        connection.transaction(stop, [&] {
            const PostgresResult zone =
                connection.exec("SELECT removed FROM brovik_sync.zones WHERE zone_name = $1 FOR UPDATE",
                                {PostgresParam::text(zoneID.zoneName)}, stop);
            if (zone.rows() == 1 && zone.isNull(0, 0))
                return;
            const qint64 sequence = bumpAccount(connection, stop);
            connection.exec(
                "INSERT INTO brovik_sync.zones AS z (zone_name, changed_at) VALUES ($1, $2) "
                "ON CONFLICT (owner, zone_name) DO UPDATE SET removed = NULL, "
                "incarnation = gen_random_uuid(), change_seq = 0, changed_at = EXCLUDED.changed_at "
                "WHERE z.removed IS NOT NULL",
                {PostgresParam::text(zoneID.zoneName), PostgresParam::number(sequence)}, stop);
        });
        return std::optional(CloudZoneID{zoneID.zoneName});
    });
}

std::optional<CloudZoneID> PostgresCloudDevice::fetchRecordZone(const CloudZoneID& zoneID,
                                                                std::stop_token stop) {
    return run(Call::zones, stop, [&](PostgresConnection& connection) {
        const PostgresResult zone =
            connection.exec("SELECT removed FROM brovik_sync.zones WHERE zone_name = $1",
                            {PostgresParam::text(zoneID.zoneName)}, stop);
        if (zone.rows() == 0)
            throw zoneError(std::nullopt);
        if (!zone.isNull(0, 0))
            throw zoneError(zone.string(0, 0));
        return std::optional(CloudZoneID{zoneID.zoneName});
    });
}

QList<CloudZoneID> PostgresCloudDevice::fetchAllRecordZones(std::stop_token stop) {
    return run(Call::zones, stop, [&](PostgresConnection& connection) {
        const PostgresResult zones = connection.exec(
            "SELECT zone_name FROM brovik_sync.zones WHERE removed IS NULL ORDER BY zone_name COLLATE \"C\"",
            {}, stop);
        QList<CloudZoneID> result;
        for (int row = 0; row < zones.rows(); ++row)
            result.append(CloudZoneID{zones.string(row, 0)});
        return result;
    });
}

void PostgresCloudDevice::deleteRecordZone(const CloudZoneID& zoneID, CloudZoneDeletion::Reason reason,
                                           std::stop_token stop) {
    run(Call::zones, stop, [&](PostgresConnection& connection) {
        connection.transaction(stop, [&] {
            const qint64 sequence = bumpAccount(connection, stop);
            connection.exec("INSERT INTO brovik_sync.zones AS z (zone_name, removed, changed_at) "
                            "VALUES ($1, $2, $3) ON CONFLICT (owner, zone_name) DO UPDATE SET "
                            "removed = EXCLUDED.removed, changed_at = EXCLUDED.changed_at, change_seq = 0",
                            {PostgresParam::text(zoneID.zoneName), PostgresParam::text(reasonName(reason)),
                             PostgresParam::number(sequence)},
                            stop);
            connection.exec("DELETE FROM brovik_sync.records WHERE zone_name = $1",
                            {PostgresParam::text(zoneID.zoneName)}, stop);
        });
    });
}

CloudDatabaseChanges PostgresCloudDevice::fetchDatabaseChanges(const std::optional<QByteArray>& since,
                                                               std::stop_token stop) {
    bool ok = false;
    const qint64 from = since ? since->toLongLong(&ok) : 0;
    const qint64 after = ok ? from : 0;
    return run(Call::databaseChanges, stop, [&](PostgresConnection& connection) {
        // One statement: the token and the zones are of one snapshot.
        const PostgresResult rows = connection.exec(
            "SELECT a.seq, z.zone_name, z.removed FROM "
            "(SELECT coalesce(max(seq), 0) AS seq FROM brovik_sync.accounts) a "
            "LEFT JOIN brovik_sync.zones z ON z.changed_at > $1 ORDER BY z.zone_name COLLATE \"C\"",
            {PostgresParam::number(after)}, stop);
        CloudDatabaseChanges changes;
        for (int row = 0; row < rows.rows(); ++row) {
            changes.changeToken = rows.text(row, 0);
            if (rows.isNull(row, 1))
                continue;
            const CloudZoneID zoneID{rows.string(row, 1)};
            if (rows.isNull(row, 2))
                changes.modifications.append(zoneID);
            else
                changes.deletions.append(CloudZoneDeletion{zoneID, reasonOf(rows.string(row, 2))});
        }
        return changes;
    });
}

CloudZoneChanges PostgresCloudDevice::fetchRecordZoneChanges(const CloudZoneID& zoneID,
                                                             const std::optional<QByteArray>& since,
                                                             std::stop_token stop) {
    const auto [incarnation, after] = parseZoneToken(since);
    const int pageSize = std::max(1, options_.pageSize);
    return run(Call::zoneChanges, stop,
               [&, incarnation = incarnation, after = after](PostgresConnection& connection) {
                   // The zone and a page of its feed, with the assets of each record, in
                   // one statement (one snapshot).
                   const PostgresResult rows = connection.exec(
                       R"sql(
WITH z AS (SELECT incarnation, change_seq, removed FROM brovik_sync.zones WHERE zone_name = $1),
r AS (SELECT r.owner, r.record_name, r.record_type, r.deleted, r.fields, r.change_tag,
             (extract(epoch FROM r.created) * 1000)::bigint AS created_ms,
             (extract(epoch FROM r.modified) * 1000)::bigint AS modified_ms, r.seq
      FROM brovik_sync.records r, z
      WHERE z.removed IS NULL AND r.zone_name = $1
        AND r.seq > CASE WHEN z.incarnation::text = $2 THEN $3::bigint ELSE 0 END
      ORDER BY r.seq LIMIT $4)
SELECT z.incarnation, z.change_seq, z.removed, r.record_name, r.record_type, r.deleted, r.fields, r.change_tag,
       r.created_ms, r.modified_ms, r.seq, a.field, a.bytes
FROM z LEFT JOIN r ON true
LEFT JOIN brovik_sync.assets a ON a.owner = r.owner AND a.zone_name = $1 AND a.record_name = r.record_name
ORDER BY r.seq, a.field)sql",
                       {PostgresParam::text(zoneID.zoneName),
                        incarnation ? PostgresParam::text(*incarnation) : PostgresParam::null(),
                        PostgresParam::number(after), PostgresParam::number(pageSize + 1)},
                       stop);
                   if (rows.rows() == 0)
                       throw zoneError(std::nullopt);
                   if (!rows.isNull(0, 2))
                       throw zoneError(rows.string(0, 2));
                   const QString zoneIncarnation = rows.string(0, 0);
                   const qint64 zoneSequence = rows.integer(0, 1);
                   const bool sameZone = incarnation && *incarnation == zoneIncarnation;

                   CloudZoneChanges page;
                   int records = 0;
                   qint64 last = sameZone ? after : 0;
                   for (int row = 0; row < rows.rows(); ++row) {
                       if (rows.isNull(row, 3))
                           continue;
                       const bool firstRowOfRecord = row == 0 ||
                                                     rows.integer(row - 1, 10) != rows.integer(row, 10) ||
                                                     rows.isNull(row - 1, 3);
                       if (firstRowOfRecord) {
                           if (++records > pageSize) {
                               page.moreComing = true;
                               break;
                           }
                           last = rows.integer(row, 10);
                           const CloudRecordID recordID{rows.string(row, 3), CloudZoneID{zoneID.zoneName}};
                           if (rows.boolean(row, 5)) {
                               page.deletions.append(CloudRecordDeletion{recordID, rows.string(row, 4)});
                               continue;
                           }
                           CloudRecord record(rows.string(row, 4), recordID);
                           decodeFields(rows.bytes(row, 6), record);
                           record.setSystemFields(rows.string(row, 7), dateOf(rows.integer(row, 8)),
                                                  dateOf(rows.integer(row, 9)));
                           page.modifications.append(std::move(record));
                       }
                       if (!rows.isNull(row, 11) && !page.modifications.isEmpty() &&
                           page.modifications.last().recordID().recordName == rows.string(row, 3))
                           page.modifications.last().setValue(
                               rows.string(row, 11), CloudAsset::downloaded(storeAsset(rows.bytes(row, 12))));
                   }
                   page.changeToken =
                       zoneToken(zoneIncarnation, page.moreComing ? last : std::max(zoneSequence, last));
                   return page;
               });
}

CloudModifyResults PostgresCloudDevice::modifyRecords(const QList<CloudRecord>& saves,
                                                      const QList<CloudRecordID>& deletions,
                                                      std::stop_token stop) {
    // Assets are read from their files before anything is sent.
    std::vector<std::optional<EncodedFields>> encoded;
    encoded.reserve(std::size_t(saves.size()));
    for (const CloudRecord& record : saves)
        encoded.push_back(encodeFields(record));

    return run(Call::modifyRecords, stop, [&](PostgresConnection& connection) {
        return connection.transaction(stop, [&] {
            CloudModifyResults results;
            std::set<QString> touched;
            // Takes the zone's next change number; none when the zone is gone
            // (with the error in `failure`).
            const auto nextSequence = [&](const QString& zoneName, Error& failure) -> std::optional<qint64> {
                const PostgresResult zone =
                    connection.exec("UPDATE brovik_sync.zones SET change_seq = change_seq + 1 "
                                    "WHERE zone_name = $1 AND removed IS NULL RETURNING change_seq",
                                    {PostgresParam::text(zoneName)}, stop);
                if (zone.rows() == 1)
                    return zone.integer(0, 0);
                const PostgresResult removed =
                    connection.exec("SELECT removed FROM brovik_sync.zones WHERE zone_name = $1",
                                    {PostgresParam::text(zoneName)}, stop);
                failure = zoneError(removed.rows() == 1 && !removed.isNull(0, 0)
                                        ? std::optional(removed.string(0, 0))
                                        : std::nullopt);
                return std::nullopt;
            };
            // The server's copy of a record, assets as files.
            const auto serverCopy = [&](const CloudRecordID& recordID) {
                const PostgresResult rows = connection.exec(
                    "SELECT r.record_type, r.fields, r.change_tag, (extract(epoch FROM r.created) * "
                    "1000)::bigint, "
                    "(extract(epoch FROM r.modified) * 1000)::bigint, a.field, a.bytes "
                    "FROM brovik_sync.records r LEFT JOIN brovik_sync.assets a ON a.owner = r.owner "
                    "AND a.zone_name = r.zone_name AND a.record_name = r.record_name "
                    "WHERE r.zone_name = $1 AND r.record_name = $2",
                    {PostgresParam::text(recordID.zoneID.zoneName), PostgresParam::text(recordID.recordName)},
                    stop);
                CloudRecord copy(rows.string(0, 0), recordID);
                decodeFields(rows.bytes(0, 1), copy);
                copy.setSystemFields(rows.string(0, 2), dateOf(rows.integer(0, 3)),
                                     dateOf(rows.integer(0, 4)));
                for (int row = 0; row < rows.rows(); ++row) {
                    if (!rows.isNull(row, 5))
                        copy.setValue(rows.string(row, 5),
                                      CloudAsset::downloaded(storeAsset(rows.bytes(row, 6))));
                }
                return copy;
            };

            for (qsizetype i = 0; i < saves.size(); ++i) {
                const CloudRecord& record = saves[i];
                const auto fail = [&](Error error) {
                    results.failedSaves.append({record, std::move(error)});
                };
                const std::optional<EncodedFields>& fields = encoded[std::size_t(i)];
                if (!fields) {
                    fail(CloudError::make(CloudError::assetFileNotFound));
                    continue;
                }
                const QString& zoneName = record.recordID().zoneID.zoneName;
                const QString& recordName = record.recordID().recordName;
                Error zoneFailure;
                const std::optional<qint64> sequence = nextSequence(zoneName, zoneFailure);
                if (!sequence) {
                    fail(zoneFailure);
                    continue;
                }
                const PostgresResult existing =
                    connection.exec("SELECT record_type, change_tag, deleted FROM brovik_sync.records "
                                    "WHERE zone_name = $1 AND record_name = $2 FOR UPDATE",
                                    {PostgresParam::text(zoneName), PostgresParam::text(recordName)}, stop);
                const bool exists = existing.rows() == 1 && !existing.boolean(0, 2);
                if (exists) {
                    if (existing.string(0, 0) != record.recordType()) {
                        fail(CloudError::make(CloudError::invalidArguments));
                        continue;
                    }
                    if (record.changeTag() != existing.string(0, 1)) {
                        fail(CloudError::makeServerRecordChanged(serverCopy(record.recordID())));
                        continue;
                    }
                } else if (record.changeTag()) {
                    // It was saved over a copy that has since been deleted.
                    fail(CloudError::make(CloudError::unknownItem));
                    continue;
                }
                const PostgresResult saved = connection.exec(
                    R"sql(
INSERT INTO brovik_sync.records AS r
    (zone_name, record_name, record_type, fields, numbers, change_tag, created, modified, seq, deleted)
VALUES ($1, $2, $3, $4, $5::jsonb, nextval('brovik_sync.change_tags'), date_trunc('milliseconds', now()),
        date_trunc('milliseconds', now()), $6, false)
ON CONFLICT (owner, zone_name, record_name) DO UPDATE SET
    record_type = EXCLUDED.record_type, fields = EXCLUDED.fields, numbers = EXCLUDED.numbers,
    change_tag = EXCLUDED.change_tag, modified = EXCLUDED.modified, seq = EXCLUDED.seq, deleted = false,
    created = CASE WHEN r.deleted THEN EXCLUDED.created ELSE r.created END
RETURNING change_tag, (extract(epoch FROM created) * 1000)::bigint, (extract(epoch FROM modified) * 1000)::bigint
)sql",
                    {PostgresParam::text(zoneName), PostgresParam::text(recordName),
                     PostgresParam::text(record.recordType()), PostgresParam::bytes(fields->cbor),
                     PostgresParam{fields->numbers, false}, PostgresParam::number(*sequence)},
                    stop);
                if (existing.rows() == 1)
                    connection.exec(
                        "DELETE FROM brovik_sync.assets WHERE zone_name = $1 AND record_name = $2",
                        {PostgresParam::text(zoneName), PostgresParam::text(recordName)}, stop);
                for (const auto& [key, bytes] : fields->assets)
                    connection.exec("INSERT INTO brovik_sync.assets (zone_name, record_name, field, bytes) "
                                    "VALUES ($1, $2, $3, $4)",
                                    {PostgresParam::text(zoneName), PostgresParam::text(recordName),
                                     PostgresParam::text(key), PostgresParam::bytes(bytes)},
                                    stop);
                touched.insert(zoneName);
                CloudRecord result = record;
                result.setSystemFields(saved.string(0, 0), dateOf(saved.integer(0, 1)),
                                       dateOf(saved.integer(0, 2)));
                results.saved.append(std::move(result));
            }

            for (const CloudRecordID& recordID : deletions) {
                Error zoneFailure;
                const std::optional<qint64> sequence = nextSequence(recordID.zoneID.zoneName, zoneFailure);
                if (!sequence) {
                    results.failedDeletes.append({recordID, zoneFailure});
                    continue;
                }
                const PostgresResult tombstone = connection.exec(
                    "UPDATE brovik_sync.records SET deleted = true, fields = NULL, numbers = '{}', seq = $3, "
                    "change_tag = nextval('brovik_sync.change_tags'), modified = date_trunc('milliseconds', "
                    "now()) "
                    "WHERE zone_name = $1 AND record_name = $2 AND NOT deleted RETURNING 1",
                    {PostgresParam::text(recordID.zoneID.zoneName), PostgresParam::text(recordID.recordName),
                     PostgresParam::number(*sequence)},
                    stop);
                if (tombstone.rows() == 1) {
                    connection.exec(
                        "DELETE FROM brovik_sync.assets WHERE zone_name = $1 AND record_name = $2",
                        {PostgresParam::text(recordID.zoneID.zoneName),
                         PostgresParam::text(recordID.recordName)},
                        stop);
                    touched.insert(recordID.zoneID.zoneName);
                }
                results.deleted.append(recordID);
            }

            if (!touched.empty()) {
                const qint64 account = bumpAccount(connection, stop);
                for (const QString& zoneName : touched)
                    connection.exec("UPDATE brovik_sync.zones SET changed_at = $2 WHERE zone_name = $1",
                                    {PostgresParam::text(zoneName), PostgresParam::number(account)}, stop);
            }
            return results;
        });
    });
}

CloudQueryPage PostgresCloudDevice::queryRecords(const CloudZoneID& zoneID, const CloudQuery& query,
                                                 int resultsLimit, const QStringList& desiredKeys,
                                                 std::stop_token stop) {
    return runQuery(zoneID, query, std::nullopt, resultsLimit, desiredKeys, stop);
}

CloudQueryPage PostgresCloudDevice::queryRecords(const QByteArray& cursor, int resultsLimit,
                                                 const QStringList& desiredKeys, std::stop_token stop) {
    const std::optional<CloudQueryCursor> decoded = CloudQueryCursor::decode(cursor);
    // The server's zone incarnations are UUIDs.
    if (!decoded || QUuid::fromString(decoded->incarnation).isNull()) {
        run(Call::query, stop, [](PostgresConnection&) {});
        throw CloudError::make(CloudError::invalidArguments);
    }
    return runQuery(decoded->zoneID, decoded->query,
                    QueryPosition{decoded->incarnation, decoded->afterModified, decoded->afterName},
                    resultsLimit, desiredKeys, stop);
}

CloudQueryPage PostgresCloudDevice::runQuery(const CloudZoneID& zoneID, const CloudQuery& query,
                                             const std::optional<QueryPosition>& position, int resultsLimit,
                                             const QStringList& desiredKeys, std::stop_token stop) {
    const int limit = std::max(resultsLimit, 1);
    return run(Call::query, stop, [&](PostgresConnection& connection) {
        const PostgresResult zone =
            connection.exec("SELECT incarnation, removed FROM brovik_sync.zones WHERE zone_name = $1",
                            {PostgresParam::text(zoneID.zoneName)}, stop);
        if (zone.rows() == 0)
            throw zoneError(std::nullopt);
        if (!zone.isNull(0, 1))
            throw zoneError(zone.string(0, 1));
        const QString incarnation = zone.string(0, 0);
        // A cursor of an earlier zone of that name means nothing here.
        if (position && position->incarnation != incarnation)
            throw CloudError::make(CloudError::invalidArguments);

        // Newest first, then by name; after the cursor's position.
        const PostgresResult rows = connection.exec(
            R"sql(
SELECT r.record_name, r.record_type, r.fields, r.change_tag, r.created_ms, r.modified_ms, a.field, a.bytes
FROM (SELECT owner, zone_name, record_name, record_type, fields, change_tag, modified,
             (extract(epoch FROM created) * 1000)::bigint AS created_ms,
             (extract(epoch FROM modified) * 1000)::bigint AS modified_ms
      FROM brovik_sync.records
      WHERE zone_name = $1 AND record_type = $2 AND NOT deleted
        AND ($3::text IS NULL OR numbers @> jsonb_build_object($3::text, $4::bigint))
        AND ($5::bigint IS NULL OR modified >= 'epoch'::timestamptz + $5::bigint * interval '1 millisecond')
        AND ($6::bigint IS NULL
             OR modified < 'epoch'::timestamptz + $6::bigint * interval '1 millisecond'
             OR (modified = 'epoch'::timestamptz + $6::bigint * interval '1 millisecond'
                 AND record_name COLLATE "C" > $7))
      ORDER BY modified DESC, record_name COLLATE "C" LIMIT $8) r
LEFT JOIN brovik_sync.assets a ON a.owner = r.owner AND a.zone_name = r.zone_name AND a.record_name = r.record_name
     AND a.field IN (SELECT jsonb_array_elements_text($9::jsonb))
ORDER BY r.modified DESC, r.record_name COLLATE "C", a.field)sql",
            {PostgresParam::text(zoneID.zoneName), PostgresParam::text(query.recordType),
             query.fieldEquals ? PostgresParam::text(query.fieldEquals->first) : PostgresParam::null(),
             query.fieldEquals ? PostgresParam::number(query.fieldEquals->second) : PostgresParam::null(),
             query.modifiedSince ? PostgresParam::number(query.modifiedSince->toMSecsSinceEpoch())
                                 : PostgresParam::null(),
             position ? PostgresParam::number(position->afterModified) : PostgresParam::null(),
             position ? PostgresParam::text(position->afterName) : PostgresParam::null(),
             PostgresParam::number(limit + 1),
             PostgresParam{
                 QJsonDocument(QJsonArray::fromStringList(desiredKeys)).toJson(QJsonDocument::Compact),
                 false}},
            stop);

        CloudQueryPage page;
        QList<CloudRecord> records;
        qint64 lastModified = 0;
        for (int row = 0; row < rows.rows(); ++row) {
            const QString name = rows.string(row, 0);
            if (records.isEmpty() || records.last().recordID().recordName != name) {
                if (records.size() == limit) {
                    page.cursor = CloudQueryCursor{zoneID, incarnation, query, lastModified,
                                                   records.last().recordID().recordName}
                                      .encoded();
                    break;
                }
                CloudRecord record(rows.string(row, 1), CloudRecordID{name, CloudZoneID{zoneID.zoneName}});
                decodeFields(rows.bytes(row, 2), record);
                QStringList unwanted;
                for (const auto& [key, value] : record.fields()) {
                    if (!desiredKeys.contains(key))
                        unwanted.append(key);
                }
                for (const QString& key : unwanted)
                    record.removeValue(key);
                record.setSystemFields(rows.string(row, 3), dateOf(rows.integer(row, 4)),
                                       dateOf(rows.integer(row, 5)));
                lastModified = rows.integer(row, 5);
                records.append(std::move(record));
            }
            if (!rows.isNull(row, 6))
                records.last().setValue(rows.string(row, 6),
                                        CloudAsset::downloaded(storeAsset(rows.bytes(row, 7))));
        }
        for (CloudRecord& record : records)
            page.results.append(std::move(record));
        return page;
    });
}

} // namespace brovik
