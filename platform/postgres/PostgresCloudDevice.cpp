/*
 * Keeps a device's cloud database on a PostgreSQL server: zones, records, change feeds and queries
 * are calls to functions of the `brovik_sync` schema, whose rows become cloud types and errors
 * here. The cloud calls pass through `run`, which counts them, takes the connection through a
 * `Session`, checks the account of a new backend, takes an injected fault and repeats a call after
 * a conflict. Readers walk rows in which a record with several assets spans neighbouring rows, and
 * write the asset bytes to files. `modifyRecords` does a batch in one transaction and gives each
 * record its own outcome.
 */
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

// Both sides of a fault, `addFault` and `takeFault`, name the call through this function, which
// keeps their spellings the same.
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
    // Reached only by a value the switch does not list. Without a `default`, the compiler can warn
    // when a new call is left out above.
    return {};
}

// The name is what `delete_zone` is given. `reasonOf` and `zoneError` compare the names the server
// gives back with the same literals, so the spellings have to change together.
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

// A name that is not known here counts as `deleted`, so that the zone is still reported as gone.
CloudZoneDeletion::Reason reasonOf(const QString& name) {
    if (name == QLatin1String("purged"))
        return CloudZoneDeletion::Reason::purged;
    if (name == QLatin1String("encryptedDataReset"))
        return CloudZoneDeletion::Reason::encryptedDataReset;
    return CloudZoneDeletion::Reason::deleted;
}

// The error of a call on a zone that is not there.
Error zoneError(const std::optional<QString>& removed) {
    // Only a zone removed with the reason "deleted" gives `userDeletedZone`. A purged or reset
    // zone, and one with no row at all (`removed` is empty), give `zoneNotFound`.
    return CloudError::make(removed && *removed == QLatin1String("deleted") ? CloudError::userDeletedZone
                                                                            : CloudError::zoneNotFound);
}

