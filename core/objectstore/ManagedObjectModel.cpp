/*
 * Builds an object model from entity descriptions and defines how attribute values are normalised,
 * ordered and compared. Descriptions are filled by chained calls that mostly record what they are
 * given; ManagedObjectModel::make then takes them over, checks them, links relationships to their
 * destinations, assigns columns and computes a version hash. make throws on the first invalid
 * declaration, so a caller never receives a half-built model. entityDescriptions goes the other
 * way, giving copies stripped of the links and columns so that they can be passed to make again.
 * The value functions at the end share one convention: an invalid QVariant is nil.
 */
#include "core/objectstore/ManagedObjectModel.h"

#include "core/objectstore/ManagedObject.h"
#include "core/support/Error.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cstring>

namespace brovik {

namespace {

Error modelError(const QString& what) {
    return Error(CocoaError::domain, CocoaError::coreData,
                 QStringLiteral("Invalid object model: %1").arg(what));
}

// An ASCII letter must come first, so "_id", "2nd" and an empty name are all refused. The pattern
// is static, so it is built on the first call and reused.
bool isValidName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    return pattern.match(name).hasMatch();
}

// These strings feed the version hash in make, so rewording one changes the hash of every model
// that has an attribute of that type.
const char* typeName(AttributeType type) {
    switch (type) {
    case AttributeType::uuid:
        return "uuid";
    case AttributeType::date:
        return "date";
    case AttributeType::int16:
        return "int16";
    case AttributeType::int64:
        return "int64";
    case AttributeType::boolean:
        return "boolean";
    case AttributeType::double_:
        return "double";
    case AttributeType::string:
        return "string";
    case AttributeType::binary:
        return "binary";
    }
    return "?";
}

} // namespace

EntityDescription::EntityDescription(QString name)
    : name_(std::move(name)) {}

// The name is copied into the property before the attribute is moved, since the moved-from
// attribute can no longer supply it. Duplicate names aren't refused here: the name lookup then
// points to the later property, and make throws when it meets the second one.
EntityDescription& EntityDescription::addAttribute(AttributeDescription attribute) {
    PropertyDescription property;
    property.kind = PropertyDescription::Kind::attribute;
    property.name = attribute.name;
    property.attribute = std::move(attribute);
    // Taken before push_back, so the index equals the property's position in properties_. indexOf,
    // columnOf_ and inverseIndex all rely on this equality.
    property.index = int(properties_.size());
    indexByName_.insert(property.name, property.index);
    properties_.push_back(std::move(property));
    return *this;
}

EntityDescription& EntityDescription::addAttribute(const QString& name, AttributeType type, bool isOptional,
                                                   const QVariant& defaultValue) {
    AttributeDescription attribute;
    attribute.name = name;
    attribute.type = type;
    attribute.isOptional = isOptional;
    attribute.defaultValue = defaultValue;
    return addAttribute(std::move(attribute));
}

EntityDescription& EntityDescription::addToOne(const QString& name, const QString& destination,
                                               const QString& inverse, bool isOptional) {
    PropertyDescription property;
    property.kind = PropertyDescription::Kind::toOne;
    property.name = name;
    // The false marks the relationship as to-one; addToMany passes true there. The destination and
    // inverse are plain names at this point, so the other entity may be declared later; make
    // resolves them.
    property.relationship = {name, destination, inverse, false, isOptional, DeleteRule::nullify};
    property.index = int(properties_.size());
    indexByName_.insert(name, property.index);
    properties_.push_back(std::move(property));
    return *this;
}

EntityDescription& EntityDescription::addToMany(const QString& name, const QString& destination,
                                                const QString& inverse) {
    PropertyDescription property;
    property.kind = PropertyDescription::Kind::toMany;
    property.name = name;
    // The second true makes a to-many relationship optional in every case, which is why this
    // method has no isOptional parameter, unlike addToOne.
    property.relationship = {name, destination, inverse, true, true, DeleteRule::nullify};
    property.index = int(properties_.size());
    indexByName_.insert(name, property.index);
    properties_.push_back(std::move(property));
    return *this;
}

// Each call adds a separate constraint, and the names in one list belong together. They are looked
// up in make, so attributes may be added after this call.
EntityDescription& EntityDescription::addUniquenessConstraint(const QStringList& attributeNames) {
    uniquenessConstraints_.append(attributeNames);
    return *this;
}

