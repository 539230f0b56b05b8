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
// copy of the values (see the header).
constexpr QLatin1StringView layout("trigram-rows");

// What an index was built from: its columns, the fold of its text and its layout.
QString definition(const EntityDescription& entity) {
    return entity.searchableAttributes().join(QLatin1Char(',')) + QLatin1Char('|') + text::foldVersion() +
           QLatin1Char('|') + QString::number(indexedCharacters) + QLatin1Char('|') + layout;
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

void dropIndex(const Executor& exec, const QString& entityName) {
    EntityDescription named(entityName);
    for (const char* suffix : {"insert", "delete", "update"})
        exec("DROP TRIGGER IF EXISTS " + triggerName(named, suffix));
    exec("DROP TABLE IF EXISTS " + searchTable(named));
    exec("DROP TABLE IF EXISTS " + longValueTable(named));
}

void createIndex(const Executor& exec, const EntityDescription& entity) {
    const QByteArray table = quoted(entity.name());
    const QByteArray index = searchTable(entity);
    const QByteArray longValues = longValueTable(entity);
    QByteArray columns;
    QByteArray newValues;
    QByteArray oldValues;
    QByteArray changed;
    QByteArray foldedColumns;
    QByteArray newIsLong;
    QByteArray isLong;
    for (const auto& name : entity.searchableAttributes()) {
        const QByteArray column = quoted(name);
        const char* separator = columns.isEmpty() ? "" : ", ";
        const char* either = columns.isEmpty() ? "" : " OR ";
        columns += separator + column;
        newValues += separator + ("brovik_fold(substr(new." + column + ", 1, " + indexedLimit + "))");
        oldValues += separator + ("brovik_fold(substr(old." + column + ", 1, " + indexedLimit + "))");
        foldedColumns += separator + ("brovik_fold(substr(" + column + ", 1, " + indexedLimit + "))");
        newIsLong += either + ("length(new." + column + ") > " + indexedLimit);
        isLong += either + ("length(" + column + ") > " + indexedLimit);
        changed += either + ("old." + column + " IS NOT new." + column);
    }
    // Contentless, without positions: the index only answers which rows hold
    // every trigram of a needle, and the rows' own values confirm each match.
    exec("CREATE VIRTUAL TABLE " + index + " USING fts5(" + columns +
         ", tokenize = 'trigram case_sensitive 1', content = '', detail = none)");
    exec("CREATE TABLE " + longValues + " (rowid INTEGER PRIMARY KEY)");
    const QByteArray insertNew = "INSERT INTO " + index + " (rowid, " + columns + ") VALUES (new.\"_pk\", " +
                                 newValues + "); INSERT INTO " + longValues +
                                 " (rowid) SELECT new.\"_pk\" WHERE " + newIsLong + ";";
    // A contentless index forgets a row when given the very values it was given
    // for it, which the fold (its version is part of the definition) gives again.
    const QByteArray deleteOld = "INSERT INTO " + index + " (" + index + ", rowid, " + columns +
                                 ") VALUES ('delete', old.\"_pk\", " + oldValues + "); DELETE FROM " +
                                 longValues + " WHERE rowid = old.\"_pk\";";
    exec("CREATE TRIGGER " + triggerName(entity, "insert") + " AFTER INSERT ON " + table + " BEGIN " +
         insertNew + " END");
    exec("CREATE TRIGGER " + triggerName(entity, "delete") + " AFTER DELETE ON " + table + " BEGIN " +
         deleteOld + " END");
    exec("CREATE TRIGGER " + triggerName(entity, "update") + " AFTER UPDATE OF \"_pk\", " + columns + " ON " +
         table + " WHEN old.\"_pk\" IS NOT new.\"_pk\" OR " + changed + " BEGIN " + deleteOld + ' ' +
         insertNew + " END");
    exec("INSERT INTO " + index + " (rowid, " + columns + ") SELECT \"_pk\", " + foldedColumns + " FROM " +
         table);
    exec("INSERT INTO " + longValues + " (rowid) SELECT \"_pk\" FROM " + table + " WHERE " + isLong);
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
            if (found != existing.end())
                existing.erase(found);
            dropIndex(exec, entity->name());
            createIndex(exec, *entity);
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

QByteArray anyValueContains(const QStringList& columns) {
    QByteArray test;
    for (const auto& name : columns)
        test += (test.isEmpty() ? "" : " OR ") + ("brovik_contains_folded(e." + quoted(name) + ", ?)");
    return test;
}

} // namespace

QByteArray searchRowsSql(const EntityDescription& entity, const QStringList& columns) {
    // The index narrows the rows to those whose indexed text holds the needle's
    // trigrams, the rows whose values are longer than it holds join them, and
    // each one's whole values decide.
    const QByteArray index = searchTable(entity);
    return "SELECT e.\"_pk\" FROM " + quoted(entity.name()) + " AS e WHERE e.\"_pk\" IN (SELECT rowid FROM " +
           index + " WHERE " + index + " MATCH ? UNION ALL SELECT l.rowid FROM " + longValueTable(entity) +
           " AS l) AND (" + anyValueContains(columns) + ")";
}

QByteArray scanRowsSql(const EntityDescription& entity, const QStringList& columns) {
    return "SELECT e.\"_pk\" FROM " + quoted(entity.name()) + " AS e WHERE " + anyValueContains(columns);
}

} // namespace brovik::detail
