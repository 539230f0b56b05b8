/*
 * Maps the transfer counters to and from a JSON object. The member names must stay the same in
 * both functions, because fromJson reads what toJson wrote.
 */
#include "core/sync/SyncTransferProgress.h"

namespace brovik {

json::Value SyncTransferProgress::toJson() const {
    return json::Value{
        {"received", std::int64_t(received)}, {"uploaded", std::int64_t(uploaded)}, {"complete", complete}};
}

SyncTransferProgress SyncTransferProgress::fromJson(const JsonReader& reader) {
    return SyncTransferProgress{reader.member("received").int64(), reader.member("uploaded").int64(),
                                reader.member("complete").boolean()};
}

} // namespace brovik
