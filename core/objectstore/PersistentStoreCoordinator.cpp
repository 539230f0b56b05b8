#include "core/objectstore/PersistentStoreCoordinator.h"

#include "core/objectstore/ManagedObjectContext.h"
#include "core/objectstore/SearchIndex.h"
#include "core/support/Json.h"
#include "core/support/Logging.h"
#include "core/support/Text.h"
#include "core/support/Uuid.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <sqlite3.h>

namespace brovik {

namespace {

const QString storeUuidKey = QStringLiteral("NSStoreUUID");
const QString storeTypeKey = QStringLiteral("NSStoreType");
const QString modelHashKey = QStringLiteral("BrovikModelHash");
const QString storeType = QStringLiteral("SQLite");

using sqlite::busyTimeoutMs;
using sqlite::quoted;

// The declared type of a property's column. A to-one relationship is an INTEGER because it holds
// the "_pk" of the destination row.
const char* columnType(const PropertyDescription& property) {
    if (!property.isAttribute())
        return "INTEGER";
    switch (property.attribute.type) {
    case AttributeType::uuid:
    case AttributeType::binary:
        return "BLOB";
    case AttributeType::date:
    case AttributeType::int16:
    case AttributeType::int64:
    case AttributeType::boolean:
        return "INTEGER";
    case AttributeType::double_:
        return "REAL";
    // A string kept as bytes has a TEXT column too: SQLite's TEXT affinity leaves a BLOB as it is,
    // so both forms can live in one column.
    case AttributeType::string:
        return "TEXT";
    }
    return "";
}

Error fileError(qint64 code, const QString& path, const QString& description = {}) {
    Error e(CocoaError::domain, code, description);
    e.userInfo.insert(ErrorKey::filePath, path);
    return e;
}

Error withPath(Error e, const QString& path) {
    e.userInfo.insert(ErrorKey::filePath, path);
    return e;
}

// Maps an error of opening or first reading a file to the platform's code.
Error openError(sqlite3* db, int rc, const QString& path) {
    // The low byte of an extended result code is its primary code: 267 (SQLITE_CORRUPT_VTAB) &
    // 0xFF gives 11, SQLITE_CORRUPT. The mapping thus works before and after extended codes are
    // turned on.
    const int primary = rc & 0xFF;
    qint64 code = CocoaError::fileReadUnknown;
    // A file that exists but can't be opened, for lack of permission for instance, matches neither
    // case and stays fileReadUnknown.
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
        code = CocoaError::fileReadCorruptFile;
    else if (primary == SQLITE_CANTOPEN && !QFileInfo::exists(path))
        code = CocoaError::fileReadNoSuchFile;
    return withPath(sqlite::error(db, rc, code), path);
}

// Settings for a connection to a file from outside: nothing the file holds can
// corrupt it through SQL, and no code stored in its schema (triggers, views,
// functions used by them) runs.
void distrust(sqlite3* db) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
}

// Opens a store file that is only ever read. Anything but a regular file (a
// pipe there would block the open) is refused with 256. Where no journal or
// write-ahead log lies beside the file, there is nothing SQLite must recover or
// read besides it, and it opens the file as immutable: it then creates no
// shared-memory or log file beside it either, so the folder stays as it was.
int openForReading(const QString& path, sqlite3** db) {
    *db = nullptr;
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw fileError(CocoaError::fileReadUnknown, path,
                        QStringLiteral("The store “%1” isn’t a regular file.").arg(path));
    const bool settled = !QFileInfo::exists(path + QStringLiteral("-wal")) &&
                         !QFileInfo::exists(path + QStringLiteral("-journal"));
    const QByteArray name = QFile::encodeName(path);
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
    // With a log or journal present, its content may be newer than the main file, so the ordinary
    // read-only open lets SQLite take it into account.
    if (!settled)
        return sqlite3_open_v2(name.constData(), db, flags, nullptr);
    // Encoding keeps characters with a meaning in a URI part of the path: "a?b.db" becomes
    // "a%3Fb.db" instead of ending the name at the question mark. Slashes stay, as they separate
    // folders.
    const QByteArray uri = "file:" + name.toPercentEncoding("/") + "?immutable=1";
    return sqlite3_open_v2(uri.constData(), db, flags | SQLITE_OPEN_URI, nullptr);
}

// The values of attributes kept as bytes (storesHexAsBytes) are converted once,
// when a store made before its model kept them so opens, in one savepoint:
// "_brovik_hexbytes" lists the attributes whose values are. An attribute no
// longer kept so gets its text back the same way. Neither changes a value as
// it reads, nor a row's version.
void ensureHexStorage(sqlite3* db, const ManagedObjectModel& model) {
    const auto run = [db](const QByteArray& sql) {
        const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throw sqlite::error(db, rc, CocoaError::persistentStoreOpen);
    };
    // A savepoint rather than BEGIN, because this runs both inside the transaction of createSchema
    // and on its own when an existing store opens. SQLite refuses a BEGIN within a transaction,
    // while a savepoint nests, or starts one if there is none.
    run("SAVEPOINT brovik_hexbytes");
    try {
        run("CREATE TABLE IF NOT EXISTS _brovik_hexbytes (entity TEXT NOT NULL, attribute TEXT NOT NULL, "
            "PRIMARY KEY (entity, attribute)) WITHOUT ROWID");
        QSet<QString> listed; // "entity.attribute"
        {
            sqlite3_stmt* raw = nullptr;
            const int rc =
                sqlite3_prepare_v2(db, "SELECT entity, attribute FROM _brovik_hexbytes", -1, &raw, nullptr);
            if (rc != SQLITE_OK)
                throw sqlite::error(db, rc, CocoaError::persistentStoreOpen);
            sqlite::Statement query(db, raw, true);
            while (query.step(CocoaError::persistentStoreOpen))
                listed.insert(QString::fromUtf8(query.columnUtf8(0)) + QLatin1Char('.') +
                              QString::fromUtf8(query.columnUtf8(1)));
        }
        // Adds or deletes the row that records an attribute as converted. It runs in the same
        // savepoint as the conversion, so the list and the stored values can't disagree after a
        // failure.
        const auto mark = [&](const QString& entity, const QString& attribute, bool kept) {
            sqlite3_stmt* raw = nullptr;
            const char* sql = kept ? "INSERT INTO _brovik_hexbytes (entity, attribute) VALUES (?, ?)"
                                   : "DELETE FROM _brovik_hexbytes WHERE entity = ? AND attribute = ?";
            const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
            if (rc != SQLITE_OK)
                throw sqlite::error(db, rc, CocoaError::persistentStoreOpen);
            sqlite::Statement statement(db, raw, true);
            statement.bindText(1, entity);
            statement.bindText(2, attribute);
            statement.step(CocoaError::persistentStoreOpen);
        };
        for (const auto& entity : model.entities()) {
            for (const auto& property : entity->properties()) {
                if (!property.isAttribute())
                    continue;
                const bool wanted = property.attribute.storesHexAsBytes;
                // remove() tells whether the attribute was listed and also takes it off the set.
                // Equal answers mean the values already have the wanted form; wanted but not
                // listed converts to bytes, listed but not wanted converts back to text. What is
                // left in the set after the loops belongs to no attribute of the model.
                if (wanted == listed.remove(entity->name() + QLatin1Char('.') + property.name))
                    continue;
                const QByteArray table = quoted(entity->name());
                const QByteArray column = quoted(property.name);
                // The typeof test passes over NULLs and values already in the target form. hex()
                // writes upper-case digits, so lower() is needed to get the original text back:
                // the bytes AB 12 return as "ab12". brovik_hex_bytes is not built into SQLite and
                // must be registered on the connection before this runs.
                run("UPDATE " + table + " SET " + column + " = " +
                    (wanted ? "brovik_hex_bytes(" + column + ") WHERE typeof(" + column + ") = 'text'"
                            : "lower(hex(" + column + ")) WHERE typeof(" + column + ") = 'blob'"));
                mark(entity->name(), property.name, wanted);
            }
        }
        // These entities or attributes are no longer in the model, so there is no value to convert
        // and only the list entry goes. "Item.digest" splits at its first dot, index 4, into
        // "Item" and "digest".
        for (const QString& gone : std::as_const(listed)) {
            const qsizetype dot = gone.indexOf(QLatin1Char('.'));
            mark(gone.left(dot), gone.mid(dot + 1), false);
        }
        run("RELEASE brovik_hexbytes");
    } catch (...) {
        // ROLLBACK TO undoes the work but leaves the savepoint open, hence the RELEASE after it.
        // The result is ignored so that the first error is the one that reaches the caller.
        sqlite3_exec(db, "ROLLBACK TO brovik_hexbytes; RELEASE brovik_hexbytes", nullptr, nullptr, nullptr);
        throw;
    }
}

// Text that isn't valid JSON gives an empty map as well, so callers meet a single form of
// unreadable metadata: one whose keys are all absent.
QVariantMap decodeMetadata(const QByteArray& text) {
    if (!json::nestsWithin(text))
        return {}; // read as metadata that names no store
    return QJsonDocument::fromJson(text).object().toVariantMap();
}

} // namespace

