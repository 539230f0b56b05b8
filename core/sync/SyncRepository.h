#pragma once

#include "core/objectstore/ManagedObjectContext.h"
#include "core/sync/RecentSyncPrefetch.h"
#include "core/sync/SyncCancellation.h"
#include "core/sync/SyncDocument.h"
#include "core/sync/SyncStateValue.h"
#include "core/sync/SyncTransferProgress.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace brovik {

class PersistenceController;

// The sync side's one way into a live store: the bookkeeping tables ("SyncEdit",
// "SyncRecord", "SyncState"), the outbox of pending records, the fold of the
// local edit journal into documents, and applying documents to the clippings and
// clip groups themselves.
//
// It works on a background context of its own whose saves carry the sync
// engine's transaction author (so the journal does not journal them again) and
// fail on conflicts instead of overwriting other contexts' changes. Every
// operation below runs on that context's queue and none saves: callers reach
// them through `transaction`, which does (or through a synchronous perform on
// `context()`). Most operations first check the session's cancellation token and
// fail with the cancellation error once it has fired or its deadline has passed.
class SyncRepository {
public:
    // One entry of an upload batch: the stored document and the cloud record's
    // system fields, when there are any.
    struct UploadEntry {
        SyncDocument document;
        std::optional<QByteArray> systemFields;
    };

    // The key of this device's writer identifier in the sync state.
    static inline const QString writerStateKey = QStringLiteral("writer");
    // Rows folded per drain batch, and batches per drain.
    static constexpr qsizetype drainBatchSize = 50;
    static constexpr int drainBatchLimit = 100;

    // A repository over a store opened with the sync engine (asserted).
    explicit SyncRepository(const PersistenceController& controller);
    SyncRepository(const SyncRepository&) = delete;
    SyncRepository& operator=(const SyncRepository&) = delete;

    const std::shared_ptr<ManagedObjectContext>& context() const { return context_; }

    // The running session's token; none until a session sets one. Safe to set
    // from any thread.
    std::shared_ptr<SyncCancellation> cancellation() const;
    void setCancellation(std::shared_ptr<SyncCancellation> token);

    // Fails with the cancellation error when the token has fired.
    void checkCancellation() const;

    // Runs `body` synchronously on the context's queue as one unit: fails at once
    // (body not run) when the token has fired; otherwise resets the context, runs
    // the body, checks the token again and saves when there are changes. A failing
    // body, a token fired meanwhile or a failed save rolls the context back and
    // rethrows. Returns the body's result.
    template <typename Body> auto transaction(Body&& body) -> std::invoke_result_t<Body&>;

    // MARK: Rows and documents

    // Every row of an entity matching a predicate, in store order.
    QList<ManagedObject*> fetchRows(const QString& entityName, const Predicate& predicate);
    // The first row of an entity whose "key" equals `key`.
    ManagedObject* row(const QString& entityName, const QString& key);
    // The document a "SyncRecord" row holds; SyncFailure invalidRecord without a
    // payload, decoding errors unchanged.
    SyncDocument document(const ManagedObject& record) const;
    // Writes a document's "SyncRecord" row (made when absent) with the pending
    // flag; without system fields the stored ones stay.
    void upsertRecord(const SyncDocument& document, bool pending,
                      const std::optional<QByteArray>& systemFields = std::nullopt);

    // MARK: Outbox

    // Pending records plus journal rows: the changes waiting to upload.
    qsizetype pendingCount();
    // The keys of the pending records (saved state), without loading payloads.
    QStringList pendingKeys();
    // Up to `limit` pending records (all when 0), restricted to `keys` when given,
    // smallest payload first and then by key.
    std::vector<UploadEntry> uploadBatch(qsizetype limit,
                                         const std::optional<QStringList>& keys = std::nullopt);
    // The cloud confirmed `sent`: the record keeps "pending" only when its stored
    // document has changed since, and takes the saved record's system fields.
    // SyncFailure invalidRecord when no record has that key.
    void markSent(const SyncDocument& sent, const QByteArray& systemFields);

    // MARK: State

