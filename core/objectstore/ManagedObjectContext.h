#pragma once

#include "core/objectstore/FetchRequest.h"
#include "core/objectstore/ManagedObject.h"
#include "core/objectstore/ObjectID.h"
#include "core/objectstore/PersistentStoreCoordinator.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace brovik {

class SerialExecutor;

// What one save wrote, by object ID; mergeable into any other context of the same
// coordinator, on that context's own queue. It names the store written and the
// saving context's transaction author (empty when it has none).
struct SaveNotification {
    QList<ObjectID> inserted;
    QList<ObjectID> updated;
    QList<ObjectID> deleted;
    QString transactionAuthor;
    QUuid storeIdentifier;
};

// One batch of changes of a context's objects, posted by processPendingChanges,
// saves, merges, refreshes, rollbacks and resets.
struct ObjectsDidChange {
    QList<ManagedObject*> inserted;
    QList<ManagedObject*> updated;
    QList<ManagedObject*> deleted;
    QList<ManagedObject*> refreshed;
    QList<ManagedObject*> invalidated;
    bool invalidatedAll = false;
};

// A scratch pad of objects over a coordinator's store: it fetches, tracks
// inserted, updated and deleted objects, and writes them in one transaction when
// saved. A context is used only on its own queue: the Qt main thread for a
// main-queue context, its own serial queue for a private-queue one. Reach it with
// perform (asynchronous) or performAndWait (synchronous, re-entrant; on a private
// queue the block runs on the caller's thread while it holds the context's lock,
// so a worker waiting on a worker never deadlocks).
//
// Every operation that can fail throws brovik::Error.
class ManagedObjectContext : public QObject, public std::enable_shared_from_this<ManagedObjectContext> {
    Q_OBJECT
public:
    enum class ConcurrencyType { mainQueue, privateQueue };
    enum class MergePolicy {
        // A save that touches rows changed elsewhere since they were read fails (133020).
        error,
        // Such a save merges property by property; this context's changes win.
        mergeByPropertyObjectTrump,
    };

    static std::shared_ptr<ManagedObjectContext>
    make(ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> coordinator);
    ~ManagedObjectContext() override;

    ConcurrencyType concurrencyType() const { return type_; }
    const std::shared_ptr<PersistentStoreCoordinator>& coordinator() const { return coordinator_; }
    const ManagedObjectModel& model() const { return coordinator_->model(); }