PersistentStoreCoordinator::PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model)
    : model_(std::move(model)) {}

PersistentStoreCoordinator::~PersistentStoreCoordinator() {
    close();
}

// The same thread may take this lock again, as addStore does when it calls close. The depth is
// changed only with the mutex held, and just the outermost Lock records the owner.
PersistentStoreCoordinator::Lock::Lock(const PersistentStoreCoordinator& c)
    : coordinator(c)
    , guard(c.mutex_) {
    if (coordinator.lockDepth_++ == 0)
        coordinator.lockOwner_.store(std::this_thread::get_id());
}

// The body runs before the guard member is destroyed, so the owner is cleared while the mutex is
// still held and can't erase the mark of the next owner.
PersistentStoreCoordinator::Lock::~Lock() {
    if (--coordinator.lockDepth_ == 0)
        coordinator.lockOwner_.store(std::thread::id());
}

// Needs no mutex: other threads may change the owner meanwhile, but none can set or clear this
// thread's own ID, so the answer is exact for the caller.
bool PersistentStoreCoordinator::holdsWriteLock() const {
    return lockOwner_.load() == std::this_thread::get_id();
}

// A thread that already holds the Lock reads through the writing connection, and so sees its own
// uncommitted changes, which a pooled connection would not show. Other threads ask the pool first.
// Without a pool, or when it hands out no reader, the read takes the full Lock and waits for the
// writer.
PersistentStoreCoordinator::ReadLock::ReadLock(const PersistentStoreCoordinator& coordinator, bool scans)
    : coordinator_(coordinator) {
    if (!coordinator_.holdsWriteLock()) {
        {
            std::lock_guard guard(coordinator_.infoMutex_);
            // Holding a share of the pool keeps it alive for this read even if close() drops the
            // coordinator's share in the meantime.
            readers_ = coordinator_.readers_;
        }
        if (readers_)
            reader_ = readers_->acquire(scans);
        if (reader_)
            return;
    }
    write_.emplace(coordinator_);
}

