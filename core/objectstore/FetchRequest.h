#pragma once

#include "core/objectstore/Predicate.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace brovik {

struct SortDescriptor {
    QString key;
    bool ascending = true;
};

// What to fetch: objects of one entity that satisfy a predicate, in an order,
// optionally a window of them. The same request serves every result form of a
// context (objects, object IDs, dictionaries, a count).
struct FetchRequest {
    FetchRequest() = default;
    explicit FetchRequest(QString entity)
        : entityName(std::move(entity)) {}

    QString entityName;
    Predicate predicate;
    QList<SortDescriptor> sortDescriptors;
    qsizetype fetchLimit = 0; // 0: no limit
    qsizetype fetchOffset = 0;
    // A hint for very large results; results are the same whatever its value.
    qsizetype fetchBatchSize = 0;
    // The properties loaded with each object (for objects), or the keys of each
    // dictionary (for dictionaries). Empty: every property except binary data, which
    // is loaded when first read. Properties not fetched are loaded on first access.
    QStringList propertiesToFetch;
    // Whether the result reflects the context's unsaved inserts, changes and
    // deletes (objects, IDs and counts; dictionaries always show the saved state).
    bool includesPendingChanges = true;
    // Whether case- and diacritic-insensitive `contains` tests that a full-text
    // index can answer look the needle up in it first (best for results read
    // whole), or test each row's values as the row is read (best for the first
    // few rows of a request whose order an index walks). Results are the same.
    bool usesSearchIndexes = true;
    // Dictionaries only: drop repeated rows.
    bool returnsDistinctResults = false;
};

} // namespace brovik