EntityDescription& EntityDescription::addIndex(const QStringList& propertyNames,
                                               const QStringList& descending) {
    // Names listed in descending must also occur in propertyNames; make throws otherwise.
    indexes_.append({propertyNames, descending});
    return *this;
}

// Calls accumulate into a single list for the entity, and a repeated name is kept once. That a
// name refers to a string attribute is checked in make.
EntityDescription& EntityDescription::addSearchIndex(const QStringList& attributeNames) {
    for (const auto& name : attributeNames) {
        if (!searchable_.contains(name))
            searchable_.append(name);
    }
    return *this;
}

// Must follow the addAttribute call for the same name: an unknown name or a relationship is
// ignored without an error. The flag is valid for string attributes alone, which make enforces.
EntityDescription& EntityDescription::setStoresHexAsBytes(const QString& attributeName, bool asBytes) {
    const int index = indexOf(attributeName);
    if (index >= 0 && properties_[size_t(index)].isAttribute())
        properties_[size_t(index)].attribute.storesHexAsBytes = asBytes;
    return *this;
}

// propertyIndex isn't range-checked, so it must be a position in this entity's properties_.
bool EntityDescription::isSearchable(int propertyIndex) const {
    return !searchable_.isEmpty() && searchable_.contains(properties_[size_t(propertyIndex)].name);
}

EntityDescription& EntityDescription::setObjectFactory(ManagedObjectFactory factory) {
    factory_ = std::move(factory);
    return *this;
}

// Works on an attribute that has already been added; any other name leaves the description
// unchanged. The two setters below follow the same rule.
EntityDescription& EntityDescription::setIndexed(const QString& attributeName, bool indexed) {
    const int index = indexOf(attributeName);
    if (index >= 0 && properties_[size_t(index)].isAttribute())
        properties_[size_t(index)].attribute.isIndexed = indexed;
    return *this;
}

EntityDescription& EntityDescription::setAllowsExternalBinaryStorage(const QString& attributeName,
                                                                     bool allows) {
    const int index = indexOf(attributeName);
    if (index >= 0 && properties_[size_t(index)].isAttribute())
        properties_[size_t(index)].attribute.allowsExternalBinaryStorage = allows;
    return *this;
}

EntityDescription& EntityDescription::setReadOnDemand(const QString& attributeName, bool onDemand) {
    const int index = indexOf(attributeName);
    if (index >= 0 && properties_[size_t(index)].isAttribute())
        properties_[size_t(index)].attribute.isReadOnDemand = onDemand;
    return *this;
}

int EntityDescription::indexOf(QStringView name) const {
    // QHash lookup by view without allocating for the common short names.
    const auto it = indexByName_.constFind(name.toString());
    return it == indexByName_.cend() ? -1 : it.value();
}

// The pointer refers into properties_, so don't hold it across a call that adds a property. It is
// null for an unknown name.
const PropertyDescription* EntityDescription::property(QStringView name) const {
    const int index = indexOf(name);
    return index < 0 ? nullptr : &properties_[size_t(index)];
}

// Falls back to a plain ManagedObject when no factory was set.
std::unique_ptr<ManagedObject> EntityDescription::makeObject() const {
    if (factory_)
        return factory_();
    return std::make_unique<ManagedObject>();
}