// A read that fell back to the Lock has no reader to return; destroying write_ releases it.
PersistentStoreCoordinator::ReadLock::~ReadLock() {
    if (reader_)
        readers_->release(reader_);
}

// The statement belongs to whichever connection the constructor chose, so it must not be used
// after this ReadLock ends.
sqlite::Statement PersistentStoreCoordinator::ReadLock::statement(const QByteArray& sql) const {
    if (reader_)
        return SqliteReaderPool::statement(reader_, sql);
    return coordinator_.statement(sql);
}

// This and the getters below take only infoMutex_, so they don't wait for a save that holds the
// Lock.
bool PersistentStoreCoordinator::hasStore() const {
    std::lock_guard guard(infoMutex_);
    return open_;
}

// The identifier keeps its last value after close(), whereas storePath() turns empty once the
// store is closed.
QUuid PersistentStoreCoordinator::storeIdentifier() const {
    std::lock_guard guard(infoMutex_);
    return storeIdentifier_;
}

QString PersistentStoreCoordinator::storePath() const {
    std::lock_guard guard(infoMutex_);
    return open_ ? path_ : QString();
}

bool PersistentStoreCoordinator::isInMemory() const {
    std::lock_guard guard(infoMutex_);
    return inMemory_;
}

QVariantMap PersistentStoreCoordinator::metadata() const {
    std::lock_guard guard(infoMutex_);
    return metadata_;
}

// The caller must hold the Lock, since db_ is changed under it and not under infoMutex_.
void PersistentStoreCoordinator::requireStore() const {
    if (!db_)
        throw Error(CocoaError::domain, CocoaError::persistentStoreOperation,
                    QStringLiteral("The persistent store coordinator has no store."));
}

// May be called repeatedly: with no store open it finds no pool, statements or connection to
// release. The destructor relies on this after removeStore or a failed addStore.
void PersistentStoreCoordinator::close() {
    Lock lock(*this);
    {
        // Reads under way keep their connections until they end.
        std::lock_guard guard(infoMutex_);
        readers_.reset();
    }
    // The cached statements belong to this connection and are finalized before it closes. Clearing
    // the cache then keeps a store added later from being handed statements of the old connection.
    for (sqlite3_stmt* statement : std::as_const(statements_))
        sqlite3_finalize(statement);
    statements_.clear();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    std::lock_guard guard(infoMutex_);
    open_ = false;
}

void PersistentStoreCoordinator::removeStore() {
    close();
}

