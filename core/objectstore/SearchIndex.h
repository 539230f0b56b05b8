#pragma once

// Internal to the object store: the full-text indexes that entities declare with
// EntityDescription::addSearchIndex.
//
// Each index is an FTS5 table with the trigram tokenizer (case-sensitive: it
// holds text already folded by text::fold) and one column per searchable
// attribute, "_brovik_search_<Entity>", kept in step with the entity's table by
// triggers inside every write. It keeps neither the values nor where in them
// each trigram occurs, only which rows have it: a needle of three or more
// characters narrows the rows to those with all its trigrams, and the rows' own
// folded values then decide whether they hold the needle, which is what
// `contains` with Predicate::caseDiacriticInsensitive asks. That keeps the index
// a fraction of the size of the text. Shorter needles are answered by scanning.
//
// Indexing costs far more than storing (a 10 MB text takes seconds), so the index
// holds at most the first indexedCharacters characters of each value. The rows
// with a longer value are listed in "_brovik_searchlong_<Entity>" (kept by the
// same triggers), and a search checks those few rows' whole folded values besides
// the rows the index gives: the answers are the same as for a fully indexed value.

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

// Large deletes. Keeping an index in step costs about as much for each deleted
// row as indexing a row does, so a write that deletes at least
// bulkDeleteMinimum rows of an entity, and more rows than it leaves, takes the
// entity's index down before its deletes (suspendSearchIndexForDeletes returns
// true) and builds it again from the rows left once its writes are done
// (rebuildSearchIndex), inside the same transaction: a write that fails or is cut
// short rolls back to the old rows with the old index. Both throw Error (the
// given Cocoa code) on failure.
inline constexpr qsizetype bulkDeleteMinimum = 256;
bool suspendSearchIndexForDeletes(sqlite3* db, const EntityDescription& entity, qsizetype deletes,
                                  qint64 cocoaCode);
void rebuildSearchIndex(sqlite3* db, const EntityDescription& entity, qint64 cocoaCode);

// The characters of each value that the index holds.
inline constexpr int indexedCharacters = 1'000'000;

// The index table of an entity, quoted for SQL.
QByteArray searchTable(const EntityDescription& entity);

// The table listing the rows with a value longer than the index holds, quoted.
QByteArray longValueTable(const EntityDescription& entity);

// Whether the index can answer a search for this (already folded) needle.
bool searchIndexAnswers(const QString& foldedNeedle);

// The FTS5 query (to be bound, never spliced) that finds the rows whose indexed
// values hold the trigrams of `foldedNeedle` (up to 16 of them, spread over a
// long needle): every row with a value that contains the needle, and perhaps
// others.
QString searchIndexQuery(const QString& foldedNeedle);

// The SQL selecting the rowids whose folded value of any of `columns` contains the
// needle: the rows the index gives (one parameter, bound to searchIndexQuery)
// and those with values longer than it holds, checked in each column as
// valueContainsSql checks them (two parameters per column, bound to the folded
// needle).
QByteArray searchRowsSql(const EntityDescription& entity, const QStringList& columns);

// For a needle too short for the index to look up (searchIndexAnswers false):
// the test of a row's values as valueContainsSql makes it, for the rows of a
// query over the entity's table itself, which scans them. Two parameters per
// column, bound to the folded needle.
QByteArray scanTestSql(const EntityDescription& entity, const QStringList& columns);

// Whether the folded value of a searchable `column` of the entity's row holds
// the needle, for a row of the entity's table called `table` in the query (its
// quoted name or alias). A value longer than the index holds is not loaded by
// the query: its head is read first and the whole only when the head does not
// answer (brovik_stored_contains_folded), so a row of a long text that holds
// the needle early costs what a short one does. 0 (never NULL) for a NULL
// value. Two parameters, both bound to the folded needle.
QByteArray valueContainsSql(const EntityDescription& entity, const QString& column, const QByteArray& table);

} // namespace brovik::detail
