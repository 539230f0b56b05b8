#include "core/sync/SyncModel.h"

namespace brovik::SyncModel {

std::vector<EntityDescription> bookkeepingEntities() {
    const QString key = QStringLiteral("key");
    const QString payload = QStringLiteral("payload");

    EntityDescription edit(editEntity);
    edit.addAttribute(QStringLiteral("recordKey"), AttributeType::string, false)
        .addAttribute(key, AttributeType::string, false)
        .addAttribute(payload, AttributeType::binary, false)
        .addAttribute(QStringLiteral("queuedAt"), AttributeType::date, false)
        .addUniquenessConstraint({key});

    EntityDescription record(recordEntity);
    record.addAttribute(key, AttributeType::string, false)
        .addAttribute(payload, AttributeType::binary, false)
        .addAttribute(QStringLiteral("systemFields"), AttributeType::binary, true)
        .addAttribute(QStringLiteral("size"), AttributeType::int64, false)
        .addAttribute(QStringLiteral("pending"), AttributeType::boolean, false)
        .addUniquenessConstraint({key});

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

} // namespace brovik::SyncModel