// Before the connection is in db_, an error leaves just the path and in-memory flag changed. After
// that, the catch at the end closes whatever was set up, so the coordinator can be given another
// store.
void PersistentStoreCoordinator::addStore(const StoreDescription& description) {
    Lock lock(*this);
    if (db_)
        throw Error(CocoaError::domain, CocoaError::persistentStoreOperation,
                    QStringLiteral("The coordinator already has a store."));

    static const QRegularExpression namePattern(QStringLiteral("^[A-Za-z_]+$"));
    static const QRegularExpression valuePattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    QList<std::pair<QString, QString>> pragmas;
    QMap<QString, QString> requested = description.pragmas;
    // Moves one setting from the requested ones to the ordered list, under the spelling used here,
    // or adds the fallback if it wasn't requested. A request for "Cache_Size" = "-2000" is thus
    // applied once, as cache_size, instead of a second time among the leftovers.
    auto take = [&](const QString& name, const QString& fallback) {
        QString value = fallback;
        for (auto it = requested.begin(); it != requested.end(); ++it) {
            if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
                value = it.value();
                requested.erase(it);
                break;
            }
        }
        pragmas.append({name, value});
        return value;
    };
    // journal_mode first: it decides how everything after it is written.
    const QString journalMode = take(QStringLiteral("journal_mode"), QStringLiteral("WAL"));
    // Under WAL, NORMAL never corrupts the file and loses nothing when the app
    // crashes; only an OS crash or power loss may roll back the newest commits.
    // It spares every save a disk flush. Other journal modes keep FULL.
    const bool wal = journalMode.compare(QStringLiteral("WAL"), Qt::CaseInsensitive) == 0;
    take(QStringLiteral("synchronous"), wal ? QStringLiteral("NORMAL") : QStringLiteral("FULL"));
    // SQLite enforces foreign keys per connection and by default not at all; the ON DELETE SET
    // NULL clauses of the schema depend on this setting.
    take(QStringLiteral("foreign_keys"), QStringLiteral("ON"));
    // 8 MiB of page cache (SQLite's default is 2 MiB): a search or listing touches
    // a page per matching row, and a cache that holds them keeps a refined or
    // repeated search from reading them all from the file again.
    take(QStringLiteral("cache_size"), QStringLiteral("-8192"));
    // The settings not handled above follow in key order, after the ones whose place matters.
    for (auto it = requested.cbegin(); it != requested.cend(); ++it)
        pragmas.append({it.key(), it.value()});
    for (const auto& [name, value] : pragmas) {
        if (!namePattern.match(name).hasMatch() || !valuePattern.match(value).hasMatch())
            throw fileError(CocoaError::persistentStoreOpen, description.path,
                            QStringLiteral("The store pragma \"%1\" is not valid.").arg(name));
    }

    {
        std::lock_guard guard(infoMutex_);
        inMemory_ = description.isInMemory();
        path_ = description.path;
    }
    // An in-memory store starts out empty, so read-only access could only end in the refusal of a
    // file without a store. The flag is ignored for it.
    const bool readOnly = description.readOnly && !inMemory_;
    sqlite::configureLibrary();
    const QByteArray target = inMemory_ ? QByteArray(":memory:") : QFile::encodeName(description.path);
    sqlite3* db = nullptr;
    // SQLITE_OPEN_NOMUTEX leaves out SQLite's own locking of the connection, so db_ and its
    // statements must be used under the Lock.
    int rc = readOnly
                 ? openForReading(description.path, &db)
                 : sqlite3_open_v2(target.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails. The message is read from it
        // first, and the handle must still be closed afterwards.
        const Error e = openError(db, rc, description.path);
        sqlite3_close_v2(db);
        throw e;
    }
    db_ = db;
    try {
        // Comes before the first statement, because preparing one makes SQLite read the schema in
        // the file.
        if (description.untrustedFile)
            distrust(db_);
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, busyTimeoutMs);
        text::registerSqliteFunctions(db_);
        sqlite::registerFunctions(db_);

        // Is it a database at all, and which tables does it have?
        QStringList tables;
        {
            // Opening a connection doesn't read the file's content, so a file that is no database
            // is first noticed at this query.
            sqlite3_stmt* raw = nullptr;
            rc = sqlite3_prepare_v2(db_, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &raw,
                                    nullptr);
            if (rc != SQLITE_OK)
                throw openError(db_, rc, description.path);
            sqlite::Statement query(db_, raw, true);
            try {
                while (query.step(CocoaError::fileReadUnknown))
                    tables.append(query.columnValue(0, AttributeType::string).toString());
            } catch (const Error& e) {
                // The thrown error carries a general code. The SQLite code beneath it lets
                // openError tell a corrupt file from other failures and add the path.
                const int code = e.underlying() ? int(e.underlying()->code) : SQLITE_ERROR;
                throw openError(db_, code, description.path);
            }
        }

        // Every check comes before the first write (the pragmas below may
        // already change the file), so a refused file stays as it was.
        const bool existing = tables.contains(QStringLiteral("_brovik_metadata"));
        if (existing) {
            sqlite::Statement query = statement("SELECT plist FROM _brovik_metadata WHERE id = 1");
            if (!query.step(CocoaError::persistentStoreOpen))
                throw fileError(CocoaError::persistentStoreInvalidType, description.path,
                                QStringLiteral("The store has no metadata."));
            const QVariantMap stored =
                decodeMetadata(query.columnValue(0, AttributeType::string).toString().toUtf8());
            query.reset(); // an open read would keep the schema changes below from dropping tables
            const auto uuid = parseUuid(stored.value(storeUuidKey).toString());
            if (!uuid || stored.value(storeTypeKey).toString() != storeType)
                throw fileError(CocoaError::persistentStoreInvalidType, description.path,
                                QStringLiteral("The store's metadata is not valid."));
            // The hash ignores indexes and other storage hints, so a store may pass this check and
            // still lack indexes the model declares. ensureIndexes settles that further down.
            if (stored.value(modelHashKey).toString().toUtf8() != model_->versionHash())
                throw fileError(
                    CocoaError::persistentStoreIncompatibleVersionHash, description.path,
                    QStringLiteral("The model used to open the store is incompatible with the one "
                                   "used to create the store."));
            std::lock_guard guard(infoMutex_);
            metadata_ = stored;
            storeIdentifier_ = *uuid;
        } else {
            // A database with no tables, such as a new or empty file, is accepted and becomes a
            // store. SQLite's own tables, like sqlite_sequence, don't count, but one table named
            // "notes" is enough to refuse the file.
            for (const QString& table : std::as_const(tables)) {
                if (!table.startsWith(QLatin1String("sqlite_")))
                    throw fileError(CocoaError::persistentStoreInvalidType, description.path,
                                    QStringLiteral("The file is not a store of this application."));
            }
            if (readOnly)
                throw fileError(CocoaError::persistentStoreInvalidType, description.path,
                                QStringLiteral("The file holds no store."));
        }

        // Runs outside a transaction on purpose: SQLite ignores foreign_keys inside one and can't
        // switch to or from WAL there. createSchema begins its transaction only afterwards.
        for (const auto& [name, value] : pragmas) {
            // A file opened for reading keeps its journal mode.
            if (readOnly && name.compare(QStringLiteral("journal_mode"), Qt::CaseInsensitive) == 0)
                continue;
            const QByteArray sql = "PRAGMA " + name.toUtf8() + " = " + value.toUtf8();
            rc = sqlite3_exec(db_, sql.constData(), nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK)
                throw withPath(sqlite::error(db_, rc, CocoaError::persistentStoreOpen), description.path);
        }
        // A store opened for reading is left with the indexes and value forms it has, since
        // bringing them up to date would write to it.
        if (readOnly)
            sqlite3_exec(db_, "PRAGMA query_only = ON", nullptr, nullptr, nullptr);
        else if (existing)
            ensureIndexes();
        else
            createSchema();
        // Under WAL, readers and the writer don't block each other, which is what makes extra
        // connections worthwhile. An in-memory database exists only in its own connection, so a
        // second one would see nothing of it. The pool receives just a path and a cache size, not
        // the settings of distrust. In the excluded cases ReadLock uses the Lock.
        if (wal && !inMemory_ && !readOnly && !description.untrustedFile) {
            QString cacheSize;
            for (const auto& [name, value] : std::as_const(pragmas)) {
                if (name.compare(QStringLiteral("cache_size"), Qt::CaseInsensitive) == 0)
                    cacheSize = value;
            }
            std::lock_guard guard(infoMutex_);
            readers_ = std::make_shared<SqliteReaderPool>(description.path, cacheSize);
        }
        // Set last, so hasStore() turns true only when schema, indexes and pool are ready.
        std::lock_guard guard(infoMutex_);
        open_ = true;
    } catch (...) {
        close();
        throw;
    }
}