    void perform(std::function<void()> block);
    void performAndWait(const std::function<void()>& block);
    template <typename F> auto performAndWaitResult(F&& block) -> decltype(block()) {
        std::optional<decltype(block())> result;
        std::exception_ptr failure;
        performAndWait([&] {
            try {
                result.emplace(block());
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }

    QString transactionAuthor() const { return transactionAuthor_; }
    void setTransactionAuthor(const QString& author) { transactionAuthor_ = author; }
    MergePolicy mergePolicy() const { return mergePolicy_; }
    void setMergePolicy(MergePolicy policy) { mergePolicy_ = policy; }
    // Whether saves of other contexts of the coordinator are merged into this one
    // automatically, on this context's queue.
    bool automaticallyMergesChangesFromParent() const { return autoMerge_; }
    void setAutomaticallyMergesChangesFromParent(bool merges);

    // Objects.
    ManagedObject* insertNewObject(QStringView entityName);
    void deleteObject(ManagedObject* object);
    // The object with an ID, registered as a fault when not yet known (no store
    // access); null for a temporary ID of another context.
    ManagedObject* objectWithID(const ObjectID& id);
    // The object with an ID, loaded; throws 133000 when its row does not exist and
    // 134070 for an ID of another store.
    ManagedObject* existingObject(const ObjectID& id);
    ManagedObject* registeredObject(const ObjectID& id) const;
    qsizetype registeredObjectCount() const { return qsizetype(registry_.size()); }

    // Fetches (see FetchRequest).
    QList<ManagedObject*> fetch(const FetchRequest& request);
    QList<ObjectID> fetchObjectIDs(const FetchRequest& request);
    QList<QVariantMap> fetchDictionaries(const FetchRequest& request);
    qsizetype count(const FetchRequest& request);

    // One saved row read by fetchRows: the object's ID and the stored values of the
    // request's properties, by their position in propertiesToFetch. Valid only
    // inside the visit.
    class FetchedRow {
    public:
        const ObjectID& objectID() const { return id_; }
        bool isNull(int column) const { return statement_->columnIsNull(column + 1); }
        qint64 int64(int column) const { return statement_->columnInt64(column + 1); }
        // A string attribute; none for NULL.
        std::optional<QString> text(int column) const;
        // The stored UTF-8 bytes of a string attribute (null for NULL).
        QByteArrayView utf8(int column) const { return statement_->columnUtf8(column + 1); }
        // The bytes the store keeps for a value (a string's UTF-8, or the bytes of
        // one kept as bytes: see storesHexAsBytes; null for NULL), for keys that
        // need no text: equal values give equal bytes.
        QByteArrayView storedBytes(int column) const { return statement_->columnBytes(column + 1); }
        // A date attribute as milliseconds since 1970 UTC (the stored form); none for NULL.
        std::optional<qint64> dateMSecs(int column) const;

    private:
        friend class ManagedObjectContext;
        const sqlite::Statement* statement_ = nullptr;
        ObjectID id_;
    };
    // Reads the saved rows that match a request without making objects: `visit`
    // gets each row in the request's order. Only attributes and to-one
    // relationships can be fetched, and the context's unsaved changes are not seen
    // (as with dictionaries). Meant for light listings of many rows.
    void fetchRows(const FetchRequest& request, const std::function<void(const FetchedRow&)>& visit);

    // Pending changes.
    bool hasChanges() const;
    QList<ManagedObject*> insertedObjects() const;
    QList<ManagedObject*> updatedObjects() const;
    QList<ManagedObject*> deletedObjects() const;
    // Posts the objects-did-change notification for the changes made since the
    // last call, if any (once per batch).
    void processPendingChanges();

    // Validates and writes every pending change in one transaction. On failure the
    // store is unchanged and the pending changes stay as they were. Errors:
    // validation (1570 required, 1610/1620 16-bit range, 1550 wrong type, 1551
    // uniqueness among this context's objects; several → 1560 with the
    // detailed errors), 133020/134050 save conflicts, 133021 a uniqueness
    // conflict with a saved row, 134030 a store failure.
    void save();
    // Saves as save() does, then turns every object that the save wrote and that
    // has no changes left back into a fault, dropping its values (binary data
    // included); rows that will-save observers added are released too. A batch
    // job over a large store keeps in memory only the batch it works on.
    void saveAndRelease();
    void rollback();
    // Forgets every object; pointers to them are invalid afterwards.
    void reset();
    // Turns the object into a fault (mergeChanges false: its pending changes are
    // dropped) or brings its unchanged values up to date keeping its changes.
    void refresh(ManagedObject* object, bool mergeChanges);
    void refreshAllObjects();
    void obtainPermanentIDs(const QList<ManagedObject*>& objects);

    // Brings a save of another context into this one: deleted objects leave the
    // context, updated ones are refreshed keeping local changes, inserted ones are
    // registered. Call on this context's queue.
    void mergeChanges(const SaveNotification& notification);

signals:
    // Emitted on the context's queue; connect with Qt::DirectConnection to get
    // them synchronously on the posting thread.
    void objectsDidChange(const brovik::ObjectsDidChange& change);
    void willSave();
    void didSave(std::shared_ptr<const brovik::SaveNotification> notification);

private:
    friend class ManagedObject;
    ManagedObjectContext(ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> coordinator);

    struct CompiledFetch;
    CompiledFetch compile(const FetchRequest& request, bool forObjects) const;
    const EntityDescription& entityNamed(QStringView name) const;
    ManagedObject* materialize(const EntityDescription& entity, sqlite::Statement& row,
                               const std::vector<int>& properties, int firstColumn);
    QList<ManagedObject*> fetchObjects(const FetchRequest& request, const std::vector<int>* extraProperties);
    bool entityHasPendingChanges(const EntityDescription& entity) const;

    ManagedObject* registerNew(const EntityDescription& entity, const ObjectID& id);
    void retire(ManagedObject* object);
    void loadProperty(ManagedObject* object, int index);
    // The saved row of an object: its version and the given properties, in order;
    // none without a store or when the row is gone.
    struct StoredRow {
        qint64 version = 0;
        std::vector<QVariant> values;
    };
    std::optional<StoredRow> readStoredRow(const ManagedObject* object,
                                           const std::vector<int>& properties) const;
    void loadRow(ManagedObject* object, const std::vector<int>& properties, bool includeVersion);
    void willChange(ManagedObject* object);
    void relationshipChanged(ManagedObject* object, int index, const ObjectID& oldValue,
                             const ObjectID& newValue);
    void markToManyChanged(const ObjectID& id);
    void rekey(ManagedObject* object, const ObjectID& permanent);
    void remapTemporaryReferences(const QHash<ObjectID, ObjectID>& mapping);
    void mergeIntoObject(ManagedObject* object);
    void postChange(ObjectsDidChange&& change);

    // Fetching (ManagedObjectContextFetching.cpp).
    sqlite::Statement prepareSelect(const PersistentStoreCoordinator::ReadLock& lock,
                                    const QByteArray& columns, const CompiledFetch& compiled, qint64 limit,
                                    qint64 offset, bool distinct = false) const;

    // Saving (ManagedObjectContextSaving.cpp), in the order save() runs its steps.
    struct SavePlan;
    SavePlan collectChanges() const;
    void validate(const std::vector<ManagedObject*>& objects) const;
    void failInjectedConflict(const SavePlan& plan) const;
    void allocateKeys(SavePlan& plan);
    std::vector<const EntityDescription*> suspendSearchIndexes(const SavePlan& plan) const;
    void writeDeletes(SavePlan& plan);
    void writeUpdates(SavePlan& plan);
    void writeUpdate(SavePlan& plan, ManagedObject* object);
    void writeInserts(SavePlan& plan);
    void replaceUniqueRows(SavePlan& plan, ManagedObject* object);
    void bindColumn(sqlite::Statement& statement, int n, const PropertyDescription& property,
                    const QVariant& value, const QHash<ManagedObject*, qint64>& newKeys) const;
    void bindColumn(sqlite::Statement& statement, int n, const PropertyDescription& property,
                    const detail::ValueSlot* slot, const QHash<ManagedObject*, qint64>& newKeys) const;
    void failWriteConflicts(const SavePlan& plan) const;
    std::shared_ptr<SaveNotification> applyCommittedState(const SavePlan& plan);
    void postSaveNotifications(std::shared_ptr<const SaveNotification> notification);
    std::optional<qint64> foreignKey(const QVariant& value,
                                     const QHash<ManagedObject*, qint64>& newKeys) const;

    // The changes made since the last processPendingChanges, by kind.
    enum class ChangeKind { inserted, updated, deleted };
    static constexpr int changeKindCount = 3;
    void noteChanged(ManagedObject* object, ChangeKind kind);
    bool isNoted(ManagedObject* object, ChangeKind kind) const;
    void forgetPendingNote(ManagedObject* object);
    void clearPendingNotes();

    ConcurrencyType type_;
    std::shared_ptr<PersistentStoreCoordinator> coordinator_;
    QString transactionAuthor_;
    MergePolicy mergePolicy_ = MergePolicy::error;
    bool autoMerge_ = false;
    QMetaObject::Connection autoMergeConnection_;

    std::unordered_map<ObjectID, std::unique_ptr<ManagedObject>> registry_;
    std::vector<ManagedObject*> inserted_;       // in insertion order (may hold stale entries)
    std::unordered_set<ManagedObject*> dirty_;   // objects with changed values
    std::unordered_set<ManagedObject*> deleted_; // deleted saved objects
    std::vector<std::unique_ptr<ManagedObject>> retired_;
    // Changes since the last processPendingChanges, indexed by ChangeKind.
    std::vector<ManagedObject*> pendingNotes_[changeKindCount];
    std::unordered_set<ManagedObject*> pendingNoted_[changeKindCount];

    std::unique_ptr<SerialExecutor> executor_;
};

} // namespace brovik

Q_DECLARE_METATYPE(brovik::ObjectsDidChange)
