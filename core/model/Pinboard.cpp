/*
 * Gives typed access to the indexed properties of a stored clip group, with optional values
 * converted by read and write on the way out and in. Membership is changed from the clipping's
 * side, through setPinboard, while clippings() reads it back from the group's relationship.
 */
#include "core/model/Pinboard.h"

#include "core/model/Clipping.h"
#include "core/model/ManagedValue.h"
#include "core/objectstore/ManagedObjectContext.h"

namespace brovik {

using managedvalue::read;
using managedvalue::write;

Pinboard* Pinboard::create(ManagedObjectContext& context) {
    // Checked before inserting, so a model without the entity leaves the context untouched.
    if (!context.model().entity(entityName))
        throw Error(CocoaError::domain, CocoaError::coreData,
                    QStringLiteral("The context's model has no entity \"%1\"").arg(entityName));
    ManagedObject* object = context.insertNewObject(entityName);
    if (auto* pinboard = cast(object))
        return pinboard;
    // The object is already in the context but has another class; it is deleted before the throw
    // so that a later save does not store a stray group.
    context.deleteObject(object);
    throw Error(
        CocoaError::domain, CocoaError::coreData,
        QStringLiteral("The context's model does not make \"%1\" objects of its class").arg(entityName));
}

Pinboard* Pinboard::cast(ManagedObject* object) {
    return dynamic_cast<Pinboard*>(object);
}

std::optional<QUuid> Pinboard::id() const {
    return read<QUuid>(value(idKey));
}
void Pinboard::setId(const std::optional<QUuid>& v) {
    setValue(idKey, write(v));
}
std::optional<QString> Pinboard::name() const {
    return read<QString>(value(nameKey));
}
void Pinboard::setName(const std::optional<QString>& v) {
    setValue(nameKey, write(v));
}
qint64 Pinboard::colorARGB() const {
    return value(colorARGBKey).toLongLong();
}
void Pinboard::setColorARGB(qint64 v) {
    setValue(colorARGBKey, v);
}
qint64 Pinboard::displayOrder() const {
    return value(displayOrderKey).toLongLong();
}
void Pinboard::setDisplayOrder(qint64 v) {
    setValue(displayOrderKey, v);
}

QList<Clipping*> Pinboard::clippings() const {
    QList<Clipping*> members;
    const auto objects = relatedObjects(clippingsKey);
    members.reserve(objects.size());
    for (ManagedObject* object : objects) {
        if (auto* clipping = Clipping::cast(object))
            members.append(clipping);
    }
    return members;
}

void Pinboard::addClipping(Clipping* clipping) {
    if (clipping)
        clipping->setPinboard(this);
}

void Pinboard::removeClipping(Clipping* clipping) {
    // A clipping that belongs to another group is left there; clearing it unconditionally would
    // take it out of that group.
    if (clipping && clipping->pinboard() == this)
        clipping->setPinboard(nullptr);
}

} // namespace brovik