void PersistentStoreCoordinator::createSchema() {
    {
        std::lock_guard guard(infoMutex_);
        storeIdentifier_ = QUuid::createUuid();
        metadata_.clear();
        metadata_.insert(storeUuidKey, uuidString(storeIdentifier_));
        metadata_.insert(storeTypeKey, storeType);
        metadata_.insert(modelHashKey, QString::fromLatin1(model_->versionHash()));
    }

    // One transaction makes the schema appear whole or not at all. A file left with some tables
    // but no metadata would be refused by addStore the next time.
    WriteTransaction transaction(*this);
    // The CHECK limits the table to one row, the one with id 1 that the other queries ask for.
    exec("CREATE TABLE _brovik_metadata (id INTEGER PRIMARY KEY CHECK (id = 1), plist TEXT NOT NULL)",
         CocoaError::persistentStoreOpen);
    // Holds the highest key handed out per entity; an entity has no row until its first
    // allocation.
    exec("CREATE TABLE _brovik_primarykeys (entity TEXT PRIMARY KEY, maxKey INTEGER NOT NULL)",
         CocoaError::persistentStoreOpen);
    for (const auto& entity : model_->entities()) {
        // An INTEGER PRIMARY KEY is SQLite's own row number, so finding a row by "_pk" needs no
        // further index.
        QByteArray sql = "CREATE TABLE " + quoted(entity->name()) +
                         " (\"_pk\" INTEGER PRIMARY KEY, "
                         "\"_version\" INTEGER NOT NULL";
        for (int index : entity->columns()) {
            const auto& property = entity->property(index);
            sql += ", " + quoted(property.name) + ' ' + columnType(property);
            // A deferred reference is checked at COMMIT, not at each statement. Two new rows that
            // point at each other can therefore be inserted in either order, and a table may name
            // one that is created later in this loop.
            if (property.isToOne())
                sql += " REFERENCES " + quoted(property.destination->name()) +
                       " (\"_pk\") ON DELETE SET NULL DEFERRABLE INITIALLY DEFERRED";
        }
        sql += ')';
        exec(sql.constData(), CocoaError::persistentStoreOpen);
    }
    writeMetadata(metadata_);
    ensureIndexes();
    transaction.commit();
}

