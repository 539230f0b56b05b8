#include "core/objectstore/SearchIndex.h"

#include "core/objectstore/SqliteStatement.h"
#include "core/support/Text.h"

#include <QHash>

#include <algorithm>

#include <sqlite3.h>

namespace brovik::detail {

namespace {

constexpr int minimumCharacters = 3; // the trigram tokenizer's shortest phrase

using sqlite::quoted;

QByteArray triggerName(const EntityDescription& entity, const char* suffix) {
    return quoted(QStringLiteral("_brovik_search_%1_%2").arg(entity.name(), QLatin1String(suffix)));
}

// How the index holds its text: which trigrams each row has, no positions and no
// copy of the values (see the header). "trigram-rows" indexes fed the values
// through substr and length, which stop at a NUL: a value's text after its
// first NUL was missing from them.
constexpr QLatin1StringView layout("trigram-rows-whole");
constexpr QLatin1StringView layoutCutAtNul("trigram-rows");

// What an index was built from: its columns, the fold of its text and its layout.
QString definition(const EntityDescription& entity, QLatin1StringView withLayout = layout) {
    return entity.searchableAttributes().join(QLatin1Char(',')) + QLatin1Char('|') + text::foldVersion() +
           QLatin1Char('|') + QString::number(indexedCharacters) + QLatin1Char('|') + withLayout;
}

const QByteArray indexedLimit = QByteArray::number(indexedCharacters);

class Executor {
public:
    Executor(sqlite3* db, qint64 cocoaCode)
        : db_(db)
        , code_(cocoaCode) {}
    void operator()(const QByteArray& sql) const {
        const int rc = sqlite3_exec(db_, sql.constData(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throw sqlite::error(db_, rc, code_);
    }
    sqlite::Statement prepare(const QByteArray& sql) const {
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &raw, nullptr);
        if (rc != SQLITE_OK)
            throw sqlite::error(db_, rc, code_);
        return sqlite::Statement(db_, raw, true);
    }

private:
    sqlite3* db_;
    qint64 code_;
};

void dropTriggers(const Executor& exec, const EntityDescription& entity) {
    for (const char* suffix : {"insert", "delete", "update"})
        exec("DROP TRIGGER IF EXISTS " + triggerName(entity, suffix));
}

void dropIndex(const Executor& exec, const QString& entityName) {
    EntityDescription named(entityName);
    dropTriggers(exec, named);
    exec("DROP TABLE IF EXISTS " + searchTable(named));
    exec("DROP TABLE IF EXISTS " + longValueTable(named));
}

// The SQL pieces of an entity's index over its searchable columns, with `row`
// ("new.", "old." or "") before each column.
struct IndexSql {
    QByteArray columns;   // the index's columns
    QByteArray values;    // the text the index is given for each
    QByteArray isLong;    // whether any value is longer than the index holds
    QByteArray holdsNul;  // whether any value holds a NUL
    QByteArray cutValues; // the text indexes of the old layout were given
};

IndexSql indexSql(const EntityDescription& entity, const QByteArray& row) {
    IndexSql sql;
    for (const auto& name : entity.searchableAttributes()) {
        const QByteArray column = row + quoted(name);
        const char* separator = sql.columns.isEmpty() ? "" : ", ";
        const char* either = sql.columns.isEmpty() ? "" : " OR ";
        sql.columns += separator + quoted(name);
        sql.values += separator + ("brovik_index_text(" + column + ", " + indexedLimit + ")");
        sql.isLong += either + ("brovik_longer_than(" + column + ", " + indexedLimit + ")");
        sql.holdsNul += either + ("instr(" + column + ", char(0)) > 0");
        sql.cutValues += separator + ("brovik_fold(substr(" + column + ", 1, " + indexedLimit + "))");
    }
    return sql;
}

void createTriggers(const Executor& exec, const EntityDescription& entity) {
    const QByteArray table = quoted(entity.name());
    const QByteArray index = searchTable(entity);
    const QByteArray longValues = longValueTable(entity);
    const IndexSql newRow = indexSql(entity, "new.");
    const IndexSql oldRow = indexSql(entity, "old.");
    QByteArray changed;
    for (const auto& name : entity.searchableAttributes())
        changed +=
            (changed.isEmpty() ? "" : " OR ") + ("old." + quoted(name) + " IS NOT new." + quoted(name));
    const QByteArray insertNew = "INSERT INTO " + index + " (rowid, " + newRow.columns +
                                 ") VALUES (new.\"_pk\", " + newRow.values + "); INSERT INTO " + longValues +
                                 " (rowid) SELECT new.\"_pk\" WHERE " + newRow.isLong + ";";
    // A contentless index forgets a row when given the very values it was given
    // for it, which the fold (its version is part of the definition) gives again.
    const QByteArray deleteOld = "INSERT INTO " + index + " (" + index + ", rowid, " + oldRow.columns +
                                 ") VALUES ('delete', old.\"_pk\", " + oldRow.values + "); DELETE FROM " +
                                 longValues + " WHERE rowid = old.\"_pk\";";
    exec("CREATE TRIGGER " + triggerName(entity, "insert") + " AFTER INSERT ON " + table + " BEGIN " +
         insertNew + " END");
    exec("CREATE TRIGGER " + triggerName(entity, "delete") + " AFTER DELETE ON " + table + " BEGIN " +
         deleteOld + " END");
    exec("CREATE TRIGGER " + triggerName(entity, "update") + " AFTER UPDATE OF \"_pk\", " + newRow.columns +
         " ON " + table + " WHEN old.\"_pk\" IS NOT new.\"_pk\" OR " + changed + " BEGIN " + deleteOld + ' ' +
         insertNew + " END");
}

void createIndex(const Executor& exec, const EntityDescription& entity) {
    const QByteArray table = quoted(entity.name());
    const QByteArray index = searchTable(entity);
    const QByteArray longValues = longValueTable(entity);
    const IndexSql sql = indexSql(entity, "");
    // Contentless, without positions: the index only answers which rows hold
    // every trigram of a needle, and the rows' own values confirm each match.
    exec("CREATE VIRTUAL TABLE " + index + " USING fts5(" + sql.columns +
         ", tokenize = 'trigram case_sensitive 1', content = '', detail = none)");
    exec("CREATE TABLE " + longValues + " (rowid INTEGER PRIMARY KEY)");
    createTriggers(exec, entity);
    exec("INSERT INTO " + index + " (rowid, " + sql.columns + ") SELECT \"_pk\", " + sql.values + " FROM " +
         table);
    exec("INSERT INTO " + longValues + " (rowid) SELECT \"_pk\" FROM " + table + " WHERE " + sql.isLong);
}

// Brings an index of the layout that cut values at a NUL up to date: only rows
// with a NUL in a searchable value were indexed differently, so they alone are
// taken out (with the text they were given) and indexed again.
void mendIndexCutAtNul(const Executor& exec, const EntityDescription& entity) {
    const QByteArray table = quoted(entity.name());
    const QByteArray index = searchTable(entity);
    const QByteArray longValues = longValueTable(entity);
    const IndexSql sql = indexSql(entity, "");
    dropTriggers(exec, entity);
    createTriggers(exec, entity);
    exec("CREATE TEMP TABLE _brovik_search_mend (rowid INTEGER PRIMARY KEY)");
    exec("INSERT INTO temp._brovik_search_mend SELECT \"_pk\" FROM " + table + " WHERE " + sql.holdsNul);
    const QByteArray mended =
        " FROM " + table + " WHERE \"_pk\" IN (SELECT rowid FROM temp._brovik_search_mend)";
    exec("INSERT INTO " + index + " (" + index + ", rowid, " + sql.columns + ") SELECT 'delete', \"_pk\", " +
         sql.cutValues + mended);
    exec("DELETE FROM " + longValues + " WHERE rowid IN (SELECT rowid FROM temp._brovik_search_mend)");
    exec("INSERT INTO " + index + " (rowid, " + sql.columns + ") SELECT \"_pk\", " + sql.values + mended);
    exec("INSERT INTO " + longValues + " (rowid) SELECT \"_pk\"" + mended + " AND (" + sql.isLong + ")");
    exec("DROP TABLE temp._brovik_search_mend");
}

} // namespace

QByteArray searchTable(const EntityDescription& entity) {
    return quoted(QStringLiteral("_brovik_search_") + entity.name());
}

void ensureSearchIndexes(sqlite3* db, const ManagedObjectModel& model, qint64 cocoaCode) {
    const Executor exec(db, cocoaCode);
    exec("SAVEPOINT brovik_search_indexes");
    try {
        exec("CREATE TABLE IF NOT EXISTS _brovik_searchindexes "
             "(entity TEXT PRIMARY KEY, definition TEXT NOT NULL)");
        QHash<QString, QString> existing;
        {
            sqlite::Statement query = exec.prepare("SELECT entity, definition FROM _brovik_searchindexes");
            while (query.step(cocoaCode))
                existing.insert(query.columnValue(0, AttributeType::string).toString(),
                                query.columnValue(1, AttributeType::string).toString());
        }
        for (const auto& entity : model.entities()) {
            if (entity->searchableAttributes().isEmpty())
                continue;
            const QString wanted = definition(*entity);
            const auto found = existing.find(entity->name());
            if (found != existing.end() && found.value() == wanted) {
                existing.erase(found);
                continue;
            }
            const bool cutAtNul =
                found != existing.end() && found.value() == definition(*entity, layoutCutAtNul);
            if (found != existing.end())
                existing.erase(found);
            if (cutAtNul) {
                mendIndexCutAtNul(exec, *entity);
            } else {
                dropIndex(exec, entity->name());
                createIndex(exec, *entity);
            }
            sqlite::Statement record =
                exec.prepare("INSERT INTO _brovik_searchindexes (entity, definition) VALUES (?, ?) "
                             "ON CONFLICT (entity) DO UPDATE SET definition = excluded.definition");
            record.bindText(1, entity->name());
            record.bindText(2, wanted);
            record.step(cocoaCode);
        }
        for (auto it = existing.cbegin(); it != existing.cend(); ++it) {
            dropIndex(exec, it.key());
            sqlite::Statement forget = exec.prepare("DELETE FROM _brovik_searchindexes WHERE entity = ?");
            forget.bindText(1, it.key());
            forget.step(cocoaCode);
        }
        exec("RELEASE brovik_search_indexes");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK TO brovik_search_indexes; RELEASE brovik_search_indexes", nullptr, nullptr,
                     nullptr);
        throw;
    }
}

bool suspendSearchIndexForDeletes(sqlite3* db, const EntityDescription& entity, qsizetype deletes,
                                  qint64 cocoaCode) {
    if (entity.searchableAttributes().isEmpty() || deletes < bulkDeleteMinimum)
        return false;
    const Executor exec(db, cocoaCode);
    qint64 rows = 0;
    {
        sqlite::Statement count = exec.prepare("SELECT count(*) FROM " + quoted(entity.name()));
        if (count.step(cocoaCode))
            rows = count.columnInt64(0);
    }
    if (deletes <= rows - deletes)
        return false;
    dropIndex(exec, entity.name());
    return true;
}

void rebuildSearchIndex(sqlite3* db, const EntityDescription& entity, qint64 cocoaCode) {
    createIndex(Executor(db, cocoaCode), entity);
}

QByteArray longValueTable(const EntityDescription& entity) {
    return quoted(QStringLiteral("_brovik_searchlong_") + entity.name());
}

bool searchIndexAnswers(const QString& foldedNeedle) {
    if (foldedNeedle.contains(QChar(0)))
        return false;
    qsizetype characters = 0;
    for (qsizetype i = 0; i < foldedNeedle.size() && characters < minimumCharacters; ++i) {
        if (!foldedNeedle.at(i).isLowSurrogate())
            ++characters;
    }
    return characters >= minimumCharacters;
}

QString searchIndexQuery(const QString& foldedNeedle) {
    // The needle's characters (a pair of surrogates is one), then its trigrams.
    QList<qsizetype> starts;
    for (qsizetype i = 0; i < foldedNeedle.size(); ++i) {
        if (!foldedNeedle.at(i).isLowSurrogate())
            starts.append(i);
    }
    starts.append(foldedNeedle.size());
    const qsizetype trigrams = starts.size() - minimumCharacters;
    // A long needle asks for some of its trigrams, spread over it: any of them
    // narrows the rows as well as all, and the values confirm the rest.
    constexpr qsizetype mostTrigrams = 16;
    QStringList terms;
    const qsizetype asked = std::min(trigrams, mostTrigrams);
    for (qsizetype k = 0; k < asked; ++k) {
        const qsizetype t = asked == 1 ? 0 : k * (trigrams - 1) / (asked - 1);
        QString trigram = foldedNeedle.mid(starts[t], starts[t + minimumCharacters] - starts[t]);
        trigram.replace(QLatin1Char('"'), QLatin1String("\"\""));
        terms.append(QLatin1Char('"') + trigram + QLatin1Char('"'));
    }
    terms.removeDuplicates();
    return terms.join(QLatin1String(" AND "));
}

namespace {

QByteArray anyValueContains(const EntityDescription& entity, const QStringList& columns) {
    QByteArray test;
    for (const auto& name : columns)
        test += (test.isEmpty() ? "" : " OR ") + valueContainsSql(entity, name, "e");
    return test;
}

QByteArray stringLiteral(const QString& text) {
    return '\'' + text.toUtf8().replace('\'', "''") + '\'';
}

} // namespace

QByteArray valueContainsSql(const EntityDescription& entity, const QString& column, const QByteArray& table) {
    const QByteArray key = table + ".\"_pk\"";
    // 0 for a NULL value, as the other forms of the test give (a negated search
    // then keeps the row).
    return "coalesce(CASE WHEN " + key + " IN (SELECT l.rowid FROM " + longValueTable(entity) +
           " AS l) THEN brovik_stored_contains_folded(" + stringLiteral(entity.name()) + ", " +
           stringLiteral(column) + ", " + key + ", ?) ELSE brovik_contains_folded(" + table + "." +
           quoted(column) + ", ?) END, 0)";
}

QByteArray searchRowsSql(const EntityDescription& entity, const QStringList& columns) {
    // The index narrows the rows to those whose indexed text holds the needle's
    // trigrams, the rows whose values are longer than it holds join them, and
    // each one's whole values decide.
    const QByteArray index = searchTable(entity);
    return "SELECT e.\"_pk\" FROM " + quoted(entity.name()) + " AS e WHERE e.\"_pk\" IN (SELECT rowid FROM " +
           index + " WHERE " + index + " MATCH ? UNION ALL SELECT l.rowid FROM " + longValueTable(entity) +
           " AS l) AND (" + anyValueContains(entity, columns) + ")";
}

QByteArray scanTestSql(const EntityDescription& entity, const QStringList& columns) {
    QByteArray test;
    for (const auto& name : columns)
        test += (test.isEmpty() ? "" : " OR ") + valueContainsSql(entity, name, quoted(entity.name()));
    return test;
}

} // namespace brovik::detail
