#include "core/sync/RecentSyncPrefetch.h"

namespace brovik::RecentSyncPrefetch {

json::Value Checkpoint::toJson() const {
    json::Value result = json::Value::object();
    if (lastFullSync)
        result["lastFullSync"] = ReferenceDate::secondsSinceReference(*lastFullSync);
    if (cursor)
        result["cursor"] = json::base64(*cursor);
    result["complete"] = complete;
    result["headFetchedAt"] = ReferenceDate::secondsSinceReference(headFetchedAt);
    return result;
}

Checkpoint Checkpoint::fromJson(const JsonReader& reader) {
    Checkpoint checkpoint;
    if (const auto value = reader.memberIfPresent("lastFullSync"))
        checkpoint.lastFullSync = ReferenceDate::fromSecondsSinceReference(value->number());
    if (const auto value = reader.memberIfPresent("cursor"))
        checkpoint.cursor = value->base64Data();
    checkpoint.complete = reader.member("complete").boolean();
    checkpoint.headFetchedAt =
        ReferenceDate::fromSecondsSinceReference(reader.member("headFetchedAt").number());
    return checkpoint;
}

} // namespace brovik::RecentSyncPrefetch
