/*
 * Builds condition trees from immutable shared nodes and puts them to two uses: compiling a tree
 * to an SQL fragment, and testing it against an object in memory. Both walks switch on the node
 * kind and recurse through compound nodes. Keys are checked against the entity during these walks,
 * so a bad key surfaces there and not when the tree is built. The compiling walk appends to one
 * SqlFragment, whose bindings must stay in the order of the question marks in its text. The
 * fragment also carries usesSearchIndexes, which has to be set before the walk because it decides
 * how text searches are compiled.
 */
#include "core/objectstore/Predicate.h"

#include "core/objectstore/ManagedObject.h"
#include "core/objectstore/PredicateCompiler.h"
#include "core/objectstore/SearchIndex.h"
#include "core/support/Error.h"
#include "core/support/Text.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <optional>

namespace brovik {

// Allocates a node with its default kind, truePredicate, so node_ is never null here and isTrue()
// and node() can dereference it without a check.
Predicate::Predicate()
    : node_(std::make_shared<const Node>()) {}

// Stores the key and value exactly as given. The value is coerced to the attribute's type only
// when the predicate is compiled or evaluated, since no entity is known yet.
Predicate Predicate::compare(const QString& key, Operator op, const QVariant& value, int options) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::comparison;
    node->key = key;
    node->op = op;
    node->value = value;
    node->options = options;
    return Predicate(std::move(node));
}

// Fills `values` and leaves `value` unset, so code handling Operator::in must read the list. Nil
// elements and duplicates are kept, and nil elements get their own treatment when compiled.
Predicate Predicate::in(const QString& key, const QVariantList& values) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::comparison;
    node->key = key;
    node->op = Operator::in;
    node->values = values;
    return Predicate(std::move(node));
}

Predicate Predicate::self(const ObjectID& id) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::self;
    node->ids = {id};
    return Predicate(std::move(node));
}

// A null object becomes a null ID. storedKey refuses a null ID, so the compiled condition matches
// no row instead of failing.
Predicate Predicate::self(const ManagedObject* object) {
    return self(object ? object->objectID() : ObjectID());
}

// An empty list is allowed: it compiles to 0 and evaluates to false, so it matches nothing.
Predicate Predicate::selfIn(const QList<ObjectID>& ids) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::selfIn;
    node->ids = ids;
    return Predicate(std::move(node));
}

bool Predicate::evaluate(const ManagedObject& object) const {
    return detail::evaluate(*this, object);
}

// True operands are neutral in a conjunction and are dropped. With none left the result is the
// true predicate, and with one left it is that operand itself: andAll({true, p}) returns p
// unwrapped. A conjunction node therefore has at least two operands.
Predicate Predicate::andAll(const QList<Predicate>& operands) {
    QList<Predicate> kept;
    for (const auto& p : operands) {
        if (!p.isTrue())
            kept.append(p);
    }
    if (kept.isEmpty())
        return Predicate();
    if (kept.size() == 1)
        return kept.first();
    auto node = std::make_shared<Node>();
    node->kind = Kind::conjunction;
    node->operands = kept;
    return Predicate(std::move(node));
}

// One true operand makes the whole result true, so the others are discarded. Nested disjunctions
// are not flattened: a || b || c becomes a disjunction holding (a || b) and c.
Predicate Predicate::orAll(const QList<Predicate>& operands) {
    for (const auto& p : operands) {
        if (p.isTrue())
            return Predicate();
    }
    if (operands.size() == 1)
        return operands.first();
    auto node = std::make_shared<Node>();
    node->kind = Kind::disjunction;
    node->operands = operands;
    return Predicate(std::move(node));
}

// Wraps the operand without simplifying it, so a double negation stays two nodes deep. Both walks
// read operands.first() and rely on this single operand.
Predicate operator!(const Predicate& a) {
    auto node = std::make_shared<Predicate::Node>();
    node->kind = Predicate::Kind::negation;
    node->operands = {a};
    return Predicate(std::move(node));
}

