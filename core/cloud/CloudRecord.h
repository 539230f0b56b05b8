#pragma once

#include "core/cloud/CloudAsset.h"
#include "core/cloud/CloudRecordID.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <map>
#include <optional>
#include <variant>

namespace brovik {

// The value of one record field: a whole number, a floating-point number, a
// text, bytes, or an asset (a file).
using CloudValue = std::variant<qint64, double, QString, QByteArray, CloudAsset>;

// One record of a cloud database: its type, its ID, its fields and the
// server's metadata (the system fields). The change tag is the server's
// version of the record: a save must carry the tag of the server's current
// copy, and a record without one can only be created.
class CloudRecord {
public:
    CloudRecord(QString recordType, CloudRecordID recordID);
    // A record without type or ID (an empty value).
    CloudRecord() = default;

    const QString& recordType() const { return recordType_; }
    const CloudRecordID& recordID() const { return recordID_; }

    // The value under `key`, or null when the field is not set.
    const CloudValue* value(const QString& key) const;
    void setValue(const QString& key, CloudValue value);
    void removeValue(const QString& key);
    const std::map<QString, CloudValue>& fields() const { return fields_; }

    // System fields, set by the server.
    const std::optional<QString>& changeTag() const { return changeTag_; }
    const std::optional<QDateTime>& creationDate() const { return creationDate_; }
    const std::optional<QDateTime>& modificationDate() const { return modificationDate_; }
    void setSystemFields(std::optional<QString> changeTag, std::optional<QDateTime> creationDate,
                         std::optional<QDateTime> modificationDate);

    // The system fields alone (type, ID, change tag, dates) as opaque bytes,
    // kept to build the next save of the same record.
    QByteArray encodeSystemFields() const;
    // A record without fields rebuilt from `encodeSystemFields` bytes. None
    // when the bytes hold no record; a DecodingError (or the JSON error) when
    // they are damaged or a member has the wrong type.
    static std::optional<CloudRecord> decodeSystemFields(const QByteArray& archive);

private:
    QString recordType_;
    CloudRecordID recordID_;
    std::map<QString, CloudValue> fields_;
    std::optional<QString> changeTag_;
    std::optional<QDateTime> creationDate_;
    std::optional<QDateTime> modificationDate_;
};

} // namespace brovik
