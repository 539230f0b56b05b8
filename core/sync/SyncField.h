#pragma once

#include "core/sync/SyncRevision.h"
#include "core/sync/SyncValue.h"

namespace brovik {

// One named value of a document together with the revision that wrote it.
struct SyncField {
    SyncValue value;
    SyncRevision revision;

    bool operator==(const SyncField&) const = default;

    // {"revision": <SyncRevision>, "value": <SyncValue>}
    json::Value toJson() const {
        return json::Value{{"value", value.toJson()}, {"revision", revision.toJson()}};
    }
    static SyncField fromJson(const JsonReader& reader) {
        return SyncField{SyncValue::fromJson(reader.member("value")),
                         SyncRevision::fromJson(reader.member("revision"))};
    }
};

} // namespace brovik
