#pragma once

// Internal to the object store: the full-text indexes that entities declare with
// EntityDescription::addSearchIndex.
//
// Each index is an FTS5 table with the trigram tokenizer (case-sensitive: it
// holds text already folded by text::fold) and one column per searchable
// attribute, "_brovik_search_<Entity>", kept in step with the entity's table by
// triggers inside every write. A phrase of three or more characters matches a
// row exactly when the phrase is a substring of the folded value, which is what
// `contains` with Predicate::caseDiacriticInsensitive asks; shorter needles are
// answered by scanning.

#include "core/objectstore/ManagedObjectModel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct sqlite3;

namespace brovik::detail {

// Creates the index tables and triggers the model declares, filling new ones
// from the existing rows; rebuilds one whose attributes or fold version changed
// and drops those the model no longer declares. Runs in its own savepoint, so it
// joins a surrounding transaction. Throws Error (the given Cocoa code) on failure.
void ensureSearchIndexes(sqlite3* db, const ManagedObjectModel& model, qint64 cocoaCode);

// The index table of an entity, quoted for SQL.
QByteArray searchTable(const EntityDescription& entity);

// Whether the index can answer a search for this (already folded) needle.
bool searchIndexAnswers(const QString& foldedNeedle);

// The FTS5 query (to be bound, never spliced) that finds rows whose folded value
// of any of `columns` contains `foldedNeedle` literally.
QString searchIndexQuery(const QStringList& columns, const QString& foldedNeedle);

} // namespace brovik::detail
