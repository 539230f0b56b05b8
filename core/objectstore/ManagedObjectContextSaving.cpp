// ManagedObjectContext: validation, the write path of save(), and permanent IDs.
#include "core/objectstore/ManagedObjectContext.h"

#include "core/objectstore/SearchIndex.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>

namespace brovik {

using sqlite::quoted;

namespace {

// Builds the error for a conflicting save. The code picks the message, and the objects involved
// travel in userInfo as URI strings.
Error conflictError(qint64 code, const QList<ObjectID>& ids) {
    Error e(CocoaError::domain, code,
            code == CocoaError::managedObjectConstraintMerge
                ? QStringLiteral("The save conflicts with a saved object of the same unique key.")
                : QStringLiteral("Could not merge changes."));
    QVariantList list;
    for (const auto& id : ids)
        list.append(id.uriString());
    e.userInfo.insert(ErrorKey::conflictList, list);
    return e;
}

// Builds one validation error that names the object by its ID and the property by key. The value
// is attached only when there is one, so an error about a missing value carries none.
Error validationError(qint64 code, const ManagedObject& object, const QString& key, const QVariant& value,
                      const QString& description) {
    Error e(CocoaError::domain, code, description);
    e.userInfo.insert(ErrorKey::validationKey, key);
    e.userInfo.insert(ErrorKey::validationObject, QVariant::fromValue(object.objectID()));
    if (value.isValid())
        e.userInfo.insert(ErrorKey::validationValue, value);
    return e;
}

// A hashable image of canonical values, for uniqueness checks.
QByteArray uniquenessKey(AttributeType type, const QVariant& value) {
    switch (type) {
    case AttributeType::uuid:
        return value.toUuid().toRfc4122();
    case AttributeType::date:
        return QByteArray::number(value.toDateTime().toMSecsSinceEpoch());
    case AttributeType::int16:
    case AttributeType::int64:
        return QByteArray::number(value.toLongLong());
    case AttributeType::boolean:
        return value.toBool() ? "1" : "0";
    case AttributeType::double_:
        return QByteArray::number(value.toDouble(), 'g', 17);
    case AttributeType::string:
        return value.toString().toUtf8();
    case AttributeType::binary:
        return value.toByteArray();
    }
    return {};
}

} // namespace

// Checks everything before throwing, so the caller learns of all problems at once. Uniqueness is
// judged only among the objects passed in; a clash with a saved row shows up later, when
// writeUpdate() or writeInserts() runs into the table's constraint.
void ManagedObjectContext::validate(const std::vector<ManagedObject*>& objects) const {
    QList<Error> errors;
    QHash<const EntityDescription*, QHash<QByteArray, ManagedObject*>> seenKeys;
    for (ManagedObject* object : objects) {
        const auto& entity = object->entity();
        for (int index : entity.columns()) {
            // An insert is checked in full, an update only in what it changed, so old values in
            // other columns cannot block it.
            if (!object->inserted_ && !object->hasChangedValue(index))
                continue;
            const auto& property = entity.property(index);
            const auto* s = object->slot(index);
            if (s && s->heldUtf8())
                continue; // a text held as its UTF-8 bytes: present, and a string
            const QVariant value = s ? s->value() : QVariant();
            const QString qualified = entity.name() + QLatin1Char('.') + property.name;
            if (!value.isValid()) {
                if (!property.isOptional())
                    errors.append(validationError(CocoaError::validationMissingMandatoryProperty, *object,
                                                  property.name, value,
                                                  QStringLiteral("%1 is a required value.").arg(qualified)));
                continue;
            }
            if (!property.isAttribute())
                continue;
            QVariant canonical;
            // Only success or failure matters here; the range check below goes on reading the
            // original value.
            if (!coerceAttributeValue(property.attribute.type, value, canonical)) {
                errors.append(
                    validationError(CocoaError::managedObjectValidation, *object, property.name, value,
                                    QStringLiteral("%1 has a value of the wrong type.").arg(qualified)));
                continue;
            }
            // The number is read as 64 bits, so one outside the 16-bit range is seen before it
            // could be cut down. 32767 passes and 32768 is too large; -32768 passes and -32769 is
            // too small.
            if (property.attribute.type == AttributeType::int16) {
                const qint64 number = value.toLongLong();
                if (number > 32767)
                    errors.append(validationError(CocoaError::validationNumberTooLarge, *object,
                                                  property.name, value,
                                                  QStringLiteral("%1 is too large.").arg(qualified)));
                else if (number < -32768)
                    errors.append(validationError(CocoaError::validationNumberTooSmall, *object,
                                                  property.name, value,
                                                  QStringLiteral("%1 is too small.").arg(qualified)));
            }
        }
        int constraintNumber = 0;
        for (const auto& constraint : entity.uniquenessConstraints()) {
            // The key starts with the constraint's position, so equal values under two constraints
            // of an entity do not collide. The number advances even when a constraint is skipped
            // below, which keeps positions the same for every object.
            QByteArray key = QByteArray::number(constraintNumber++);
            bool complete = true;
            for (const auto& name : constraint) {
                const auto& property = *entity.property(name);
                const QVariant value = object->value(property.index);
                // One missing part exempts the object from this constraint, just as a SQL unique
                // index does not treat nulls as equal.
                if (!value.isValid()) {
                    complete = false;
                    break;
                }
                const QByteArray part = property.isToOne()
                                            ? QByteArray::number(value.value<ObjectID>().primaryKey())
                                            : uniquenessKey(property.attribute.type, value);
                // Each part carries its length, so neighbouring values cannot run together: "ab"
                // and "c" become 2:ab and 1:c, while "a" and "bc" become 1:a and 2:bc.
                key += '\x1f' + QByteArray::number(part.size()) + ':' + part;
            }
            if (!complete)
                continue;
            // Keys are kept per entity, so objects of different entities never meet.
            auto& seen = seenKeys[&entity];
            // The first holder of a key stays recorded, so a third object with the same values is
            // reported against the first as well.
            if (ManagedObject* other = seen.value(key, nullptr)) {
                Error e = validationError(CocoaError::managedObjectConstraintValidation, *object,
                                          constraint.join(QLatin1Char(',')), {},
                                          QStringLiteral("%1 objects share the unique value of %2.")
                                              .arg(entity.name(), constraint.join(QLatin1Char(','))));
                e.userInfo.insert(ErrorKey::conflictList, QVariantList{other->objectID().uriString(),
                                                                       object->objectID().uriString()});
                errors.append(e);
            } else {
                seen.insert(key, object);
            }
        }
    }
    if (errors.isEmpty())
        return;
    // A single problem is thrown as itself; two or more are wrapped in one error that lists them
    // in detailedErrors.
    if (errors.size() == 1)
        throw errors.first();
    Error multiple(CocoaError::domain, CocoaError::validationMultipleErrors,
                   QStringLiteral("Multiple validation errors occurred."));
    multiple.detailedErrors = errors;
    throw multiple;
}

// Finds the key to write for a to-one value. Permanent IDs of this store give their own key;
// temporary ones are looked up among this save's inserts, which is why allocateKeys() has to run
// before any row is written. Everything else gives no key, and bindColumn() writes NULL.
std::optional<qint64> ManagedObjectContext::foreignKey(const QVariant& value,
                                                       const QHash<ManagedObject*, qint64>& newKeys) const {
    if (!value.isValid())
        return std::nullopt;
    const ObjectID id = value.value<ObjectID>();
    if (!id.isTemporary())
        return id.storeIdentifier() == coordinator_->storeIdentifier()
                   ? std::optional<qint64>(id.primaryKey())
                   : std::nullopt;
    ManagedObject* target = registeredObject(id);
    if (!target)
        return std::nullopt;
    const auto it = newKeys.constFind(target);
    return it == newKeys.cend() ? std::nullopt : std::optional<qint64>(it.value());
}

// What one save writes and what it learns on the way.
struct ManagedObjectContext::SavePlan {
    std::vector<ManagedObject*> inserts;               // in insertion order
    std::vector<ManagedObject*> updates;               // by entity, then primary key
    std::vector<ManagedObject*> deletes;               // by entity, then primary key
    bool trump = false;                                // the object-trump merge policy
    // Also holds inserts that already had a permanent ID, so writeInserts() and foreignKey() need
    // only this one lookup.
    QHash<ManagedObject*, qint64> newKeys;             // the primary key of each insert
    // An update that touched no column is missing here, and markUpdateSaved() is told so.
    std::unordered_set<ManagedObject*> writtenUpdates; // updates that wrote their row
    QList<ObjectID> displaced; // saved rows replaced by inserts under the object-trump policy
    QList<ObjectID> conflicts; // rows changed or deleted elsewhere since they were read
    // Gathered while writing instead of thrown at once, so that failWriteConflicts() can report
    // all the objects together.
    std::vector<std::pair<ManagedObject*, Error>> constraintFailures;
};

// Gathers and validates changes in memory, writes them in one transaction, then updates the
// objects and notifies. The pending sets are cleared only after the commit, so a save that throws
// earlier leaves them in place to be tried again.
void ManagedObjectContext::save() {
    processPendingChanges();
    for (const auto& observer : coordinator_->willSaveObservers())
        observer(*this);
    emit willSave();
    // Observers and willSave listeners may have changed objects, so pending changes are processed
    // a second time before the context decides whether there is anything to write. With nothing to
    // write it returns here, and didSave is not emitted.
    processPendingChanges();
    if (!hasChanges())
        return;

    SavePlan plan = collectChanges();
    // Deletes are left out: the values of a row about to go need not be valid.
    std::vector<ManagedObject*> toValidate = plan.inserts;
    toValidate.insert(toValidate.end(), plan.updates.begin(), plan.updates.end());
    validate(toValidate);
    failInjectedConflict(plan);
    {
        PersistentStoreCoordinator::Lock lock(*coordinator_);
        coordinator_->requireStore();
        PersistentStoreCoordinator::WriteTransaction transaction(*coordinator_);
        if (const auto hook = coordinator_->writeTransactionHook())
            hook();
        // Keys come first because an updated row may refer to an object whose own row is inserted
        // only later.
        allocateKeys(plan);
        const auto reindexed = suspendSearchIndexes(plan);
        // Deletes run first, so a unique value they free can be reused by an update or insert of
        // the same save. Updates precede inserts for the same reason.
        writeDeletes(plan);
        writeUpdates(plan);
        writeInserts(plan);
        // Must stay before the commit, because the write steps only record their conflicts and
        // this is where they stop the save.
        failWriteConflicts(plan);
        // Rebuilt after all writes, so the index also covers rows this save updated or inserted,
        // and within the transaction, so it commits together with them.
        for (const EntityDescription* entity : reindexed)
            detail::rebuildSearchIndex(coordinator_->db(), *entity, CocoaError::persistentStoreSave);
        transaction.commit();
    }
    // Runs after the lock is released, so listeners do not hold up other users of the store.
    postSaveNotifications(applyCommittedState(plan));
}

// Takes a snapshot of the pending sets without changing them. Inserts keep their order and lose
// repeated entries.
ManagedObjectContext::SavePlan ManagedObjectContext::collectChanges() const {
    SavePlan plan;
    plan.trump = mergePolicy_ == MergePolicy::mergeByPropertyObjectTrump;
    std::unordered_set<ManagedObject*> seen;
    for (ManagedObject* object : inserted_) {
        if (object->context_ == this && object->inserted_ && seen.insert(object).second)
            plan.inserts.push_back(object);
    }
    // Gives updates and deletes a repeatable order. writeDeletes() relies on it: the objects of
    // one entity must be neighbours, or that entity would be handled in several batches.
    auto byKey = [](ManagedObject* a, ManagedObject* b) {
        if (&a->entity() != &b->entity())
            return a->entity().name() < b->entity().name();
        return a->objectID().primaryKey() < b->objectID().primaryKey();
    };
    for (ManagedObject* object : dirty_) {
        if (object->isUpdated())
            plan.updates.push_back(object);
    }
    std::sort(plan.updates.begin(), plan.updates.end(), byKey);
    plan.deletes.assign(deleted_.begin(), deleted_.end());
    std::sort(plan.deletes.begin(), plan.deletes.end(), byKey);
    return plan;
}

// Lets the coordinator make this save fail with a chosen code, as if the updated and deleted rows
// had conflicted. It throws before the lock is taken and a transaction begins, so nothing has been
// written.
void ManagedObjectContext::failInjectedConflict(const SavePlan& plan) const {
    const auto injected = coordinator_->takeInjectedConflict(this);
    if (!injected)
        return;
    QList<ObjectID> ids;
    for (ManagedObject* object : plan.updates)
        ids.append(object->objectID());
    for (ManagedObject* object : plan.deletes)
        ids.append(object->objectID());
    throw conflictError(*injected, ids);
}

void ManagedObjectContext::allocateKeys(SavePlan& plan) {
    // New primary keys, per entity, in insertion order.
    QHash<const EntityDescription*, qint64> counts;
    for (ManagedObject* object : plan.inserts) {
        // Objects that went through obtainPermanentIDs() already own a key and must not use up
        // another.
        if (object->id_.isTemporary())
            counts[&object->entity()] += 1;
    }
    QHash<const EntityDescription*, qint64> next;
    // One call per entity reserves a whole block and returns its first key. Three new objects and
    // a returned 41 get 41, 42 and 43.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        next.insert(it.key(), coordinator_->allocatePrimaryKeys(*it.key(), it.value()));
    for (ManagedObject* object : plan.inserts)
        plan.newKeys.insert(object,
                            object->id_.isTemporary() ? next[&object->entity()]++ : object->id_.primaryKey());
}

// Only entities whose index was really suspended are returned, and the caller has to rebuild each
// of them before committing.
std::vector<const EntityDescription*> ManagedObjectContext::suspendSearchIndexes(const SavePlan& plan) const {
    // A large delete takes the entity's full-text index down; save() builds it again
    // from the rows left before it commits.
    std::vector<const EntityDescription*> reindexed;
    QHash<const EntityDescription*, qsizetype> deleteCounts;
    for (ManagedObject* object : plan.deletes)
        deleteCounts[&object->entity()] += 1;
    // The number of deletes is passed along because the decision to suspend depends on it.
    for (auto it = deleteCounts.cbegin(); it != deleteCounts.cend(); ++it) {
        if (detail::suspendSearchIndexForDeletes(coordinator_->db(), *it.key(), it.value(),
                                                 CocoaError::persistentStoreSave))
            reindexed.push_back(it.key());
    }
    return reindexed;
}

void ManagedObjectContext::writeDeletes(SavePlan& plan) {
    // One statement per entity: a full-text index flushes what it holds in memory
    // at every statement that writes it, so thousands of one-row deletes would
    // each write a new segment of the index. The versions are read first, under
    // the same write lock, so a row changed since it was read is still a conflict.
    for (auto first = plan.deletes.begin(); first != plan.deletes.end();) {
        const EntityDescription& entity = (*first)->entity();
        const auto last = std::find_if(first, plan.deletes.end(), [&entity](ManagedObject* object) {
            return &object->entity() != &entity;
        });
        const QByteArray table = quoted(entity.name());
        QList<qint64> keys;
        keys.reserve(last - first);
        for (auto it = first; it != last; ++it)
            keys.append((*it)->id_.primaryKey());
        QHash<qint64, qint64> versions;
        versions.reserve(keys.size());
        {
            // The whole key list is bound as one JSON array, such as [4,7], so the SQL text does
            // not depend on the number of keys and the limit on bound parameters does not matter.
            sqlite::Statement read =
                coordinator_->statement("SELECT \"_pk\", \"_version\" FROM " + table +
                                        " WHERE \"_pk\" IN (SELECT value FROM json_each(?))");
            read.bindText(1, QString::fromLatin1(sqlite::jsonIntegers(keys)));
            while (read.step(CocoaError::persistentStoreSave))
                versions.insert(read.columnInt64(0), read.columnInt64(1));
        }
        QList<qint64> doomed;
        doomed.reserve(keys.size());
        for (auto it = first; it != last; ++it) {
            ManagedObject* object = *it;
            const auto saved = versions.constFind(object->id_.primaryKey());
            // A row that is missing already is what the delete wanted, so it counts neither as a
            // conflict nor as a failure.
            if (saved == versions.cend())
                continue; // already gone
            // An object read at version 3 whose row is now at 4 was changed elsewhere. That is a
            // conflict, unless the object-trump policy lets the delete go ahead.
            if (saved.value() != object->version_ && !plan.trump) {
                plan.conflicts.append(object->id_);
                continue;
            }
            // Only rows that passed the check are deleted; conflicting ones stay, and
            // failWriteConflicts() then ends the save.
            doomed.append(saved.key());
        }
        if (!doomed.isEmpty()) {
            sqlite::Statement remove = coordinator_->statement(
                "DELETE FROM " + table + " WHERE \"_pk\" IN (SELECT value FROM json_each(?))");
            remove.bindText(1, QString::fromLatin1(sqlite::jsonIntegers(doomed)));
            remove.step(CocoaError::persistentStoreSave);
        }
        first = last;
    }
}

// Avoids decoding a text the object already holds as UTF-8. Other values take the overload below,
// and a missing slot goes there as an invalid value.
void ManagedObjectContext::bindColumn(sqlite::Statement& statement, int n,
                                      const PropertyDescription& property, const detail::ValueSlot* slot,
                                      const QHash<ManagedObject*, qint64>& newKeys) const {
    if (slot && slot->heldUtf8()) {
        // Written from where the object holds it, which outlives the statement's step.
        statement.bindUtf8Unowned(n, *slot->heldUtf8());
        return;
    }
    bindColumn(statement, n, property, slot ? slot->value() : QVariant(), newKeys);
}

// Takes the value itself, which lets replaceUniqueRows() bind search values by the same rules as
// stored ones; otherwise its comparison could miss the row.
void ManagedObjectContext::bindColumn(sqlite::Statement& statement, int n,
                                      const PropertyDescription& property, const QVariant& value,
                                      const QHash<ManagedObject*, qint64>& newKeys) const {
    if (!property.isToOne()) {
        statement.bindValue(n, property.attribute.type, value, property.attribute.storesHexAsBytes);
    } else if (const auto key = foreignKey(value, newKeys)) {
        statement.bindInt64(n, *key);
    } else {
        statement.bindNull(n);
    }
}

void ManagedObjectContext::writeUpdates(SavePlan& plan) {
    for (ManagedObject* object : plan.updates)
        writeUpdate(plan, object);
}

// Writes only the changed columns, and only if the row still has the version this object was read
// at. The outcome goes into the plan: written, conflict or constraint failure. Other errors are
// thrown.
void ManagedObjectContext::writeUpdate(SavePlan& plan, ManagedObject* object) {
    const auto& entity = object->entity();
    std::vector<int> changed;
    // originals_ has an entry for each changed property; those without a column have nothing to
    // write in this row.
    for (const auto& original : object->originals_) {
        if (entity.property(original.index()).hasColumn())
            changed.push_back(original.index());
    }
    // Returns without entering writtenUpdates, since the row and its version stay as they were.
    if (changed.empty())
        return;
    // Sorted, so the SQL text depends on which columns changed and not on the order in which they
    // were changed.
    std::sort(changed.begin(), changed.end());
    QByteArray sql = "UPDATE " + quoted(entity.name()) + " SET ";
    for (int index : changed)
        sql += quoted(entity.property(index).name) + " = ?, ";
    // The version check and its increment are one statement: read at 5, the row becomes 6 only if
    // it is still 5. This assignment always follows the columns, which is why each of them can end
    // in a comma.
    sql += "\"_version\" = \"_version\" + 1 WHERE \"_pk\" = ? AND \"_version\" = ?";
    // The second round is there for the object-trump policy, which merges once and tries again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        sqlite::Statement update = coordinator_->statement(sql);
        int n = 1;
        for (int index : changed)
            bindColumn(update, n++, entity.property(index), object->slot(index), plan.newKeys);
        // After the loop n is the first free parameter: with two changed columns, the key is
        // parameter 3 and the version parameter 4.
        update.bindInt64(n, object->id_.primaryKey());
        update.bindInt64(n + 1, object->version_);
        try {
            update.step(CocoaError::persistentStoreSave);
        } catch (const Error& e) {
            // A constraint failure is kept for the common report and the save moves on to the next
            // object; anything else ends it at once.
            if (e.underlying() && sqlite::isConstraint(int(e.underlying()->code))) {
                plan.constraintFailures.emplace_back(object, e);
                return;
            }
            throw;
        }
        // No changed row means that the key and version found no match: the row was changed or
        // deleted by someone else.
        if (sqlite3_changes(coordinator_->db()) > 0) {
            plan.writtenUpdates.insert(object);
            return;
        }
        if (!plan.trump || attempt > 0) {
            plan.conflicts.append(object->id_);
            return;
        }
        // Object trump: take the saved values of the properties this context
        // did not change, keep ours, and write again over the new version.
        const qint64 before = object->version_;
        mergeIntoObject(object);
        // A merge that found the row would have brought in its newer version, and a retry with the
        // same version would miss again.
        if (object->version_ == before) {
            plan.conflicts.append(object->id_); // the row is gone
            return;
        }
    }
}

