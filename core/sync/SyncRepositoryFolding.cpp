// The journal fold and drain, and receiving fetched documents.
#include "core/support/Uuid.h"
#include "core/sync/SyncJournal.h"
#include "core/sync/SyncModel.h"
#include "core/sync/SyncMutation.h"
#include "core/sync/SyncRepository.h"
#include "core/sync/SyncStoredObject.h"

#include <algorithm>
#include <map>

namespace brovik {

namespace {

const QString& payloadKey = SyncModel::payloadAttribute;
const QString& queuedAtKey = SyncModel::queuedAtAttribute;
const QString& recordKeyKey = SyncModel::recordKeyAttribute;
const QString& keyKey = SyncModel::keyAttribute;

SyncDocument tombstone(SyncDocument document) {
    document.deleted = true;
    document.fields.clear();
    document.alternateText.clear();
    return document;
}

// The fold of the row that stands for every edit made while sync was off: each
// clipping and clip group takes its current values as a new revision of the
// fields that differ from its document (every field when it has none), and a
// document whose object is gone becomes a tombstone. A live object whose
// document is already a tombstone goes, as an edit of it would make it go.
void foldWholeHistory(SyncRepository& repository, const QString& writer) {
    std::map<QString, ManagedObject*> records;
    for (ManagedObject* record : repository.fetchRows(SyncModel::recordEntity, Predicate()))
        records.emplace(record->value(keyKey).toString(), record);

    for (const QString& entity : {SyncDocument::pinboardEntity, SyncDocument::clippingEntity}) {
        const QHash<QUuid, ManagedObject*> objects = repository.objectsByID(entity);
        for (auto object = objects.cbegin(); object != objects.cend(); ++object) {
            repository.checkCancellation();
            const QString key = SyncDocument::recordKey(entity, object.key());
            const auto record = records.find(key);
            SyncDocument document =
                record == records.end() ? SyncDocument::empty(key) : repository.document(*record->second);
            if (record != records.end())
                records.erase(record);
            if (document.deleted) {
                repository.upsertRecord(document, true);
                repository.apply(document);
                continue;
            }
            SyncFieldValues changed;
            for (auto& [name, value] : SyncStoredObject::fieldsOf(**object, false)) {
                const auto field = document.fields.find(name);
                if (field == document.fields.end() || !(field->second.value == value))
                    changed.emplace(name, std::move(value));
            }
            if (changed.empty())
                continue;
            document.applying(changed, writer);
            repository.upsertRecord(document, true);
        }
    }

    for (const auto& [key, record] : records) {
        const QString entity = SyncDocument::entityName(key);
        if (entity != SyncDocument::clippingEntity && entity != SyncDocument::pinboardEntity)
            continue;
        const SyncDocument document = repository.document(*record);
        if (!document.deleted)
            repository.upsertRecord(tombstone(document), true);
    }
}

} // namespace

qsizetype SyncRepository::foldJournal(qsizetype limit) {
    checkCancellation();
    const QString writer = stateString(writerStateKey).value_or(uuidString(QUuid::createUuid()));
    setStateString(writerStateKey, writer);

    FetchRequest request(SyncModel::editEntity);
    request.sortDescriptors = {{queuedAtKey, true}};
    request.fetchLimit = limit;
    QList<ManagedObject*> edits = context_->fetch(request);
    // Two saves of one object within the same millisecond carry equal times;
    // the row saved first was written first.
    std::stable_sort(edits.begin(), edits.end(), [](const ManagedObject* a, const ManagedObject* b) {
        const QDateTime ta = a->value(queuedAtKey).toDateTime();
        const QDateTime tb = b->value(queuedAtKey).toDateTime();
        if (ta != tb)
            return ta < tb;
        return a->objectID().primaryKey() < b->objectID().primaryKey();
    });

    bool wholeHistoryFolded = false;
    for (ManagedObject* edit : std::as_const(edits)) {
        checkCancellation();
        if (edit->value(recordKeyKey).toString() == SyncJournal::wholeHistoryRecordKey) {
            if (!wholeHistoryFolded)
                foldWholeHistory(*this, writer);
            wholeHistoryFolded = true;
            context_->deleteObject(edit);
            continue;
        }
        const SyncMutation mutation = SyncMutation::decode(edit->value(payloadKey).toByteArray());
        ManagedObject* record = row(SyncModel::recordEntity, mutation.key);
        SyncDocument document = record ? this->document(*record) : SyncDocument::empty(mutation.key);
        document.applying(mutation.values, writer);
        if (mutation.deleted || document.deleted)
            document = tombstone(std::move(document));
        upsertRecord(document, true);
        apply(document);
        context_->deleteObject(edit);
    }
    return edits.size();
}

bool SyncRepository::drainJournal() {
    for (int batch = 1; batch <= drainBatchLimit; ++batch) {
        const qsizetype folded = transaction([this] { return foldJournal(drainBatchSize); });
        if (folded == 0 && batch < drainBatchLimit)
            return false;
    }
    return true;
}

void SyncRepository::receive(const SyncDocument& fetched, const std::optional<QByteArray>& systemFields) {
    ManagedObject* record = row(SyncModel::recordEntity, fetched.key);
    SyncDocument merged = record ? document(*record) : SyncDocument::empty(fetched.key);
    merged.merged(fetched);
    upsertRecord(merged, merged != fetched, systemFields);
    apply(merged);
}

} // namespace brovik