    // The value stored under `key`, read by `read` (a callable taking a
    // JsonReader); nothing when there is no row or no payload. Decoding errors
    // pass through and leave the row as it is.
    template <typename Read>
    auto stateValue(const QString& key, Read read)
        -> std::optional<decltype(read(std::declval<JsonReader>()))> {
        ManagedObject* state = row(stateEntityName(), key);
        if (!state)
            return std::nullopt;
        return SyncStateValue::decode(statePayload(*state), read);
    }
    std::optional<json::Value> stateValue(const QString& key);
    std::optional<QString> stateString(const QString& key);
    std::optional<bool> stateFlag(const QString& key);
    std::optional<qint64> stateInteger(const QString& key);
    std::optional<QDateTime> stateDate(const QString& key);
    std::optional<SyncTransferProgress> stateTransferProgress(const QString& key);
    // The sync engine's own state serialization: JSON that only the engine reads.
    std::optional<json::Value> stateEngineSerialization(const QString& key);

    // Stores a value under `key`, making the row when absent; not saved. On an
    // error the row keeps its old payload.
    void setState(const QString& key, const json::Value& value);
    void setStateString(const QString& key, const QString& value);
    void setStateFlag(const QString& key, bool value);
    void setStateInteger(const QString& key, qint64 value);
    void setStateDate(const QString& key, const QDateTime& value);
    void setStateTransferProgress(const QString& key, const SyncTransferProgress& value);
    void setStateCheckpoint(const QString& key, const RecentSyncPrefetch::Checkpoint& value);
    // Deletes the row of `key` when there is one; not saved.
    void removeState(const QString& key);

    // MARK: Journal and documents

    // Folds up to `limit` journal rows (all when 0), oldest first, into their
    // records' documents under this device's writer (made and stored when
    // absent): each edit becomes a new revision of the changed fields, a deletion
    // makes a tombstone that later edits never revive; the record is marked
    // pending, the document applied to the history and the row deleted. Returns
    // the number of rows taken. Any failure ends the fold; the caller's
    // transaction rolls it back, so the rows stay for the next attempt.
    qsizetype foldJournal(qsizetype limit);
    // Folds the journal in transactions of `drainBatchSize` rows, at most
    // `drainBatchLimit` of them. False when a batch found no row; true when the
    // last batch ran (rows may remain for the next call). A failing batch ends
    // the drain with its error; earlier batches stay saved. Call outside any
    // transaction.
    bool drainJournal();
    // Merges a document fetched from the cloud into the stored one, stores the
    // result (pending exactly when it differs from the fetched one; without
    // system fields the stored ones stay) and applies it to the history.
    void receive(const SyncDocument& fetched, const std::optional<QByteArray>& systemFields);
    // Makes the clipping or clip group a document describes say what the
    // document says: a tombstone deletes it, otherwise it is created or updated
    // field by field, and a clipping joins the clip group its "pinboard" names
    // when that group exists here. SyncFailure invalidRecord for another version
    // or entity, a malformed identifier, a field set other than the entity's, or
    // a value that does not suit its attribute; missingIdentity when two objects
    // share the identifier. Nothing is written before the document has passed
    // every check.
    void apply(const SyncDocument& document);
    // Puts every clipping into the clip group its stored document names, once
    // that group exists here (or takes it out of a group that does not); a null
    // membership is left alone.
    void relinkClipGroups();

    // The object of an entity whose "id" is `id`; missingIdentity when several are.
    ManagedObject* objectWithID(const QString& entityName, const QUuid& id);
    // Every object of an entity by its "id"; missingIdentity for an object without
    // one or two objects sharing one.
    QHash<QUuid, ManagedObject*> objectsByID(const QString& entityName);

private:
    static const QString& stateEntityName();
    static QVariant statePayload(const ManagedObject& state);

    std::shared_ptr<ManagedObjectContext> context_;
    mutable std::mutex cancellationLock_;
    std::shared_ptr<SyncCancellation> cancellation_;
};

template <typename Body> auto SyncRepository::transaction(Body&& body) -> std::invoke_result_t<Body&> {
    using Result = std::invoke_result_t<Body&>;
    std::exception_ptr failure;
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
    context_->performAndWait([&] {
        try {
            checkCancellation();
        } catch (...) {
            failure = std::current_exception();
            return;
        }
        try {
            context_->reset();
            if constexpr (std::is_void_v<Result>)
                body();
            else
                result.emplace(body());
            checkCancellation();
            if (context_->hasChanges())
                context_->save();
        } catch (...) {
            failure = std::current_exception();
            context_->rollback();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<Result>)
        return std::move(*result);
}

} // namespace brovik
