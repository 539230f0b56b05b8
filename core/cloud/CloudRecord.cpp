/*
 * Keeps a record's fields in a map and packs its system fields into a small JSON archive. Decoding
 * gives a record with type, ID, change tag and dates but no fields, ready to be filled for the
 * next save. A tag or date that is not set is left out of the archive and comes back as not set.
 * Both directions must agree on the member names and on dates as seconds from the reference date.
 */
#include "core/cloud/CloudRecord.h"

#include "core/support/Json.h"
#include "core/support/JsonReader.h"

namespace brovik {

namespace {

// The archive is a JSON object holding the record under this member.
constexpr const char* rootKey = "CloudRecordSystemFields";

} // namespace

CloudRecord::CloudRecord(QString recordType, CloudRecordID recordID)
    : recordType_(std::move(recordType))
    , recordID_(std::move(recordID)) {}

// The pointer leads into the map. It survives setting other keys, but not removing this key or
// destroying the record.
const CloudValue* CloudRecord::value(const QString& key) const {
    const auto found = fields_.find(key);
    return found == fields_.end() ? nullptr : &found->second;
}

void CloudRecord::setValue(const QString& key, CloudValue value) {
    fields_.insert_or_assign(key, std::move(value));
}

void CloudRecord::removeValue(const QString& key) {
    fields_.erase(key);
}

// Replaces all three together: an argument of none clears the old value, so a caller with only a
// new tag must pass the dates again.
void CloudRecord::setSystemFields(std::optional<QString> changeTag, std::optional<QDateTime> creationDate,
                                  std::optional<QDateTime> modificationDate) {
    changeTag_ = std::move(changeTag);
    creationDate_ = std::move(creationDate);
    modificationDate_ = std::move(modificationDate);
}

QByteArray CloudRecord::encodeSystemFields() const {
    json::Value record{{"recordType", json::str(recordType_)},
                       {"recordName", json::str(recordID_.recordName)},
                       {"zoneName", json::str(recordID_.zoneID.zoneName)},
                       {"ownerName", json::str(recordID_.zoneID.ownerName)}};
    if (changeTag_)
        record["changeTag"] = json::str(*changeTag_);
    if (creationDate_)
        record["creationDate"] = ReferenceDate::secondsSinceReference(*creationDate_);
    if (modificationDate_)
        record["modificationDate"] = ReferenceDate::secondsSinceReference(*modificationDate_);
    return json::encode(json::Value{{rootKey, record}});
}

std::optional<CloudRecord> CloudRecord::decodeSystemFields(const QByteArray& archive) {
    const json::Value root = JsonReader::parse(archive);
    const JsonReader reader(root);
    reader.requireObject();
    const std::optional<JsonReader> fields = reader.memberIfPresent(rootKey);
    if (!fields)
        return std::nullopt;
    fields->requireObject();
    // The archive names the owner explicitly, so the default owner of CloudZoneID plays no part
    // here.
    CloudRecord record(fields->member("recordType").string(),
                       CloudRecordID{fields->member("recordName").string(),
                                     CloudZoneID{fields->member("zoneName").string(),
                                                 fields->member("ownerName").string()}});
    // An absent tag has to stay none rather than become empty text, because having no tag is what
    // marks a record as one to create.
    std::optional<QString> changeTag;
    if (const auto tag = fields->memberIfPresent("changeTag"))
        changeTag = tag->string();
    std::optional<QDateTime> created;
    if (const auto date = fields->memberIfPresent("creationDate"))
        created = ReferenceDate::fromSecondsSinceReference(date->number());
    std::optional<QDateTime> modified;
    if (const auto date = fields->memberIfPresent("modificationDate"))
        modified = ReferenceDate::fromSecondsSinceReference(date->number());
    record.setSystemFields(std::move(changeTag), std::move(created), std::move(modified));
    return record;
}

} // namespace brovik