// Makes the indexes match the model and can be run again without effect: missing ones are created,
// those no longer declared are dropped. The Lock must be held.
void PersistentStoreCoordinator::ensureIndexes() {
    for (const auto& entity : model_->entities()) {
        const QByteArray table = quoted(entity->name());
        QSet<QString> declared; // the names of the indexes this entity should have
        auto create = [&](const QString& name, const QByteArray& columns, bool unique = false) {
            declared.insert(name);
            const QByteArray sql = QByteArray(unique ? "CREATE UNIQUE INDEX" : "CREATE INDEX") +
                                   " IF NOT EXISTS " + quoted(name) + " ON " + table + " (" + columns + ')';
            exec(sql.constData(), CocoaError::persistentStoreOpen);
        };
        // An index also serves searches on its first property alone, so a to-one relationship that
        // leads a compound index needs none of its own.
        auto leadsAnIndex = [&](const QString& name) {
            for (const auto& index : entity->indexes()) {
                if (index.properties.first() == name)
                    return true;
            }
            return false;
        };
        for (const auto& index : entity->indexes()) {
            QByteArray columns;
            QStringList parts;
            for (const auto& name : index.properties) {
                // The direction is part of the name because IF NOT EXISTS compares names only. For
                // entity Item, folder ascending and date descending give "Item_folder_dateDesc";
                // if date becomes ascending, "Item_folder_date" is created and the former one is
                // dropped as stale.
                const bool descending = index.isDescending(name);
                columns += (columns.isEmpty() ? "" : ", ") + quoted(name) + (descending ? " DESC" : "");
                parts.append(descending ? name + QStringLiteral("Desc") : name);
            }
            create(entity->name() + QLatin1Char('_') + parts.join(QLatin1Char('_')), columns);
        }
        for (const auto& property : entity->properties()) {
            if ((property.isToOne() && !leadsAnIndex(property.name)) ||
                (property.isAttribute() && property.attribute.isIndexed))
                create(entity->name() + QLatin1Char('_') + property.name, quoted(property.name));
        }
        int n = 0;
        // Named by position, as in "Item_unique0" and "Item_unique1". SQLite treats NULLs as
        // distinct in a unique index, so rows with a nil in the constraint don't conflict with
        // each other.
        for (const auto& constraint : entity->uniquenessConstraints()) {
            QByteArray columns;
            for (const auto& name : constraint)
                columns += (columns.isEmpty() ? "" : ", ") + quoted(name);
            create(QStringLiteral("%1_unique%2").arg(entity->name()).arg(n++), columns, true);
        }
        // Indexes an earlier version of the model declared would only slow writes.
        QStringList stale;
        {
            // Indexes SQLite makes itself for a constraint have no SQL text and can't be dropped,
            // so they are left out. The names are collected first and dropped after the query has
            // ended, because an open read would block the drop.
            sqlite::Statement list = statement("SELECT name FROM sqlite_schema WHERE type = 'index' AND "
                                               "tbl_name = ? AND sql IS NOT NULL");
            list.bindText(1, entity->name());
            while (list.step(CocoaError::persistentStoreOpen)) {
                const QString name = QString::fromUtf8(list.columnUtf8(0));
                if (name.startsWith(entity->name() + QLatin1Char('_')) && !declared.contains(name))
                    stale.append(name);
            }
        }
        for (const auto& name : std::as_const(stale))
            exec(("DROP INDEX IF EXISTS " + quoted(name)).constData(), CocoaError::persistentStoreOpen);
    }
    detail::ensureSearchIndexes(db_, *model_, CocoaError::persistentStoreOpen);
    ensureHexStorage(db_, *model_);
}

// Replaces the entire record, so a key missing from the map is gone from the store. metadata_ is
// left to the caller.
void PersistentStoreCoordinator::writeMetadata(const QVariantMap& metadata) {
    const QByteArray json =
        QJsonDocument(QJsonObject::fromVariantMap(metadata)).toJson(QJsonDocument::Compact);
    sqlite::Statement upsert = statement("INSERT INTO _brovik_metadata (id, plist) VALUES (1, ?) "
                                         "ON CONFLICT (id) DO UPDATE SET plist = excluded.plist");
    upsert.bindText(1, QString::fromUtf8(json));
    upsert.step(CocoaError::persistentStoreSave);
}

