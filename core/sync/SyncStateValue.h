#pragma once

#include "core/support/Json.h"
#include "core/support/JsonReader.h"
#include "core/sync/SyncTransferProgress.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <optional>

namespace brovik {

// The value forms of the "SyncState" table. A row's "payload" holds one JSON
// value: a string, a Boolean, an integer, a date as seconds since 2001-01-01
// 00:00:00 UTC, a UUID as its upper-case string, or a record as an object.
//
// The readers take the "payload" attribute as the store hands it out. A missing
// payload, or one that is not bytes, reads as nothing (the caller applies its
// default); bytes that do not decode as the requested form throw the
// DecodingError, and the row is left as it is.
namespace SyncStateValue {

// The payload read by `read` (a callable taking a JsonReader), for any form that
// has a JSON reader of its own; the typed readers below are this with a fixed form.
template <typename Read>
auto decode(const QVariant& payload, Read read) -> std::optional<decltype(read(std::declval<JsonReader>()))> {
    if (payload.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    const json::Value value = JsonReader::parse(payload.toByteArray());
    return read(JsonReader(value));
}

std::optional<json::Value> value(const QVariant& payload);
std::optional<QString> string(const QVariant& payload);
std::optional<bool> flag(const QVariant& payload);
std::optional<qint64> integer(const QVariant& payload);
std::optional<QDateTime> date(const QVariant& payload);
std::optional<QUuid> uuid(const QVariant& payload);
std::optional<SyncTransferProgress> transferProgress(const QVariant& payload);

// The payload bytes of each form.
QByteArray encode(const json::Value& value);
QByteArray encodeString(const QString& text);
QByteArray encodeFlag(bool flag);
QByteArray encodeInteger(qint64 value);
QByteArray encodeDate(const QDateTime& date);
QByteArray encodeUuid(const QUuid& uuid);

} // namespace SyncStateValue

} // namespace brovik
