#pragma once

#include "core/objectstore/ObjectID.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <type_traits>

namespace brovik {

class ManagedObject;

// A typed condition over the objects of one entity. The same tree is compiled to
// SQL with bound parameters (column names come only from the model) and evaluated
// in memory over objects with unsaved changes; both give the same answer.
//
//     Key("checksum") == checksum && Key("pinboard").isNil()
//     Key("textContent").contains(query, Predicate::caseDiacriticInsensitive)
//     Predicate::selfIn(ids)
//
// Values compare as the attribute's type. A relationship key compares with an
// ObjectID or a ManagedObject* (both wrapped in QVariant) or nil.
class Predicate {
public:
    enum Option { none = 0, caseDiacriticInsensitive = 1 };
    enum class Operator {
        equal,
        notEqual,
        less,
        lessOrEqual,
        greater,
        greaterOrEqual,
        in,
        contains,
        beginsWith
    };
    enum class Kind { truePredicate, comparison, self, selfIn, conjunction, disjunction, negation };

    struct Node {
        Kind kind = Kind::truePredicate;
        QString key;
        Operator op = Operator::equal;
        QVariant value;      // comparison constant (nil for nil tests)
        QVariantList values; // IN list
        QList<ObjectID> ids; // SELF / SELF IN
        int options = none;
        QList<Predicate> operands;
    };

    // The predicate that every object satisfies (also what "no predicate" means).
    Predicate();

    static Predicate compare(const QString& key, Operator op, const QVariant& value, int options = none);
    static Predicate in(const QString& key, const QVariantList& values);
    static Predicate self(const ObjectID& id);
    static Predicate self(const ManagedObject* object);
    static Predicate selfIn(const QList<ObjectID>& ids);
    static Predicate andAll(const QList<Predicate>& operands);
    static Predicate orAll(const QList<Predicate>& operands);

    bool isTrue() const { return node_->kind == Kind::truePredicate; }
    // Whether an object meets the condition, judged in memory over its current
    // values (loading them as needed), exactly as a fetch would judge its saved
    // row. Throws Error (134060) for a key its entity does not have.
    bool evaluate(const ManagedObject& object) const;
    const Node& node() const { return *node_; }

    friend Predicate operator&&(const Predicate& a, const Predicate& b) { return andAll({a, b}); }
    friend Predicate operator||(const Predicate& a, const Predicate& b) { return orAll({a, b}); }
    friend Predicate operator!(const Predicate& a);

private:
    explicit Predicate(std::shared_ptr<const Node> node)
        : node_(std::move(node)) {}
    std::shared_ptr<const Node> node_;
};

// The left side of a comparison: `Key("createdAt") < date`.
class Key {
public:
    explicit Key(QString name)
        : name_(std::move(name)) {}

    Predicate operator==(const QVariant& value) const { return cmp(Predicate::Operator::equal, value); }
    Predicate operator!=(const QVariant& value) const { return cmp(Predicate::Operator::notEqual, value); }
    Predicate operator<(const QVariant& value) const { return cmp(Predicate::Operator::less, value); }
    Predicate operator<=(const QVariant& value) const { return cmp(Predicate::Operator::lessOrEqual, value); }
    Predicate operator>(const QVariant& value) const { return cmp(Predicate::Operator::greater, value); }
    Predicate operator>=(const QVariant& value) const {
        return cmp(Predicate::Operator::greaterOrEqual, value);
    }
    // Relationship keys: equal to an object (of any entity class) or an ID; null is
    // nil. (A template, so that a literal 0 still compares as a number.)
    template <typename T, typename = std::enable_if_t<std::is_base_of_v<ManagedObject, T>>>
    Predicate operator==(const T* object) const {
        return cmp(Predicate::Operator::equal, objectValue(object));
    }
    template <typename T, typename = std::enable_if_t<std::is_base_of_v<ManagedObject, T>>>
    Predicate operator!=(const T* object) const {
        return cmp(Predicate::Operator::notEqual, objectValue(object));
    }
    Predicate operator==(const ObjectID& id) const { return cmp(Predicate::Operator::equal, idValue(id)); }
    Predicate operator!=(const ObjectID& id) const { return cmp(Predicate::Operator::notEqual, idValue(id)); }
    Predicate isNil() const { return cmp(Predicate::Operator::equal, QVariant()); }
    Predicate isNotNil() const { return cmp(Predicate::Operator::notEqual, QVariant()); }
    Predicate in(const QVariantList& values) const { return Predicate::in(name_, values); }
    Predicate contains(const QString& text, int options = Predicate::none) const {
        return Predicate::compare(name_, Predicate::Operator::contains, text, options);
    }
    Predicate beginsWith(const QString& text, int options = Predicate::none) const {
        return Predicate::compare(name_, Predicate::Operator::beginsWith, text, options);
    }

private:
    static QVariant idValue(const ObjectID& id) { return id.isNull() ? QVariant() : QVariant::fromValue(id); }
    static QVariant objectValue(const ManagedObject* object);
    Predicate cmp(Predicate::Operator op, const QVariant& value) const {
        return Predicate::compare(name_, op, value);
    }
    QString name_;
};

} // namespace brovik

Q_DECLARE_METATYPE(brovik::ManagedObject*)
