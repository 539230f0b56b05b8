/*
 * Converts field values to and from a JSON object whose member name gives the kind and whose inner
 * object holds the payload. Both directions use kindNames by variant index, so that table, the
 * Kind enum and the Payload alternatives must keep the same order.
 */
#include "core/sync/SyncValue.h"

#include <array>
#include <cmath>

namespace brovik {

namespace {

// Index 2, for example, is Kind::integer, the qint64 alternative and "integer". These names are
// part of the encoded form, so renaming one makes values encoded earlier unreadable.
constexpr std::array<const char*, 5> kindNames = {"null", "string", "integer", "date", "data"};

} // namespace

SyncValue SyncValue::date(const QDateTime& date) {
    return SyncValue::date(ReferenceDate::secondsSinceReference(date));
}

json::Value SyncValue::toJson() const {
    json::Value inner = json::Value::object();
    switch (kind()) {
    case Kind::null:
        break;
    case Kind::string:
        inner["_0"] = text()->toStdString();
        break;
    case Kind::integer:
        inner["_0"] = std::int64_t(*integerValue());
        break;
    case Kind::date:
        // JSON has no notation for NaN or infinity, so such a date is refused here.
        if (!std::isfinite(dateValue()->secondsSinceReference))
            throw EncodingError::invalidValue(
                QStringLiteral("Unable to encode a date that is not a finite number."));
        inner["_0"] = dateValue()->secondsSinceReference;
        break;
    case Kind::data:
        inner["_0"] = json::base64(*bytes());
        break;
    }
    json::Value outer = json::Value::object();
    outer[kindNames[payload.index()]] = std::move(inner);
    return outer;
}

SyncValue SyncValue::fromJson(const JsonReader& reader) {
    reader.requireObject();
    int found = -1;
    int count = 0;
    // The loop does not stop at the first match, so an object with both "null" and "string" counts
    // 2 and is rejected.
    for (std::size_t i = 0; i < kindNames.size(); ++i) {
        if (reader.value().contains(kindNames[i])) {
            found = int(i);
            ++count;
        }
    }
    if (count != 1)
        reader.fail(DecodingError::Kind::typeMismatch,
                    QStringLiteral("Invalid number of keys found, expected one."));
    const JsonReader inner = reader.member(kindNames[std::size_t(found)]);
    // Matters most for null, which reads nothing further: without this check {"null":5} would be
    // accepted.
    inner.requireObject();
    switch (Kind(found)) {
    case Kind::null:
        return null();
    case Kind::string:
        return string(inner.member("_0").string());
    case Kind::integer:
        return integer(inner.member("_0").int64());
    case Kind::date:
        return date(inner.member("_0").number());
    case Kind::data:
        return data(inner.member("_0").base64Data());
    }
    Q_UNREACHABLE();
    return null();
}

} // namespace brovik
