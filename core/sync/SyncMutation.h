#pragma once

#include "core/sync/SyncDocument.h"

#include <QByteArray>
#include <QString>

namespace brovik {

// One journalled local edit of one clipping or clip group: its record key, the
// field values the edit changed (every field of a new object, the changed ones of
// an updated object, none for a deleted one) and whether it deleted the object.
struct SyncMutation {
    QString key;
    SyncFieldValues values;
    bool deleted = false;

    bool operator==(const SyncMutation&) const = default;

    // {"deleted": <bool>, "key": <string>, "values": {<name>: <SyncValue>, ...}};
    // on reading all three are required and other members are ignored.
    json::Value toJson() const;
    static SyncMutation fromJson(const JsonReader& reader);
    QByteArray encoded() const;
    // Throws a DecodingError for text that is not a mutation.
    static SyncMutation decode(const QByteArray& bytes);
};

} // namespace brovik
