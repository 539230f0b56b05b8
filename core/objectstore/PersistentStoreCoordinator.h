#pragma once

#include "core/objectstore/ManagedObjectModel.h"
#include "core/objectstore/ObjectID.h"
#include "core/objectstore/SqliteReaderPool.h"
#include "core/objectstore/SqliteStatement.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct sqlite3;

namespace brovik {

class ManagedObjectContext;
struct SaveNotification;

// Where and how a store is opened. A path of "/dev/null" opens a store that lives
// in memory only and writes nothing anywhere.
struct StoreDescription {
    QString path;
    // SQLite pragmas that replace the defaults (journal_mode WAL, synchronous NORMAL
    // under WAL and FULL under any other journal mode, foreign_keys ON, cache_size
    // -8192); archives pass journal_mode DELETE. Names and values are plain words
    // and numbers only.
    QMap<QString, QString> pragmas;
    // Options the opener records on the description (every store tracks its
    // history; sync stores also post remote-change notifications). They are kept
    // for the opener's callers to read; the store itself writes the same file
    // either way.
    bool persistentHistoryTracking = false;
    bool remoteChangeNotifications = false;
    // The file comes from outside (an archive the user picked, say): the
    // connection runs in SQLite's defensive mode with the schema untrusted, and
    // neither triggers nor views that the file carries ever run. Meant for stores
    // that are read; a store opened this way keeps no full-text index up to date.
    bool untrustedFile = false;
    // The file is opened for reading only and never changed, not even its
    // journal mode or its indexes: only an existing store of this model opens
    // (a missing or empty file is refused with 134000), and every save fails.
    bool readOnly = false;

    static inline const QString inMemoryPath = QStringLiteral("/dev/null");
    bool isInMemory() const { return path == inMemoryPath; }
};

// Owns the SQLite connections of a store. Every write goes through one
// connection behind one lock, so writers in this process never see SQLITE_BUSY
// from each other; other processes are waited for with a busy timeout and
// retries. A store file in write-ahead-log mode also has query-only connections
// for fetches: a fetch reads the last committed state from its own snapshot and
// never waits for a save that is writing, so a long background save cannot hold
// up the interface's listings.
class PersistentStoreCoordinator : public QObject {
    Q_OBJECT
public:
    explicit PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model);
    ~PersistentStoreCoordinator() override;

    const ManagedObjectModel& model() const { return *model_; }
    const std::shared_ptr<const ManagedObjectModel>& sharedModel() const { return model_; }

    // Opens (creating when missing or empty) the store. Throws Error:
    // NSCocoaErrorDomain 259 for a file that is not a SQLite database, 134000 for a
    // SQLite database that is not one of our stores, 134100 for a store of another
    // model, 134080 for a pragma that is malformed or fails, 256 when the file
    // cannot be opened. A file that is refused is left as it was: nothing is
    // written before it passes those checks. Only one store per coordinator.
    void addStore(const StoreDescription& description);
    bool hasStore() const;
    // Closes the store; contexts of this coordinator can no longer fetch or save.
    void removeStore();

    QUuid storeIdentifier() const;
    // The store's file path ("/dev/null" for an in-memory store), empty without a store.
    QString storePath() const;
    bool isInMemory() const;

    // The store's metadata: a small map of plist-like values (strings, numbers,
    // Booleans). "NSStoreUUID" and "NSStoreType" are always present.
    QVariantMap metadata() const;
    // Replaces the metadata (the identifiers above are kept) and writes it at once.
    void setMetadata(const QVariantMap& metadata);

    // Empties the connections' page caches of what no statement is using: after a
    // save of large values they are full of pages that no later read needs.
    // Waits for a save under way; connections lent to a reader keep theirs.
    void releaseCachedPages();
    // Reads a store file's metadata without opening it as a store; the file is
    // read as untrusted (see StoreDescription::untrustedFile). Throws Error
    // (260 no such file, 256 not a regular file, 259 not a SQLite database, 134000
    // not a store of ours). Nothing is written to the file or beside it.
    static QVariantMap metadataForStore(const QString& path);
    // Whether metadata read from a store names the given model, so that the
    // store opens with it without an incompatible-version error.
    static bool isCompatible(const QVariantMap& metadata, const ManagedObjectModel& model);
    // Removes a store file and its -wal, -shm and -journal companions. Throws Error
    // (512, with the file path) when one exists and cannot be removed.
    static void destroyStore(const QString& path);

    std::optional<ObjectID> objectIDForUri(const QUrl& uri) const;

