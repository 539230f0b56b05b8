/*
 * Plays one device's view of a cloud database, backed by an in-memory server that several devices
 * can share. Requests first pass through `enter`, which counts them, applies cancellation and
 * planned faults, and gives the account name under which the server data is then looked up. The
 * device's mutex guards the account, faults and counters, the server's mutex guards zones and
 * records, and the two are not held together here. Changes are ordered by sequence numbers that
 * also serve as change tokens. Asset files are read before the server is locked and written after
 * it is released, so file work does not block other devices.
 */
#include "core/cloud/InMemoryCloudDevice.h"

#include "core/cloud/CloudQueryCursor.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <algorithm>

namespace brovik {

namespace {

// The incarnation differs for each creation of a zone, so a token such as "abc:7" means nothing to
// a later zone of the same name.
QByteArray zoneToken(const QString& incarnation, qint64 sequence) {
    return (incarnation + QLatin1Char(':') + QString::number(sequence)).toUtf8();
}

// The sequence a zone token stands for in a zone of this incarnation; 0 (the
// beginning) for no token or a token of an earlier zone of the same name.
qint64 sinceSequence(const std::optional<QByteArray>& token, const QString& incarnation) {
    if (!token)
        return 0;
    const QString text = QString::fromUtf8(*token);
    // Splits at the last colon, because the sequence after it is only digits while the incarnation
    // is compared as a whole.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0 || text.left(colon) != incarnation)
        return 0;
    bool ok = false;
    const qint64 sequence = text.mid(colon + 1).toLongLong(&ok);
    return ok ? sequence : 0;
}

} // namespace

// Devices have to be owned by a shared pointer, since `privateCloudDatabase` hands out
// `shared_from_this`, which throws for an object not owned that way.
std::shared_ptr<InMemoryCloudDevice> InMemoryCloudDevice::make(std::shared_ptr<InMemoryCloudServer> server,
                                                               std::optional<QString> account,
                                                               QString assetFolder) {
    return std::make_shared<InMemoryCloudDevice>(std::move(server), std::move(account),
                                                 std::move(assetFolder));
}

InMemoryCloudDevice::InMemoryCloudDevice(std::shared_ptr<InMemoryCloudServer> server,
                                         std::optional<QString> account, QString assetFolder)
    : server_(std::move(server))
    , assetFolder_(std::move(assetFolder))
    , account_(std::move(account)) {}

// Affects calls that enter later; one already past `enter` goes on with the account name it was
// given.
void InMemoryCloudDevice::setAccount(std::optional<QString> account) {
    std::lock_guard lock(mutex_);
    account_ = std::move(account);
}

std::optional<QString> InMemoryCloudDevice::account() const {
    std::lock_guard lock(mutex_);
    return account_;
}

// Faults queue up in the order they are added, and each serves `count` matching calls before it is
// dropped.
void InMemoryCloudDevice::failNext(Call call, int count, Error error) {
    std::lock_guard lock(mutex_);
    faults_.push_back(Fault{call, count, std::move(error)});
}

// A fault without an error is what tells `enter` to hang instead of throwing.
void InMemoryCloudDevice::hangNext(Call call, int count) {
    std::lock_guard lock(mutex_);
    faults_.push_back(Fault{call, count, std::nullopt});
}

// There is one slot, not a queue: a second error replaces one still waiting. It waits through
// queries that match no records.
void InMemoryCloudDevice::failFirstRecordOfNextQuery(Error error) {
    std::lock_guard lock(mutex_);
    recordFault_ = std::move(error);
}

// Calls are counted on entry, so failed, hanging and cancelled ones are included. `Call::any`
// gives the sum over the kinds.
int InMemoryCloudDevice::calls(Call call) const {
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

int InMemoryCloudDevice::hangingCalls() const {
    std::lock_guard lock(mutex_);
    return hanging_;
}

// The order of the checks matters. A call is counted even if it fails, an already cancelled one
// does not use up a fault, and faults come before the account check, so they also reach a
// signed-out device.
QString InMemoryCloudDevice::enter(Call call, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    ++calls_[call];
    if (stop.stop_requested())
        throw CloudError::make(CloudError::operationCancelled);
    // The oldest matching fault wins. With one fault for any call followed by two for zones, the
    // first zones call gets the general fault and the next two get their own.
    const auto fault = std::find_if(faults_.begin(), faults_.end(), [&](const Fault& f) {
        return f.remaining > 0 && (f.call == Call::any || f.call == call);
    });
    if (fault != faults_.end()) {
        // Copied first, because erasing a used-up fault destroys its error.
        const std::optional<Error> error = fault->error;
        if (--fault->remaining == 0)
            faults_.erase(fault);
        if (error)
            throw *error;
        ++hanging_;
        // The predicate is never true, so only a stop request ends the wait; with a token that
        // cannot be stopped the call hangs for good. Waiting releases the mutex, which lets other
        // calls enter and `hangingCalls` see this one.
        hung_.wait(lock, stop, [] { return false; });
        --hanging_;
        throw CloudError::make(CloudError::operationCancelled);
    }
    if (!account_)
        throw CloudError::make(CloudError::notAuthenticated);
    return *account_;
}

// Turns a server copy into what a client receives: asset bytes become files in the asset folder
// and the record's fields point to them. Must run without the server lock, as it writes to disk.
CloudRecord InMemoryCloudDevice::materialize(InMemoryCloudServer::RecordCopy copy) const {
    for (const auto& [key, bytes] : copy.assets) {
        QDir().mkpath(assetFolder_);
        // A fresh name per download keeps a later fetch of the same asset from overwriting a file
        // that an earlier record still points to.
        const QString path = QDir(assetFolder_).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
        QFile file(path);
        // A short write counts as failure too, and the error ends the whole fetch or query, not
        // just this record.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw CloudError::make(CloudError::internalError,
                                   QStringLiteral("Could not store a downloaded asset."));
        copy.record.setValue(key, CloudAsset::downloaded(path));
    }
    // A member of a parameter is not moved implicitly on return, so the move is spelled out to
    // avoid a copy.
    return std::move(copy.record);
}

// The account name `enter` gives is itself the user record name. A signed-out device throws here
// and does not return an empty value.
std::optional<QString> InMemoryCloudDevice::fetchUserRecordName(std::stop_token stop) {
    return enter(Call::userRecordName, stop);
}

// Goes through `fetchAllRecordZones`, so it counts as a zones call and meets the faults planned
// for those.
std::optional<QStringList> InMemoryCloudDevice::fetchPrivateRecordZoneNames(std::stop_token stop) {
    QStringList names;
    for (const CloudZoneID& zoneID : fetchAllRecordZones(stop))
        names.append(zoneID.zoneName);
    return names;
}

std::shared_ptr<CloudDatabase> InMemoryCloudDevice::privateCloudDatabase() {
    return shared_from_this();
}

// Saving a zone that exists changes nothing, keeps its incarnation and still succeeds, so callers
// may repeat it.
std::optional<CloudZoneID> InMemoryCloudDevice::saveRecordZone(const CloudZoneID& zoneID,
                                                               std::stop_token stop) {
    const QString name = enter(Call::zones, stop);
    std::lock_guard lock(server_->mutex_);
    InMemoryCloudServer::Account& account = server_->account(name);
    if (!account.zones.contains(zoneID.zoneName)) {
        InMemoryCloudServer::Zone& zone = account.zones[zoneID.zoneName];
        // A new incarnation makes change tokens and query cursors of a removed zone with this name
        // stop applying to the new one.
        zone.incarnation = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Without this, `fetchDatabaseChanges` could report the zone both as modified and as
        // deleted.
        account.removedZones.erase(zoneID.zoneName);
        server_->touch(account, zone, 0);
    }
    return CloudZoneID{zoneID.zoneName};
}

std::optional<CloudZoneID> InMemoryCloudDevice::fetchRecordZone(const CloudZoneID& zoneID,
                                                                std::stop_token stop) {
    const QString name = enter(Call::zones, stop);
    std::lock_guard lock(server_->mutex_);
    Error failure;
    // The server's lookup gives no zone and fills in the reason, which is thrown as it is.
    if (!server_->zone(server_->account(name), zoneID.zoneName, &failure))
        throw failure;
    return CloudZoneID{zoneID.zoneName};
}

QList<CloudZoneID> InMemoryCloudDevice::fetchAllRecordZones(std::stop_token stop) {
    const QString name = enter(Call::zones, stop);
    std::lock_guard lock(server_->mutex_);
    QList<CloudZoneID> zones;
    for (const auto& [zoneName, zone] : server_->account(name).zones)
        zones.append(CloudZoneID{zoneName});
    return zones;
}

// Lists the zones changed or removed after the token, each once however often it changed. With the
// token "5", a zone whose `changedAt` is 6 is reported and one at 5 is not.
CloudDatabaseChanges InMemoryCloudDevice::fetchDatabaseChanges(const std::optional<QByteArray>& since,
                                                               std::stop_token stop) {
    const QString name = enter(Call::databaseChanges, stop);
    std::lock_guard lock(server_->mutex_);
    const InMemoryCloudServer::Account& account = server_->account(name);
    bool ok = false;
    const qint64 from = since ? since->toLongLong(&ok) : 0;
    // `ok` stays false for a missing token and for one that is not a number, so both start from 0
    // and give the full list.
    const qint64 after = ok ? from : 0;
    CloudDatabaseChanges changes;
    for (const auto& [zoneName, zone] : account.zones) {
        if (zone.changedAt > after)
            changes.modifications.append(CloudZoneID{zoneName});
    }
    for (const auto& [zoneName, removed] : account.removedZones) {
        if (removed.removedAt > after)
            changes.deletions.append(CloudZoneDeletion{CloudZoneID{zoneName}, removed.reason});
    }
    // The account's sequence is read under the same lock as the zones, so no change can fall
    // between this list and the next fetch.
    changes.changeToken = QByteArray::number(account.sequence);
    return changes;
}

// Gives one page of changes after the token. A record saved several times appears once, at its
// latest sequence, because the server keeps only its current state.
CloudZoneChanges InMemoryCloudDevice::fetchRecordZoneChanges(const CloudZoneID& zoneID,
                                                             const std::optional<QByteArray>& since,
                                                             std::stop_token stop) {
    const QString name = enter(Call::zoneChanges, stop);
    // Holds either a record or a deletion, so that both kinds can be sorted into one order and cut
    // into pages together.
    struct Change {
        qint64 sequence;
        std::optional<InMemoryCloudServer::RecordCopy> record;
        std::optional<CloudRecordDeletion> deletion;
    };
    std::vector<Change> changes;
    CloudZoneChanges page;
    {
        std::lock_guard lock(server_->mutex_);
        Error failure;
        InMemoryCloudServer::Zone* zone = server_->zone(server_->account(name), zoneID.zoneName, &failure);
        if (!zone)
            throw failure;
        // A token of an earlier incarnation gives 0, so the new zone is delivered from its
        // beginning.
        const qint64 after = sinceSequence(since, zone->incarnation);
        for (const auto& [recordName, stored] : zone->records) {
            if (stored.sequence > after)
                changes.push_back(
                    {stored.sequence,
                     InMemoryCloudServer::copy(recordName, CloudZoneID{zoneID.zoneName}, stored),
                     {}});
        }
        for (const auto& [recordName, tombstone] : zone->tombstones) {
            if (tombstone.sequence > after)
                changes.push_back(
                    {tombstone.sequence, std::nullopt,
                     CloudRecordDeletion{CloudRecordID{recordName, CloudZoneID{zoneID.zoneName}},
                                         tombstone.recordType}});
        }
        // Saves and deletions were gathered in two separate loops. The cut below is only right on
        // a list sorted by sequence, since the token skips everything up to the last change
        // delivered.
        std::sort(changes.begin(), changes.end(),
                  [](const Change& a, const Change& b) { return a.sequence < b.sequence; });
        const std::size_t pageSize = std::size_t(server_->pageSize_);
        page.moreComing = changes.size() > pageSize;
        if (page.moreComing)
            changes.resize(pageSize);
        // A cut page resumes after its last change, a final page after the zone's current
        // sequence. With a page size of 2 and changes 4, 7 and 9, the first page holds 4 and 7
        // with a token at 7, and the next delivers 9.
        const qint64 last = page.moreComing ? changes.back().sequence : zone->sequence;
        page.changeToken = zoneToken(zone->incarnation, std::max(last, after));
    }
    for (Change& change : changes) {
        if (change.record)
            page.modifications.append(materialize(std::move(*change.record)));
        else
            page.deletions.append(std::move(*change.deletion));
    }
    return page;
}

// Works item by item: a failed save or deletion is listed in the results while the others go on,
// and nothing is rolled back. Only the failures of `enter` reject the whole request, and a stop
// requested after it has no effect.
CloudModifyResults InMemoryCloudDevice::modifyRecords(const QList<CloudRecord>& saves,
                                                      const QList<CloudRecordID>& deletions,
                                                      std::stop_token stop) {
    const QString name = enter(Call::modifyRecords, stop);
    CloudModifyResults results;

    // Assets are uploaded first, from their files.
    std::vector<std::optional<std::map<QString, InMemoryCloudServer::StoredValue>>> uploaded;
    // Runs parallel to `saves`: entry i belongs to record i, with no value if one of its asset
    // files could not be read.
    uploaded.reserve(saves.size());
    for (const CloudRecord& record : saves) {
        std::map<QString, InMemoryCloudServer::StoredValue> fields;
        bool complete = true;
        for (const auto& [key, value] : record.fields()) {
            if (const auto* asset = std::get_if<CloudAsset>(&value)) {
                QFile file(asset->filePath().value_or(QString()));
                if (!asset->filePath() || !file.open(QIODevice::ReadOnly)) {
                    complete = false;
                    break;
                }
                fields.emplace(key, InMemoryCloudServer::StoredAsset{file.readAll()});
            } else {
                std::visit(
                    [&fields, &name = key](const auto& plain) {
                        // The branch must compile for each kind of value, so assets, already
                        // handled above, are left out at compile time.
                        if constexpr (!std::is_same_v<std::decay_t<decltype(plain)>, CloudAsset>)
                            fields.emplace(name, plain);
                    },
                    value);
            }
        }
        uploaded.push_back(complete ? std::optional(std::move(fields)) : std::nullopt);
    }

    std::lock_guard lock(server_->mutex_);
    InMemoryCloudServer::Account& account = server_->account(name);
    // One time for the whole request, so its records share a modification time and queries order
    // them by name.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (qsizetype i = 0; i < saves.size(); ++i) {
        const CloudRecord& record = saves[i];
        const auto fail = [&](Error error) { results.failedSaves.append({record, std::move(error)}); };
        if (!uploaded[std::size_t(i)]) {
            fail(CloudError::make(CloudError::assetFileNotFound));
            continue;
        }
        Error zoneFailure;
        InMemoryCloudServer::Zone* zone =
            server_->zone(account, record.recordID().zoneID.zoneName, &zoneFailure);
        if (!zone) {
            fail(zoneFailure);
            continue;
        }
        const QString& recordName = record.recordID().recordName;
        const auto existing = zone->records.find(recordName);
        if (existing != zone->records.end()) {
            // A stored record keeps its type; saving it under another one is refused before the
            // tags are compared.
            if (existing->second.recordType != record.recordType()) {
                fail(CloudError::make(CloudError::invalidArguments));
                continue;
            }
            // A save must carry the tag of the stored version, so changes made elsewhere are not
            // overwritten unseen. A record without a tag fails here too, and the error carries the
            // server's copy for merging. If one request saves a record twice with tag "5", the
            // first save gives it a new tag and the second fails.
            if (record.changeTag() != existing->second.changeTag) {
                fail(CloudError::makeServerRecordChanged(
                    InMemoryCloudServer::copy(recordName, record.recordID().zoneID, existing->second)
                        .record));
                continue;
            }
        } else if (record.changeTag()) {
            // It was saved over a copy that has since been deleted.
            fail(CloudError::make(CloudError::unknownItem));
            continue;
        }
        InMemoryCloudServer::StoredRecord& stored = zone->records[recordName];
        const qint64 sequence = zone->sequence + 1;
        // `existing` was looked up before the line above added the entry, so it still tells a new
        // record from an overwritten one. The creation time is set only for a new one.
        if (existing == zone->records.end())
            stored.created = now;
        stored.recordType = record.recordType();
        stored.fields = std::move(*uploaded[std::size_t(i)]);
        // The counter belongs to the server and only grows, so a record deleted and created again
        // does not get a tag that an old copy still carries.
        stored.changeTag = QString::number(++server_->nextTag_);
        stored.modified = now;
        stored.sequence = sequence;
        // A record saved again after deletion must lose its tombstone, or a fetch would report it
        // as both changed and deleted.
        zone->tombstones.erase(recordName);
        server_->touch(account, *zone, sequence);

        // Returns the caller's record with its own fields and the new tag, which the caller needs
        // for its next save to be accepted.
        CloudRecord saved = record;
        saved.setSystemFields(stored.changeTag, stored.created, stored.modified);
        results.saved.append(std::move(saved));
    }
    // Deletions come after the saves, so a record named in both ends up deleted.
    for (const CloudRecordID& recordID : deletions) {
        Error zoneFailure;
        InMemoryCloudServer::Zone* zone = server_->zone(account, recordID.zoneID.zoneName, &zoneFailure);
        if (!zone) {
            results.failedDeletes.append({recordID, zoneFailure});
            continue;
        }
        const auto existing = zone->records.find(recordID.recordName);
        // Deleting a record that is not there succeeds without using up a sequence, so a repeated
        // deletion causes no new change for other devices.
        if (existing != zone->records.end()) {
            const qint64 sequence = zone->sequence + 1;
            // Has to come before the erase, which destroys the record type the tombstone takes
            // over.
            zone->tombstones[recordID.recordName] = {existing->second.recordType, sequence};
            zone->records.erase(existing);
            server_->touch(account, *zone, sequence);
        }
        results.deleted.append(recordID);
    }
    return results;
}

