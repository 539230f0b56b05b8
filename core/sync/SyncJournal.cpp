/*
 * Writes local edits into the sync journal inside the save that makes them, and chooses ids for
 * objects restored from an archive. The coordinator's will-save callback leads to journal(), which
 * drops stale rows, gathers the pending objects and then writes either a row per edited object or
 * one row for the whole history, depending on the sync-off flag. In both modes an object that
 * fails its identity check leaves a row without key or payload, which blocks the save.
 * recordRestore() works apart from the observer and consults records, queued edits and remembered
 * ids.
 */
#include "core/sync/SyncJournal.h"

#include "core/model/Clipping.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/objectstore/PersistentStoreCoordinator.h"
#include "core/support/Logging.h"
#include "core/support/Uuid.h"
#include "core/sync/SyncFailure.h"
#include "core/sync/SyncModel.h"
#include "core/sync/SyncMutation.h"
#include "core/sync/SyncStateValue.h"
#include "core/sync/SyncStoredObject.h"

#include <QDateTime>

#include <unordered_set>

namespace brovik {

namespace {

const QString& idKey = Clipping::Attribute::id;
const QString& keyKey = SyncModel::keyAttribute;
const QString& payloadKey = SyncModel::payloadAttribute;
const QString& recordKeyKey = SyncModel::recordKeyAttribute;
const QString& queuedAtKey = SyncModel::queuedAtAttribute;

// Admits just the two document entities, so the journal's own edit rows and other sync rows
// pending in the same save are not journalled in turn.
bool isJournalled(const ManagedObject& object) {
    const QString& name = object.entity().name();
    return name == SyncDocument::clippingEntity || name == SyncDocument::pinboardEntity;
}

// The stored type must be exactly QUuid: a string that spells a UUID is not converted and counts
// as no id.
std::optional<QUuid> uuidValue(const QVariant& value) {
    if (value.typeId() != QMetaType::QUuid)
        return std::nullopt;
    return value.value<QUuid>();
}

void logFailure(const Error& error) {
    qCWarning(lcBrovik, "Brovik: could not journal a local edit (%s, %ld)", qUtf8Printable(error.domain),
              long(error.code));
}

// The object's current id, checked against its committed one.
QUuid checkedIdentity(ManagedObject& object, bool inserted) {
    const std::optional<QUuid> id = uuidValue(object.value(idKey));
    if (!id)
        throw SyncFailureError::make(SyncFailure::missingIdentity);
    // A stored object must keep its committed id, because the record key is built from it and a
    // changed id would send the edit to another record. A stored object that had no id so far may
    // still receive its first one.
    if (!inserted) {
        const std::optional<QUuid> committed = uuidValue(object.committedValues({idKey}).value(idKey));
        if (committed && *committed != *id)
            throw SyncFailureError::make(SyncFailure::missingIdentity);
    }
    return *id;
}

// Fills in just the row's own random key and the queueing time in UTC. Until the caller adds the
// record key and payload the row is incomplete, and a caller that stops here makes the store
// refuse the save.
ManagedObject* newRow(ManagedObjectContext& context) {
    ManagedObject* row = context.insertNewObject(SyncModel::editEntity);
    row->setValue(keyKey, uuidString(QUuid::createUuid()));
    row->setValue(queuedAtKey, QDateTime::currentDateTimeUtc());
    return row;
}

// Steps 6.5 to 6.8 for one object that has something to journal.
void journalObject(ManagedObjectContext& context, ManagedObject& object, bool inserted, bool deleted,
                   const SyncFieldValues& values) {
    // The row is inserted before the checks, so an exception from the identity check or the
    // encoding leaves it incomplete and the save is refused. With the check first, the edit could
    // commit without a journal entry.
    ManagedObject* row = newRow(context);
    const QUuid id = checkedIdentity(object, inserted);
    const QString recordKey = SyncDocument::recordKey(object.entity().name(), id);
    row->setValue(recordKeyKey, recordKey);
    row->setValue(payloadKey, SyncMutation{recordKey, values, deleted}.encoded());
}

// With sync off: the save's edits are covered by the row that stands for the
// whole history, added when the store holds none. An object whose id changed
// still leaves an incomplete row, so the save is refused as with sync on.
void journalWholeHistory(ManagedObjectContext& context, const std::vector<ManagedObject*>& changed,
                         const std::unordered_set<ManagedObject*>& inserted) {
    bool edited = false;
    for (ManagedObject* object : changed) {
        if (!isJournalled(*object))
            continue;
        const bool isInserted = inserted.count(object) > 0;
        // A new object without an id gets one now, since checkedIdentity() would otherwise reject
        // it.
        if (isInserted && !object->value(idKey).isValid())
            object->setValue(idKey, QUuid::createUuid());
        try {
            checkedIdentity(*object, isInserted);
            // Set only after the identity check passes, so a save whose objects all failed adds
            // incomplete rows but no whole-history row.
            edited = true;
        } catch (const Error& error) {
            newRow(context);
            logFailure(error);
        }
    }
    if (!edited)
        return;
    FetchRequest queued(SyncModel::editEntity);
    queued.predicate = Key(recordKeyKey) == SyncJournal::wholeHistoryRecordKey;
    queued.fetchLimit = 1;
    // One such row already covers later edits, so a second would add nothing; the limit of 1 is
    // enough because only existence matters.
    if (context.count(queued) > 0)
        return;
    ManagedObject* row = newRow(context);
    row->setValue(recordKeyKey, SyncJournal::wholeHistoryRecordKey);
    // The record key alone carries the meaning here; the values are empty and the deleted flag is
    // false.
    row->setValue(payloadKey, SyncMutation{SyncJournal::wholeHistoryRecordKey, {}, false}.encoded());
}

} // namespace

SyncJournal::SyncJournal(const std::shared_ptr<PersistentStoreCoordinator>& coordinator)
    : coordinator_(coordinator)
    , identity_(coordinator.get()) {
    // The callback captures this, so the observer must be removed before the journal goes away.
    observer_ = coordinator->addWillSaveObserver([this](ManagedObjectContext& context) { journal(context); });
}

SyncJournal::~SyncJournal() {
    // The coordinator is held weakly and may already be gone, in which case there is no observer
    // left to remove.
    if (const auto coordinator = coordinator_.lock(); coordinator && observer_)
        coordinator->removeWillSaveObserver(*observer_);
}

void SyncJournal::journal(ManagedObjectContext& context) const {
    try {
        // The raw pointer is compared by address and not dereferenced, which filters out contexts
        // of other coordinators.
        if (!context.coordinator() || context.coordinator().get() != identity_)
            return;
        // The engine's saves apply sync results; journalling them would queue those changes again
        // as local edits.
        if (context.transactionAuthor() == SyncModel::syncEngineAuthor)
            return;

        // Rows of an earlier attempt at this save that never committed.
        for (ManagedObject* object : context.insertedObjects()) {
            if (object->entity().name() == SyncModel::editEntity)
                context.deleteObject(object);
        }

        // The lists are copied before the work starts, because journalling inserts rows and sets
        // ids in this same context.
        const QList<ManagedObject*> inserted = context.insertedObjects();
        std::vector<ManagedObject*> changed(inserted.begin(), inserted.end());
        const std::unordered_set<ManagedObject*> insertedSet(inserted.begin(), inserted.end());
        for (ManagedObject* object : context.updatedObjects())
            changed.push_back(object);
        for (ManagedObject* object : context.deletedObjects())
            changed.push_back(object);

        // The flag is read once per save, so a switch from another thread cannot mix the two modes
        // within one save.
        if (isSyncOff()) {
            journalWholeHistory(context, changed, insertedSet);
            return;
        }
        for (ManagedObject* object : changed) {
            if (!isJournalled(*object))
                continue;
            // Caught per object, so one bad object does not keep the others from being journalled.
            try {
                const bool isInserted = insertedSet.count(object) > 0;
                const bool isDeleted = object->isDeleted();
                if (isInserted && !object->value(idKey).isValid())
                    object->setValue(idKey, QUuid::createUuid());

                SyncFieldValues values;
                // A deletion is journalled as a tombstone with no values, which is why the empty
                // check below lets deleted objects through.
                if (!isDeleted)
                    values = SyncStoredObject::fieldsOf(*object, !isInserted);
                if (!isDeleted && values.empty()) {
                    // Only changes outside the field dictionary (a clip group's
                    // members, say) make no row; a new id alone does.
                    if (!object->changedValues().contains(idKey))
                        continue;
                }
                // An update that changed nothing but the id also arrives here, so that the
                // identity check can refuse it if a different id was committed.
                journalObject(context, *object, isInserted, isDeleted, values);
            } catch (const Error& error) {
                logFailure(error);
            }
        }
    } catch (const Error& error) {
        // A failure outside any one object (a context that cannot be read): the
        // save goes on and reports its own errors.
        logFailure(error);
    } catch (...) {
        // Exceptions of other types stop here too, so none escapes into the coordinator's save.
        qCWarning(lcBrovik, "Brovik: could not journal a local edit (%s, %ld)", "unknown", 0L);
    }
}

// Returns the archived id unless that object was deleted in this store. Say A was deleted: the
// first restore creates B and remembers it, and a second restore returns B while that copy exists.
// Once B's copy is gone, a new id C replaces B in the same state row.
std::optional<QUuid> SyncJournal::recordRestore(const std::optional<QUuid>& archivedIdentifier,
                                                const QString& entityName, ManagedObjectContext& context) {
    if (!archivedIdentifier)
        return std::nullopt;
    // Without a record entity in the model there are no tombstones to respect, so the archived id
    // stands.
    if (!context.coordinator() || !context.model().entity(SyncModel::recordEntity))
        return archivedIdentifier;

    const QString recordKey = SyncDocument::recordKey(entityName, *archivedIdentifier);

    bool deleted = false;
    FetchRequest records(SyncModel::recordEntity);
    records.predicate = Key(keyKey) == recordKey;
    records.fetchLimit = 1;
    const QList<ManagedObject*> recordRows = context.fetch(records);
    if (!recordRows.isEmpty()) {
        const QVariant payload = recordRows.first()->value(payloadKey);
        if (payload.typeId() == QMetaType::QByteArray)
            deleted = SyncDocument::decodePayload(payload.toByteArray()).deleted;
    }
    // The deletion may still be waiting in the journal, not yet folded into the record. A single
    // deleting edit is enough, whatever other edits are queued for the key.
    if (!deleted) {
        FetchRequest edits(SyncModel::editEntity);
        edits.predicate = Key(recordKeyKey) == recordKey;
        for (ManagedObject* edit : context.fetch(edits)) {
            if (SyncMutation::decode(edit->value(payloadKey).toByteArray()).deleted) {
                deleted = true;
                break;
            }
        }
    }
    if (!deleted)
        return archivedIdentifier;

    // A deleted record keeps its tombstone; the copy lives under another id,
    // remembered so that restoring the same object again finds it.
    const QString restoreKey = QStringLiteral("restore:") + recordKey;
    FetchRequest states(SyncModel::stateEntity);
    states.predicate = Key(keyKey) == restoreKey;
    states.fetchLimit = 1;
    const QList<ManagedObject*> stateRows = context.fetch(states);
    ManagedObject* state = stateRows.isEmpty() ? nullptr : stateRows.first();
    if (state) {
        if (const std::optional<QUuid> remembered = SyncStateValue::uuid(state->value(payloadKey))) {
            FetchRequest copies(entityName);
            copies.predicate = Key(idKey) == *remembered;
            copies.fetchLimit = 1;
            if (context.count(copies) > 0)
                return remembered;
        }
    }
    const QUuid fresh = QUuid::createUuid();
    // An existing state row is reused when its id is unreadable or its copy is gone, so the
    // restore key keeps one row.
    if (!state)
        state = context.insertNewObject(SyncModel::stateEntity);
    state->setValue(keyKey, restoreKey);
    state->setValue(payloadKey, SyncStateValue::encodeUuid(fresh));
    return fresh;
}

} // namespace brovik
