#pragma once

#include "core/objectstore/ManagedObjectModel.h"
#include "core/objectstore/ObjectID.h"
#include "core/objectstore/ValueSlot.h"

#include <QList>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace brovik {

class ManagedObjectContext;

// One object of a context: the in-memory face of one row. Values are read and
// written by property name or, faster, by property index (EntityDescription
// model order). Properties not yet loaded are read from the store on first
// access. Entities with typed accessors subclass it and register a factory on
// their EntityDescription.
//
// Objects belong to their context and are only used on its queue. A pointer stays
// valid as long as the context lives and is not reset; once an object leaves its
// context (deleted and saved, an insert rolled back, a deletion merged in) its
// context() is null.
class ManagedObject {
public:
    ManagedObject() = default;
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const EntityDescription& entity() const { return *entity_; }
    const ObjectID& objectID() const { return id_; }
    ManagedObjectContext* context() const { return context_; }

    // Attribute values in their canonical QVariant form (see AttributeType); a
    // to-one relationship reads as the related object's ObjectID, a to-many one as
    // a QList<ManagedObject*>. Nil is an invalid QVariant.
    QVariant value(QStringView key) const;
    QVariant value(int index) const;
    // Sets an attribute (converted to its canonical form) or a to-one relationship
    // (a ManagedObject* or ObjectID of this context, or nil).
    void setValue(QStringView key, const QVariant& value);
    void setValue(int index, const QVariant& value);
    // Sets a string attribute to the text of its UTF-8 bytes, which the object
    // holds as they are (shared, not copied) and the store writes as they are:
    // a long text is held once, never widened to a QString on its way to the
    // store. Reading the value decodes them each time.
    void setUtf8Value(int index, const QByteArray& utf8);

    ManagedObject* relatedObject(QStringView key) const;
    ManagedObject* relatedObject(int index) const;
    void setRelatedObject(QStringView key, ManagedObject* object);
    void setRelatedObject(int index, ManagedObject* object);
    // The members of a to-many relationship, unsaved changes of the context included.
    QList<ManagedObject*> relatedObjects(QStringView key) const;
    QList<ManagedObject*> relatedObjects(int index) const;
    void addRelatedObject(QStringView key, ManagedObject* object);
    void removeRelatedObject(QStringView key, ManagedObject* object);

    bool isInserted() const { return inserted_; }
    bool isDeleted() const { return deleted_; }
    // Changed since the last save (attributes, to-one or to-many relationships).
    bool isUpdated() const { return !inserted_ && !deleted_ && (!originals_.empty() || toManyChanged_); }
    bool hasChanges() const { return inserted_ || deleted_ || isUpdated(); }
    // Nothing loaded yet (never fetched, or refreshed since).
    bool isFault() const { return fault_; }

    // Keys changed since the last save with their current values (every set
    // value for an inserted object).
    QVariantMap changedValues() const;
    // The last saved values of the given keys (every key when empty); nil values
    // are left out, as are keys of an inserted object.
    QVariantMap committedValues(const QStringList& keys = {}) const;
    bool hasChangedValue(int index) const;
    // Whether a property's value is in memory (reading one that is not goes to the store).
    bool isValueLoaded(int index) const { return slot(index) != nullptr; }

private:
    friend class ManagedObjectContext;

    using Slot = detail::ValueSlot;
    // The last saved values of changed properties. Most loaded objects have none,
    // so the list lives out of line, and only while it holds any.
    class SavedValues {
    public:
        Slot* begin() { return list_ ? list_->data() : nullptr; }
        Slot* end() { return list_ ? list_->data() + list_->size() : nullptr; }
        const Slot* begin() const { return list_ ? list_->data() : nullptr; }
        const Slot* end() const { return list_ ? list_->data() + list_->size() : nullptr; }
        bool empty() const { return !list_; }
        void emplace_back(int index, const QVariant& value) {
            if (!list_)
                list_ = std::make_unique<std::vector<Slot>>();
            list_->emplace_back(index, value);
        }
        void erase(const Slot* slot) {
            list_->erase(list_->begin() + (slot - list_->data()));
            if (list_->empty())
                list_.reset();
        }
        void clear() { list_.reset(); }

    private:
        std::unique_ptr<std::vector<Slot>> list_;
    };
    const Slot* slot(int index) const;
    Slot* slot(int index);
    void store(int index, const QVariant& value);
    int requireIndex(QStringView key) const;

    // State changes made by the context.
    // Drops the record of what changed since the last save.
    void forgetChanges();
    // Puts the last saved values back and undoes a deletion.
    void revertChanges();
    // An insert was saved: the object is now the row's first version.
    void markInsertSaved();
    // An update was saved; `rowWritten` when it wrote the row (a new version).
    void markUpdateSaved(bool rowWritten);
    // Drops every loaded value; the next read loads from the store.
    void turnIntoFault();
    // The object leaves its context; the shell stays valid, its values go.
    void detach();

    const EntityDescription* entity_ = nullptr;
    ObjectID id_;
    ManagedObjectContext* context_ = nullptr;
    std::vector<Slot> values_; // loaded values
    SavedValues originals_;    // last saved values of changed properties
    qint64 version_ = 0;       // row version the loaded values belong to (0: unknown)
    bool inserted_ = false;
    bool deleted_ = false;
    bool fault_ = true;
    bool toManyChanged_ = false;
    bool invalidValue_ = false; // a value that does not fit its attribute's type was set
};

} // namespace brovik