// Works in two passes. The first registers every entity by name, so that the second can resolve
// relationships to entities declared later in the list or to the entity itself. Both passes keep
// the given order, and the hash follows it: reordering entities or properties gives a different
// versionHash_.
std::shared_ptr<const ManagedObjectModel> ManagedObjectModel::make(std::vector<EntityDescription> entities) {
    std::shared_ptr<ManagedObjectModel> model(new ManagedObjectModel);
    for (auto& description : entities) {
        if (!isValidName(description.name()))
            throw modelError(QStringLiteral("entity name \"%1\"").arg(description.name()));
        if (model->byName_.contains(description.name()))
            throw modelError(QStringLiteral("duplicate entity \"%1\"").arg(description.name()));
        // Each entity gets its own heap allocation because byName_ and property.destination keep
        // raw pointers to it, which must stay valid while entities_ grows. The name checks above
        // have to come before this move empties the description.
        auto entity = std::make_unique<EntityDescription>(std::move(description));
        // A plain back pointer: it is valid only as long as the model lives.
        entity->model_ = model.get();
        model->byName_.insert(entity->name(), entity.get());
        model->entities_.push_back(std::move(entity));
    }

    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (auto& entity : model->entities_) {
        hash.addData(QByteArrayView("E:"));
        hash.addData(entity->name().toUtf8());
        // indexByName_ can't reveal duplicates, since a second insert replaces the first, so names
        // are tracked separately while walking the properties.
        QSet<QString> seen;
        for (auto& property : entity->properties_) {
            if (!isValidName(property.name))
                throw modelError(
                    QStringLiteral("property name \"%1.%2\"").arg(entity->name(), property.name));
            if (seen.contains(property.name))
                throw modelError(
                    QStringLiteral("duplicate property \"%1.%2\"").arg(entity->name(), property.name));
            seen.insert(property.name);
            if (property.isAttribute()) {
                auto& attribute = property.attribute;
                if (attribute.defaultValue.isValid()) {
                    // A default is stored in the same form as any coerced value, for example an
                    // int 0 on an int64 attribute becomes a qint64 0. A default of the wrong type
                    // stops the build.
                    QVariant coerced;
                    if (!coerceAttributeValue(attribute.type, attribute.defaultValue, coerced))
                        throw modelError(
                            QStringLiteral("default value of \"%1.%2\"").arg(entity->name(), property.name));
                    attribute.defaultValue = coerced;
                }
                if (attribute.storesHexAsBytes && attribute.type != AttributeType::string)
                    throw modelError(QStringLiteral("hexadecimal storage of \"%1.%2\"")
                                         .arg(entity->name(), property.name));
                // A required string attribute "title" adds "|A:title:string:0". Default values
                // aren't part of the text, so changing one leaves the hash as it was.
                hash.addData(QStringLiteral("|A:%1:%2:%3")
                                 .arg(property.name, QLatin1String(typeName(attribute.type)))
                                 .arg(attribute.isOptional ? 1 : 0)
                                 .toUtf8());
                continue;
            }
            auto& relationship = property.relationship;
            const auto* destination = model->entity(relationship.destinationEntityName);
            if (!destination)
                throw modelError(
                    QStringLiteral("destination of \"%1.%2\"").arg(entity->name(), property.name));
            property.destination = destination;
            property.inverseIndex = destination->indexOf(relationship.inverseName);
            // The empty name is tested separately because the destination may come later in the
            // list, with its own property names still unchecked.
            if (property.inverseIndex < 0 || relationship.inverseName.isEmpty())
                throw modelError(QStringLiteral("inverse of \"%1.%2\"").arg(entity->name(), property.name));
            const auto& inverse = destination->property(property.inverseIndex);
            // Both sides must name each other, and exactly one must be to-many. For example,
            // Author.books (to-many, destination Book, inverse author) needs Book.author to be
            // to-one with destination Author and inverse books. One-to-one and many-to-many pairs
            // therefore throw, as does a relationship that is its own inverse.
            if (inverse.isAttribute() || inverse.relationship.inverseName != property.name ||
                inverse.relationship.destinationEntityName != entity->name() ||
                property.isToMany() == inverse.isToMany())
                throw modelError(
                    QStringLiteral("inverse of \"%1.%2\" does not match").arg(entity->name(), property.name));
            hash.addData(QStringLiteral("|R:%1:%2:%3:%4:%5")
                             .arg(property.name, relationship.destinationEntityName, relationship.inverseName)
                             .arg(property.isToMany() ? 1 : 0)
                             .arg(relationship.isOptional ? 1 : 0)
                             .toUtf8());
        }
        for (const auto& constraint : entity->uniquenessConstraints_) {
            if (constraint.isEmpty())
                throw modelError(QStringLiteral("empty uniqueness constraint on \"%1\"").arg(entity->name()));
            for (const auto& name : constraint) {
                const auto* property = entity->property(name);
                if (!property || !property->hasColumn())
                    throw modelError(
                        QStringLiteral("uniqueness constraint on \"%1.%2\"").arg(entity->name(), name));
            }
            // The order of names within a constraint counts towards the hash. The plain indexes
            // and search indexes checked below add nothing to it.
            hash.addData(QStringLiteral("|U:%1").arg(constraint.join(QLatin1Char(','))).toUtf8());
        }

        for (const auto& index : entity->indexes_) {
            if (index.properties.isEmpty())
                throw modelError(QStringLiteral("empty index on \"%1\"").arg(entity->name()));
            // Catches a descending name that isn't part of the index itself.
            for (const auto& name : index.descending) {
                if (!index.properties.contains(name))
                    throw modelError(QStringLiteral("index on \"%1.%2\"").arg(entity->name(), name));
            }
            for (const auto& name : index.properties) {
                const auto* property = entity->property(name);
                if (!property || !property->hasColumn())
                    throw modelError(QStringLiteral("index on \"%1.%2\"").arg(entity->name(), name));
            }
        }

        for (const auto& name : std::as_const(entity->searchable_)) {
            const auto* property = entity->property(name);
            if (!property || !property->isAttribute() || property->attribute.type != AttributeType::string)
                throw modelError(QStringLiteral("search index on \"%1.%2\"").arg(entity->name(), name));
        }
        // Model order, so that equal declarations give equal indexes.
        std::sort(
            entity->searchable_.begin(), entity->searchable_.end(),
            [&](const QString& a, const QString& b) { return entity->indexOf(a) < entity->indexOf(b); });

        // columns_ maps a column to its property index and columnOf_ maps back, with -1 for a
        // property that has no column.
        entity->columnOf_.assign(entity->properties_.size(), -1);
        // Pass 0 places the non-binary columns and pass 1 the binary ones, so binary data comes
        // last in each row. With properties a (binary), b (string) and c (string), all having
        // columns, columns_ becomes {1, 2, 0} and columnOf_ becomes {2, 0, 1}.
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& property : entity->properties_) {
                if (!property.hasColumn() || property.isBinary() != (pass == 1))
                    continue;
                entity->columnOf_[size_t(property.index)] = int(entity->columns_.size());
                entity->columns_.push_back(property.index);
            }
        }
    }
    model->versionHash_ = hash.result().toHex();
    return model;
}

