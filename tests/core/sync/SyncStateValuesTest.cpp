/*
 * Pins the JSON form of the transfer progress and the prefetch checkpoint by comparing encoded
 * bytes exactly and decoding them back, so a renamed key or a changed number format shows up as a
 * failure.
 */
#include "core/sync/RecentSyncPrefetch.h"
#include "core/sync/SyncTransferProgress.h"

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// Takes the same road as stored text, parsing first and then fromJson, so either step may throw
// the Error that the tests expect.
template <typename T> T decoded(const QByteArray& text) {
    const json::Value value = json::decode(text);
    return T::fromJson(JsonReader(value));
}

} // namespace

TEST(SyncTransferProgress, WritesThreeKeysAndRequiresThemAll) {
    const SyncTransferProgress progress{12, 3, true};
    EXPECT_EQ(json::encode(progress.toJson()), QByteArray(R"({"complete":true,"received":12,"uploaded":3})"));
    EXPECT_EQ(decoded<SyncTransferProgress>(R"({"uploaded":3,"received":12,"complete":true,"extra":0})"),
              progress);
    // Two texts lack a key and two have a wrong type: "1" is not taken as a number, nor 0 as a
    // boolean.
    for (const char* text : {R"({"received":1,"uploaded":2})", R"({"received":1,"complete":false})",
                             R"({"received":"1","uploaded":2,"complete":false})",
                             R"({"received":1,"uploaded":2,"complete":0})"}) {
        EXPECT_THROW(decoded<SyncTransferProgress>(text), Error) << text;
    }
}

TEST(RecentSyncPrefetchCheckpoint, LeavesOutAbsentValuesAndRoundTrips) {
    using RecentSyncPrefetch::Checkpoint;
    // Times are seconds since the start of 2001 in UTC, so one day and 500 ms later gives 86400.5.
    const QDateTime head(QDate(2001, 1, 2), QTime(0, 0, 0, 500), Qt::UTC);
    Checkpoint bare{std::nullopt, std::nullopt, false, head};
    EXPECT_EQ(json::encode(bare.toJson()), QByteArray(R"({"complete":false,"headFetchedAt":86400.5})"));
    EXPECT_EQ(decoded<Checkpoint>(json::encode(bare.toJson())), bare);

    Checkpoint full{QDateTime(QDate(2001, 1, 1), QTime(0, 1), Qt::UTC), QByteArray("\x01\x02", 2), true,
                    head};
    EXPECT_EQ(json::encode(full.toJson()),
              QByteArray(R"({"complete":true,"cursor":"AQI=","headFetchedAt":86400.5,"lastFullSync":60})"));
    EXPECT_EQ(decoded<Checkpoint>(json::encode(full.toJson())), full);
    // A null cursor reads the same as an absent one, although encoding leaves the key out.
    EXPECT_EQ(decoded<Checkpoint>(R"({"complete":false,"headFetchedAt":86400.5,"cursor":null})"), bare);

    EXPECT_THROW(decoded<Checkpoint>(R"({"headFetchedAt":1})"), Error);
    EXPECT_THROW(decoded<Checkpoint>(R"({"complete":true})"), Error);
}
