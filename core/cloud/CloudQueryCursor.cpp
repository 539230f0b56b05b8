/*
 * Turns the end position of a query page into compact JSON and back. The 64-bit numbers travel as
 * decimal text, which keeps all digits where a double is exact only up to 2^53. Query conditions
 * are written only when set, and decoding takes an absent member as no condition.
 */
#include "core/cloud/CloudQueryCursor.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace brovik {

QByteArray CloudQueryCursor::encoded() const {
    QJsonObject cursor{{QStringLiteral("zone"), zoneID.zoneName},
                       {QStringLiteral("incarnation"), incarnation},
                       {QStringLiteral("type"), query.recordType},
                       {QStringLiteral("afterModified"), QString::number(afterModified)},
                       {QStringLiteral("afterName"), afterName}};
    if (query.fieldEquals) {
        cursor.insert(QStringLiteral("field"), query.fieldEquals->first);
        cursor.insert(QStringLiteral("value"), QString::number(query.fieldEquals->second));
    }
    if (query.modifiedSince)
        cursor.insert(QStringLiteral("since"), QString::number(query.modifiedSince->toMSecsSinceEpoch()));
    return QJsonDocument(cursor).toJson(QJsonDocument::Compact);
}

std::optional<CloudQueryCursor> CloudQueryCursor::decode(const QByteArray& bytes) {
    // Bytes that do not parse and a JSON array both give an empty object here, which the next
    // check rejects.
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    const auto text = [&](const char* key) { return object.value(QLatin1String(key)).toString(); };
    bool ok = !object.isEmpty() && !text("zone").isEmpty() && !text("incarnation").isEmpty();
    // Once a number fails, ok stays false, so the single test at the end covers them all. An
    // absent member fails as empty text, and so does an unquoted 5, because toString gives empty
    // text for it.
    const auto number = [&](const char* key) {
        bool numberOk = false;
        const qint64 value = text(key).toLongLong(&numberOk);
        ok = ok && numberOk;
        return value;
    };
    CloudQueryCursor cursor;
    cursor.zoneID = CloudZoneID{text("zone")};
    cursor.incarnation = text("incarnation");
    cursor.query.recordType = text("type");
    cursor.afterModified = number("afterModified");
    cursor.afterName = text("afterName");
    if (object.contains(QStringLiteral("field")))
        cursor.query.fieldEquals.emplace(text("field"), number("value"));
    if (object.contains(QStringLiteral("since")))
        cursor.query.modifiedSince = QDateTime::fromMSecsSinceEpoch(number("since"), Qt::UTC);
    if (!ok)
        return std::nullopt;
    return cursor;
}

} // namespace brovik
