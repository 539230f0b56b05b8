/*
 * Defines the three sync tables and joins them with the history's own entities into one model. A
 * store opened with that model keeps clippings, journal, records and state together, so one
 * context can fetch and change all of them.
 */
#include "core/sync/SyncModel.h"

#include "core/model/BrovikModel.h"

namespace brovik::SyncModel {

std::vector<EntityDescription> bookkeepingEntities() {
    const QString& key = keyAttribute;
    const QString& payload = payloadAttribute;

    // Only "key" is unique, not "recordKey", so several edits of the same object can wait in the
    // journal side by side.
    EntityDescription edit(editEntity);
    edit.addAttribute(recordKeyAttribute, AttributeType::string, false)
        .addAttribute(key, AttributeType::string, false)
        .addAttribute(payload, AttributeType::binary, false)
        .addAttribute(queuedAtAttribute, AttributeType::date, false)
        .addUniquenessConstraint({key});

    // "systemFields" is optional because a record can be stored before the cloud has returned any
    // for it.
    EntityDescription record(recordEntity);
    record.addAttribute(key, AttributeType::string, false)
        .addAttribute(payload, AttributeType::binary, false)
        .addAttribute(systemFieldsAttribute, AttributeType::binary, true)
        .addAttribute(sizeAttribute, AttributeType::int64, false)
        .addAttribute(pendingAttribute, AttributeType::boolean, false)
        .addUniquenessConstraint({key})
        // The outbox: pending rows, smallest first, read and counted without
        // touching the payloads of the whole table.
        .addIndex({pendingAttribute, sizeAttribute, key});

    EntityDescription state(stateEntity);
    state.addAttribute(key, AttributeType::string, false)
        .addAttribute(payload, AttributeType::binary, false)
        .addUniquenessConstraint({key});

    std::vector<EntityDescription> entities;
    entities.push_back(std::move(edit));
    entities.push_back(std::move(record));
    entities.push_back(std::move(state));
    return entities;
}

std::shared_ptr<const ManagedObjectModel> model() {
    static const std::shared_ptr<const ManagedObjectModel> shared = [] {
        // The bookkeeping entities are appended to this list of descriptions, so the model
        // returned by BrovikModel stays without them.
        std::vector<EntityDescription> entities = BrovikModel::model()->entityDescriptions();
        for (EntityDescription& entity : bookkeepingEntities())
            entities.push_back(std::move(entity));
        return ManagedObjectModel::make(std::move(entities));
    }();
    return shared;
}

} // namespace brovik::SyncModel