    // Runs inside every save of every context of this coordinator, on the saving
    // context's thread, before validation; whatever it inserts or changes joins
    // the same transaction. Returns a token for removeWillSaveObserver.
    using WillSaveObserver = std::function<void(ManagedObjectContext&)>;
    int addWillSaveObserver(WillSaveObserver observer);
    void removeWillSaveObserver(int token);

    // Test seam: the next `count` saves of `context` (any context when null) fail
    // with a save conflict of the given code (133020 or 134050) before anything is
    // written; the context's changes stay pending as with any failed save.
    void injectSaveConflicts(int count, qint64 code = 133020, const ManagedObjectContext* context = nullptr);

    // Test seam: runs on the saving thread inside the write transaction of every
    // save, after it begins and before anything is written.
    void setWriteTransactionHook(std::function<void()> hook);

signals:
    // Posted on the saving thread after every successful save of a context of this
    // coordinator (the context's own didSave carries the same payload).
    void contextDidSave(ManagedObjectContext* context, std::shared_ptr<const SaveNotification> notification);

private:
    friend class ManagedObjectContext;

    // The write lock: the writing connection and everything a save changes.
    struct Lock {
        explicit Lock(const PersistentStoreCoordinator& c);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        const PersistentStoreCoordinator& coordinator;
        std::unique_lock<std::recursive_mutex> guard;
    };

    // Access for reading. On a query-only connection of the pool, in one read
    // transaction (one snapshot for every statement run while it is held),
    // unless there is none or this thread holds the write lock: then on the
    // writing connection under the write lock, so a thread inside a save reads
    // its own writes.
    class ReadLock {
    public:
        // `scans`: the reads walk a large part of the file, testing the text of
        // rows one by one or listing them (see SqliteReaderPool::acquire).
        explicit ReadLock(const PersistentStoreCoordinator& coordinator, bool scans = false);
        ~ReadLock();
        ReadLock(const ReadLock&) = delete;
        ReadLock& operator=(const ReadLock&) = delete;
        // Throws Error 134060 when the store is closed.
        sqlite::Statement statement(const QByteArray& sql) const;

    private:
        const PersistentStoreCoordinator& coordinator_;
        std::shared_ptr<SqliteReaderPool> readers_;
        SqliteReaderPool::Reader* reader_ = nullptr;
        std::optional<Lock> write_;
    };

    // One write transaction: begun when made, rolled back when it goes unless
    // commit() succeeded. Used under the coordinator's lock.
    class WriteTransaction {
    public:
        explicit WriteTransaction(PersistentStoreCoordinator& coordinator);
        ~WriteTransaction();
        WriteTransaction(const WriteTransaction&) = delete;
        WriteTransaction& operator=(const WriteTransaction&) = delete;
        void commit();

    private:
        PersistentStoreCoordinator& coordinator_;
        bool committed_ = false;
    };

    void requireStore() const;
    bool holdsWriteLock() const;
    sqlite3* db() const { return db_; }
    sqlite::Statement statement(const QByteArray& sql) const;
    void exec(const char* sql, qint64 cocoaCode) const;
    void beginWrite();
    void commit();
    void rollbackQuietly();
    // Allocates `count` new primary keys of an entity; inside a write transaction.
    qint64 allocatePrimaryKeys(const EntityDescription& entity, qint64 count);
    std::optional<qint64> takeInjectedConflict(const ManagedObjectContext* context);
    QList<WillSaveObserver> willSaveObservers() const;
    std::function<void()> writeTransactionHook() const;

    void createSchema();
    void ensureIndexes();
    void writeMetadata(const QVariantMap& metadata);
    void close();

    std::shared_ptr<const ManagedObjectModel> model_;
    mutable std::recursive_mutex mutex_;
    mutable int lockDepth_ = 0; // under mutex_
    mutable std::atomic<std::thread::id> lockOwner_;
    sqlite3* db_ = nullptr;
    mutable QHash<QByteArray, sqlite3_stmt*> statements_;

    // What callers may ask about the store without waiting for a save: written
    // under the write lock and this mutex, read under either.
    mutable std::mutex infoMutex_;
    bool open_ = false;
    std::shared_ptr<SqliteReaderPool> readers_; // none for stores not in write-ahead-log mode
    QString path_;
    bool inMemory_ = false;
    QUuid storeIdentifier_;
    QVariantMap metadata_;

    mutable std::mutex observersMutex_;
    QMap<int, WillSaveObserver> willSaveObservers_;
    int nextObserverToken_ = 1;
    struct InjectedConflicts {
        int remaining = 0;
        qint64 code = 0;
        const ManagedObjectContext* context = nullptr;
    };
    QList<InjectedConflicts> injected_;
    std::function<void()> writeTransactionHook_;
};

} // namespace brovik
