#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace brovik {

class ManagedObject;
class ManagedObjectModel;

// The value types an attribute can hold, and the QVariant type each is read as:
// uuid → QUuid, date → QDateTime (UTC, millisecond precision), int16 and int64 →
// qint64, boolean → bool, double → double, string → QString, binary → QByteArray.
// An absent value ("nil") is an invalid QVariant.
enum class AttributeType { uuid, date, int16, int64, boolean, double_, string, binary };

struct AttributeDescription {
    QString name;
    AttributeType type = AttributeType::string;
    bool isOptional = true;
    // The value a new object starts with; invalid means none.
    QVariant defaultValue;
    // For a string attribute that mostly holds lower-case hexadecimal text (a
    // digest): the store keeps such a value as the bytes it spells, half its
    // size in the row and in every index over it. A storage hint only: the value
    // reads, compares and binds as its text everywhere.
    bool storesHexAsBytes = false;
    // Whether the store may keep large values outside the database file. A storage
    // hint only: it does not change what a store file is compatible with.
    bool allowsExternalBinaryStorage = false;
    // Whether the store keeps an index on the attribute (a storage hint as well).
    bool isIndexed = false;
    // Whether the value is read from the store only when it is asked for, not
    // with the rest of its row (as binary values are), for a string that may be
    // very large: an object whose small values are read does not read and keep
    // it too. A reading hint only, not a storage matter.
    bool isReadOnDemand = false;
};

enum class DeleteRule { nullify };

// Relationships come in pairs: a to-one and its to-many inverse. The to-one side
// is a column of its entity's table; the to-many side is derived from it.
struct RelationshipDescription {
    QString name;
    QString destinationEntityName;
    QString inverseName;
    bool isToMany = false;
    bool isOptional = true;
    DeleteRule deleteRule = DeleteRule::nullify;
};

class EntityDescription;

// A compound index: its properties in order, each ascending unless listed in
// `descending`. An index whose directions match a listing's ORDER BY lets SQLite
// read the listing in index order without sorting it.
struct IndexDescription {
    QStringList properties;
    QStringList descending;

    bool isDescending(const QString& property) const { return descending.contains(property); }
};

// One property of an entity in model order: an attribute, a to-one or a to-many
// relationship. Attributes and to-one relationships have a column in the entity's
// table; a to-many relationship is the inverse view of a to-one column.
struct PropertyDescription {
    enum class Kind { attribute, toOne, toMany };
    Kind kind = Kind::attribute;
    QString name;
    int index = -1;                       // position in the entity's property list
    AttributeDescription attribute;       // for attributes
    RelationshipDescription relationship; // for relationships
    // Resolved when the model is built.
    const EntityDescription* destination = nullptr;
    int inverseIndex = -1;

    bool isAttribute() const { return kind == Kind::attribute; }
    bool isToOne() const { return kind == Kind::toOne; }
    bool isToMany() const { return kind == Kind::toMany; }
    bool hasColumn() const { return kind != Kind::toMany; }
    bool isBinary() const { return isAttribute() && attribute.type == AttributeType::binary; }
    // Whether the value is read on its own when asked for, never with its row.
    bool isReadAlone() const { return isBinary() || (isAttribute() && attribute.isReadOnDemand); }
    bool isOptional() const { return isAttribute() ? attribute.isOptional : relationship.isOptional; }
};

// Builds the object that represents a row of an entity: a subclass of
// ManagedObject for entities with typed accessors, a plain ManagedObject otherwise.
using ManagedObjectFactory = std::function<std::unique_ptr<ManagedObject>()>;

// An entity: its name, its properties in model order and its uniqueness
// constraints. Described as a value, then frozen into a ManagedObjectModel.
class EntityDescription {
public:
    explicit EntityDescription(QString name = {});

    const QString& name() const { return name_; }