// Times cross the connection as milliseconds since 1970 in UTC, so neither side's time zone
// matters.
QDateTime dateOf(qint64 milliseconds) {
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

// A record's fields as stored: a CBOR map of the values, an asset standing as
// an empty map (its bytes are rows of the assets table). The whole-number
// fields also go into a JSON object, for queries.
struct EncodedFields {
    // The form `decodeFields` reads back. It leaves the bytes of assets out, so they can be
    // written and replaced by statements of their own.
    QByteArray cbor;
    // Compact JSON text, `{}` for a record without whole-number fields.
    QByteArray numbers;
    // The content of each asset's file by field name. An empty file keeps its entry, with empty
    // bytes, so that the field still gets a row of its own.
    std::map<QString, QByteArray> assets;
};

// Fields whose asset files could not be read give none.
std::optional<EncodedFields> encodeFields(const CloudRecord& record) {
    EncodedFields encoded;
    QCborMap map;
    QJsonObject numbers;
    for (const auto& [key, value] : record.fields()) {
        if (const auto* asset = std::get_if<CloudAsset>(&value)) {
            // One asset without a readable file gives up the whole record, so that it is not
            // stored with a field missing. `modifyRecords` then fails that record with
            // `assetFileNotFound` and goes on with the others.
            QFile file(asset->filePath().value_or(QString()));
            if (!asset->filePath() || !file.open(QIODevice::ReadOnly))
                return std::nullopt;
            encoded.assets.emplace(key, file.readAll());
            // Only the place of the asset is marked. The reader turns the mark into an asset
            // without a file and fills it in when a row with the bytes follows.
            map.insert(key, QCborMap());
        } else if (const auto* whole = std::get_if<qint64>(&value)) {
            // Kept twice: in the map, from which the record is read back, and in `numbers`, which
            // `write_records` gets as a column of its own. Real numbers go into the map only.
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
    // A stored value that is no map fails the whole call. Skipping the record instead would let
    // the change token move past it.
    const QCborValue value = QCborValue::fromCbor(cbor);
    if (!value.isMap())
        throw CloudError::make(CloudError::internalError, QStringLiteral("A stored record cannot be read."));
    const QCborMap map = value.toMap();
    for (auto field = map.begin(); field != map.end(); ++field) {
        const QString key = field.key().toString();
        // The CBOR type alone decides the field's type. Encoding writes a map for an asset and for
        // nothing else, so the two cannot be mixed up; a value of a type not listed below is left
        // out.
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
    // Incarnation "I" at change 42 gives "I:42". The incarnation is needed because a zone made
    // again under the same name counts its changes anew, so a bare 42 could belong to either.
    return (incarnation + QLatin1Char(':') + QString::number(sequence)).toUtf8();
}

// A token that cannot be read counts as no token: the feed is then read from its start, which
// costs time but loses no change.
std::pair<std::optional<QString>, qint64> parseZoneToken(const std::optional<QByteArray>& token) {
    if (!token)
        return {std::nullopt, 0};
    const QString text = QString::fromUtf8(*token);
    // The last colon separates the two parts; a UUID contains none itself.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    // Without a colon `ok` stays false, so the check below refuses the token as it does one whose
    // number does not parse.
    const qint64 sequence = colon < 0 ? 0 : text.mid(colon + 1).toLongLong(&ok);
    if (!ok || QUuid::fromString(text.left(colon)).isNull())
        return {std::nullopt, 0};
    return {text.left(colon), sequence};
}

} // namespace

// Exclusive use of the device's connection for one call.
class PostgresCloudDevice::Session {
public:
    // Waits until no other call uses the connection. A stop that comes during the wait ends it
    // with `operationCancelled`, and `busy_` is left alone, since it belongs to the other call.
    // The mutex is held only to change the flag, not for the length of the call, so the counters
    // can be read meanwhile.
    Session(PostgresCloudDevice& device, std::stop_token stop)
        : device_(device) {
        std::unique_lock lock(device_.mutex_);
        // This form of `wait` gives the predicate's value at the end: false means that stop was
        // requested while the connection was still in use.
        if (!device_.idle_.wait(lock, stop, [&] { return !device_.busy_; }))
            throw CloudError::make(CloudError::operationCancelled);
        device_.busy_ = true;
    }
    ~Session() {
        {
            // The lock is released before the waiters are woken, so that a woken thread does not
            // run straight into it.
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

// The device has to be owned by a `shared_ptr`, since `privateCloudDatabase` hands out
// `shared_from_this()`.
std::shared_ptr<PostgresCloudDevice> PostgresCloudDevice::make(Options options) {
    return std::make_shared<PostgresCloudDevice>(std::move(options));
}

PostgresCloudDevice::PostgresCloudDevice(Options options)
    : options_(std::move(options)) {
    // Without a connection string there is no connection, and calls fail with `notAuthenticated`
    // until `setConnectionString` gives one.
    if (options_.connectionString)
        connection_ = std::make_unique<PostgresConnection>(*options_.connectionString, options_.callTimeout);
}

PostgresCloudDevice::~PostgresCloudDevice() = default;

void PostgresCloudDevice::setConnectionString(std::optional<QString> connectionString) {
    // Waits for the call in progress to end, since that call uses the connection object replaced
    // below. The empty token cannot be stopped, so the wait lasts as long as the call does. For
    // the same reason this must not be called from within a call's body.
    Session session(*this, std::stop_token());
    options_.connectionString = std::move(connectionString);
    connection_ = options_.connectionString
                      ? std::make_unique<PostgresConnection>(*options_.connectionString, options_.callTimeout)
                      : nullptr;
    // The new connection may belong to another account, so its first call checks the account
    // again.
    checkedPID_ = 0;
}

// Gives 0 without a connection and also while a call is using it, so 0 does not mean that the
// connection is closed.
int PostgresCloudDevice::backendPID() const {
    std::lock_guard lock(mutex_);
    return connection_ && !busy_ ? connection_->backendPID() : 0;
}

// The frame of every server call. `body` may run up to three times, so whatever it changes outside
// itself has to bear repetition; state of one attempt belongs inside it. The return type is
// deduced from `body`, so this definition has to stand before the calls to it.
template <typename Body> auto PostgresCloudDevice::run(Call call, std::stop_token stop, Body&& body) {
    {
        // Counted before anything can fail, so `calls` includes calls that were cancelled, had no
        // connection or met a fault. Repeated attempts of one call count once.
        std::lock_guard lock(mutex_);
        ++calls_[call];
    }
    if (stop.stop_requested())
        throw CloudError::make(CloudError::operationCancelled);
    // Held over all attempts and the pauses between them, so that no other call of this device
    // comes in between.
    Session session(*this, stop);
    if (!connection_)
        throw CloudError::make(CloudError::notAuthenticated);
    PostgresConnection& connection = *connection_;
    // A conflict with another session (a serialization failure, a deadlock,
    // a lock wait that timed out) rolled the call back: it is made again a
    // moment later, and only a call that keeps meeting one fails, asking to be
    // retried soon.
    constexpr int attempts = 3;
    // The loop has no condition of its own: it is left by the `return` or by one of the two
    // throws.
    for (int attempt = 1;; ++attempt) {
        try {
            connection.open(stop);
            // The backend's PID changes when the connection was opened anew, so the account is
            // checked once per backend and not on each call. The PID is noted only after the check
            // passed; one that threw is made again by the next call.
            if (checkedPID_ != connection.backendPID()) {
                PostgresSchema::checkAccount(connection, stop);
                checkedPID_ = connection.backendPID();
            }
            // Taken within the attempt, so an attempt that is repeated takes the next waiting
            // fault, if there is one.
            if (options_.serverFaults)
                takeFault(connection, call, stop);
            return body(connection);
        } catch (const Error& error) {
            // An error that is no conflict goes to the caller unchanged, and so does a conflict
            // once stop is requested, since nobody waits for another attempt.
            if (!PostgresConnection::isTransient(error) || stop.stop_requested())
                throw;
            // The third conflict in a row is passed on with advice to try again after 2 s.
            if (attempt == attempts)
                throw CloudError::withRetryAfter(error, 2.0);
            qCInfo(lcSync, "Sync server call met another session's lock (%s); trying again",
                   qUtf8Printable(error.userInfo.value(PostgresConnection::sqlStateKey).toString()));
            // Both are local: nobody notifies, and the condition is there only for a pause that a
            // stop can cut short.
            std::mutex pauseMutex;
            std::condition_variable_any pause;
            std::unique_lock lock(pauseMutex);
            // Pauses 100 ms after the first attempt and 200 ms after the second, which gives the
            // other session time to finish. The predicate is constantly false, so an early wake-up
            // does not shorten the pause.
            pause.wait_for(lock, stop, std::chrono::milliseconds(100 * attempt), [] { return false; });
        }
    }
}

// The row holds an error code, the seconds for a retry and the seconds to sleep, each of which may
// be null. With both a sleep and a code the call sleeps first and then fails; with a sleep alone
// it goes on to its real work afterwards.
void PostgresCloudDevice::takeFault(PostgresConnection& connection, Call call, std::stop_token stop) {
    // The oldest fault of this call, used up one call at a time.
    const PostgresResult fault = connection.exec("SELECT * FROM brovik_sync.take_fault($1)",
                                                 {PostgresParam::text(callName(call))}, stop);
    if (fault.rows() == 0)
        return;
    if (!fault.isNull(0, 2)) {
        {
            // Lets `hangingCalls` show that a call has reached its sleep. The mutex is free again
            // before the sleep starts, so the count can be read during it.
            std::lock_guard lock(mutex_);
            ++hanging_;
        }
        // Takes the count back on every way out, above all when a stop or the time limit makes the
        // sleep throw.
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
    // No code means that the fault was only a delay.
    if (fault.isNull(0, 0))
        return;
    Error error = CloudError::make(CloudError::Code(fault.integer(0, 0)));
    if (!fault.isNull(0, 1))
        error = CloudError::withRetryAfter(std::move(error), fault.real(0, 1));
    throw error;
}

// Goes around `run`, so that setting up a fault neither counts as a call nor takes a waiting
// fault. It still needs the connection to itself, hence the session. An empty `code`, `retryAfter`
// or `sleepSeconds` is stored as null, which `takeFault` reads as "not this".
void PostgresCloudDevice::addFault(Call call, int count, std::optional<qint64> code,
                                   std::optional<double> retryAfter, std::optional<double> sleepSeconds) {
    Session session(*this, std::stop_token());
    if (!connection_)
        throw CloudError::make(CloudError::notAuthenticated);
    // Made each time, whatever `checkedPID_` says, since `run` with its check is not involved.
    PostgresSchema::checkAccount(*connection_, std::stop_token());
    connection_->exec("SELECT brovik_sync.add_fault($1, $2, $3, $4, $5)",
                      {PostgresParam::text(callName(call)), PostgresParam::number(count),
                       code ? PostgresParam::number(*code) : PostgresParam::null(),
                       retryAfter ? PostgresParam::real(*retryAfter) : PostgresParam::null(),
                       sleepSeconds ? PostgresParam::real(*sleepSeconds) : PostgresParam::null()},
                      std::stop_token());
}

void PostgresCloudDevice::failNext(Call call, int count, Error error) {
    // Only the number travels to the server, and `takeFault` makes a `CloudError` of it again. The
    // code of another domain would turn into an unrelated cloud error there, so `internalError`
    // stands in for it.
    const qint64 code = error.domain == CloudError::domain ? error.code : qint64(CloudError::internalError);
    addFault(call, count, code, CloudError::retryAfter(error), std::nullopt);
}

void PostgresCloudDevice::hangNext(Call call, int count) {
    // 24 * 3600 is 86400 s, a whole day: in practice the call hangs until its stop or its time
    // limit ends it.
    addFault(call, count, std::nullopt, std::nullopt, 24 * 3600.0);
}

// `Call::any` gives the sum over all kinds. A kind that was not called yet has no entry and gives
// 0.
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
    // The result is not looked at: when the folder cannot be made, opening the file below fails
    // and reports it.
    QDir().mkpath(options_.assetFolder);
    // A fresh UUID for each download, so that one asset fetched twice gives two files and neither
    // overwrites the other.
    const QString path =
        QDir(options_.assetFolder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw CloudError::make(CloudError::internalError,
                               QStringLiteral("Could not store a downloaded asset."));
    return path;
}

std::optional<QString> PostgresCloudDevice::fetchUserRecordName(std::stop_token stop) {
    // `session_user` is the role that logged in, which a later `SET ROLE` does not change, so the
    // name stays that of the account.
    return run(Call::userRecordName, stop, [&](PostgresConnection& connection) {
        return connection.exec("SELECT session_user", {}, stop).string(0, 0);
    });
}

// Built on `fetchAllRecordZones`, so it counts as a `zones` call and takes the faults of that
// kind.
std::optional<QStringList> PostgresCloudDevice::fetchPrivateRecordZoneNames(std::stop_token stop) {
    QStringList names;
    for (const CloudZoneID& zoneID : fetchAllRecordZones(stop))
        names.append(zoneID.zoneName);
    return names;
}

std::shared_ptr<CloudDatabase> PostgresCloudDevice::privateCloudDatabase() {
    // The device is its own database. For an object that no `shared_ptr` owns this throws
    // `std::bad_weak_ptr`.
    return shared_from_this();
}

QString PostgresCloudDevice::notificationChannel(std::stop_token stop) {
    // Counted as a `userRecordName` call, there being no kind of its own, so it also takes a fault
    // meant for that kind.
    return run(Call::userRecordName, stop, [&](PostgresConnection& connection) {
        return connection.exec("SELECT brovik_sync.account_channel()", {}, stop).string(0, 0);
    });
}

std::optional<CloudZoneID> PostgresCloudDevice::saveRecordZone(const CloudZoneID& zoneID,
                                                               std::stop_token stop) {
    return run(Call::zones, stop, [&](PostgresConnection& connection) {
        connection.exec("SELECT brovik_sync.save_zone($1)", {PostgresParam::text(zoneID.zoneName)}, stop);
        // Only the name is carried over: on this server a zone is identified within the account by
        // its name alone.
        return std::optional(CloudZoneID{zoneID.zoneName});
    });
}

std::optional<CloudZoneID> PostgresCloudDevice::fetchRecordZone(const CloudZoneID& zoneID,
                                                                std::stop_token stop) {
    return run(Call::zones, stop, [&](PostgresConnection& connection) {
        const PostgresResult zone = connection.exec("SELECT * FROM brovik_sync.zone_state($1)",
                                                    {PostgresParam::text(zoneID.zoneName)}, stop);
        // No row means that the account has no record of such a zone. A row with a reason in its
        // second column is a removed zone, whose error depends on that reason.
        if (zone.rows() == 0)
            throw zoneError(std::nullopt);
        if (!zone.isNull(0, 1))
            throw zoneError(zone.string(0, 1));
        return std::optional(CloudZoneID{zoneID.zoneName});
    });
}

QList<CloudZoneID> PostgresCloudDevice::fetchAllRecordZones(std::stop_token stop) {
    return run(Call::zones, stop, [&](PostgresConnection& connection) {
        const PostgresResult zones = connection.exec("SELECT * FROM brovik_sync.zone_names()", {}, stop);
        QList<CloudZoneID> result;
        for (int row = 0; row < zones.rows(); ++row)
            result.append(CloudZoneID{zones.string(row, 0)});
        return result;
    });
}

void PostgresCloudDevice::deleteRecordZone(const CloudZoneID& zoneID, CloudZoneDeletion::Reason reason,
                                           std::stop_token stop) {
    // The reason is stored with the zone, and other devices get it back from
    // `fetchDatabaseChanges` as the reason of the deletion.
    run(Call::zones, stop, [&](PostgresConnection& connection) {
        connection.exec("SELECT brovik_sync.delete_zone($1, $2)",
                        {PostgresParam::text(zoneID.zoneName), PostgresParam::text(reasonName(reason))},
                        stop);
    });
}

CloudDatabaseChanges PostgresCloudDevice::fetchDatabaseChanges(const std::optional<QByteArray>& since,
                                                               std::stop_token stop) {
    bool ok = false;
    // The token is the account's counter as decimal text. `ok` stays false without a token and
    // turns false for text that is no number; both read the changes from 0.
    const qint64 from = since ? since->toLongLong(&ok) : 0;
    const qint64 after = ok ? from : 0;
    return run(Call::databaseChanges, stop, [&](PostgresConnection& connection) {
        // One statement: the token and the zones are of one snapshot.
        PostgresResult rows = connection.exec("SELECT * FROM brovik_sync.database_changes($1)",
                                              {PostgresParam::number(after)}, stop);
        // A token ahead of the server's counter is one the server never gave
        // out, or gave out before it was restored from a backup: it is
        // expired, and every zone is changed as far as this device knows.
        if (rows.rows() > 0 && rows.integer(0, 0) < after) {
            // With a token of 120 and a counter of 95, changes 96 to 120 will be given out a
            // second time. Going on from 120 would skip them, so the list is read from 0.
            qCWarning(lcSync, "The sync server is behind this device's change token (restored from a "
                              "backup?); fetching every change again");
            rows = connection.exec("SELECT * FROM brovik_sync.database_changes(0)", {}, stop);
        }
        CloudDatabaseChanges changes;
        for (int row = 0; row < rows.rows(); ++row) {
            // Each row carries the same counter in its first column. A row without a zone name is
            // there for the counter alone, so that the caller gets a token even when no zone has
            // changed.
            changes.changeToken = rows.text(row, 0);
            if (rows.isNull(row, 1))
                continue;
            const CloudZoneID zoneID{rows.string(row, 1)};
            // A removal reason makes the row a deletion. A zone without one is new or has changed
            // records, which the caller then fetches zone by zone.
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
    // Parsed once, outside the call. The body below gets copies that it may change, which
    // `mutable` allows.
    const auto [tokenIncarnation, tokenAfter] = parseZoneToken(since);
    // A page holds at least one record; with a size of 0 the token would not move forward and the
    // caller would ask for the same page forever.
    const int pageSize = std::max(1, options_.pageSize);
    return run(
        Call::zoneChanges, stop,
        [&, incarnation = tokenIncarnation, after = tokenAfter](PostgresConnection& connection) mutable {
            // The zone and a page of its feed, with the assets of each record, in
            // one statement (one snapshot).
            const auto fetch = [&] {
                // Asks for one record more than the page holds. The extra one is not delivered; it
                // only shows that more is coming.
                return connection.exec(
                    "SELECT * FROM brovik_sync.zone_changes($1, $2, $3, $4)",
                    {PostgresParam::text(zoneID.zoneName),
                     incarnation ? PostgresParam::text(*incarnation) : PostgresParam::null(),
                     PostgresParam::number(after), PostgresParam::number(pageSize + 1)},
                    stop);
            };
            // Columns 0 to 2 describe the zone and repeat in each row: its incarnation, its last
            // change number and the reason of its removal. Columns 3 to 10 are the record and 11
            // and 12 one of its assets. A zone without changes to report still gives a row, with
            // no record name.
            PostgresResult rows = fetch();
            if (rows.rows() == 0)
                throw zoneError(std::nullopt);
            if (!rows.isNull(0, 2))
                throw zoneError(rows.string(0, 2));
            // A token ahead of the zone's feed (a server restored from a
            // backup) is expired: the feed is read again from its start,
            // so that no change made since the restore is skipped.
            if (incarnation && *incarnation == rows.string(0, 0) && after > rows.integer(0, 1)) {
                qCWarning(lcSync, "The sync server is behind this device's change token of a zone "
                                  "(restored from a backup?); fetching the zone again");
                // `fetch` sees both variables by reference, so changing them here is enough for
                // the second request.
                incarnation.reset();
                after = 0;
                rows = fetch();
                // The second request sees a newer snapshot, in which the zone may have been
                // removed meanwhile, so the checks are made again.
                if (rows.rows() == 0)
                    throw zoneError(std::nullopt);
                if (!rows.isNull(0, 2))
                    throw zoneError(rows.string(0, 2));
            }
            const QString zoneIncarnation = rows.string(0, 0);
            const qint64 zoneSequence = rows.integer(0, 1);
            // False without a token, with one of an earlier zone and after the reset above. The
            // page then starts counting at 0.
            const bool sameZone = incarnation && *incarnation == zoneIncarnation;

            CloudZoneChanges page;
            int records = 0;
            // The change number of the last record put into the page; it becomes the token when
            // the page is cut off.
            qint64 last = sameZone ? after : 0;
            for (int row = 0; row < rows.rows(); ++row) {
                if (rows.isNull(row, 3))
                    continue;
                // A record with three assets comes as three neighbouring rows with the same change
                // number, so a new number starts a new record. A previous row without a record
                // name has no number to compare.
                const bool firstRowOfRecord =
                    row == 0 || rows.integer(row - 1, 10) != rows.integer(row, 10) || rows.isNull(row - 1, 3);
                if (firstRowOfRecord) {
                    // With a page size of 2 and records at changes 5, 8 and 9, the third record
                    // ends the loop before `last` is moved. The token then says 8, and the next
                    // page starts with 9.
                    if (++records > pageSize) {
                        page.moreComing = true;
                        break;
                    }
                    last = rows.integer(row, 10);
                    const CloudRecordID recordID{rows.string(row, 3), CloudZoneID{zoneID.zoneName}};
                    // A tombstone has no fields to decode; its type is passed on, as the deletion
                    // needs it.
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
                // The row's asset is added to the record made last. The name is compared too, so
                // that a row of a deleted record, which added nothing to `modifications`, cannot
                // put its asset on the record before it.
                if (!rows.isNull(row, 11) && !page.modifications.isEmpty() &&
                    page.modifications.last().recordID().recordName == rows.string(row, 3))
                    page.modifications.last().setValue(
                        rows.string(row, 11), CloudAsset::downloaded(storeAsset(rows.bytes(row, 12))));
            }
            // A complete page gives the zone's own number, which can be higher than that of its
            // last record, since refused saves use up numbers too. A cut-off page must not do
            // that, or the records still to come would be skipped.
            page.changeToken =
                zoneToken(zoneIncarnation, page.moreComing ? last : std::max(zoneSequence, last));
            return page;
        });
}

namespace {

// A record's place: its zone and name.
using RecordKey = std::pair<QString, QString>;

// Unique within the account, and thus usable to find a record again in the server's answers.
RecordKey keyOf(const CloudRecordID& recordID) {
    return {recordID.zoneID.zoneName, recordID.recordName};
}

// The zones of one batch, locked for its transaction: whether each is there,
// and the change numbers the batch takes from it.
struct BatchZone {
    // True for a zone that has a row and no removal reason.
    bool open = false;
    // The reason of a removed zone, from which `zoneError` picks the error of each record in it.
    std::optional<QString> removed;
    // The zone's last change number, raised in memory for each record; the server gets the final
    // value once, through `zoneUpdate`.
    qint64 sequence = 0;
    // The batch took a number, so the new `sequence` has to be stored, even if the record that
    // took it was refused.
    bool taken = false;
    // A record of the zone was really written or deleted. Only then is the zone named as changed
    // in `zoneUpdate`.
    bool touched = false;
};

// The names of records, zone by zone. Statements over many records take one
// zone and an array of names (`zone_name = $1 AND record_name = ANY($2)`),
// which the server finds through the primary key whatever its statistics say.
std::map<QString, QStringList> byZone(const QList<RecordKey>& keys) {
    // The map also puts the zones in name order, so that the statements made from it come in the
    // same order in each batch.
    std::map<QString, QStringList> zones;
    for (const auto& [zone, name] : keys)
        zones[zone].append(name);
    return zones;
}

// Removes the stored assets of records.
void deleteAssets(QList<PostgresStatement>& statements, const QList<RecordKey>& keys) {
    // Appends one statement per zone and sends nothing itself. Without keys it adds none.
    for (const auto& [zone, names] : byZone(keys))
        statements.append({"SELECT brovik_sync.delete_assets($1, $2)",
                           {PostgresParam::text(zone), PostgresParam::textArray(names)}});
}

// The server's rows of records (tombstones included), locked.
struct ExistingRow {
    QString recordType;
    QString changeTag;
    // True for a tombstone, over which a record may be saved as a new one.
    bool deleted = false;
};

// Ties the statements added by the constructor to their answers. `read` needs the results of the
// very list the constructor was given, in the same order; statements added before or after its own
// do no harm, as the position of the first is remembered.
class ExistingRows {
public:
    // Adds the statements that read the rows of `keys` to `statements`.
    ExistingRows(QList<PostgresStatement>& statements, const QList<RecordKey>& keys)
        : first_(statements.size()) {
        for (const auto& [zone, names] : byZone(keys)) {
            zones_.append(zone);
            statements.append({"SELECT * FROM brovik_sync.lock_records($1, $2)",
                               {PostgresParam::text(zone), PostgresParam::textArray(names)}});
        }
    }

    // Takes the rows from the answers to `statements`.
    std::map<RecordKey, ExistingRow> read(const QList<PostgresResult>& results) const {
        std::map<RecordKey, ExistingRow> rows;
        for (qsizetype z = 0; z < zones_.size(); ++z) {
            const PostgresResult& result = results.at(first_ + z);
            for (int row = 0; row < result.rows(); ++row)
                rows[{zones_[z], result.string(row, 0)}] =
                    ExistingRow{result.string(row, 1), result.string(row, 2), result.boolean(row, 3)};
        }
        return rows;
    }

private:
    qsizetype first_;
    QStringList zones_;
};

} // namespace

// A record's own problem (a missing asset file, a stale copy, a zone that is gone) ends up in the
// results and leaves the others alone, while a thrown error undoes the whole batch. `run` may
// repeat the body after a conflict, so `encoded` and `runs`, made before it, are only read inside;
// what changes is built anew in each attempt.
CloudModifyResults PostgresCloudDevice::modifyRecords(const QList<CloudRecord>& saves,
                                                      const QList<CloudRecordID>& deletions,
                                                      std::stop_token stop) {
    // Assets are read from their files before anything is sent.
    std::vector<std::optional<EncodedFields>> encoded;
    encoded.reserve(std::size_t(saves.size()));
    for (const CloudRecord& record : saves)
        encoded.push_back(encodeFields(record));

    // Runs of saves that name no record twice: a record saved again in the
    // batch meets its first save, written in an earlier run.
    std::vector<std::pair<qsizetype, qsizetype>> runs;
    // Saves of A, B, A, C give the runs [0, 2) and [2, 4), the second A starting a new one. The
    // set is empty at the start of a run, so the first insertion succeeds and each run has at
    // least one save.
    for (qsizetype start = 0; start < saves.size();) {
        std::set<RecordKey> inRun;
        qsizetype end = start;
        while (end < saves.size() && inRun.insert(keyOf(saves[end].recordID())).second)
            ++end;
        runs.emplace_back(start, end);
        start = end;
    }
    // Saves without readable assets are left out, since they will not be written and their rows
    // need no lock.
    const auto runKeys = [&](const std::pair<qsizetype, qsizetype>& run) {
        QList<RecordKey> keys;
        for (qsizetype i = run.first; i < run.second; ++i) {
            if (encoded[std::size_t(i)])
                keys.append(keyOf(saves[i].recordID()));
        }
        return keys;
    };

    // Each record's outcome: saved (as the server has it now) or failed.
    struct SaveOutcome {
        // At most one of the two is set. With neither, the save is reported as an `internalError`
        // at the end.
        std::optional<CloudRecord> saved;
        std::optional<Error> failure;
    };

    return run(Call::modifyRecords, stop, [&](PostgresConnection& connection) {
        return connection.transaction(stop, [&] {
            // The statements cover the rows of many records each (array
            // parameters) and go out together (pipelined), so that a batch
            // takes a few round trips, not a few per record; the outcome of
            // each record is what it would be were the records written one
            // after another.
            QStringList zoneNames;
            // A save that already failed does not name its zone, so a zone is not locked for its
            // sake alone.
            for (qsizetype i = 0; i < saves.size(); ++i) {
                if (encoded[std::size_t(i)])
                    zoneNames.append(saves[i].recordID().zoneID.zoneName);
            }
            for (const CloudRecordID& recordID : deletions)
                zoneNames.append(recordID.zoneID.zoneName);
            zoneNames.removeDuplicates();
            // Only when there are no deletions and no save with readable assets, so there is
            // nothing to ask the server.
            if (zoneNames.isEmpty()) {
                CloudModifyResults results;
                for (const CloudRecord& record : saves)
                    results.failedSaves.append({record, CloudError::make(CloudError::assetFileNotFound)});
                return results;
            }

            // The zones, locked in name order as every writer does, with the
            // rows of the first run's records.
            QList<PostgresStatement> opening{
                {"SELECT * FROM brovik_sync.lock_zones($1)", {PostgresParam::textArray(zoneNames)}}};
            // The statement for the zones is already in `opening`, so these answers start at index
            // 1. They go out behind it, so the zones are locked before the records.
            const ExistingRows firstRows(opening, runs.empty() ? QList<RecordKey>() : runKeys(runs.front()));
            const QList<PostgresResult> opened = connection.execAll(opening, stop);
            std::map<QString, BatchZone> zones;
            for (int row = 0; row < opened[0].rows(); ++row) {
                // A zone the account does not have gives no row and so no entry, which
                // `nextSequence` tells from a removed one.
                BatchZone& zone = zones[opened[0].string(row, 0)];
                zone.open = opened[0].isNull(row, 1);
                if (!zone.open)
                    zone.removed = opened[0].string(row, 1);
                zone.sequence = opened[0].integer(row, 2);
            }
            // The zone's next change number; none when the zone is gone (with
            // the error in `failure`).
            const auto nextSequence = [&](const QString& zoneName, Error& failure) -> std::optional<qint64> {
                // A zone standing at 41 gives 42, 43 and so on. The zones' rows are locked until
                // the transaction ends, so no other session gives out the same numbers.
                const auto zone = zones.find(zoneName);
                if (zone == zones.end() || !zone->second.open) {
                    failure = zoneError(zone == zones.end() ? std::nullopt : zone->second.removed);
                    return std::nullopt;
                }
                zone->second.taken = true;
                return ++zone->second.sequence;
            };
            // The zones' change numbers; the zones changed, and the account's
            // counter, raised once for the batch (its listeners hear of it at
            // commit).
            const auto zoneUpdate = [&]() -> std::optional<PostgresStatement> {
                // Called once, after the last number has been taken and the last zone marked as
                // touched, since it sends the state of `zones` at that moment.
                QStringList takenZones;
                QList<qint64> takenSequences;
                QStringList touchedZones;
                for (const auto& [name, zone] : zones) {
                    if (zone.taken) {
                        takenZones.append(name);
                        takenSequences.append(zone.sequence);
                    }
                    if (zone.touched)
                        touchedZones.append(name);
                }
                // Without a number taken nothing was written either, so there is nothing to store
                // and no one to notify.
                if (takenZones.isEmpty())
                    return std::nullopt;
                return PostgresStatement{"SELECT brovik_sync.update_zones($1, $2, $3)",
                                         {PostgresParam::textArray(takenZones),
                                          PostgresParam::numberArray(takenSequences),
                                          PostgresParam::textArray(touchedZones)}};
            };
            // Set when the update went along with the last writes, so that it is not sent a second
            // time at the end.
            bool zonesUpdated = false;

            std::vector<SaveOutcome> outcomes(std::size_t(saves.size()));
            for (std::size_t r = 0; r < runs.size(); ++r) {
                const auto [start, end] = runs[r];
                std::map<RecordKey, ExistingRow> existingRows;
                if (r == 0) {
                    existingRows = firstRows.read(opened);
                } else {
                    // Read only now, after the earlier runs were written: a record saved before in
                    // this batch is then compared with the row that save left behind.
                    QList<PostgresStatement> reads;
                    const ExistingRows rows(reads, runKeys(runs[r]));
                    existingRows = rows.read(connection.execAll(reads, stop));
                }

                // The records that may be written, with their change numbers.
                std::map<qsizetype, qint64> sequences;
                QList<qsizetype> writes;
                QList<RecordKey> conflicts;
                // Leads from a record back to its save. A key occurs once within a run, so the
                // mapping is unambiguous.
                std::map<RecordKey, qsizetype> conflicting;
                for (qsizetype i = start; i < end; ++i) {
                    const CloudRecord& record = saves[i];
                    SaveOutcome& outcome = outcomes[std::size_t(i)];
                    if (!encoded[std::size_t(i)]) {
                        outcome.failure = CloudError::make(CloudError::assetFileNotFound);
                        continue;
                    }
                    Error zoneFailure;
                    // The number is taken before the checks below. Of three saves in a zone at 41
                    // whose second is refused, the first and third get 42 and 44; the gap does no
                    // harm, since the numbers only have to rise.
                    const std::optional<qint64> sequence =
                        nextSequence(record.recordID().zoneID.zoneName, zoneFailure);
                    if (!sequence) {
                        outcome.failure = zoneFailure;
                        continue;
                    }
                    sequences[i] = *sequence;
                    const auto found = existingRows.find(keyOf(record.recordID()));
                    if (found != existingRows.end() && !found->second.deleted) {
                        // Checked before the change tag: a record cannot change its type, so a
                        // copy of the server's record would not help the caller.
                        if (found->second.recordType != record.recordType()) {
                            outcome.failure = CloudError::make(CloudError::invalidArguments);
                            continue;
                        }
                        // A save without a tag differs as well, so a record meant as new does not
                        // overwrite one that is already there.
                        if (record.changeTag() != found->second.changeTag) {
                            conflicts.append(keyOf(record.recordID()));
                            conflicting.emplace(conflicts.last(), i);
                            continue;
                        }
                    } else if (record.changeTag()) {
                        // It was saved over a copy that has since been deleted.
                        outcome.failure = CloudError::make(CloudError::unknownItem);
                        continue;
                    }
                    writes.append(i);
                }

                if (!conflicts.isEmpty()) {
                    // The server's copies of the records saved over stale copies,
                    // assets as files.
                    std::map<qsizetype, CloudRecord> copies;
                    // Reads only the records in conflict, whose fields and assets are needed for
                    // the error; `lock_records` gave no more than type and tag.
                    for (const auto& [zone, names] : byZone(conflicts)) {
                        const PostgresResult rows = connection.exec(
                            "SELECT * FROM brovik_sync.read_records($1, $2)",
                            {PostgresParam::text(zone), PostgresParam::textArray(names)}, stop);
                        for (int row = 0; row < rows.rows(); ++row) {
                            const qsizetype i = conflicting.at({zone, rows.string(row, 0)});
                            auto copy = copies.find(i);
                            // The first row of a record makes the copy, and further rows only add
                            // one asset each.
                            if (copy == copies.end()) {
                                copy =
                                    copies.emplace(i, CloudRecord(rows.string(row, 1), saves[i].recordID()))
                                        .first;
                                decodeFields(rows.bytes(row, 2), copy->second);
                                copy->second.setSystemFields(rows.string(row, 3),
                                                             dateOf(rows.integer(row, 4)),
                                                             dateOf(rows.integer(row, 5)));
                            }
                            if (!rows.isNull(row, 6))
                                copy->second.setValue(rows.string(row, 6),
                                                      CloudAsset::downloaded(storeAsset(rows.bytes(row, 7))));
                        }
                    }
                    // Every conflicting record must have given a row, as it was locked when its
                    // tag was compared. The error hands the server's copy to the caller, who can
                    // merge its change and save again with the new tag.
                    for (const auto& [key, i] : conflicting) {
                        const auto copy = copies.find(i);
                        if (copy == copies.end())
                            throw CloudError::make(CloudError::internalError,
                                                   QStringLiteral("A record changed while it was locked."));
                        outcomes[std::size_t(i)].failure = CloudError::makeServerRecordChanged(copy->second);
                    }
                }
                // When this is the last run, the zones' update has not gone out, and the step at
                // the end of the batch sends it.
                if (writes.isEmpty())
                    continue;

                // Columns of one table: the same index in each of the six lists is the same
                // record. The four asset lists below run parallel to each other, with one entry
                // per asset.
                QStringList zoneColumn;
                QStringList nameColumn;
                QStringList typeColumn;
                QList<QByteArray> fieldColumn;
                QStringList numberColumn;
                QList<qint64> sequenceColumn;
                QList<RecordKey> replaced;
                QStringList assetZones;
                QStringList assetRecords;
                QStringList assetFields;
                QList<QByteArray> assetBytes;
                std::map<RecordKey, qsizetype> written;
                for (const qsizetype i : writes) {
                    const CloudRecord& record = saves[i];
                    const EncodedFields& values = *encoded[std::size_t(i)];
                    const RecordKey key = keyOf(record.recordID());
                    zoneColumn.append(key.first);
                    nameColumn.append(key.second);
                    typeColumn.append(record.recordType());
                    fieldColumn.append(values.cbor);
                    numberColumn.append(QString::fromUtf8(values.numbers));
                    sequenceColumn.append(sequences.at(i));
                    // Tombstones count too. Assets of the previous state are removed even where
                    // the new one has a field of the same name.
                    if (existingRows.contains(key))
                        replaced.append(key);
                    for (const auto& [field, bytes] : values.assets) {
                        assetZones.append(key.first);
                        assetRecords.append(key.second);
                        assetFields.append(field);
                        assetBytes.append(bytes);
                    }
                    // The answers are matched by zone and name and not by position, so the order
                    // of the server's rows does not matter.
                    written.emplace(key, i);
                    // Has to precede `zoneUpdate` further down, which reads the flag.
                    zones[key.first].touched = true;
                }
                QList<PostgresStatement> writing{
                    {"SELECT * FROM brovik_sync.write_records($1, $2, $3, $4, $5, $6)",
                     {PostgresParam::textArray(zoneColumn), PostgresParam::textArray(nameColumn),
                      PostgresParam::textArray(typeColumn), PostgresParam::bytesArray(fieldColumn),
                      PostgresParam::textArray(numberColumn), PostgresParam::numberArray(sequenceColumn)}}};
                // Old assets go before the new ones are added; the other way round, the new rows
                // would be deleted with them.
                deleteAssets(writing, replaced);
                if (!assetBytes.isEmpty())
                    writing.append(
                        {"SELECT brovik_sync.write_assets($1, $2, $3, $4)",
                         {PostgresParam::textArray(assetZones), PostgresParam::textArray(assetRecords),
                          PostgresParam::textArray(assetFields), PostgresParam::bytesArray(assetBytes)}});
                // The last writes of a batch without deletions take the zones'
                // update along.
                if (r + 1 == runs.size() && deletions.isEmpty()) {
                    if (std::optional<PostgresStatement> update = zoneUpdate())
                        writing.append(std::move(*update));
                    zonesUpdated = true;
                }
                // The answer of `write_records`, which stands first in the list; the other
                // statements are sent for their effect only.
                const PostgresResult saved = connection.execAll(writing, stop).value(0);
                for (int row = 0; row < saved.rows(); ++row) {
                    const qsizetype i = written.at({saved.string(row, 0), saved.string(row, 1)});
                    // The fields are those the caller sent, and the change tag and dates those the
                    // server gave, so the caller can save the record again without fetching it.
                    CloudRecord result = saves[i];
                    result.setSystemFields(saved.string(row, 2), dateOf(saved.integer(row, 3)),
                                           dateOf(saved.integer(row, 4)));
                    outcomes[std::size_t(i)].saved = std::move(result);
                }
            }

            CloudModifyResults results;
            // In the order of `saves`, whatever runs the records were in.
            for (qsizetype i = 0; i < saves.size(); ++i) {
                SaveOutcome& outcome = outcomes[std::size_t(i)];
                if (outcome.saved)
                    results.saved.append(std::move(*outcome.saved));
                else
                    results.failedSaves.append(
                        {saves[i], outcome.failure.value_or(CloudError::make(CloudError::internalError))});
            }

            // Deletions leave tombstones in the feed; a record deleted twice in
            // the batch is deleted by the first.
            std::map<QString, std::pair<QStringList, QList<qint64>>> deleting;
            std::set<RecordKey> seen;
            for (const CloudRecordID& recordID : deletions) {
                Error zoneFailure;
                // A repeated deletion takes a number too, which then goes unused.
                const std::optional<qint64> sequence = nextSequence(recordID.zoneID.zoneName, zoneFailure);
                if (!sequence) {
                    results.failedDeletes.append({recordID, zoneFailure});
                    continue;
                }
                if (seen.insert(keyOf(recordID)).second) {
                    auto& [names, sequences] = deleting[recordID.zoneID.zoneName];
                    names.append(recordID.recordName);
                    sequences.append(*sequence);
                }
                // Reported as deleted even if the server has no such record: the caller wanted it
                // gone, and it is.
                results.deleted.append(recordID);
            }
            // Runs after all saves were written, so a record both saved and deleted in one batch
            // ends up deleted.
            for (const auto& [zone, deleted] : deleting) {
                const PostgresResult tombstones =
                    connection.exec("SELECT * FROM brovik_sync.tombstone_records($1, $2, $3)",
                                    {PostgresParam::text(zone), PostgresParam::textArray(deleted.first),
                                     PostgresParam::numberArray(deleted.second)},
                                    stop);
                QList<RecordKey> tombstoned;
                for (int row = 0; row < tombstones.rows(); ++row)
                    tombstoned.append({zone, tombstones.string(row, 0)});
                // Only rows the server gives back count as a change. Deleting records that were
                // not there does not mark the zone as changed.
                if (!tombstoned.isEmpty())
                    zones[zone].touched = true;
                QList<PostgresStatement> assets;
                deleteAssets(assets, tombstoned);
                if (!assets.isEmpty())
                    connection.execAll(assets, stop);
            }

            // Reached with deletions in the batch, without saves, or when the last run wrote
            // nothing. It is inside the transaction, so the numbers and the records they belong to
            // are committed together.
            if (!zonesUpdated) {
                if (const std::optional<PostgresStatement> update = zoneUpdate())
                    connection.exec(update->sql, update->params, stop);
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
        // The empty body lets a bad cursor behave like any other query: it is counted, needs an
        // account and takes a waiting fault before the call fails with `invalidArguments`.
        run(Call::query, stop, [](PostgresConnection&) {});
        throw CloudError::make(CloudError::invalidArguments);
    }
    // The cursor carries its zone and query, so the caller passes only the limit and the keys and
    // cannot continue with another query by mistake.
    return runQuery(decoded->zoneID, decoded->query,
                    QueryPosition{decoded->incarnation, decoded->afterModified, decoded->afterName},
                    resultsLimit, desiredKeys, stop);
}

CloudQueryPage PostgresCloudDevice::runQuery(const CloudZoneID& zoneID, const CloudQuery& query,
                                             const std::optional<QueryPosition>& position, int resultsLimit,
                                             const QStringList& desiredKeys, std::stop_token stop) {
    // At least one, so that a page which is cut off has a last record to make its cursor from.
    const int limit = std::max(resultsLimit, 1);
    return run(Call::query, stop, [&](PostgresConnection& connection) {
        const PostgresResult zone = connection.exec("SELECT * FROM brovik_sync.zone_state($1)",
                                                    {PostgresParam::text(zoneID.zoneName)}, stop);
        if (zone.rows() == 0)
            throw zoneError(std::nullopt);
        if (!zone.isNull(0, 1))
            throw zoneError(zone.string(0, 1));
        // Put into the cursor of this page as well, which ties the following pages to this very
        // zone.
        const QString incarnation = zone.string(0, 0);
        // A cursor of an earlier zone of that name means nothing here.
        if (position && position->incarnation != incarnation)
            throw CloudError::make(CloudError::invalidArguments);

        // Newest first, then by name; after the cursor's position.
        const PostgresResult rows = connection.exec(
            "SELECT * FROM brovik_sync.query_records($1, $2, $3, $4, $5, $6, $7, $8, $9)",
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
        // The modification time of the last record kept, in milliseconds as the server sent it,
        // for the cursor.
        qint64 lastModified = 0;
        for (int row = 0; row < rows.rows(); ++row) {
            const QString name = rows.string(row, 0);
            // Rows of one record are neighbours, one for each asset sent, and names are unique in
            // a zone, so another name starts another record.
            if (records.isEmpty() || records.last().recordID().recordName != name) {
                // With a limit of 50 the server is asked for 51 records. The 51st is not
                // delivered, but its arrival shows that there is more, and the cursor points
                // behind the 50th. The name is part of the position, since several records can
                // have the same modification time.
                if (records.size() == limit) {
                    page.cursor = CloudQueryCursor{zoneID, incarnation, query, lastModified,
                                                   records.last().recordID().recordName}
                                      .encoded();
                    break;
                }
                CloudRecord record(rows.string(row, 1), CloudRecordID{name, CloudZoneID{zoneID.zoneName}});
                decodeFields(rows.bytes(row, 2), record);
                // Collected first and removed afterwards, since removing a field while going over
                // the fields would upset the loop. An empty `desiredKeys` removes them all and
                // leaves only the record's system fields.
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
            // Comes after the removal above, which took away the empty places of unwanted assets.
            // The server was given `desiredKeys` too, and the assets it sends are taken as they
            // come.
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