// Inserts every column of each new object, with NULL for those that were never set. Rows start at
// version 1, the value later updates compare against. As with updates, constraint failures are
// recorded in the plan and other errors are thrown.
void ManagedObjectContext::writeInserts(SavePlan& plan) {
    for (ManagedObject* object : plan.inserts) {
        const auto& entity = object->entity();
        QByteArray sql = "INSERT INTO " + quoted(entity.name()) + " (\"_pk\", \"_version\"";
        // The key is a parameter while the version is the literal 1, so property values start at
        // parameter 2. Two properties give (?, 1, ?, ?).
        QByteArray placeholders = "?, 1";
        for (int index : entity.columns()) {
            sql += ", " + quoted(entity.property(index).name);
            placeholders += ", ?";
        }
        sql += ") VALUES (" + placeholders + ')';
        for (int attempt = 0; attempt < 2; ++attempt) {
            sqlite::Statement insert = coordinator_->statement(sql);
            insert.bindInt64(1, plan.newKeys.value(object));
            int n = 2;
            for (int index : entity.columns())
                bindColumn(insert, n++, entity.property(index), object->slot(index), plan.newKeys);
            try {
                insert.step(CocoaError::persistentStoreSave);
                break;
            } catch (const Error& e) {
                if (!e.underlying() || !sqlite::isConstraint(int(e.underlying()->code)))
                    throw;
                // Replacing rows can only help if the entity has unique keys and no replacement
                // was tried yet. Otherwise the failure is recorded and the next object follows.
                if (!plan.trump || attempt > 0 || entity.uniquenessConstraints().isEmpty()) {
                    plan.constraintFailures.emplace_back(object, e);
                    break;
                }
            }
            // Clears the saved rows that stand in the way, after which the loop tries the same
            // insert once more.
            replaceUniqueRows(plan, object);
        }
    }
}