// Returns null for an unknown name. The model keeps ownership of the entity.
const EntityDescription* ManagedObjectModel::entity(QStringView name) const {
    return byName_.value(name.toString(), nullptr);
}

// The copies keep what make has normalised, such as coerced defaults and sorted search names, but
// nothing that points into this model, so they may outlive it.
std::vector<EntityDescription> ManagedObjectModel::entityDescriptions() const {
    std::vector<EntityDescription> copies;
    copies.reserve(entities_.size());
    for (const auto& entity : entities_) {
        EntityDescription copy = *entity;
        copy.model_ = nullptr;
        // make appends to columns_ without clearing it, so leftover entries would shift every
        // column number in the new model.
        copy.columns_.clear();
        copy.columnOf_.clear();
        for (auto& property : copy.properties_) {
            property.destination = nullptr;
            property.inverseIndex = -1;
        }
        copies.push_back(std::move(copy));
    }
    return copies;
}

// Converts a value to the one representation used for its type. Nil is accepted for every type;
// whether an attribute is optional isn't considered here. On failure the result is false and out
// holds the original value unchanged.
bool coerceAttributeValue(AttributeType type, const QVariant& value, QVariant& out) {
    if (!value.isValid()) {
        out = QVariant();
        return true;
    }
    const int id = value.metaType().id();
    auto fail = [&] {
        out = value;
        return false;
    };
    switch (type) {
    case AttributeType::uuid:
        if (id == QMetaType::QUuid) {
            out = value;
            return true;
        }
        return fail();
    case AttributeType::date:
        if (id == QMetaType::QDateTime) {
            const QDateTime date = value.toDateTime();
            if (!date.isValid())
                return fail();
            // Dates are normalised to UTC. The instant stays the same, so 12:00 at +02:00 becomes
            // 10:00 UTC.
            out = date.timeSpec() == Qt::UTC ? value : QVariant(date.toUTC());
            return true;
        }
        return fail();
    case AttributeType::int16:
    case AttributeType::int64:
        switch (id) {
        // Both integer types are held as qint64. Strings and floating-point values are refused,
        // not parsed or rounded.
        case QMetaType::LongLong:
            out = value;
            return true;
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::SChar:
        case QMetaType::UShort:
        case QMetaType::UInt:
        case QMetaType::Bool:
            out = QVariant(value.toLongLong());
            return true;
        case QMetaType::ULongLong:
        case QMetaType::ULong:
            // Unsigned values above 9223372036854775807 don't fit in a qint64 and would turn
            // negative, so they are refused.
            if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
                return fail();
            out = QVariant(value.toLongLong());
            return true;
        default:
            return fail();
        }
    case AttributeType::boolean:
        if (id == QMetaType::Bool) {
            out = value;
            return true;
        }
        // Any non-zero integer counts as true, so 2 and -1 both give true.
        if (id == QMetaType::Int || id == QMetaType::LongLong) {
            out = QVariant(value.toLongLong() != 0);
            return true;
        }
        return fail();
    case AttributeType::double_:
        if (id == QMetaType::Double) {
            out = value;
            return true;
        }
        if (id == QMetaType::Float || id == QMetaType::Int || id == QMetaType::LongLong) {
            out = QVariant(value.toDouble());
            return true;
        }
        return fail();
    case AttributeType::string:
        if (id == QMetaType::QString) {
            out = value;
            return true;
        }
        return fail();
    case AttributeType::binary:
        if (id == QMetaType::QByteArray) {
            out = value;
            return true;
        }
        return fail();
    }
    return fail();
}

