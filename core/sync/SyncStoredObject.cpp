/*
 * Takes a snapshot of a managed object as plain data, from which SyncDocument builds the sync
 * fields. state() collects the changed keys first, uses them to choose the attributes, and then
 * looks up a clipping's group. fieldsOf passes the same changedOnly flag to both steps so that
 * they agree on what is left out.
 */
#include "core/sync/SyncStoredObject.h"

#include "core/model/Clipping.h"
#include "core/objectstore/ManagedObject.h"

namespace brovik::SyncStoredObject {

namespace {

SyncObjectState::AttributeType stateType(AttributeType type) {
    switch (type) {
    case AttributeType::string:
        return SyncObjectState::AttributeType::string;
    case AttributeType::date:
        return SyncObjectState::AttributeType::date;
    case AttributeType::binary:
        return SyncObjectState::AttributeType::binary;
    // All remaining attribute types are labelled as integers; a type with other values would need
    // its own case.
    default:
        return SyncObjectState::AttributeType::integer;
    }
}

const QString& idKey = Clipping::Attribute::id;
const QString& pinboardKey = Clipping::Attribute::pinboard;

} // namespace

SyncObjectState state(const ManagedObject& object, bool changedOnly) {
    const EntityDescription& entity = object.entity();
    SyncObjectState result;
    result.entityName = entity.name();
    const QVariantMap changed = object.changedValues();
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        result.changedKeys.insert(it.key());

    for (const PropertyDescription& property : entity.properties()) {
        // The id is kept out of the attributes, and relationships are skipped here; the one to the
        // clip group is handled below.
        if (!property.isAttribute() || property.name == idKey)
            continue;
        if (changedOnly && !result.changedKeys.contains(property.name))
            continue;
        result.attributes.push_back(
            {property.name, stateType(property.attribute.type), object.value(property.index)});
    }

    // An unset pinboardID has two meanings in changed-only mode, told apart by changedKeys:
    // without the pinboard key the group was not looked at, with it the clipping has no group or
    // one without an id.
    if (entity.name() == SyncDocument::clippingEntity &&
        (!changedOnly || result.changedKeys.contains(pinboardKey))) {
        if (const ManagedObject* group = object.relatedObject(pinboardKey)) {
            const QVariant id = group->value(idKey);
            if (id.isValid())
                result.pinboardID = id.value<QUuid>();
        }
    }
    return result;
}

SyncFieldValues fieldsOf(const ManagedObject& object, bool changedOnly) {
    return SyncDocument::fieldsOf(state(object, changedOnly), changedOnly);
}

} // namespace brovik::SyncStoredObject
