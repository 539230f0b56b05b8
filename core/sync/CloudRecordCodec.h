#pragma once

#include "core/cloud/CloudRecord.h"
#include "core/cloud/CloudRecordID.h"
#include "core/sync/SyncDocument.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace brovik {

// Maps a clipping's or clip group's document to its cloud record in the
// history zone and back. A record is of type `recordType`, named by the
// document's key, with "schemaVersion" 1 and the document's JSON either inline
// in "payload" (up to `inlinePayloadLimit` bytes) or, when larger, as the file
// of the asset "payloadAsset" written to the staging folder; exactly one of the
// two is set. Everything a received record must pass is checked here: any
// failure of the record's own content is SyncFailure invalidRecord; errors of
// the file system, the system fields and the JSON pass unchanged.
class CloudRecordCodec {
public:
    static inline const QString recordType = QStringLiteral("BrovikSyncDocumentV1");
    static inline const QString schemaVersionKey = QStringLiteral("schemaVersion");
    static inline const QString payloadKey = QStringLiteral("payload");
    static inline const QString payloadAssetKey = QStringLiteral("payloadAsset");
    static constexpr qsizetype inlinePayloadLimit = 131072;
    // The largest payload file read: 1 GiB, several times the document of the
    // largest copy anyone keeps.
    static constexpr qint64 maximumAssetSize = 1ll << 30;

    CloudRecordCodec(CloudZoneID zoneID, QString staging);

    const CloudZoneID& zoneID() const { return zoneID_; }
    const QString& staging() const { return staging_; }

    // The record of a document, built on the record's archived system fields
    // when there are any (which must be of this record and type). A large
    // payload is written to a new file in the staging folder.
    CloudRecord encode(const SyncDocument& document, const std::optional<QByteArray>& systemFields) const;
    // The document a received record carries, after every check.
    SyncDocument decode(const CloudRecord& record) const;
    // As `decode`, but none when the record came without its payload (no inline
    // bytes and no asset file on this device).
    std::optional<SyncDocument> decodeIfComplete(const CloudRecord& record) const;

private:
    CloudZoneID zoneID_;
    QString staging_;
};

} // namespace brovik