namespace {

// Code point order of two UTF-16 strings (the order of their UTF-8 bytes, which
// is how SQLite compares text).
int compareCodePoints(const QString& a, const QString& b) {
    // The first differing code unit decides. If two surrogate pairs share their first half, the
    // second halves lie in the same range and still compare correctly.
    const qsizetype n = std::min(a.size(), b.size());
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t ca = pa[i].unicode();
        char16_t cb = pb[i].unicode();
        if (ca == cb)
            continue;
        // Surrogates (U+D800..U+DFFF) encode code points above U+FFFF, which sort
        // after U+E000..U+FFFF: move them above that range for the comparison.
        auto key = [](char16_t c) -> uint32_t {
            if (c < 0xD800)
                return c;
            // U+E000..U+FFFF moves down to D800..F7FF and surrogates move up to F800..FFFF, so the
            // two ranges swap without overlapping. U+FF5E gets key F75E, while U+1F600, which
            // starts with D83D, gets F83D and sorts after it; the raw units would give the
            // reverse.
            return c >= 0xE000 ? c - 0x800u : c + 0x2000u;
        };
        return key(ca) < key(cb) ? -1 : 1;
    }
    // One string is a prefix of the other, so the shorter sorts first: "ab" before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template <typename T> int compareValues(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

// Returns exactly -1, 0 or 1. Nil sorts before every value, and two nils are equal. Both values
// should already have the form coerceAttributeValue produces, since the conversions below don't
// report a mismatch.
int compareAttributeValues(AttributeType type, const QVariant& a, const QVariant& b) {
    const bool aNil = !a.isValid();
    const bool bNil = !b.isValid();
    if (aNil || bNil)
        return aNil == bNil ? 0 : (aNil ? -1 : 1);
    switch (type) {
    case AttributeType::uuid: {
        // The 16 bytes come in the order of the UUID's written form, so this matches sorting the
        // lower-case text.
        const QByteArray ba = a.toUuid().toRfc4122();
        const QByteArray bb = b.toUuid().toRfc4122();
        const int c = std::memcmp(ba.constData(), bb.constData(), 16);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case AttributeType::date:
        // Compares instants to the millisecond, whatever time zone each value carries.
        return compareValues(a.toDateTime().toMSecsSinceEpoch(), b.toDateTime().toMSecsSinceEpoch());
    case AttributeType::int16:
    case AttributeType::int64:
        return compareValues(a.toLongLong(), b.toLongLong());
    case AttributeType::boolean:
        return compareValues(int(a.toBool()), int(b.toBool()));
    case AttributeType::double_:
        return compareValues(a.toDouble(), b.toDouble());
    case AttributeType::string:
        return compareCodePoints(a.toString(), b.toString());
    case AttributeType::binary: {
        const QByteArray ba = a.toByteArray();
        const QByteArray bb = b.toByteArray();
        // Compares the shared length as unsigned bytes; if that part is equal, the shorter array
        // sorts first, so 01 02 precedes 01 02 00.
        const int c = std::memcmp(ba.constData(), bb.constData(), size_t(std::min(ba.size(), bb.size())));
        if (c != 0)
            return c < 0 ? -1 : 1;
        return compareValues(ba.size(), bb.size());
    }
    }
    return 0;
}

// Nil equals nil and nothing else.
bool attributeValuesEqual(AttributeType type, const QVariant& a, const QVariant& b) {
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return true;
    switch (type) {
    // Strings and byte arrays need no ordering here, so they use direct equality. For strings this
    // agrees with compareAttributeValues, because compareCodePoints gives 0 just when all code
    // units and the lengths match.
    case AttributeType::string:
        return a.toString() == b.toString();
    case AttributeType::binary:
        return a.toByteArray() == b.toByteArray();
    default:
        return compareAttributeValues(type, a, b) == 0;
    }
}

} // namespace brovik
