#pragma once

#include "core/cloud/CloudDatabase.h"
#include "core/cloud/CloudRecord.h"
#include "core/support/Error.h"
#include "core/support/Json.h"
#include "core/support/JsonReader.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>

namespace brovik {
class CloudRecordCodec;
class SyncCancellation;
class SyncRepository;
} // namespace brovik

// The recent-first download: before the sync engine fetches every change of
// the history zone, a device that has been away queries the zone for its
// newest records, a few small pages, and applies each page at once. How far
// it got is kept in a checkpoint, so that the next session continues with
// older pages instead of starting over.
namespace brovik::RecentSyncPrefetch {

// A prefetch runs only in sessions of at least this many seconds, and only
// when the last full sync is absent or at least this old.
inline constexpr double minimumSessionTimeout = 20;
inline constexpr qint64 minimumLastSyncAge = 120;
// Seconds for all pages of one run together.
inline constexpr double budgetSeconds = 12;
// The query reaches this many seconds before the last full sync.
inline constexpr qint64 overlap = 300;
// A newest page fetched less than this many seconds ago is not fetched again.
inline constexpr qint64 headFreshness = 30;
inline constexpr int pagesPerRun = 4;
inline constexpr int recordsPerPage = 10;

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

// One page of the query: its records, newest first, and the cursor of the
// next older page (none on the last).
struct Page {
    QList<CloudRecord> records;
    std::optional<QByteArray> cursor;
};

// The per-record results of one query page, collected as they arrive (from
// any thread).
class QueryResults {
public:
    void append(std::variant<CloudRecord, Error> result);
    // The records, newest first; the first error instead when any record failed.
    QList<CloudRecord> records() const;

private:
    mutable std::mutex lock_;
    QList<std::variant<CloudRecord, Error>> values_;
};

// The order of a page: later modification first (none counts as the distant
// past), then lower record name.
bool newestFirst(const CloudRecord& a, const CloudRecord& b);

// The records of the history: those of schema version 1, or with `since` the
// ones modified at or after it.
CloudQuery query(const std::optional<QDateTime>& since);

// One page: the newest without a cursor, else the page the cursor points at.
// Any record's error fails the whole page.
Page fetchPage(CloudDatabase& database, const CloudZoneID& zoneID, const std::optional<QByteArray>& cursor,
               const std::optional<QDateTime>& since, std::stop_token stop);

// The stored checkpoint (call inside a repository transaction). A checkpoint
// that no longer decodes throws its decoding error.
std::optional<Checkpoint> readCheckpoint(SyncRepository& repository);

// Decodes every record first (an error stores nothing), then in one
// transaction merges them into the store and writes `checkpoint`: the page
// and the checkpoint that points past it are stored together or not at all.
void applyPage(SyncRepository& repository, const CloudRecordCodec& codec, const QList<CloudRecord>& records,
               const Checkpoint& checkpoint);

// One run: the newest page (unless fetched less than 30 s ago under the same
// last full sync) and older pages from the stored cursor, at most 4 pages in
// all, each fetched under both tokens (`session` ends the session, `budget`
// only the prefetch) and applied before the next. `published` is called after
// every applied page. A stored checkpoint that does not decode is deleted and
// the run starts afresh.
void run(SyncRepository& repository, const CloudRecordCodec& codec,
         const std::optional<QDateTime>& lastFullSync, const QDateTime& now,
         const std::shared_ptr<SyncCancellation>& session, const std::shared_ptr<SyncCancellation>& budget,
         const std::shared_ptr<CloudDatabase>& database, const CloudZoneID& zoneID,
         const std::function<void()>& published);

} // namespace brovik::RecentSyncPrefetch
