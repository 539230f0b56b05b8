/*
 * Reads and writes the sync side's records, outbox and remembered state through one private
 * background context. Lookups go through row and fetchRows, which check for cancellation first,
 * and writes reuse the row of a key or insert a new one. The functions here change or read the
 * context without saving it; callers wrap them in a transaction. Documents wait in the outbox
 * while "pending" is set, leave it through uploadBatch and are settled by markSent.
 */
#include "core/sync/SyncRepository.h"

#include "core/model/PersistenceController.h"
#include "core/sync/SyncFailure.h"
#include "core/sync/SyncModel.h"

namespace brovik {

namespace {

const QString& keyKey = SyncModel::keyAttribute;
const QString& payloadKey = SyncModel::payloadAttribute;
const QString& systemFieldsKey = SyncModel::systemFieldsAttribute;
const QString& sizeKey = SyncModel::sizeAttribute;
const QString& pendingKey = SyncModel::pendingAttribute;

Predicate isPending() {
    return Key(pendingKey) == true;
}

} // namespace

// The controller must have been opened with the sync model; the assertion catches a plain history
// store in debug builds only.
SyncRepository::SyncRepository(const PersistenceController& controller) {
    Q_ASSERT_X(controller.container().model().entity(SyncModel::recordEntity), "SyncRepository",
               "the store was not opened with the sync engine");
    context_ = controller.container().newBackgroundContext();
    // The journal skips saves by this author. Under any other one, the repository's own writes
    // would be journalled as new local edits.
    context_->setTransactionAuthor(SyncModel::syncEngineAuthor);
    // A conflict with another context's save is raised as an error, not settled silently in favour
    // of one side.
    context_->setMergePolicy(ManagedObjectContext::MergePolicy::error);
}

// Hands out a shared copy taken under the lock, so the token stays alive for its user even if
// another thread replaces it right after.
std::shared_ptr<SyncCancellation> SyncRepository::cancellation() const {
    std::lock_guard lock(cancellationLock_);
    return cancellation_;
}

void SyncRepository::setCancellation(std::shared_ptr<SyncCancellation> token) {
    std::lock_guard lock(cancellationLock_);
    cancellation_ = std::move(token);
}

void SyncRepository::checkCancellation() const {
    // The lock is already released when check runs; without a token this does nothing.
    if (const std::shared_ptr<SyncCancellation> token = cancellation())
        token->check();
}

// MARK: - Rows and documents

QList<ManagedObject*> SyncRepository::fetchRows(const QString& entityName, const Predicate& predicate) {
    checkCancellation();
    FetchRequest request(entityName);
    request.predicate = predicate;
    return context_->fetch(request);
}

// Gives null for an unknown key. The uniqueness constraint on "key" allows one saved row, so
// taking the first result loses nothing.
ManagedObject* SyncRepository::row(const QString& entityName, const QString& key) {
    const QList<ManagedObject*> rows = fetchRows(entityName, Key(keyKey) == key);
    return rows.isEmpty() ? nullptr : rows.first();
}

SyncDocument SyncRepository::document(const ManagedObject& record) const {
    checkCancellation();
    const QVariant payload = record.value(payloadKey);
    // A missing or differently typed payload is reported as invalidRecord before any decoding is
    // tried.
    if (payload.typeId() != QMetaType::QByteArray)
        throw SyncFailureError::make(SyncFailure::invalidRecord);
    return SyncDocument::decodePayload(payload.toByteArray());
}

void SyncRepository::upsertRecord(const SyncDocument& document, bool pending,
                                  const std::optional<QByteArray>& systemFields) {
    // Looking the key up first keeps one row per document; a second insert would break the
    // uniqueness constraint.
    ManagedObject* record = row(SyncModel::recordEntity, document.key);
    if (!record)
        record = context_->insertNewObject(SyncModel::recordEntity);
    record->setValue(keyKey, document.key);
    const QByteArray payload = document.encodedPayload();
    record->setValue(payloadKey, payload);
    // Must be set together with the payload, because uploadBatch sorts by this number without
    // looking at the bytes.
    record->setValue(sizeKey, qint64(payload.size()));
    record->setValue(pendingKey, pending);
    // No value means "keep what is stored", not "clear it", so a local change does not drop the
    // fields from an earlier upload.
    if (systemFields)
        record->setValue(systemFieldsKey, *systemFields);
}

// MARK: - Outbox

qsizetype SyncRepository::pendingCount() {
    checkCancellation();
    FetchRequest records(SyncModel::recordEntity);
    records.predicate = isPending();
    // Journalled edits count row by row: two pending records and three unfolded edits give 5, even
    // if all three edits concern one of those records.
    return context_->count(records) + context_->count(FetchRequest(SyncModel::editEntity));
}

QStringList SyncRepository::pendingKeys() {
    checkCancellation();
    FetchRequest request(SyncModel::recordEntity);
    request.predicate = isPending();
    // Fetching only the key avoids loading every pending payload.
    request.propertiesToFetch = {keyKey};
    QStringList keys;
    for (const QVariantMap& row : context_->fetchDictionaries(request)) {
        const QVariant key = row.value(keyKey);
        if (key.typeId() == QMetaType::QString)
            keys.append(key.toString());
    }
    return keys;
}

std::vector<SyncRepository::UploadEntry> SyncRepository::uploadBatch(qsizetype limit,
                                                                     const std::optional<QStringList>& keys) {
    checkCancellation();
    FetchRequest request(SyncModel::recordEntity);
    request.predicate = isPending();
    // Without a list every pending record is eligible; with one, listed keys that are not pending
    // are still left out.
    if (keys) {
        QVariantList listed;
        listed.reserve(keys->size());
        for (const QString& key : *keys)
            listed.append(key);
        request.predicate = request.predicate && Key(keyKey).in(listed);
    }
    // Sizes 900, 120 and 120 with a limit of 2 give the two small records, ordered by key. The key
    // as second criterion makes the choice among equal sizes repeatable.
    request.sortDescriptors = {{sizeKey, true}, {keyKey, true}};
    request.fetchLimit = limit;

    std::vector<UploadEntry> batch;
    for (ManagedObject* record : context_->fetch(request)) {
        // One record that cannot be decoded throws and gives up the whole batch.
        UploadEntry entry{document(*record), std::nullopt};
        const QVariant systemFields = record->value(systemFieldsKey);
        if (systemFields.typeId() == QMetaType::QByteArray)
            entry.systemFields = systemFields.toByteArray();
        batch.push_back(std::move(entry));
    }
    return batch;
}

void SyncRepository::markSent(const SyncDocument& sent, const QByteArray& systemFields) {
    ManagedObject* record = row(SyncModel::recordEntity, sent.key);
    if (!record)
        throw SyncFailureError::make(SyncFailure::invalidRecord);
    const SyncDocument stored = document(*record);
    // The record may have been edited while its upload was under way. If version 1 was sent and
    // version 2 is stored now, the documents differ and the record stays pending; if they are
    // equal it leaves the outbox. The returned system fields are stored in both cases, and the
    // stored document is kept, never replaced by the sent one.
    upsertRecord(stored, stored != sent, systemFields);
}

// MARK: - State

const QString& SyncRepository::stateEntityName() {
    return SyncModel::stateEntity;
}

QVariant SyncRepository::statePayload(const ManagedObject& state) {
    return state.value(payloadKey);
}

std::optional<json::Value> SyncRepository::stateValue(const QString& key) {
    return stateValue(key, [](const JsonReader& reader) { return reader.value(); });
}

// A missing row reads as no value, which lets callers tell "never stored" from a stored one; the
// other typed readers do the same.
std::optional<QString> SyncRepository::stateString(const QString& key) {
    ManagedObject* state = row(SyncModel::stateEntity, key);
    return state ? SyncStateValue::string(statePayload(*state)) : std::nullopt;
}

std::optional<bool> SyncRepository::stateFlag(const QString& key) {
    ManagedObject* state = row(SyncModel::stateEntity, key);
    return state ? SyncStateValue::flag(statePayload(*state)) : std::nullopt;
}

std::optional<qint64> SyncRepository::stateInteger(const QString& key) {
    ManagedObject* state = row(SyncModel::stateEntity, key);
    return state ? SyncStateValue::integer(statePayload(*state)) : std::nullopt;
}

std::optional<QDateTime> SyncRepository::stateDate(const QString& key) {
    ManagedObject* state = row(SyncModel::stateEntity, key);
    return state ? SyncStateValue::date(statePayload(*state)) : std::nullopt;
}

std::optional<SyncTransferProgress> SyncRepository::stateTransferProgress(const QString& key) {
    ManagedObject* state = row(SyncModel::stateEntity, key);
    return state ? SyncStateValue::transferProgress(statePayload(*state)) : std::nullopt;
}

std::optional<json::Value> SyncRepository::stateEngineSerialization(const QString& key) {
    return stateValue(key);
}

void SyncRepository::setState(const QString& key, const json::Value& value) {
    // Finds the existing row so that setting a key twice updates it, which the uniqueness
    // constraint requires.
    ManagedObject* state = row(SyncModel::stateEntity, key);
    // Encoded before the row is touched, so a failure leaves it as it was.
    const QByteArray payload = SyncStateValue::encode(value);
    if (!state)
        state = context_->insertNewObject(SyncModel::stateEntity);
    state->setValue(keyKey, key);
    state->setValue(payloadKey, payload);
}

void SyncRepository::setStateString(const QString& key, const QString& value) {
    setState(key, json::str(value));
}

void SyncRepository::setStateFlag(const QString& key, bool value) {
    setState(key, value);
}

void SyncRepository::setStateInteger(const QString& key, qint64 value) {
    // qint64 and std::int64_t can be different C++ types of the same width, so the conversion is
    // spelled out.
    setState(key, std::int64_t(value));
}

void SyncRepository::setStateDate(const QString& key, const QDateTime& value) {
    // Stored as a plain number of seconds, since JSON has no date type.
    setState(key, ReferenceDate::secondsSinceReference(value));
}

void SyncRepository::setStateTransferProgress(const QString& key, const SyncTransferProgress& value) {
    setState(key, value.toJson());
}

void SyncRepository::setStateCheckpoint(const QString& key, const RecentSyncPrefetch::Checkpoint& value) {
    setState(key, value.toJson());
}

void SyncRepository::removeState(const QString& key) {
    // Removing a key that was never stored does nothing.
    if (ManagedObject* state = row(SyncModel::stateEntity, key))
        context_->deleteObject(state);
}

} // namespace brovik
