#pragma once

#include "core/objectstore/ManagedObject.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace brovik {

class Clipping;
class ManagedObjectContext;

// One stored clip group: a name, a packed ARGB colour, a position among all groups
// and its member clippings. Deleting a group leaves its members in the history.
class Pinboard : public ManagedObject {
public:
    static inline const QString entityName = QStringLiteral("Pinboard");

    // Property indexes in model order.
    enum Property : int {
        idKey,
        nameKey,
        colorARGBKey,
        displayOrderKey,
        clippingsKey,
        propertyCount,
    };

    // The stored names of the properties, beside their indexes.
    struct Attribute {
        static inline const QString id = QStringLiteral("id");
        static inline const QString name = QStringLiteral("name");
        static inline const QString colorARGB = QStringLiteral("colorARGB");
        static inline const QString displayOrder = QStringLiteral("displayOrder");
        static inline const QString clippings = QStringLiteral("clippings");
    };

    // A new clip group inserted into the context, its entity looked up by name in
    // the context's model. Throws Error (NSCocoaErrorDomain 134060) when that model
    // has no "Pinboard" entity of this class.
    static Pinboard* create(ManagedObjectContext& context);
    // The object as a Pinboard, or null when it is something else.
    static Pinboard* cast(ManagedObject* object);

    std::optional<QUuid> id() const;
    void setId(const std::optional<QUuid>& value);
    std::optional<QString> name() const;
    void setName(const std::optional<QString>& value);
    qint64 colorARGB() const;
    void setColorARGB(qint64 value);
    qint64 displayOrder() const;
    void setDisplayOrder(qint64 value);

    // The members, unordered (unsaved changes of the context included).
    QList<Clipping*> clippings() const;
    void addClipping(Clipping* clipping);
    void removeClipping(Clipping* clipping);
};

} // namespace brovik