void ManagedObjectContext::replaceUniqueRows(SavePlan& plan, ManagedObject* object) {
    // Object trump: the new object replaces saved rows with its unique values.
    const auto& entity = object->entity();
    const QByteArray table = quoted(entity.name());
    for (const auto& constraint : entity.uniquenessConstraints()) {
        QByteArray where;
        QList<std::pair<const PropertyDescription*, QVariant>> values;
        bool complete = true;
        for (const auto& name : constraint) {
            const auto& property = *entity.property(name);
            const auto* s = object->slot(property.index);
            // An unset part means this constraint cannot have caused the clash, and a comparison
            // with NULL would find no row anyway.
            if (!s || s->isNil()) {
                complete = false;
                break;
            }
            where += (where.isEmpty() ? "" : " AND ") + quoted(name) + " = ?";
            values.append({&property, s->value()});
        }
        if (!complete)
            continue;
        // Each complete constraint is searched on its own, since different saved rows may hold
        // different unique values of the new object.
        sqlite::Statement find = coordinator_->statement("SELECT \"_pk\" FROM " + table + " WHERE " + where);
        for (int i = 0; i < values.size(); ++i)
            bindColumn(find, i + 1, *values[i].first, values[i].second, plan.newKeys);
        // All keys are collected before the first delete, so the search is not still reading the
        // table while rows are removed from it.
        QList<qint64> keys;
        while (find.step(CocoaError::persistentStoreSave))
            keys.append(find.columnInt64(0));
        for (qint64 key : keys) {
            sqlite::Statement remove = coordinator_->statement("DELETE FROM " + table + " WHERE \"_pk\" = ?");
            remove.bindInt64(1, key);
            remove.step(CocoaError::persistentStoreSave);
            // Remembered so that applyCommittedState() can report the row as deleted and retire an
            // object registered for it.
            plan.displaced.append(ObjectID::permanent(coordinator_->storeIdentifier(), &entity, key));
        }
    }
}