CloudQueryPage InMemoryCloudDevice::queryRecords(const CloudZoneID& zoneID, const CloudQuery& query,
                                                 int resultsLimit, const QStringList& desiredKeys,
                                                 std::stop_token stop) {
    return runQuery(zoneID, query, std::nullopt, resultsLimit, desiredKeys, std::move(stop));
}

CloudQueryPage InMemoryCloudDevice::queryRecords(const QByteArray& cursor, int resultsLimit,
                                                 const QStringList& desiredKeys, std::stop_token stop) {
    const std::optional<CloudQueryCursor> decoded = CloudQueryCursor::decode(cursor);
    if (!decoded) {
        // Enters anyway, so that a bad cursor is still counted, and cancellation, planned faults
        // and a missing account take precedence over the invalid argument.
        enter(Call::query, stop);
        throw CloudError::make(CloudError::invalidArguments);
    }
    // Zone and filter come from the cursor, so later pages continue the same query; only the limit
    // and the desired keys can differ from page to page.
    return runQuery(decoded->zoneID, decoded->query,
                    QueryPosition{decoded->incarnation, decoded->afterModified, decoded->afterName},
                    resultsLimit, desiredKeys, std::move(stop));
}

// Serves first and following pages alike: filters the zone's records, sorts them, cuts the page,
// and only then copies the records that remain.
CloudQueryPage InMemoryCloudDevice::runQuery(const CloudZoneID& zoneID, const CloudQuery& query,
                                             const std::optional<QueryPosition>& position, int resultsLimit,
                                             const QStringList& desiredKeys, std::stop_token stop) {
    const QString name = enter(Call::query, stop);
    struct Match {
        qint64 modified;
        QString recordName;
        InMemoryCloudServer::RecordCopy copy;
    };
    std::vector<Match> matches;
    CloudQueryPage page;
    {
        std::lock_guard lock(server_->mutex_);
        Error failure;
        InMemoryCloudServer::Zone* zone = server_->zone(server_->account(name), zoneID.zoneName, &failure);
        if (!zone)
            throw failure;
        // A cursor of an earlier zone of that name means nothing here.
        if (position && position->incarnation != zone->incarnation)
            throw CloudError::make(CloudError::invalidArguments);
        for (const auto& [recordName, stored] : zone->records) {
            if (stored.recordType != query.recordType)
                continue;
            if (query.fieldEquals) {
                const auto field = stored.fields.find(query.fieldEquals->first);
                // A field that is missing or holds something other than a 64-bit integer gives
                // null here and does not match.
                const qint64* whole =
                    field == stored.fields.end() ? nullptr : std::get_if<qint64>(&field->second);
                if (!whole || *whole != query.fieldEquals->second)
                    continue;
            }
            if (query.modifiedSince && stored.modified < *query.modifiedSince)
                continue;
            // Milliseconds are what the cursor carries, so sorting and the comparison with the
            // position use the same number.
            const qint64 modified = stored.modified.toMSecsSinceEpoch();
            // Newest first, then by name: only what comes after the position.
            if (position && (modified > position->afterModified ||
                             (modified == position->afterModified && recordName <= position->afterName)))
                continue;
            matches.push_back({modified, recordName, {}});
        }
        // Names are unique within a zone, so the name settles ties and the order is total;
        // otherwise records with equal times could be repeated or skipped between pages.
        std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
            return a.modified != b.modified ? a.modified > b.modified : a.recordName < b.recordName;
        });
        // At least one record per page, so `matches.back()` exists below and each page moves the
        // cursor on. With a limit of 2 and records a and b at time 20 and c at 10, the page holds
        // a and b, the cursor points to b, and the next page gives c.
        const std::size_t limit = std::size_t(std::max(resultsLimit, 1));
        if (matches.size() > limit) {
            matches.resize(limit);
            page.cursor = CloudQueryCursor{zoneID, zone->incarnation, query, matches.back().modified,
                                           matches.back().recordName}
                              .encoded();
        }
        for (Match& match : matches) {
            match.copy = InMemoryCloudServer::copy(match.recordName, CloudZoneID{zoneID.zoneName},
                                                   zone->records.at(match.recordName));
            for (auto field = match.copy.record.fields().begin();
                 field != match.copy.record.fields().end();) {
                // The key is copied and the iterator advanced before the removal, which would
                // otherwise destroy the element they refer to. With no desired keys, all fields
                // are removed.
                const QString key = field->first;
                ++field;
                if (!desiredKeys.contains(key))
                    match.copy.record.removeValue(key);
            }
            // The assets need the same filter, or `materialize` would write their files and put
            // the removed fields back.
            for (auto asset = match.copy.assets.begin(); asset != match.copy.assets.end();) {
                if (desiredKeys.contains(asset->first))
                    ++asset;
                else
                    asset = match.copy.assets.erase(asset);
            }
        }
    }
    std::optional<Error> recordFault;
    if (!matches.empty()) {
        std::lock_guard lock(mutex_);
        // Swapping takes the planned error and empties the slot in one step, so just one query
        // gets it.
        recordFault.swap(recordFault_);
    }
    for (Match& match : matches) {
        if (recordFault) {
            // The error stands in the place of the first record, whose assets are not downloaded;
            // the rest of the page and its cursor stay as they are.
            page.results.append(*recordFault);
            recordFault.reset();
            continue;
        }
        page.results.append(materialize(std::move(match.copy)));
    }
    return page;
}

} // namespace brovik
