/*
 * Turns sync documents into cloud records and back, with the payload inside the record or in a
 * staged file, depending on its size. Encoding starts from archived system fields when there are
 * any. Decoding checks the record's type, zone and schema before it reads the payload, then checks
 * that the document matches the record that carried it.
 */
#include "core/sync/CloudRecordCodec.h"

#include "core/support/AtomicFile.h"
#include "core/support/FileContents.h"
#include "core/support/Uuid.h"
#include "core/sync/SyncFailure.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cmath>

namespace brovik {

namespace {

[[noreturn]] void invalid() {
    throw SyncFailureError::make(SyncFailure::invalidRecord);
}

// "schemaVersion" must be the number 1 exactly: 1.5 or "1" are other schemas.
bool isSchemaOne(const CloudValue* value) {
    if (!value)
        return false;
    // The number may arrive as an integer or as a double, so both 1 and 1.0 pass.
    if (const auto* whole = std::get_if<qint64>(value))
        return *whole == 1;
    if (const auto* number = std::get_if<double>(value))
        return *number == 1.0;
    return false;
}

// A missing key and a value of another type both give null, so a payload stored as text counts as
// absent.
const QByteArray* inlinePayload(const CloudRecord& record) {
    const CloudValue* value = record.value(CloudRecordCodec::payloadKey);
    return value ? std::get_if<QByteArray>(value) : nullptr;
}

const CloudAsset* payloadAsset(const CloudRecord& record) {
    const CloudValue* value = record.value(CloudRecordCodec::payloadAssetKey);
    return value ? std::get_if<CloudAsset>(value) : nullptr;
}

// Accepts "Clipping:" or "Pinboard:" followed by a 36-character UUID. The split is at the first
// colon, and the entity name must match in case.
bool isDocumentKey(const QString& key) {
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    const QStringView entity = QStringView(key).left(colon);
    return (entity == QLatin1String("Clipping") || entity == QLatin1String("Pinboard")) &&
           parseUuid(QStringView(key).mid(colon + 1)).has_value();
}

} // namespace

CloudRecordCodec::CloudRecordCodec(CloudZoneID zoneID, QString staging)
    : zoneID_(std::move(zoneID))
    , staging_(std::move(staging)) {}

CloudRecord CloudRecordCodec::encode(const SyncDocument& document,
                                     const std::optional<QByteArray>& systemFields) const {
    const CloudRecordID recordID{document.key, zoneID_};
    std::optional<CloudRecord> record;
    if (systemFields) {
        record = CloudRecord::decodeSystemFields(*systemFields);
        if (!record || record->recordID() != recordID || record->recordType() != recordType)
            invalid();
    } else {
        record.emplace(recordType, recordID);
    }
    const QByteArray bytes = document.encodedPayload();
    record->setValue(schemaVersionKey, qint64(1));
    // A payload of exactly 131072 bytes stays inline; one byte more goes to a file.
    if (bytes.size() <= inlinePayloadLimit) {
        record->setValue(payloadKey, bytes);
        record->removeValue(payloadAssetKey);
    } else {
        if (!QDir().mkpath(staging_)) {
            Error error(CocoaError::domain, CocoaError::fileWriteUnknown);
            error.userInfo.insert(ErrorKey::filePath, staging_);
            throw error;
        }
        // A fresh name for each file keeps a second encoding of the same document from replacing a
        // file that an earlier record still points to.
        const QString path = QDir(staging_).filePath(uuidString(QUuid::createUuid()));
        writeFileAtomically(path, bytes);
        record->setValue(payloadAssetKey, CloudAsset(path));
        // decode() looks for the inline payload first, so an old one left here would be read
        // instead of the new file.
        record->removeValue(payloadKey);
    }
    return std::move(*record);
}

SyncDocument CloudRecordCodec::decode(const CloudRecord& record) const {
    if (record.recordType() != recordType)
        invalid();
    if (record.recordID().zoneID != zoneID_)
        invalid();
    if (!isSchemaOne(record.value(schemaVersionKey)))
        invalid();
    QByteArray bytes;
    if (const QByteArray* payload = inlinePayload(record))
        bytes = *payload;
    else if (const CloudAsset* asset = payloadAsset(record); asset && asset->filePath())
        bytes = readFileContents(*asset->filePath(), maximumAssetSize);
    else
        invalid();
    SyncDocument document = SyncDocument::decodePayload(bytes);
    if (document.version != 1)
        invalid();
    // The document names itself in its payload, so this stops a record from delivering content
    // under another document's key.
    if (record.recordID().recordName != document.key)
        invalid();
    if (!isDocumentKey(document.key))
        invalid();
    return document;
}

// A record without a usable payload gives none before its type, zone or schema is checked. If the
// asset file disappears after the isFile() test, decode() reports the read error.
std::optional<SyncDocument> CloudRecordCodec::decodeIfComplete(const CloudRecord& record) const {
    if (inlinePayload(record))
        return decode(record);
    const CloudAsset* asset = payloadAsset(record);
    if (asset && asset->filePath() && QFileInfo(*asset->filePath()).isFile())
        return decode(record);
    return std::nullopt;
}

} // namespace brovik