// Turns what the write steps recorded into a single error, which keeps save() from committing.
// Version conflicts take precedence over constraint failures, so when both occurred only the
// former are reported.
void ManagedObjectContext::failWriteConflicts(const SavePlan& plan) const {
    if (!plan.conflicts.isEmpty())
        throw conflictError(CocoaError::managedObjectMerge, plan.conflicts);
    if (plan.constraintFailures.empty())
        return;
    QList<ObjectID> ids;
    for (const auto& [object, failure] : plan.constraintFailures)
        ids.append(object->objectID());
    Error e = conflictError(CocoaError::managedObjectConstraintMerge, ids);
    // All failed objects are listed, but just the first database error is attached as the cause.
    e.setUnderlying(plan.constraintFailures.front().second);
    throw e;
}

// Brings the objects in line with what was committed and collects the IDs for the notification.
// New objects get their permanent IDs first, then references to them are rewritten, and only then
// are they marked as saved.
std::shared_ptr<SaveNotification> ManagedObjectContext::applyCommittedState(const SavePlan& plan) {
    auto notification = std::make_shared<SaveNotification>();
    notification->transactionAuthor = transactionAuthor_;
    notification->storeIdentifier = coordinator_->storeIdentifier();
    QHash<ObjectID, ObjectID> mapping;
    for (ManagedObject* object : plan.inserts) {
        if (object->id_.isTemporary()) {
            const ObjectID permanent = ObjectID::permanent(coordinator_->storeIdentifier(), &object->entity(),
                                                           plan.newKeys.value(object));
            mapping.insert(object->id_, permanent);
            rekey(object, permanent);
        }
        // Read after rekey(), so listeners receive the permanent ID.
        notification->inserted.append(object->id_);
    }
    // Has to run before the pending sets are cleared below, because it finds the objects to
    // rewrite through them.
    remapTemporaryReferences(mapping);
    for (ManagedObject* object : plan.inserts)
        object->markInsertSaved();
    for (ManagedObject* object : plan.updates) {
        // The flag tells the object whether its row was written, and so whether the saved version
        // went up.
        object->markUpdateSaved(plan.writtenUpdates.count(object) > 0);
        notification->updated.append(object->id_);
    }
    for (ManagedObject* object : plan.deletes) {
        notification->deleted.append(object->id_);
        forgetPendingNote(object);
        retire(object);
    }
    // Rows displaced by an insert were not deleted through this context, so their objects, if
    // registered, are marked as deleted here before they are retired.
    for (const ObjectID& id : std::as_const(plan.displaced)) {
        notification->deleted.append(id);
        if (ManagedObject* object = registeredObject(id)) {
            object->deleted_ = true;
            forgetPendingNote(object);
            retire(object);
        }
    }
    inserted_.clear();
    dirty_.clear();
    deleted_.clear();
    return notification;
}

