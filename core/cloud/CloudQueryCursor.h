#pragma once

#include "core/cloud/CloudDatabase.h"
#include "core/cloud/CloudRecordID.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace brovik {

// Where a query page ended: the query, its zone (and which incarnation of the
// zone, so a cursor of a zone made again means nothing), and the last record
// handed out (newest first, then by name). The backends hand it out as the
// opaque cursor of the next page.
struct CloudQueryCursor {
    CloudZoneID zoneID;
    QString incarnation;
    CloudQuery query;
    qint64 afterModified = 0;
    QString afterName;

    // Compact JSON.
    QByteArray encoded() const;
    // None for bytes that are no cursor: not a JSON object, no zone or
    // incarnation, or a number that does not read as one.
    static std::optional<CloudQueryCursor> decode(const QByteArray& bytes);
};

} // namespace brovik