    EntityDescription& addAttribute(AttributeDescription attribute);
    EntityDescription& addAttribute(const QString& name, AttributeType type, bool isOptional = true,
                                    const QVariant& defaultValue = {});
    EntityDescription& addToOne(const QString& name, const QString& destination, const QString& inverse,
                                bool isOptional = true);
    EntityDescription& addToMany(const QString& name, const QString& destination, const QString& inverse);
    EntityDescription& addUniquenessConstraint(const QStringList& attributeNames);
    // A compound index over attributes and to-one relationships (a storage hint,
    // like isIndexed). A to-one relationship is indexed on its own unless a
    // compound index starts with it.
    EntityDescription& addIndex(const QStringList& propertyNames, const QStringList& descending = {});
    // A full-text index over string attributes (a storage hint, like addIndex): the
    // store keeps their folded text (text::fold) in an index maintained with every
    // write, and answers case- and diacritic-insensitive `contains` on them from it.
    // The results are exactly those of the same predicate without the index.
    EntityDescription& addSearchIndex(const QStringList& attributeNames);
    // Stores a string attribute's hexadecimal values as bytes (see storesHexAsBytes).
    EntityDescription& setStoresHexAsBytes(const QString& attributeName, bool asBytes = true);
    EntityDescription& setObjectFactory(ManagedObjectFactory factory);
    // Marks an attribute indexed or allows it external storage after the fact
    // (used when a model variant is derived from another).
    EntityDescription& setIndexed(const QString& attributeName, bool indexed = true);
    EntityDescription& setAllowsExternalBinaryStorage(const QString& attributeName, bool allows);
    EntityDescription& setReadOnDemand(const QString& attributeName, bool onDemand = true);

    const std::vector<PropertyDescription>& properties() const { return properties_; }
    const PropertyDescription& property(int index) const { return properties_[size_t(index)]; }
    // The index of a property by name, or -1.
    int indexOf(QStringView name) const;
    const PropertyDescription* property(QStringView name) const;
    const QList<QStringList>& uniquenessConstraints() const { return uniquenessConstraints_; }
    const QList<IndexDescription>& indexes() const { return indexes_; }
    // The attributes of the full-text index, in model order; empty without one.
    const QStringList& searchableAttributes() const { return searchable_; }
    bool isSearchable(int propertyIndex) const;

    // Column layout of the entity's table: property indexes of the attributes and
    // to-one relationships, in model order with binary attributes last, so that a
    // listing that skips them never reads their overflow pages.
    const std::vector<int>& columns() const { return columns_; }
    // Position of a property in columns(), or -1 for a to-many relationship.
    int columnOf(int propertyIndex) const { return columnOf_[size_t(propertyIndex)]; }

    const ManagedObjectModel* model() const { return model_; }
    std::unique_ptr<ManagedObject> makeObject() const;

private:
    friend class ManagedObjectModel;
    QString name_;
    std::vector<PropertyDescription> properties_;
    QHash<QString, int> indexByName_;
    QList<QStringList> uniquenessConstraints_;
    QList<IndexDescription> indexes_;
    QStringList searchable_;
    ManagedObjectFactory factory_;
    std::vector<int> columns_;
    std::vector<int> columnOf_;
    const ManagedObjectModel* model_ = nullptr;
};

// A frozen set of entities, shared by every container that uses it. Several
// models may coexist; entities are always looked up in the model of a context.
class ManagedObjectModel {
public:
    // Validates and freezes the entities. Throws Error (NSCocoaErrorDomain 134060)
    // for a malformed model: a bad name, a duplicate, an unresolved relationship or
    // inverse, a default of the wrong type, a constraint on an unknown attribute.
    static std::shared_ptr<const ManagedObjectModel> make(std::vector<EntityDescription> entities);

    const std::vector<std::unique_ptr<EntityDescription>>& entities() const { return entities_; }
    const EntityDescription* entity(QStringView name) const;
    // The entity descriptions as values, to derive another model variant from this one.
    std::vector<EntityDescription> entityDescriptions() const;

    // A digest of what a store file depends on: entity names, attribute names,
    // types and optionality, relationships and uniqueness constraints. Defaults,
    // indexes and the external-storage hint do not count.
    const QByteArray& versionHash() const { return versionHash_; }

private:
    ManagedObjectModel() = default;
    std::vector<std::unique_ptr<EntityDescription>> entities_;
    QHash<QString, const EntityDescription*> byName_;
    QByteArray versionHash_;
};

// Converts a value to the canonical QVariant form of an attribute type (see
// AttributeType); an invalid variant stays invalid. Returns false when the value
// cannot represent that type; `out` then holds the value unchanged.
bool coerceAttributeValue(AttributeType type, const QVariant& value, QVariant& out);

// Equality and order of two canonical attribute values the way the store compares
// them: strings by code point, UUIDs by their 16 bytes, nil equal only to nil and
// ordered before every value.
bool attributeValuesEqual(AttributeType type, const QVariant& a, const QVariant& b);
int compareAttributeValues(AttributeType type, const QVariant& a, const QVariant& b);

} // namespace brovik