// This context's own listeners hear first, then the coordinator's. Both receive the same shared
// notification, const so that neither can change it for the other.
void ManagedObjectContext::postSaveNotifications(std::shared_ptr<const SaveNotification> notification) {
    emit didSave(notification);
    emit coordinator_->contextDidSave(this, notification);
}

// Saves, then refreshes the objects just written so they need not keep their values. It learns
// which ones from the didSave notification that save() emits.
void ManagedObjectContext::saveAndRelease() {
    std::shared_ptr<const SaveNotification> written;
    const QMetaObject::Connection connection = connect(
        this, &ManagedObjectContext::didSave, this,
        [&written](std::shared_ptr<const SaveNotification> notification) {
            // Captures a local by reference, which works because the direct connection calls it
            // while save() is still running. The guard below disconnects it even if save() throws.
            written = std::move(notification);
        },
        Qt::DirectConnection);
    const auto disconnectAfterwards = qScopeGuard([&] { disconnect(connection); });
    save();
    // Stays empty when there was nothing to save.
    if (!written)
        return;
    // Deleted objects are left out, as applyCommittedState() has already retired them.
    for (const QList<ObjectID>* ids : {&written->inserted, &written->updated}) {
        for (const ObjectID& id : *ids) {
            ManagedObject* object = registeredObject(id);
            // A didSave listener may have changed an object again, and one with new changes is
            // left alone.
            if (object && !object->hasChanges())
                refresh(object, false);
        }
    }
}