void PersistentStoreCoordinator::releaseCachedPages() {
    Lock lock(*this);
    if (db_)
        sqlite3_db_release_memory(db_);
    // A copy of the pointer lets the pool do its work without infoMutex_ held, so the getters
    // aren't kept waiting.
    std::shared_ptr<SqliteReaderPool> readers;
    {
        std::lock_guard guard(infoMutex_);
        readers = readers_;
    }
    if (readers)
        readers->releaseCachedPages();
}

void PersistentStoreCoordinator::setMetadata(const QVariantMap& metadata) {
    Lock lock(*this);
    requireStore();
    // The three reserved keys are set after the copy and override whatever the caller passed, so
    // the store's identity, type and model hash can't be changed this way. storeIdentifier_ needs
    // no infoMutex_ here, as it is written only under the Lock.
    QVariantMap updated = metadata;
    updated.insert(storeUuidKey, uuidString(storeIdentifier_));
    updated.insert(storeTypeKey, storeType);
    updated.insert(modelHashKey, QString::fromLatin1(model_->versionHash()));
    WriteTransaction transaction(*this);
    writeMetadata(updated);
    transaction.commit();
    // Follows the commit, so when the write fails metadata_ still agrees with the file.
    std::lock_guard guard(infoMutex_);
    metadata_ = updated;
}

// Reads through a connection of its own, without a model or coordinator. The content isn't judged:
// unreadable metadata comes back as an empty map, which isCompatible rejects for its missing store
// type.
QVariantMap PersistentStoreCoordinator::metadataForStore(const QString& path) {
    if (!QFileInfo::exists(path))
        throw fileError(CocoaError::fileReadNoSuchFile, path);
    sqlite3* db = nullptr;
    int rc = openForReading(path, &db);
    // Declared before the statements, so on each way out they are destroyed first and the
    // connection is closed after them.
    auto closer = qScopeGuard([&] { sqlite3_close_v2(db); });
    if (rc != SQLITE_OK)
        throw openError(db, rc, path);
    distrust(db);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    sqlite3_stmt* raw = nullptr;
    // Looking for the table first separates a database that isn't a store from one that can't be
    // read. Selecting from a missing table would give only a general SQL error.
    rc = sqlite3_prepare_v2(
        db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name = '_brovik_metadata'", -1, &raw,
        nullptr);
    if (rc != SQLITE_OK)
        throw openError(db, rc, path);
    {
        sqlite::Statement query(db, raw, true);
        bool found = false;
        try {
            found = query.step(CocoaError::fileReadUnknown);
        } catch (const Error& e) {
            throw openError(db, e.underlying() ? int(e.underlying()->code) : SQLITE_ERROR, path);
        }
        if (!found)
            throw fileError(CocoaError::persistentStoreInvalidType, path,
                            QStringLiteral("The file is not a store of this application."));
    }
    rc = sqlite3_prepare_v2(db, "SELECT plist FROM _brovik_metadata WHERE id = 1", -1, &raw, nullptr);
    if (rc != SQLITE_OK)
        throw openError(db, rc, path);
    sqlite::Statement query(db, raw, true);
    if (!query.step(CocoaError::fileReadUnknown))
        throw fileError(CocoaError::persistentStoreInvalidType, path,
                        QStringLiteral("The store has no metadata."));
    return decodeMetadata(query.columnValue(0, AttributeType::string).toString().toUtf8());
}

bool PersistentStoreCoordinator::isCompatible(const QVariantMap& metadata, const ManagedObjectModel& model) {
    return metadata.value(storeTypeKey).toString() == storeType &&
           metadata.value(modelHashKey).toString().toUtf8() == model.versionHash();
}

void PersistentStoreCoordinator::destroyStore(const QString& path) {
    if (path.isEmpty() || path == StoreDescription::inMemoryPath)
        return;
    // The main file goes first: if it can't be removed, the error leaves its log and journal
    // beside it and the database stays complete. The store must be closed beforehand.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString file = path + QLatin1String(suffix);
        // exists() follows links and is false for a link whose target is gone, so such a link is
        // recognized separately and removed too.
        if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink())
            continue;
        QFile f(file);
        if (!f.remove())
            throw fileError(CocoaError::fileWriteUnknown, file, f.errorString());
    }
}

// Gives nothing for a temporary ID's URI or one from another store. It doesn't look for the row,
// so an ID returned here may name an object that no longer exists.
std::optional<ObjectID> PersistentStoreCoordinator::objectIDForUri(const QUrl& uri) const {
    auto id = ObjectID::fromUri(uri, *model_);
    if (!id || id->storeIdentifier() != storeIdentifier())
        return std::nullopt;
    return id;
}

// The cache and the connection are shared, so the caller must hold the Lock.
sqlite::Statement PersistentStoreCoordinator::statement(const QByteArray& sql) const {
    return sqlite::cachedStatement(db_, statements_, sql);
}

void PersistentStoreCoordinator::exec(const char* sql, qint64 cocoaCode) const {
    requireStore();
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw sqlite::error(db_, rc, cocoaCode);
}

