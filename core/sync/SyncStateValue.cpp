/*
 * Converts sync state values between the store's payload bytes and typed C++ values. The readers
 * pass decode a lambda that picks the JSON form, so the type check on the payload and the parsing
 * happen in one place. The encoders go the other way through json::encode, and each writes the
 * form that the reader of the same type expects.
 */
#include "core/sync/SyncStateValue.h"

#include "core/support/JsonReader.h"
#include "core/support/Uuid.h"

namespace brovik::SyncStateValue {

std::optional<json::Value> value(const QVariant& payload) {
    return decode(payload, [](const JsonReader& reader) { return reader.value(); });
}

std::optional<QString> string(const QVariant& payload) {
    return decode(payload, [](const JsonReader& reader) { return reader.string(); });
}

std::optional<bool> flag(const QVariant& payload) {
    return decode(payload, [](const JsonReader& reader) { return reader.boolean(); });
}

std::optional<qint64> integer(const QVariant& payload) {
    return decode(payload, [](const JsonReader& reader) { return reader.int64(); });
}

std::optional<QDateTime> date(const QVariant& payload) {
    // The number counts from the reference date, so a stored 86400 reads as 2001-01-02 00:00:00
    // UTC.
    return decode(payload, [](const JsonReader& reader) {
        return ReferenceDate::fromSecondsSinceReference(reader.number());
    });
}

std::optional<QUuid> uuid(const QVariant& payload) {
    return decode(payload, [](const JsonReader& reader) {
        const QString text = reader.string();
        const std::optional<QUuid> id = parseUuid(text);
        // Text can be a valid JSON string and still be no UUID. The dereference below relies on
        // fail not returning.
        if (!id)
            reader.fail(DecodingError::Kind::dataCorrupted,
                        QStringLiteral("Attempted to decode UUID from invalid UUID string."));
        return *id;
    });
}

std::optional<SyncTransferProgress> transferProgress(const QVariant& payload) {
    return decode(payload, [](const JsonReader& reader) { return SyncTransferProgress::fromJson(reader); });
}

QByteArray encode(const json::Value& value) {
    return json::encode(value);
}

QByteArray encodeString(const QString& text) {
    return encode(json::str(text));
}

QByteArray encodeFlag(bool flag) {
    return encode(flag);
}

QByteArray encodeInteger(qint64 value) {
    // qint64 and std::int64_t can be distinct C++ types of the same width, so the cast changes the
    // type but not the value.
    return encode(std::int64_t(value));
}

QByteArray encodeDate(const QDateTime& date) {
    return encode(ReferenceDate::secondsSinceReference(date));
}

QByteArray encodeUuid(const QUuid& uuid) {
    return encodeString(uuidString(uuid));
}

} // namespace brovik::SyncStateValue
