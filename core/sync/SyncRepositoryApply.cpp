// Applying documents to the history, identifier lookups and clip-group re-linking.
#include "core/model/Clipping.h"
#include "core/support/Uuid.h"
#include "core/sync/SyncFailure.h"
#include "core/sync/SyncModel.h"
#include "core/sync/SyncRepository.h"

#include <limits>

namespace brovik {

namespace {

const QString& idKey = Clipping::Attribute::id;
const QString& keyKey = SyncModel::keyAttribute;
const QString& pinboardKey = Clipping::Attribute::pinboard;

// Declared noreturn because callers lean on it: the checks below dereference an optional or leave
// a switch branch right after the call, which is sound only if control never comes back.
[[noreturn]] void invalidRecord() {
    throw SyncFailureError::make(SyncFailure::invalidRecord);
}

[[noreturn]] void missingIdentity() {
    throw SyncFailureError::make(SyncFailure::missingIdentity);
}

bool isDocumentEntity(const QString& name) {
    return name == SyncDocument::clippingEntity || name == SyncDocument::pinboardEntity;
}

// The store value of an attribute for a field value, or invalidRecord when the
// value does not suit the attribute.
QVariant attributeValue(const AttributeDescription& attribute, const SyncValue& value) {
    switch (value.kind()) {
    case SyncValue::Kind::null:
        if (!attribute.isOptional)
            invalidRecord();
        return {};
    case SyncValue::Kind::string:
        if (attribute.type != AttributeType::string)
            invalidRecord();
        return *value.text();
    // An int64 attribute takes the number as it is, while an int16 attribute takes it only within
    // its range: 32767 passes, 40000 ends in invalidRecord. The range test happens here so that a
    // number too large is refused instead of being handed on to the store.
    case SyncValue::Kind::integer: {
        const qint64 number = *value.integerValue();
        if (attribute.type == AttributeType::int64)
            return number;
        if (attribute.type == AttributeType::int16 && number >= std::numeric_limits<qint16>::min() &&
            number <= std::numeric_limits<qint16>::max())
            return number;
        invalidRecord();
    }
    case SyncValue::Kind::date:
        if (attribute.type != AttributeType::date)
            invalidRecord();
        return ReferenceDate::fromSecondsSinceReference(value.dateValue()->secondsSinceReference);
    case SyncValue::Kind::data:
        if (attribute.type != AttributeType::binary)
            invalidRecord();
        return *value.bytes();
    }
    invalidRecord();
}

// One checked change of the object a document describes.
struct PlannedValue {
    // The property's position in the entity, taken from its description during checking, so the
    // write loop needs no second lookup by name.
    int index = -1;
    QVariant value;
};

} // namespace

// Works in two phases: first the key, the field set and each value are checked and collected in
// `planned` and `membership`, then the object is found or made and written. The caller supplies
// the transaction; foldJournal and receive store the document's record before calling this.
void SyncRepository::apply(const SyncDocument& document) {
    const QString entityName = SyncDocument::entityName(document.key);
    if (document.version != SyncDocument::currentVersion || !isDocumentEntity(entityName))
        invalidRecord();
    const std::optional<QUuid> id = SyncDocument::identifier(document.key);
    if (!id)
        invalidRecord();
    // Looked up before the deletion branch, so two objects sharing the identifier stop a tombstone
    // too, instead of one of them being deleted at random.
    ManagedObject* existing = objectWithID(entityName, *id);

    // Handled before the field checks because a tombstone made by the fold has its fields cleared
    // and would fail the count. With no object here there is nothing to do, so applying the same
    // tombstone twice is harmless.
    if (document.deleted) {
        if (existing)
            context_->deleteObject(existing);
        return;
    }

    const EntityDescription& entity = *context_->model().entity(entityName);
    const bool isClipping = entityName == SyncDocument::clippingEntity;

    // The field set must be the entity's: every attribute but "id", plus the
    // clip-group membership of a clipping.
    qsizetype expectedFields = isClipping ? 1 : 0;
    for (const PropertyDescription& property : entity.properties()) {
        if (property.isAttribute() && property.name != idKey)
            ++expectedFields;
    }
    // Equal counts alone do not prove equal sets; the loop below also refuses unknown names.
    // Together they rule out a missing field: a clipping entity with "id" and four other
    // attributes needs 4 + 1 = 5 fields, and five distinct known names must be exactly those.
    if (qsizetype(document.fields.size()) != expectedFields)
        invalidRecord();

    // Every value is checked before anything is written.
    std::vector<PlannedValue> planned;
    planned.reserve(document.fields.size());
    // The outer optional tells whether the membership field was met, the inner one which group it
    // names. A null field gives a set outer and an empty inner value, meaning "in no group", which
    // differs from having read no such field.
    std::optional<std::optional<QUuid>> membership;
    for (const auto& [name, field] : document.fields) {
        if (isClipping && name == pinboardKey) {
            if (field.value.isNull()) {
                membership.emplace(std::nullopt);
            } else if (const QString* text = field.value.text()) {
                const std::optional<QUuid> groupID = parseUuid(*text);
                if (!groupID)
                    invalidRecord();
                membership.emplace(groupID);
            } else {
                invalidRecord();
            }
            continue;
        }
        const PropertyDescription* property = entity.property(name);
        if (name == idKey || !property || !property->isAttribute())
            invalidRecord();
        planned.push_back({property->index, attributeValue(property->attribute, field.value)});
    }
    if (isClipping && !membership)
        invalidRecord();

    ManagedObject* object = existing;
    if (!object) {
        object = context_->insertNewObject(entityName);
        object->setValue(idKey, *id);
    }
    for (const PlannedValue& change : planned) {
        // A token that fires here throws with the object partly written, so the enclosing
        // transaction's rollback is what undoes the earlier writes.
        checkCancellation();
        object->setValue(change.index, change.value);
    }
    if (membership) {
        checkCancellation();
        // A group that has not arrived yet yields null, and the clipping is left without one for
        // now. The stored document still names the group, which lets relinkClipGroups join them
        // later.
        ManagedObject* group =
            *membership ? objectWithID(SyncDocument::pinboardEntity, **membership) : nullptr;
        object->setRelatedObject(pinboardKey, group);
    }
}

void SyncRepository::relinkClipGroups() {
    // Both indexes are built before the loop, so each record costs hash lookups instead of
    // fetches, and a duplicate or missing identifier fails before any clipping is moved.
    const QHash<QUuid, ManagedObject*> clippings = objectsByID(SyncDocument::clippingEntity);
    const QHash<QUuid, ManagedObject*> groups = objectsByID(SyncDocument::pinboardEntity);

    const QString prefix = SyncDocument::clippingEntity + QLatin1Char(':');
    for (ManagedObject* record : fetchRows(SyncModel::recordEntity, Key(keyKey).beginsWith(prefix))) {
        const SyncDocument stored = document(*record);
        if (stored.deleted || stored.fields.empty())
            continue;
        const auto field = stored.fields.find(pinboardKey);
        // A null membership has no text and is skipped here, so the clipping keeps whatever group
        // it has.
        if (field == stored.fields.end() || !field->second.value.text())
            continue;
        const std::optional<QUuid> clippingID = SyncDocument::identifier(stored.key);
        const std::optional<QUuid> groupID = parseUuid(*field->second.value.text());
        // Unlike apply, a malformed identifier only skips this record, so the remaining clippings
        // are still linked.
        if (!clippingID || !groupID)
            continue;
        ManagedObject* clipping = clippings.value(*clippingID);
        if (!clipping)
            continue;
        ManagedObject* group = groups.value(*groupID);
        // Only a real difference is written, so a pass that finds everything in place leaves the
        // context without changes from here and gives the transaction nothing to save.
        if (clipping->relatedObject(pinboardKey) != group)
            clipping->setRelatedObject(pinboardKey, group);
    }
}

ManagedObject* SyncRepository::objectWithID(const QString& entityName, const QUuid& id) {
    checkCancellation();
    FetchRequest request(entityName);
    request.predicate = Key(idKey) == id;
    // Two rows are enough to tell none, one and several apart; a limit of one would hide a
    // duplicate.
    request.fetchLimit = 2;
    const QList<ManagedObject*> objects = context_->fetch(request);
    if (objects.size() > 1)
        missingIdentity();
    return objects.isEmpty() ? nullptr : objects.first();
}

QHash<QUuid, ManagedObject*> SyncRepository::objectsByID(const QString& entityName) {
    checkCancellation();
    FetchRequest request(entityName);
    request.propertiesToFetch = {idKey};
    // The membership is requested as well because relinkClipGroups compares it for each clipping.
    if (entityName == SyncDocument::clippingEntity)
        request.propertiesToFetch.append(pinboardKey);
    QHash<QUuid, ManagedObject*> objects;
    for (ManagedObject* object : context_->fetch(request)) {
        checkCancellation();
        const QVariant id = object->value(idKey);
        if (id.typeId() != QMetaType::QUuid)
            missingIdentity();
        const QUuid uuid = id.value<QUuid>();
        // Checked before inserting, since QHash would otherwise replace the first object silently.
        if (objects.contains(uuid))
            missingIdentity();
        objects.insert(uuid, object);
    }
    return objects;
}

} // namespace brovik