PersistentStoreCoordinator::WriteTransaction::WriteTransaction(PersistentStoreCoordinator& coordinator)
    : coordinator_(coordinator) {
    coordinator_.beginWrite();
}

PersistentStoreCoordinator::WriteTransaction::~WriteTransaction() {
    if (!committed_)
        coordinator_.rollbackQuietly();
}

// The flag is set only after COMMIT succeeded. If it throws, for instance over a deferred foreign
// key that is still violated, the destructor rolls the transaction back.
void PersistentStoreCoordinator::WriteTransaction::commit() {
    coordinator_.commit();
    committed_ = true;
}

void PersistentStoreCoordinator::beginWrite() {
    // IMMEDIATE claims SQLite's write lock at the start. Waiting for another writer then happens
    // here, before any work is done, and not at the first write after a read, where SQLite may
    // refuse the upgrade at once.
    sqlite::Statement begin = statement("BEGIN IMMEDIATE");
    begin.step(CocoaError::persistentStoreSave);
}

void PersistentStoreCoordinator::commit() {
    sqlite::Statement statementCommit = statement("COMMIT");
    statementCommit.step(CocoaError::persistentStoreSave);
}

void PersistentStoreCoordinator::rollbackQuietly() {
    // After some errors, such as a full disk, SQLite may already have rolled back by itself, and
    // then a ROLLBACK would fail. The result is ignored because this runs in a destructor, often
    // while another error is on its way.
    if (db_ && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Reserves a run of consecutive keys and returns the first. With maxKey 40 and a count of 3,
// maxKey becomes 43 and 41 is returned, for keys 41 to 43; an entity without a row starts at 1.
// The count must be positive, as 0 would return a key that isn't reserved.
qint64 PersistentStoreCoordinator::allocatePrimaryKeys(const EntityDescription& entity, qint64 count) {
    sqlite::Statement upsert =
        statement("INSERT INTO _brovik_primarykeys (entity, maxKey) VALUES (?, ?) "
                  "ON CONFLICT (entity) DO UPDATE SET maxKey = maxKey + excluded.maxKey "
                  "RETURNING maxKey");
    upsert.bindText(1, entity.name());
    upsert.bindInt64(2, count);
    if (!upsert.step(CocoaError::persistentStoreSave))
        throw Error(CocoaError::domain, CocoaError::persistentStoreSave);
    const qint64 last = upsert.columnInt64(0);
    // RETURNING delivers its row before the statement is finished. The second step takes it to its
    // end, so it isn't still under way when the transaction commits.
    upsert.step(CocoaError::persistentStoreSave);
    return last - count + 1;
}

// Tokens count up and aren't given out again after a removal, so an old token can't remove a newer
// observer.
int PersistentStoreCoordinator::addWillSaveObserver(WillSaveObserver observer) {
    std::lock_guard guard(observersMutex_);
    const int token = nextObserverToken_++;
    willSaveObservers_.insert(token, std::move(observer));
    return token;
}

void PersistentStoreCoordinator::removeWillSaveObserver(int token) {
    std::lock_guard guard(observersMutex_);
    willSaveObservers_.remove(token);
}

// Returns a copy so that observers can be called without the mutex and may add or remove observers
// themselves. One removed after the copy was made can still be called from it.
QList<PersistentStoreCoordinator::WillSaveObserver> PersistentStoreCoordinator::willSaveObservers() const {
    std::lock_guard guard(observersMutex_);
    return willSaveObservers_.values();
}

// Queues a conflict code to be handed out for a number of saves; a null context matches any
// context.
void PersistentStoreCoordinator::injectSaveConflicts(int count, qint64 code,
                                                     const ManagedObjectContext* context) {
    std::lock_guard guard(observersMutex_);
    injected_.append({count, code, context});
}

void PersistentStoreCoordinator::setWriteTransactionHook(std::function<void()> hook) {
    std::lock_guard guard(observersMutex_);
    writeTransactionHook_ = std::move(hook);
}

// Returned as a copy, so the hook runs outside the mutex and may be replaced while it runs.
std::function<void()> PersistentStoreCoordinator::writeTransactionHook() const {
    std::lock_guard guard(observersMutex_);
    return writeTransactionHook_;
}

// Uses up one turn of the oldest matching entry: after an injection with count 2, two calls return
// its code and the third moves on to later entries. The context pointer is only compared, never
// followed.
std::optional<qint64> PersistentStoreCoordinator::takeInjectedConflict(const ManagedObjectContext* context) {
    std::lock_guard guard(observersMutex_);
    for (auto it = injected_.begin(); it != injected_.end(); ++it) {
        if (it->context && it->context != context)
            continue;
        // Copied first, because erasing the entry destroys it.
        const qint64 code = it->code;
        if (--it->remaining <= 0)
            injected_.erase(it);
        return code;
    }
    return std::nullopt;
}

} // namespace brovik
