#pragma once

#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <optional>
#include <vector>

namespace brovik {

// What the field dictionary of a stored clipping or clip group is built from:
// the entity's attributes with their types and current values, the names of the
// attributes and relationships changed since the last save, and, for a
// clipping, its clip group. The store fills it on the object's context queue.
struct SyncObjectState {
    enum class AttributeType { string, date, binary, integer };
    struct Attribute {
        QString name;
        AttributeType type = AttributeType::integer;
        // No value is a null (invalid) variant. Dates are QDateTime or seconds
        // since 2001-01-01 as a double; integers any integral variant.
        QVariant value;
    };

    QString entityName;
    // Every attribute of the entity; an "id" attribute is skipped.
    std::vector<Attribute> attributes;
    // Attributes and relationships whose values differ from the last saved state.
    QSet<QString> changedKeys;
    // For a clipping in a clip group whose id is set: that id.
    std::optional<QUuid> pinboardID;
};

} // namespace brovik
