/*
 * Holds one object's property values in sparse slots and tracks its unsaved changes. values_ has
 * the current values; for an object already saved, originals_ has the saved value of each property
 * changed since. Setters announce the change with willChange(), record the original, then store. A
 * to-one relationship is kept as an ObjectID, while a to-many is not kept at all but fetched
 * through its inverse. markInsertSaved(), markUpdateSaved() and revertChanges() each end a round
 * of changes by emptying originals_.
 */
#include "core/objectstore/ManagedObject.h"

#include "core/objectstore/ManagedObjectContext.h"
#include "core/support/Error.h"
#include "core/support/Text.h"

namespace brovik {

ManagedObject::~ManagedObject() = default;

// nullptr means nothing is loaded or set for the index. That differs from a slot holding nil:
// value() tries to load only when there is no slot.
const ManagedObject::Slot* ManagedObject::slot(int index) const {
    for (const auto& s : values_) {
        if (s.index() == index)
            return &s;
    }
    return nullptr;
}

ManagedObject::Slot* ManagedObject::slot(int index) {
    for (auto& s : values_) {
        if (s.index() == index)
            return &s;
    }
    return nullptr;
}

// Appending can move the vector's storage, so a pointer from slot() must not be used after this
// call.
void ManagedObject::store(int index, const QVariant& value) {
    if (Slot* s = slot(index))
        s->setValue(value);
    else
        values_.emplace_back(index, value);
}

int ManagedObject::requireIndex(QStringView key) const {
    const int index = entity_->indexOf(key);
    if (index < 0)
        throw Error(CocoaError::domain, CocoaError::coreData,
                    QStringLiteral("%1 has no property \"%2\"").arg(entity_->name(), key.toString()));
    return index;
}

QVariant ManagedObject::value(QStringView key) const {
    return value(requireIndex(key));
}

QVariant ManagedObject::value(int index) const {
    const auto& property = entity_->property(index);
    if (property.isToMany())
        return QVariant::fromValue(relatedObjects(index));
    if (const Slot* s = slot(index))
        return s->value();
    // An inserted object has no saved row to load from and a detached one no context, so an unset
    // property of either gives an invalid QVariant. The load changes this object's slots, hence
    // the const_cast and the second lookup.
    if (context_ && !inserted_) {
        context_->loadProperty(const_cast<ManagedObject*>(this), index);
        if (const Slot* loaded = slot(index))
            return loaded->value();
    }
    return {};
}

void ManagedObject::setValue(QStringView key, const QVariant& value) {
    setValue(requireIndex(key), value);
}

void ManagedObject::setValue(int index, const QVariant& newValue) {
    const auto& property = entity_->property(index);
    if (property.isToOne()) {
        // A null ID, or a value of any type but the two below, leaves the target null and so
        // clears the relationship.
        ManagedObject* target = nullptr;
        if (newValue.metaType() == QMetaType::fromType<ManagedObject*>()) {
            target = newValue.value<ManagedObject*>();
        } else if (newValue.metaType() == QMetaType::fromType<ObjectID>()) {
            const auto id = newValue.value<ObjectID>();
            target = (context_ && !id.isNull()) ? context_->objectWithID(id) : nullptr;
        }
        setRelatedObject(index, target);
        return;
    }
    if (property.isToMany())
        throw Error(
            CocoaError::domain, CocoaError::coreData,
            QStringLiteral("%1.%2 is changed through its inverse").arg(entity_->name(), property.name));
    if (!context_ || deleted_)
        return;
    QVariant canonical;
    const bool fits = coerceAttributeValue(property.attribute.type, newValue, canonical);
    // Read before anything changes. It loads a value not yet in memory, so that originals_
    // receives the saved value and not a gap.
    const QVariant current = value(index);
    if (fits && attributeValuesEqual(property.attribute.type, current, canonical))
        return;
    context_->willChange(this);
    if (!inserted_) {
        // Only the first change records a value. With "a" saved, setting "b" records "a", setting
        // "c" leaves that entry alone, and setting "a" removes it. The erase invalidates the
        // iterator, so the loop must end right after it.
        bool recorded = false;
        for (auto it = originals_.begin(); it != originals_.end(); ++it) {
            if (it->index() != index)
                continue;
            recorded = true;
            if (fits && attributeValuesEqual(property.attribute.type, it->value(), canonical))
                originals_.erase(it); // back to the saved value: no longer a change
            break;
        }
        if (!recorded)
            originals_.emplace_back(index, current);
    }
    // A value that does not fit the attribute's type does not throw. The change goes ahead and the
    // object stays marked until forgetChanges().
    if (!fits)
        invalidValue_ = true;
    store(index, canonical);
}

// Keeps the text as UTF-8 bytes. A new object's first value is never decoded; otherwise setValue()
// tracks the change with the decoded text, and its slot is then replaced by one holding the bytes.
void ManagedObject::setUtf8Value(int index, const QByteArray& utf8) {
    const auto& property = entity_->property(index);
    if (!property.isAttribute() || property.attribute.type != AttributeType::string)
        throw Error(CocoaError::domain, CocoaError::coreData,
                    QStringLiteral("%1.%2 is not a string attribute").arg(entity_->name(), property.name));
    if (!context_ || deleted_)
        return;
    const Slot* current = slot(index);
    if (inserted_ && (!current || current->isNil())) {
        // A new object's first value: there is nothing to compare it with.
        context_->willChange(this);
    } else {
        // Compared with the current and the saved value as any other change.
        setValue(index, QVariant(text::fromUtf8(utf8)));
        // setValue() calls into the context, so the state tested above is tested again.
        if (!context_ || deleted_)
            return;
    }
    // Looked up afresh, because setValue() may have grown values_ and left `current` dangling.
    if (Slot* s = slot(index))
        *s = Slot::holdingUtf8(index, utf8);
    else
        values_.push_back(Slot::holdingUtf8(index, utf8));
}

ManagedObject* ManagedObject::relatedObject(QStringView key) const {
    return relatedObject(requireIndex(key));
}

ManagedObject* ManagedObject::relatedObject(int index) const {
    if (!entity_->property(index).isToOne() || !context_)
        return nullptr;
    const QVariant v = value(index);
    if (!v.isValid())
        return nullptr;
    // Only the ID is stored, so the object is looked up at each call.
    return context_->objectWithID(v.value<ObjectID>());
}

void ManagedObject::setRelatedObject(QStringView key, ManagedObject* object) {
    setRelatedObject(requireIndex(key), object);
}

void ManagedObject::setRelatedObject(int index, ManagedObject* object) {
    const auto& property = entity_->property(index);
    if (!property.isToOne())
        throw Error(CocoaError::domain, CocoaError::coreData,
                    QStringLiteral("%1.%2 is not a to-one relationship").arg(entity_->name(), property.name));
    if (!context_ || deleted_)
        return;
    // Entities are compared by address: an entity that merely has the same name does not pass.
    if (object && (object->context_ != context_ || &object->entity() != property.destination))
        throw Error(CocoaError::domain, CocoaError::coreData,
                    QStringLiteral("%1.%2 cannot relate to an object of another context or entity")
                        .arg(entity_->name(), property.name));
    // A null ID stands for no target, so clearing an empty relationship compares equal below and
    // marks nothing as changed.
    const QVariant current = value(index);
    const ObjectID oldID = current.isValid() ? current.value<ObjectID>() : ObjectID();
    const ObjectID newID = object ? object->objectID() : ObjectID();
    if (oldID == newID)
        return;
    context_->willChange(this);
    if (!inserted_) {
        // The same bookkeeping as for attributes, by ID: going from A to B records A, and going
        // back to A removes the entry.
        bool recorded = false;
        for (auto it = originals_.begin(); it != originals_.end(); ++it) {
            if (it->index() != index)
                continue;
            recorded = true;
            const QVariant saved = it->value();
            const ObjectID original = saved.isValid() ? saved.value<ObjectID>() : ObjectID();
            if (original == newID)
                originals_.erase(it);
            break;
        }
        if (!recorded)
            originals_.emplace_back(index, current);
    }
    store(index, object ? QVariant::fromValue(newID) : QVariant());
    // Comes after the store, so the context finds the new target in place when it is told.
    context_->relationshipChanged(this, index, oldID, newID);
}

QList<ManagedObject*> ManagedObject::relatedObjects(QStringView key) const {
    return relatedObjects(requireIndex(key));
}

QList<ManagedObject*> ManagedObject::relatedObjects(int index) const {
    const auto& property = entity_->property(index);
    if (!property.isToMany() || !context_)
        return {};
    // Each call fetches anew. Requests include pending changes by default, so a link made by
    // setRelatedObject() shows before it is saved. No sort is given, so callers cannot count on an
    // order.
    FetchRequest request(property.destination->name());
    const auto& inverse = property.destination->property(property.inverseIndex);
    request.predicate = Key(inverse.name) == id_;
    return context_->fetch(request);
}

// Adding points the other object's to-one relationship here, which takes it away from a previous
// owner. An unknown key throws even for a null object, as the key is looked up first.
void ManagedObject::addRelatedObject(QStringView key, ManagedObject* object) {
    const auto& property = entity_->property(requireIndex(key));
    if (!object || !property.isToMany())
        return;
    object->setRelatedObject(property.inverseIndex, this);
}

void ManagedObject::removeRelatedObject(QStringView key, ManagedObject* object) {
    const auto& property = entity_->property(requireIndex(key));
    if (!object || !property.isToMany())
        return;
    // An object that meanwhile belongs to another owner is left alone.
    if (object->relatedObject(property.inverseIndex) == this)
        object->setRelatedObject(property.inverseIndex, nullptr);
}

// For an inserted object a slot counts even when it holds nil, whereas changedValues() leaves such
// slots out.
bool ManagedObject::hasChangedValue(int index) const {
    if (inserted_)
        return slot(index) != nullptr;
    for (const auto& s : originals_) {
        if (s.index() == index)
            return true;
    }
    return false;
}

QVariantMap ManagedObject::changedValues() const {
    QVariantMap changes;
    if (inserted_) {
        for (const auto& s : values_) {
            if (!s.isNil())
                changes.insert(entity_->property(s.index()).name, s.value());
        }
        return changes;
    }
    // originals_ only tells which properties changed; the values reported are the current ones.
    for (const auto& s : originals_) {
        const Slot* current = slot(s.index());
        changes.insert(entity_->property(s.index()).name, current ? current->value() : QVariant());
    }
    // One flag covers the whole object, so once it is set every to-many relationship is fetched
    // and reported, changed or not.
    if (toManyChanged_) {
        for (const auto& property : entity_->properties()) {
            if (property.isToMany())
                changes.insert(property.name, QVariant::fromValue(relatedObjects(property.index)));
        }
    }
    return changes;
}

QVariantMap ManagedObject::committedValues(const QStringList& keys) const {
    QVariantMap committed;
    if (inserted_)
        return committed;
    auto add = [&](int index) {
        const auto& property = entity_->property(index);
        if (property.isToMany())
            return;
        // A recorded original is the saved value. Without one the current value is the saved one,
        // and value() may have to load it. With "a" saved and "b" set, the result holds "a".
        for (const auto& s : originals_) {
            if (s.index() == index) {
                if (!s.isNil())
                    committed.insert(property.name, s.value());
                return;
            }
        }
        const QVariant v = value(index);
        if (v.isValid())
            committed.insert(property.name, v);
    };
    if (keys.isEmpty()) {
        for (const auto& property : entity_->properties())
            add(property.index);
    } else {
        for (const auto& key : keys) {
            // Unknown keys are skipped here, where requireIndex() would throw.
            const int index = entity_->indexOf(key);
            if (index >= 0)
                add(index);
        }
    }
    return committed;
}

void ManagedObject::forgetChanges() {
    originals_.clear();
    toManyChanged_ = false;
    invalidValue_ = false;
}

// Writes the slots directly: setValue() would ignore a deleted object, and would erase entries of
// originals_ while this loop walks it.
void ManagedObject::revertChanges() {
    for (auto& original : originals_)
        store(original.index(), original.value());
    forgetChanges();
    deleted_ = false;
}

// With inserted_ off, value() may load unset properties through the context, and later changes
// record their originals.
void ManagedObject::markInsertSaved() {
    inserted_ = false;
    version_ = 1;
    fault_ = false;
    forgetChanges();
}

// A save that wrote no row leaves version 3 at 3; one that did makes it 4.
void ManagedObject::markUpdateSaved(bool rowWritten) {
    if (rowWritten)
        version_ += 1;
    forgetChanges();
}

// Unsaved changes go along with the values. The next value() of a saved object loads the property
// again.
void ManagedObject::turnIntoFault() {
    values_.clear();
    forgetChanges();
    version_ = 0;
    fault_ = true;
}

void ManagedObject::detach() {
    context_ = nullptr;
    // The swap frees the vector's memory, which clear() would keep. With context_ null, reads give
    // nothing and changes to attributes are ignored.
    std::vector<Slot>().swap(values_);
    originals_.clear();
    fault_ = true;
}

} // namespace brovik
