// The journal fold and drain, and receiving fetched documents.
#include "core/support/Uuid.h"
#include "core/sync/SyncModel.h"
#include "core/sync/SyncMutation.h"
#include "core/sync/SyncRepository.h"

#include <algorithm>

namespace brovik {

namespace {

const QString& payloadKey = SyncModel::payloadAttribute;
const QString& queuedAtKey = SyncModel::queuedAtAttribute;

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

    for (ManagedObject* edit : std::as_const(edits)) {
        checkCancellation();
        const SyncMutation mutation = SyncMutation::decode(edit->value(payloadKey).toByteArray());
        ManagedObject* record = row(SyncModel::recordEntity, mutation.key);
        SyncDocument document = record ? this->document(*record) : SyncDocument::empty(mutation.key);
        document.applying(mutation.values, writer);
        if (mutation.deleted || document.deleted) {
            document.deleted = true;
            document.fields.clear();
            document.alternateText.clear();
        }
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
