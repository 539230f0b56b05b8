#pragma once

#include "core/support/Json.h"
#include "core/support/JsonReader.h"

#include <QString>

#include <compare>

namespace brovik {

// The revision of one field value: a logical counter and the device that wrote
// it. Ordered by counter (unsigned), then by writer.
// Orders texts by Unicode code point (UTF-16 order differs above U+FFFF).
std::strong_ordering compareCodePoints(QStringView a, QStringView b);

struct SyncRevision {
    quint64 counter = 0;
    QString writer;

    bool operator==(const SyncRevision&) const = default;
    // Writers compare by Unicode code point.
    std::strong_ordering operator<=>(const SyncRevision& other) const;

    // {"counter": <non-negative integer>, "writer": <string>}
    json::Value toJson() const;
    static SyncRevision fromJson(const JsonReader& reader);
};

} // namespace brovik
