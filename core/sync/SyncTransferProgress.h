#pragma once

#include "core/support/Json.h"
#include "core/support/JsonReader.h"

namespace brovik {

// The counters of the current transfer, kept in the sync state under
// `stateKey` so that they survive a paused session.
struct SyncTransferProgress {
    static inline const QString stateKey = QStringLiteral("transferProgressV1");

    qint64 received = 0;
    qint64 uploaded = 0;
    bool complete = false;

    bool operator==(const SyncTransferProgress&) const = default;

    // {"complete": <bool>, "received": <int>, "uploaded": <int>}; all three required.
    json::Value toJson() const;
    static SyncTransferProgress fromJson(const JsonReader& reader);
};

} // namespace brovik
