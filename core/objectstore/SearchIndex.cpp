#include "core/objectstore/SearchIndex.h"

#include "core/objectstore/SqliteStatement.h"
#include "core/support/Text.h"

#include <QHash>

#include <sqlite3.h>

namespace brovik::detail {

namespace {

constexpr int minimumCharacters = 3; // the trigram tokenizer's shortest phrase

using sqlite::quoted;

QByteArray triggerName(const EntityDescription& entity, const char* suffix) {
    return quoted(QStringLiteral("_brovik_search_%1_%2").arg(entity.name(), QLatin1String(suffix)));
}

// What an index was built from: its columns and the fold of its text.
QString definition(const EntityDescription& entity) {
    return entity.searchableAttributes().join(QLatin1Char(',')) + QLatin1Char('|') + text::foldVersion() +
           QLatin1Char('|') + QString::number(indexedCharacters);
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
        foldedColumns += separator + ("brovik_fold(substr(" + column + ", 1, " + indexedLimit + "))");
        newIsLong += either + ("length(new." + column + ") > " + indexedLimit);
        isLong += either + ("length(" + column + ") > " + indexedLimit);
        changed += either + ("old." + column + " IS NOT new." + column);
    }
    exec("CREATE VIRTUAL TABLE " + index + " USING fts5(" + columns +
         ", tokenize = 'trigram case_sensitive 1')");
    exec("CREATE TABLE " + longValues + " (rowid INTEGER PRIMARY KEY)");
    const QByteArray insertNew = "INSERT INTO " + index + " (rowid, " + columns + ") VALUES (new.\"_pk\", " +
                                 newValues + "); INSERT INTO " + longValues +
                                 " (rowid) SELECT new.\"_pk\" WHERE " + newIsLong + ";";
    const QByteArray deleteOld = "DELETE FROM " + index + " WHERE rowid = old.\"_pk\"; DELETE FROM " +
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

QString searchIndexQuery(const QStringList& columns, const QString& foldedNeedle) {
    QString phrase = foldedNeedle;
    phrase.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('{') + columns.join(QLatin1Char(' ')) + QStringLiteral("} : \"") + phrase +
           QLatin1Char('"');
}

namespace {

QByteArray longValuesSql(const EntityDescription& entity, const QStringList& columns) {
    QByteArray scan;
    for (const auto& name : columns)
        scan += (scan.isEmpty() ? "" : " OR ") + ("instr(brovik_fold(e." + quoted(name) + "), ?) > 0");
    // CROSS JOIN keeps the short list of long values the outer loop: the planner
    // would otherwise fold every row of the entity and probe the list with it.
    return "SELECT l.rowid FROM " + longValueTable(entity) + " AS l CROSS JOIN " + quoted(entity.name()) +
           " AS e ON e.\"_pk\" = l.rowid WHERE " + scan;
}

} // namespace

QByteArray searchRowsSql(const EntityDescription& entity, const QStringList& columns) {
    const QByteArray index = searchTable(entity);
    return "SELECT rowid FROM " + index + " WHERE " + index + " MATCH ? UNION " +
           longValuesSql(entity, columns);
}

QByteArray scanRowsSql(const EntityDescription& entity, const QStringList& columns) {
    // The index keeps its folded values in a table of its own, column i of the
    // index as "c<i>": a scan of that table reads them without the index's
    // per-row overhead.
    const QStringList indexed = entity.searchableAttributes();
    QByteArray scan;
    for (const auto& name : columns) {
        const QByteArray column = "c" + QByteArray::number(indexed.indexOf(name));
        scan += (scan.isEmpty() ? "" : " OR ") + ("brovik_contains(" + column + ", ?)");
    }
    return "SELECT id FROM " + quoted(QStringLiteral("_brovik_search_%1_content").arg(entity.name())) +
           " WHERE " + scan + " UNION " + longValuesSql(entity, columns);
}

} // namespace brovik::detail