// A null pointer and an object whose ID is null both end as an invalid QVariant, which is the form
// of nil. It is defined here because the header only forward-declares ManagedObject.
QVariant Key::objectValue(const ManagedObject* object) {
    return object ? idValue(object->objectID()) : QVariant();
}

namespace detail {

namespace {

using Op = Predicate::Operator;

Error predicateError(const QString& what) {
    return Error(CocoaError::domain, CocoaError::coreData, QStringLiteral("Invalid predicate: %1").arg(what));
}

// Shared by the compiler and the in-memory evaluator, so both reject the same keys with the same
// error. To-many relationships are refused along with unknown names. The reference points into the
// entity description and is valid only as long as that is.
const PropertyDescription& propertyFor(const EntityDescription& entity, const QString& key) {
    const auto* property = entity.property(key);
    if (!property || property->isToMany())
        throw predicateError(
            QStringLiteral("%1 has no attribute or to-one relationship \"%2\"").arg(entity.name(), key));
    return *property;
}

// The ObjectID a relationship comparison names (from an ObjectID or a
// ManagedObject*), or a null ID for nil.
ObjectID objectIDOf(const QVariant& value, const QString& key) {
    if (!value.isValid())
        return {};
    // The exact type test matters: a value that could merely be converted to an ObjectID is not
    // accepted and goes on to the checks below.
    if (value.canConvert<ObjectID>() && value.metaType() == QMetaType::fromType<ObjectID>())
        return value.value<ObjectID>();
    if (value.metaType() == QMetaType::fromType<ManagedObject*>()) {
        const auto* object = value.value<ManagedObject*>();
        return object ? object->objectID() : ObjectID();
    }
    throw predicateError(QStringLiteral("\"%1\" compares with an object or object ID").arg(key));
}

// Throws when the value cannot take the attribute's type. Callers read an invalid result as nil
// and must test for it before using the value in SQL.
QVariant coerced(const PropertyDescription& property, const QVariant& value) {
    QVariant out;
    if (!coerceAttributeValue(property.attribute.type, value, out))
        throw predicateError(QStringLiteral("value of the wrong type for \"%1\"").arg(property.name));
    return out;
}

// The stored form of an object ID in this table's foreign key column, or nullopt
// when no stored row can hold it (temporary, another entity or store).
std::optional<qint64> storedKey(const ObjectID& id, const EntityDescription* entity, const QUuid& store) {
    // The entity is compared by address, so the ID must refer to the very same EntityDescription
    // instance as the model in use.
    if (id.isNull() || id.isTemporary() || id.entity() != entity || id.storeIdentifier() != store)
        return std::nullopt;
    return id.primaryKey();
}

using sqlite::quoted;

void compileNode(const Predicate& predicate, const EntityDescription& entity, const QUuid& store,
                 SqlFragment& out);

// Expects `column` to be quoted already, as it is pasted into the text. 64 keys give 64
// placeholders with one binding each, while 65 keys give a single placeholder and a single JSON
// binding.
void compileKeyIn(const QByteArray& column, const QList<qint64>& keys, SqlFragment& out) {
    // With no keys the condition is the constant 0, which stays a complete expression that the
    // caller can join with OR.
    if (keys.isEmpty()) {
        out.sql += '0';
        return;
    }
    if (keys.size() <= 64) {
        out.sql += '(' + column + " IN (";
        for (qsizetype i = 0; i < keys.size(); ++i) {
            out.sql += i ? ", ?" : "?";
            SqlBinding b;
            b.kind = SqlBinding::Kind::int64;
            b.integer = keys[i];
            out.bindings.append(b);
        }
        out.sql += "))";
        return;
    }
    // Long lists go in as one bound JSON array rather than thousands of parameters.
    out.sql += '(' + column + " IN (SELECT value FROM json_each(?)))";
    SqlBinding b;
    b.kind = SqlBinding::Kind::jsonIntegers;
    b.json = sqlite::jsonIntegers(keys);
    out.bindings.append(b);
}

// The rows whose folded value of any of `columns` contains `foldedNeedle`, from
// the entity's full-text index and its list of values too long to index whole.
void compileSearch(const QStringList& columns, const QString& foldedNeedle, const EntityDescription& entity,
                   SqlFragment& out) {
    // One binding object is reused for each append below, with only its value swapped in between.
    SqlBinding b;
    b.kind = SqlBinding::Kind::value;
    b.type = AttributeType::string;
    b.value = foldedNeedle;
    if (!searchIndexAnswers(foldedNeedle)) {
        // Tested on the rows as they are read: a list of the matching keys made
        // first would cost as much again for a needle that most rows hold.
        out.scansText = true;
        // The scan test takes the needle twice per column, so two columns need four bindings.
        out.sql += "(" + scanTestSql(entity, columns) + ")";
        for (qsizetype i = 0; i < 2 * columns.size(); ++i)
            out.bindings.append(b);
        return;
    }
    // Here the index query is bound first and the needle twice per column after it: five bindings
    // for two columns, in the order searchRowsSql expects them.
    out.sql += "(\"_pk\" IN (" + searchRowsSql(entity, columns) + "))";
    b.value = searchIndexQuery(foldedNeedle);
    out.bindings.append(b);
    // Then the needle itself for each column the rows found are checked in
    // (twice: once for a long value, once for any other).
    b.value = foldedNeedle;
    for (qsizetype i = 0; i < 2 * columns.size(); ++i)
        out.bindings.append(b);
}

// For a case- and diacritic-insensitive `contains` that the entity's full-text
// index can answer: the searched attribute and the folded needle.
std::optional<std::pair<QString, QString>>
indexedSearch(const Predicate::Node& node, const EntityDescription& entity, const SqlFragment& out) {
    // Bars anything but a folding `contains`, and also a fragment compiled without search indexes.
    // In those cases the caller falls back to compileComparison's other forms.
    if (!out.usesSearchIndexes || node.kind != Predicate::Kind::comparison || node.op != Op::contains ||
        !(node.options & Predicate::caseDiacriticInsensitive))
        return std::nullopt;
    // An unknown key gives nullopt here and no error. The operand then goes through
    // compileComparison, where propertyFor throws.
    const auto* property = entity.property(node.key);
    if (!property || !property->isAttribute() || property->attribute.type != AttributeType::string ||
        !entity.isSearchable(property->index))
        return std::nullopt;
    // A nil needle or one of the wrong type is likewise left to the plain path, which compiles the
    // first to 0 and throws for the second.
    QVariant needle;
    if (!node.value.isValid() || !coerceAttributeValue(AttributeType::string, node.value, needle))
        return std::nullopt;
    // Needles too short to look up scan the values; an empty needle or one with a NUL (which the index cannot
    // hold) is compiled as a plain comparison.
    QString folded = text::fold(needle.toString());
    if (folded.isEmpty() || folded.contains(QChar(0)))
        return std::nullopt;
    return std::make_pair(property->name, std::move(folded));
}

// Appends the SQL for one key test. To-one relationships are dealt with first and return early, so
// everything after that block can assume an attribute.
void compileComparison(const Predicate::Node& node, const EntityDescription& entity, const QUuid& store,
                       SqlFragment& out) {
    const auto& property = propertyFor(entity, node.key);
    // The quoted name comes from the model's property and not from the caller's key, and the
    // compared values travel as bindings.
    const QByteArray column = quoted(property.name);

    if (property.isToOne()) {
        if (node.op == Op::in) {
            QList<qint64> keys;
            bool nilListed = false;
            for (const auto& v : node.values) {
                const ObjectID id = objectIDOf(v, node.key);
                // SQL's IN does not match NULL, so nil elements are remembered and added as a
                // separate IS NULL test. A list of nil and key 7 yields ((col IN (?)) OR col IS
                // NULL). IDs that no stored row can hold are left out.
                if (id.isNull())
                    nilListed = true;
                else if (auto key = storedKey(id, property.destination, store))
                    keys.append(*key);
            }
            out.sql += '(';
            compileKeyIn(column, keys, out);
            if (nilListed)
                out.sql += " OR " + column + " IS NULL";
            out.sql += ')';
            return;
        }
        if (node.op != Op::equal && node.op != Op::notEqual)
            throw predicateError(QStringLiteral("\"%1\" only supports ==, != and IN").arg(node.key));
        const ObjectID id = objectIDOf(node.value, node.key);
        const bool equal = node.op == Op::equal;
        if (id.isNull()) {
            out.sql += column + (equal ? " IS NULL" : " IS NOT NULL");
            return;
        }
        const auto key = storedKey(id, property.destination, store);
        // No row can hold this ID, so == is false for each row and != is true for each, including
        // rows where the column is NULL.
        if (!key) {
            out.sql += equal ? "0" : "1";
            return;
        }
        // A comparison with NULL yields NULL in SQL, not false. The explicit null tests turn that
        // into 0 for == and 1 for !=, so a surrounding NOT gives a definite answer and an unset
        // relationship counts as different.
        out.sql += equal ? "(" + column + " IS NOT NULL AND " + column + " = ?)"
                         : "(" + column + " IS NULL OR " + column + " <> ?)";
        SqlBinding b;
        b.kind = SqlBinding::Kind::int64;
        b.integer = *key;
        out.bindings.append(b);
        return;
    }

    const AttributeType type = property.attribute.type;
    const bool hexAsBytes = property.attribute.storesHexAsBytes;
    // A value compared for equality binds in its stored form; one compared as
    // text (by order, or as a substring) as text.
    auto bindValue = [&](const QVariant& v, bool asStored = true) {
        SqlBinding b;
        b.kind = SqlBinding::Kind::value;
        b.type = type;
        b.hexAsBytes = hexAsBytes && asStored;
        b.value = v;
        out.bindings.append(b);
    };

    switch (node.op) {
    case Op::equal:
    case Op::notEqual: {
        const QVariant value = coerced(property, node.value);
        const bool equal = node.op == Op::equal;
        // Nil needs IS NULL or IS NOT NULL, because "= NULL" is not true for any row.
        if (!value.isValid()) {
            out.sql += column + (equal ? " IS NULL" : " IS NOT NULL");
            return;
        }
        // As for relationships, the null tests keep the result at 0 or 1, and a row with no value
        // satisfies != against any non-nil constant.
        out.sql += equal ? "(" + column + " IS NOT NULL AND " + column + " = ?)"
                         : "(" + column + " IS NULL OR " + column + " <> ?)";
        bindValue(value);
        return;
    }
    case Op::less:
    case Op::lessOrEqual:
    case Op::greater:
    case Op::greaterOrEqual: {
        const QVariant value = coerced(property, node.value);
        // Nothing is ordered before or after nil, so the condition is false, matching what
        // evaluateComparison returns.
        if (!value.isValid()) {
            out.sql += '0';
            return;
        }
        const char* sqlOp = node.op == Op::less          ? " < ?"
                            : node.op == Op::lessOrEqual ? " <= ?"
                            : node.op == Op::greater     ? " > ?"
                                                         : " >= ?";
        // Ordered as text: bytes and text do not order alike in SQL.
        out.sql += "(" + column + " IS NOT NULL AND " +
                   (hexAsBytes ? sqlite::hexBytesAsText(column) : column) + sqlOp + ")";
        // Passing false binds plain text, to match the column, which is turned into text above
        // when it is kept as bytes.
        bindValue(value, false);
        return;
    }
    case Op::in: {
        QVariantList values;
        bool nilListed = false;
        for (const auto& v : node.values) {
            const QVariant value = coerced(property, v);
            if (value.isValid())
                values.append(value);
            else
                nilListed = true;
        }
        out.sql += '(';
        if (values.isEmpty()) {
            // Only strings and these two integer types take the JSON form. A list of another type
            // binds one parameter per value whatever its length.
            out.sql += '0';
        } else if (values.size() > 64 && (type == AttributeType::string || type == AttributeType::int16 ||
                                          type == AttributeType::int64)) {
            // Long lists go in as one bound JSON array rather than thousands of parameters.
            QJsonArray array;
            for (const QVariant& value : std::as_const(values))
                array.append(QJsonValue::fromVariant(value));
            // The JSON elements are text, so for a column kept as bytes each one goes through
            // brovik_hex_bytes before the comparison.
            out.sql += "(" + column + " IS NOT NULL AND " + column +
                       (hexAsBytes ? " IN (SELECT brovik_hex_bytes(value) FROM json_each(?)))"
                                   : " IN (SELECT value FROM json_each(?)))");
            SqlBinding b;
            b.kind = SqlBinding::Kind::jsonArray;
            b.json = QJsonDocument(array).toJson(QJsonDocument::Compact);
            out.bindings.append(b);
        } else {
            out.sql += "(" + column + " IS NOT NULL AND " + column + " IN (";
            for (qsizetype i = 0; i < values.size(); ++i) {
                out.sql += i ? ", ?" : "?";
                bindValue(values[i]);
            }
            out.sql += "))";
        }
        // NULL cannot match through the guarded IN, so a nil in the list adds its own alternative.
        // A list holding nothing but nil becomes (0 OR col IS NULL).
        if (nilListed)
            out.sql += " OR " + column + " IS NULL";
        out.sql += ')';
        return;
    }
    case Op::contains:
    case Op::beginsWith: {
        if (type != AttributeType::string)
            throw predicateError(QStringLiteral("\"%1\" is not a string attribute").arg(node.key));
        const QVariant needle = coerced(property, node.value);
        if (!needle.isValid()) {
            out.sql += '0';
            return;
        }
        // Must come before the plain forms: it yields a result only if search indexes are in use
        // and can serve this attribute and needle.
        if (const auto search = indexedSearch(node, entity, out)) {
            compileSearch({search->first}, search->second, entity, out);
            return;
        }
        // From here on, each form reads the column's text row by row, and the fragment records
        // that.
        out.scansText = true;
        const bool folded = node.options & Predicate::caseDiacriticInsensitive;
        // A value kept as bytes is searched in its text.
        const QByteArray text = hexAsBytes ? sqlite::hexBytesAsText(column) : column;
        // Without search indexes, a folding `contains` uses a dedicated function that takes the
        // folded needle, in place of folding the whole column and calling instr.
        if (folded && node.op == Op::contains && !out.usesSearchIndexes) {
            const QVariant foldedNeedle(text::fold(needle.toString()));
            if (!hexAsBytes && entity.isSearchable(property.index)) {
                // A long value's head first (the rows are walked one by one).
                out.sql += "(" + column + " IS NOT NULL AND " +
                           valueContainsSql(entity, property.name, quoted(entity.name())) + ")";
                // Bound twice because the fragment from valueContainsSql has two placeholders for
                // the same needle.
                bindValue(foldedNeedle, false);
                bindValue(foldedNeedle, false);
                return;
            }
            out.sql += "(" + column + " IS NOT NULL AND brovik_contains_folded(" + text + ", ?))";
            bindValue(foldedNeedle, false);
            return;
        }
        // instr returns a position counted from 1, or 0 if nothing is found. For "book" in
        // "notebook" it returns 5, so `contains` (> 0) holds and `beginsWith` (= 1) does not.
        const QByteArray haystack = folded ? "brovik_fold(" + text + ")" : text;
        out.sql += "(" + column + " IS NOT NULL AND instr(" + haystack + ", ?)" +
                   (node.op == Op::contains ? " > 0)" : " = 1)");
        // The needle is folded here and the column in SQL. Both sides must be folded or neither,
        // or they would not match.
        bindValue(folded ? QVariant(text::fold(needle.toString())) : needle, false);
        return;
    }
    }
}

// Appends one complete expression for the node together with its bindings. Since placeholders are
// positional, a new case must append its bindings in the same order as its text.
void compileNode(const Predicate& predicate, const EntityDescription& entity, const QUuid& store,
                 SqlFragment& out) {
    const auto& node = predicate.node();
    switch (node.kind) {
    case Predicate::Kind::truePredicate:
        out.sql += '1';
        return;
    case Predicate::Kind::comparison:
        compileComparison(node, entity, store, out);
        return;
    case Predicate::Kind::self:
    case Predicate::Kind::selfIn: {
        QList<qint64> keys;
        for (const auto& id : node.ids) {
            // IDs that cannot be stored in this entity's table are skipped, so a list of temporary
            // IDs alone ends as 0.
            if (auto key = storedKey(id, &entity, store))
                keys.append(*key);
        }
        compileKeyIn("\"_pk\"", keys, out);
        return;
    }
    // Operands are split into indexed searches, grouped by folded needle, and the rest. Two
    // searchable attributes tested for the same word become one compileSearch call with two
    // columns. Only direct operands are grouped, so orAll over a flat list shares more lookups
    // than chained ||.
    case Predicate::Kind::disjunction: {
        // Searches for one needle in several indexed attributes share one lookup.
        QList<std::pair<QString, QStringList>> searches; // folded needle, columns
        QList<const Predicate*> others;
        for (const auto& operand : node.operands) {
            const auto search = indexedSearch(operand.node(), entity, out);
            if (!search) {
                others.append(&operand);
                continue;
            }
            auto it = std::find_if(searches.begin(), searches.end(),
                                   [&](const auto& s) { return s.first == search->second; });
            if (it == searches.end())
                searches.append({search->second, {search->first}});
            else if (!it->second.contains(search->first))
                it->second.append(search->first);
        }
        out.sql += '(';
        bool first = true;
        // Searches are written ahead of the other operands. Reordering is harmless under OR, and
        // text and bindings are appended together, so they stay aligned.
        for (const auto& [needle, columns] : std::as_const(searches)) {
            out.sql += first ? "" : " OR ";
            first = false;
            compileSearch(columns, needle, entity, out);
        }
        for (const Predicate* operand : std::as_const(others)) {
            out.sql += first ? "" : " OR ";
            first = false;
            compileNode(*operand, entity, store, out);
        }
        out.sql += ')';
        return;
    }
    case Predicate::Kind::conjunction: {
        out.sql += '(';
        for (qsizetype i = 0; i < node.operands.size(); ++i) {
            if (i)
                out.sql += " AND ";
            compileNode(node.operands[i], entity, store, out);
        }
        out.sql += ')';
        return;
    }
    case Predicate::Kind::negation:
        // An operand may be a bare "col IS NULL" without parentheses. That works because IS NULL
        // binds tighter than NOT, AND and OR.
        out.sql += "(NOT ";
        compileNode(node.operands.first(), entity, store, out);
        out.sql += ')';
        return;
    }
}

// In-memory counterpart of compileComparison, over the object's current value. A change to the
// meaning of an operator has to be made in both.
bool evaluateComparison(const Predicate::Node& node, const ManagedObject& object) {
    const auto& property = propertyFor(object.entity(), node.key);
    const QVariant current = object.value(property.index);

    if (property.isToOne()) {
        // An unset relationship becomes a null ID, the same form objectIDOf gives nil, so testing
        // for nil is ordinary equality here. Temporary IDs can match too, as nothing is narrowed
        // to stored keys.
        const ObjectID currentID = current.isValid() ? current.value<ObjectID>() : ObjectID();
        if (node.op == Op::in) {
            for (const auto& v : node.values) {
                if (objectIDOf(v, node.key) == currentID)
                    return true;
            }
            return false;
        }
        if (node.op != Op::equal && node.op != Op::notEqual)
            throw predicateError(QStringLiteral("\"%1\" only supports ==, != and IN").arg(node.key));
        const bool same = objectIDOf(node.value, node.key) == currentID;
        return node.op == Op::equal ? same : !same;
    }

    const AttributeType type = property.attribute.type;
    switch (node.op) {
    case Op::equal:
        return attributeValuesEqual(type, current, coerced(property, node.value));
    case Op::notEqual:
        return !attributeValuesEqual(type, current, coerced(property, node.value));
    case Op::less:
    case Op::lessOrEqual:
    case Op::greater:
    case Op::greaterOrEqual: {
        const QVariant value = coerced(property, node.value);
        // Ordering with nil on either side is false, so !(a < b) also holds for an object with no
        // value, whereas a >= b does not.
        if (!current.isValid() || !value.isValid())
            return false;
        // The sign of c tells the order: with a current value of 3 and a constant of 5, c is
        // negative, so < and <= hold.
        const int c = compareAttributeValues(type, current, value);
        return node.op == Op::less          ? c < 0
               : node.op == Op::lessOrEqual ? c <= 0
               : node.op == Op::greater     ? c > 0
                                            : c >= 0;
    }
    case Op::in:
        for (const auto& v : node.values) {
            if (attributeValuesEqual(type, current, coerced(property, v)))
                return true;
        }
        return false;
    case Op::contains:
    case Op::beginsWith: {
        if (type != AttributeType::string)
            throw predicateError(QStringLiteral("\"%1\" is not a string attribute").arg(node.key));
        const QVariant needle = coerced(property, node.value);
        // Checked before the text is extracted, because toString() would turn a missing value into
        // an empty string and let an empty needle match it.
        if (!current.isValid() || !needle.isValid())
            return false;
        const bool folded = node.options & Predicate::caseDiacriticInsensitive;
        const QString haystack = folded ? text::fold(current.toString()) : current.toString();
        const QString what = folded ? text::fold(needle.toString()) : needle.toString();
        return node.op == Op::contains ? haystack.contains(what) : haystack.startsWith(what);
    }
    }
    // Reached only if op holds none of the enumerators, since each case above returns.
    return false;
}

} // namespace

// Gives each binding the next index from firstIndex on, so a statement can have other parameters
// ahead of the fragment. With firstIndex 3 and two bindings, indexes 3 and 4 are used.
void SqlFragment::bindAll(sqlite::Statement& statement, int firstIndex) const {
    int index = firstIndex;
    for (const auto& b : bindings) {
        switch (b.kind) {
        case SqlBinding::Kind::value:
            statement.bindValue(index++, b.type, b.value, b.hexAsBytes);
            break;
        case SqlBinding::Kind::int64:
            statement.bindInt64(index++, b.integer);
            break;
        case SqlBinding::Kind::jsonIntegers:
            statement.bindText(index++, QString::fromLatin1(b.json));
            break;
        case SqlBinding::Kind::jsonArray:
            // QJsonDocument writes UTF-8, so strings with non-ASCII characters must be decoded as
            // such.
            statement.bindText(index++, QString::fromUtf8(b.json));
            break;
        }
    }
}

// The index setting goes into the fragment before compileNode runs, as indexedSearch reads it from
// there. If a key or value is rejected, the error propagates and no partial fragment is returned.
SqlFragment compileSql(const Predicate& predicate, const EntityDescription& entity, const QUuid& store,
                       bool useSearchIndexes) {
    SqlFragment out;
    out.usesSearchIndexes = useSearchIndexes;
    compileNode(predicate, entity, store, out);
    return out;
}

// Walks the tree against one object. Unlike compilation, it stops as soon as the answer is
// settled, so a bad key in a later operand may go unreported.
bool evaluate(const Predicate& predicate, const ManagedObject& object) {
    const auto& node = predicate.node();
    switch (node.kind) {
    case Predicate::Kind::truePredicate:
        return true;
    case Predicate::Kind::comparison:
        return evaluateComparison(node, object);
    case Predicate::Kind::self:
    case Predicate::Kind::selfIn:
        // Compares whole IDs, so an object that has not been saved can be found by its temporary
        // ID.
        return node.ids.contains(object.objectID());
    case Predicate::Kind::conjunction:
        for (const auto& operand : node.operands) {
            if (!evaluate(operand, object))
                return false;
        }
        return true;
    case Predicate::Kind::disjunction:
        for (const auto& operand : node.operands) {
            if (evaluate(operand, object))
                return true;
        }
        return false;
    case Predicate::Kind::negation:
        return !evaluate(node.operands.first(), object);
    }
    return false;
}

} // namespace detail

} // namespace brovik