// Moves an object to its permanent ID in the registry. The map node is taken out and put back, so
// the object stays at its address and existing pointers hold. The extraction has to come first,
// while id_ is still the old key.
void ManagedObjectContext::rekey(ManagedObject* object, const ObjectID& permanent) {
    auto node = registry_.extract(object->id_);
    object->id_ = permanent;
    if (!node.empty()) {
        node.key() = permanent;
        registry_.insert(std::move(node));
    }
}

// Replaces temporary IDs in to-one values with their permanent ones; without this they would name
// IDs the registry no longer knows. It visits the inserted and dirty objects.
void ManagedObjectContext::remapTemporaryReferences(const QHash<ObjectID, ObjectID>& mapping) {
    if (mapping.isEmpty())
        return;
    auto remap = [&](ManagedObject* object) {
        for (auto& s : object->values_) {
            if (!object->entity().property(s.index()).isToOne() || s.isNil())
                continue;
            // IDs missing from the mapping, such as those already permanent, stay unchanged.
            const auto it = mapping.constFind(s.value().value<ObjectID>());
            if (it != mapping.cend())
                s.setValue(QVariant::fromValue(it.value()));
        }
    };
    for (ManagedObject* object : inserted_) {
        if (object->context_ == this)
            remap(object);
    }
    for (ManagedObject* object : dirty_)
        remap(object);
}

