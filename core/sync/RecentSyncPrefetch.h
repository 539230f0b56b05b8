#pragma once

#include "core/support/Json.h"
#include "core/support/JsonReader.h"

#include <QByteArray>
#include <QDateTime>

#include <optional>

namespace brovik::RecentSyncPrefetch {

// How far the recent-first download has come, kept in the sync state under
// `stateKey`.
struct Checkpoint {
    static inline const QString stateKey = QStringLiteral("recentChangesPrefetchV1");

    // The last full sync when the checkpoint was made; it belongs to that generation.
    std::optional<QDateTime> lastFullSync;
    // The archived cursor of the next older page.
    std::optional<QByteArray> cursor;
    // No older page is left.
    bool complete = false;
    // When the newest page was last fetched.
    QDateTime headFetchedAt;

    bool operator==(const Checkpoint&) const = default;

    // Dates as seconds since 2001-01-01, bytes as Base64; absent optionals are
    // left out. Reading requires "complete" and "headFetchedAt".
    json::Value toJson() const;
    static Checkpoint fromJson(const JsonReader& reader);
};

} // namespace brovik::RecentSyncPrefetch
