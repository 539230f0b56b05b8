#pragma once

// Internal to the object store: the two evaluations of a Predicate.

#include "core/objectstore/ManagedObjectModel.h"
#include "core/objectstore/Predicate.h"
#include "core/objectstore/SqliteStatement.h"

#include <QByteArray>
#include <QList>

namespace brovik::detail {

struct SqlBinding {
    enum class Kind { value, int64, jsonIntegers, jsonArray };
    Kind kind = Kind::value;
    AttributeType type = AttributeType::int64;
    bool hexAsBytes = false; // the attribute's storesHexAsBytes
    QVariant value;
    qint64 integer = 0;
    QByteArray json;
};

struct SqlFragment {
    QByteArray sql;
    QList<SqlBinding> bindings;
    // Tests the text of rows one by one (a substring scan): reading connections map
    // the store file for the query, which halves the cost of reading every row.
    bool scansText = false;
    // Whether case- and diacritic-insensitive `contains` tests look the needle up
    // in the entity's full-text index (compileSql's useSearchIndexes).
    bool usesSearchIndexes = true;
    void bindAll(sqlite::Statement& statement, int firstIndex = 1) const;
};

// Compiles to a WHERE expression over the entity's table (never NULL-valued, so
// NOT agrees with the in-memory evaluation). Throws Error (134060) for a key the
// entity does not have or a value that does not fit it.
// Without `useSearchIndexes`, a case- and diacritic-insensitive `contains`
// tests each row's value as the row is read (brovik_contains_folded), so a
// read that stops after a few rows in an index's order does only their work.
SqlFragment compileSql(const Predicate& predicate, const EntityDescription& entity, const QUuid& store,
                       bool useSearchIndexes = true);

// Evaluates in memory over the object's current values (loading them as needed).
// Throws like compileSql.
bool evaluate(const Predicate& predicate, const ManagedObject& object);

} // namespace brovik::detail