// Gives new objects permanent IDs ahead of their save. They remain inserted, and allocateKeys()
// later reuses the key they received here. Null entries, objects of other contexts and those with
// a permanent ID are ignored.
void ManagedObjectContext::obtainPermanentIDs(const QList<ManagedObject*>& objects) {
    std::vector<ManagedObject*> pending;
    for (ManagedObject* object : objects) {
        if (object && object->context_ == this && object->inserted_ && object->id_.isTemporary() &&
            std::find(pending.begin(), pending.end(), object) == pending.end())
            pending.push_back(object);
    }
    if (pending.empty())
        return;
    QHash<const EntityDescription*, qint64> counts;
    for (ManagedObject* object : pending)
        counts[&object->entity()] += 1;
    QHash<const EntityDescription*, qint64> next;
    {
        // Key allocation gets a short transaction of its own, so the reservation is committed
        // before any object carries its new ID. If it throws, the IDs are unchanged.
        PersistentStoreCoordinator::Lock lock(*coordinator_);
        coordinator_->requireStore();
        PersistentStoreCoordinator::WriteTransaction transaction(*coordinator_);
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            next.insert(it.key(), coordinator_->allocatePrimaryKeys(*it.key(), it.value()));
        transaction.commit();
    }
    QHash<ObjectID, ObjectID> mapping;
    for (ManagedObject* object : pending) {
        // Keys are handed out in the order of the request: with 41 as the entity's first key, its
        // second object gets 42.
        const ObjectID permanent = ObjectID::permanent(coordinator_->storeIdentifier(), &object->entity(),
                                                       next[&object->entity()]++);
        mapping.insert(object->id_, permanent);
        rekey(object, permanent);
    }
    // Runs once all objects have their new IDs, so new objects that refer to each other are
    // rewritten in a single pass.
    remapTemporaryReferences(mapping);
}

} // namespace brovik
