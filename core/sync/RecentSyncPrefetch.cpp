/*
 * Downloads the newest records page by page and merges each page into the repository together with
 * a checkpoint. run() reads the stored checkpoint, decides whether the newest page is due, and
 * then follows the cursor to older pages. Each page passes through fetchPage(), where one failed
 * record rejects it, and then applyPage(), which decodes it before opening the transaction.
 * Fetching happens outside any transaction, so an interrupted run loses at most the page in hand
 * and the next one resumes from the last stored cursor.
 */
#include "core/sync/RecentSyncPrefetch.h"

#include "core/support/Logging.h"
#include "core/sync/CloudRecordCodec.h"
#include "core/sync/SyncCancellation.h"
#include "core/sync/SyncRepository.h"
#include "core/sync/SyncStateKey.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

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

// MARK: - The run

namespace brovik::RecentSyncPrefetch {

namespace {

// The fields requested for each record; one that decoding comes to need has to be listed here as
// well.
const QStringList desiredKeys{CloudRecordCodec::schemaVersionKey, CloudRecordCodec::payloadKey,
                              CloudRecordCodec::payloadAssetKey};

// The same last full sync, none counting as equal; a stored date may have
// lost a fraction of a millisecond on its way through the JSON number.
bool sameGeneration(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b) {
    // Two absent dates match, so a device that has never finished a full sync can still continue
    // its checkpoint.
    if (!a || !b)
        return !a && !b;
    // A date stored as .123 s and read back as .122 s still matches; an exact comparison would
    // throw the progress away.
    return std::abs(a->msecsTo(*b)) <= 1;
}

Page fetchUnderBoth(const std::shared_ptr<SyncCancellation>& session,
                    const std::shared_ptr<SyncCancellation>& budget,
                    const std::shared_ptr<CloudDatabase>& database, const CloudZoneID& zoneID,
                    const std::optional<QByteArray>& cursor, const std::optional<QDateTime>& since) {
    // The races are nested: the outer one ends with the session, and its stop token is handed to
    // the inner one, which also ends with the budget. The fetch sees only the innermost token, and
    // a spent budget leaves the session's token alone.
    return SyncCancellation::race<Page>(session, [=](std::stop_token outer) {
        return SyncCancellation::race<Page>(
            budget, [=](std::stop_token inner) { return fetchPage(*database, zoneID, cursor, since, inner); },
            outer);
    });
}

} // namespace

void QueryResults::append(std::variant<CloudRecord, Error> result) {
    std::lock_guard lock(lock_);
    values_.append(std::move(result));
}

QList<CloudRecord> QueryResults::records() const {
    std::lock_guard lock(lock_);
    QList<CloudRecord> records;
    for (const std::variant<CloudRecord, Error>& value : values_) {
        // One error rejects the page, because storing the rest would move the checkpoint's cursor
        // past the failed record.
        if (const Error* error = std::get_if<Error>(&value))
            throw *error;
        records.append(std::get<CloudRecord>(value));
    }
    std::sort(records.begin(), records.end(), newestFirst);
    return records;
}

bool newestFirst(const CloudRecord& a, const CloudRecord& b) {
    // The smallest value puts records without a date last. Equal dates fall back to the name, so
    // the order does not depend on how the results arrived.
    const qint64 distantPast = std::numeric_limits<qint64>::min();
    const qint64 dateA = a.modificationDate() ? a.modificationDate()->toMSecsSinceEpoch() : distantPast;
    const qint64 dateB = b.modificationDate() ? b.modificationDate()->toMSecsSinceEpoch() : distantPast;
    if (dateA != dateB)
        return dateA > dateB;
    return a.recordID().recordName < b.recordID().recordName;
}

CloudQuery query(const std::optional<QDateTime>& since) {
    CloudQuery result;
    result.recordType = CloudRecordCodec::recordType;
    // The two filters are alternatives: with `since`, the schema version is not part of the query.
    if (since)
        result.modifiedSince = since;
    else
        result.fieldEquals.emplace(CloudRecordCodec::schemaVersionKey, 1);
    return result;
}

Page fetchPage(CloudDatabase& database, const CloudZoneID& zoneID, const std::optional<QByteArray>& cursor,
               const std::optional<QDateTime>& since, std::stop_token stop) {
    // A fetch that is already stopped sends no query.
    if (stop.stop_requested())
        throw CancellationError::make();
    // A cursor continues the query it came from, so `zoneID` and `since` count only for the first
    // page.
    const CloudQueryPage answer =
        cursor ? database.queryRecords(*cursor, recordsPerPage, desiredKeys, stop)
               : database.queryRecords(zoneID, query(since), recordsPerPage, desiredKeys, stop);
    QueryResults results;
    for (const std::variant<CloudRecord, Error>& result : answer.results)
        results.append(result);
    return Page{results.records(), answer.cursor};
}

std::optional<Checkpoint> readCheckpoint(SyncRepository& repository) {
    return repository.stateValue(Checkpoint::stateKey,
                                 [](const JsonReader& reader) { return Checkpoint::fromJson(reader); });
}

void applyPage(SyncRepository& repository, const CloudRecordCodec& codec, const QList<CloudRecord>& records,
               const Checkpoint& checkpoint) {
    struct Fetched {
        SyncDocument document;
        QByteArray systemFields;
    };
    std::vector<Fetched> fetched;
    fetched.reserve(std::size_t(records.size()));
    for (const CloudRecord& record : records)
        fetched.push_back({codec.decode(record), record.encodeSystemFields()});

    // Journal work comes before the first receive(), in two steps: a drain ahead of the
    // transaction and a fold inside it. Keep both ahead of the merge.
    repository.drainJournal();
    repository.transaction([&] {
        repository.foldJournal(0);
        bool liveClipGroup = false;
        for (const Fetched& pair : fetched) {
            repository.receive(pair.document, pair.systemFields);
            // Only a pinboard that is not deleted calls for relinking, which then runs once, after
            // the whole page has been received.
            if (!pair.document.deleted &&
                SyncDocument::entityName(pair.document.key) == SyncDocument::pinboardEntity)
                liveClipGroup = true;
        }
        // An empty page leaves the count and the receive date alone but still stores its
        // checkpoint. Otherwise the page's size is added to the running count: 20 received before
        // and a page of 10 give 30.
        if (!fetched.empty()) {
            SyncTransferProgress progress = repository.stateTransferProgress(SyncTransferProgress::stateKey)
                                                .value_or(SyncTransferProgress{});
            progress.received += qint64(fetched.size());
            repository.setStateTransferProgress(SyncTransferProgress::stateKey, progress);
            repository.setStateDate(SyncStateKey::lastReceive, QDateTime::currentDateTimeUtc());
            if (liveClipGroup)
                repository.relinkClipGroups();
        }
        repository.setStateCheckpoint(Checkpoint::stateKey, checkpoint);
    });
}

void run(SyncRepository& repository, const CloudRecordCodec& codec,
         const std::optional<QDateTime>& lastFullSync, const QDateTime& now,
         const std::shared_ptr<SyncCancellation>& session, const std::shared_ptr<SyncCancellation>& budget,
         const std::shared_ptr<CloudDatabase>& database, const CloudZoneID& zoneID,
         const std::function<void()>& published) {
    std::optional<Checkpoint> stored;
    try {
        stored = repository.transaction([&] { return readCheckpoint(repository); });
    } catch (const Error& error) {
        // Only a decoding error is handled here; any other failure of the repository ends the run.
        if (!DecodingError::kindOf(error))
            throw;
        // A checkpoint nobody can read would stop the recent-first download
        // for good: start it again from the newest page.
        qCWarning(lcSync, "Recent download checkpoint unreadable, starting again: %s %lld",
                  qUtf8Printable(error.domain), error.code);
        repository.transaction([&] { repository.removeState(Checkpoint::stateKey); });
    }
    std::optional<Checkpoint> checkpoint;
    // A checkpoint of another full sync is ignored, since its cursor continues a query with a
    // different start. The next applied page overwrites it.
    if (stored && sameGeneration(stored->lastFullSync, lastFullSync))
        checkpoint = stored;
    // With a last full sync at 12:00:00 the query starts at 11:55:00, so some records may be
    // received again.
    const std::optional<QDateTime> since =
        lastFullSync ? std::optional(lastFullSync->addSecs(-overlap)) : std::nullopt;

    int pages = 0;
    // With the newest page fetched at 10:00:00, a run at 10:00:29 skips it and one at 10:00:30
    // fetches it again.
    const bool headIsFresh = checkpoint && now < checkpoint->headFetchedAt.addSecs(headFreshness);
    if (headIsFresh) {
        if (checkpoint->complete)
            return;
    } else {
        session->check();
        const Page page = fetchUnderBoth(session, budget, database, zoneID, std::nullopt, since);
        // Checked again after the wait, so that a session that ended meanwhile does not get to
        // store the page. The budget is not checked here: a page that made it in time is still
        // applied.
        session->check();
        // A continued checkpoint keeps its own cursor and `complete`, which already point further
        // back than this page's cursor; only the fetch time is renewed.
        if (checkpoint)
            checkpoint->headFetchedAt = now;
        else
            checkpoint = Checkpoint{lastFullSync, page.cursor, !page.cursor.has_value(), now};
        applyPage(repository, codec, page.records, *checkpoint);
        published();
        // The newest page counts towards the limit: it leaves room for three older pages, while a
        // run that skipped it may fetch four.
        pages = 1;
        if (checkpoint->complete)
            return;
    }
    while (!checkpoint->complete && pages < pagesPerRun) {
        session->check();
        const Page page = fetchUnderBoth(session, budget, database, zoneID, checkpoint->cursor, since);
        session->check();
        // Works on a copy, which keeps `headFetchedAt` as it was. If applying the page throws, the
        // stored checkpoint still has the old cursor, and the next run fetches this page again.
        Checkpoint next = *checkpoint;
        next.cursor = page.cursor;
        // `complete` is set exactly when there is no cursor. An unfinished checkpoint without one
        // would make the loop fetch the newest page again.
        next.complete = !page.cursor.has_value();
        applyPage(repository, codec, page.records, next);
        checkpoint = next;
        published();
        ++pages;
    }
}

} // namespace brovik::RecentSyncPrefetch
