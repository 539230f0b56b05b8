// ManagedObjectContext: queues, the registry of objects and faulting, change
// tracking, rollback, refresh and merging. Fetching and saving live in
// ManagedObjectContextFetching.cpp and ManagedObjectContextSaving.cpp.
#include "core/objectstore/ManagedObjectContext.h"

#include "core/objectstore/SerialExecutor.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>

#include <algorithm>

namespace brovik {

using sqlite::quoted;

// The constructor is private, so the object is created with new here rather than through
// make_shared. Holding it in a shared_ptr from the start is what makes shared_from_this and
// weak_from_this usable in perform and the automatic merge.
std::shared_ptr<ManagedObjectContext>
ManagedObjectContext::make(ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> coordinator) {
    std::shared_ptr<ManagedObjectContext> context(new ManagedObjectContext(type, std::move(coordinator)));
    // A QObject belongs to the thread that created it. A main-queue context made on a worker is
    // moved to the application's thread, because perform and performAndWait deliver their blocks
    // to the context's thread. Without an application object it stays where it was made.
    if (type == ConcurrencyType::mainQueue && QCoreApplication::instance() &&
        context->thread() != QCoreApplication::instance()->thread())
        context->moveToThread(QCoreApplication::instance()->thread());
    return context;
}

ManagedObjectContext::ManagedObjectContext(ConcurrencyType type,
                                           std::shared_ptr<PersistentStoreCoordinator> coordinator)
    : type_(type)
    , coordinator_(std::move(coordinator))
    , executor_(std::make_unique<SerialExecutor>()) {}

ManagedObjectContext::~ManagedObjectContext() {
    // The connection was made without a receiver object, so destroying this QObject would not end
    // it; it has to be cut by hand.
    if (autoMergeConnection_)
        disconnect(autoMergeConnection_);
    for (auto& [id, object] : registry_)
        object->context_ = nullptr;
    for (auto& object : retired_)
        object->context_ = nullptr;
}

void ManagedObjectContext::perform(std::function<void()> block) {
    // The queued block holds a strong reference, so the context outlives every block still waiting
    // to run, even when the caller drops its own pointer.
    auto self = shared_from_this();
    if (type_ == ConcurrencyType::mainQueue) {
        QMetaObject::invokeMethod(
            this, [self, block = std::move(block)] { block(); }, Qt::QueuedConnection);
        return;
    }
    executor_->post([self, block = std::move(block)] { block(); });
}

void ManagedObjectContext::performAndWait(const std::function<void()>& block) {
    if (type_ == ConcurrencyType::mainQueue) {
        // On the context's own thread the block runs directly, which also covers nested calls. A
        // blocking queued call to the current thread would deadlock.
        if (QThread::currentThread() == thread()) {
            block();
            return;
        }
        // An exception must not pass through Qt's event loop, so it is caught on the context's
        // thread, carried over in this variable and thrown again on the caller's thread. The
        // blocking call keeps the captured locals alive meanwhile.
        std::exception_ptr failure;
        QMetaObject::invokeMethod(
            this,
            [&] {
                try {
                    block();
                } catch (...) {
                    failure = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (failure)
            std::rethrow_exception(failure);
        return;
    }
    std::lock_guard guard(executor_->lock());
    block();
}

void ManagedObjectContext::setAutomaticallyMergesChangesFromParent(bool merges) {
    if (merges == autoMerge_)
        return;
    autoMerge_ = merges;
    if (!merges) {
        disconnect(autoMergeConnection_);
        return;
    }
    // The coordinator's connection holds a weak pointer; a strong one would keep the context alive
    // for as long as the connection exists.
    std::weak_ptr<ManagedObjectContext> weak = weak_from_this();
    autoMergeConnection_ =
        connect(coordinator_.get(), &PersistentStoreCoordinator::contextDidSave,
                [weak](ManagedObjectContext* source, std::shared_ptr<const SaveNotification> notification) {
                    auto self = weak.lock();
                    // A context skips its own saves, since its objects already hold what was
                    // written.
                    if (!self || source == self.get())
                        return;
                    // The signal arrives on the thread that emits it, so the merge is handed to
                    // this context's queue. The shared notification stays alive until that block
                    // has run.
                    self->perform([weak, notification] {
                        if (auto context = weak.lock())
                            context->mergeChanges(*notification);
                    });
                });
}

// MARK: - Objects

const EntityDescription& ManagedObjectContext::entityNamed(QStringView name) const {
    const auto* entity = model().entity(name);
    if (!entity)
        throw Error(CocoaError::domain, CocoaError::coreData,
                    QStringLiteral("The model has no entity \"%1\"").arg(name.toString()));
    return *entity;
}

// Creates the object as a fault and hands ownership to the registry. The ID must not be registered
// yet: emplace keeps an existing entry, and the returned pointer would then not belong to the
// registry. Callers look the ID up first or pass a fresh temporary one.
ManagedObject* ManagedObjectContext::registerNew(const EntityDescription& entity, const ObjectID& id) {
    auto object = entity.makeObject();
    object->entity_ = &entity;
    object->id_ = id;
    object->context_ = this;
    ManagedObject* raw = object.get();
    registry_.emplace(id, std::move(object));
    return raw;
}

// Takes an object out of the registry but keeps its shell in retired_, so pointers held by callers
// and by change batches stay valid until the context is reset or destroyed. Its entry in inserted_
// is left behind; readers of that list skip it because its context is no longer this one.
void ManagedObjectContext::retire(ManagedObject* object) {
    auto it = registry_.find(object->id_);
    // The ID alone is not enough: the entry must hold this very object, or another object
    // registered under the same ID would be dropped.
    if (it == registry_.end() || it->second.get() != object)
        return;
    dirty_.erase(object);
    deleted_.erase(object);
    object->detach();
    // Ownership moves to retired_ before the entry is erased; erasing first would free the object.
    retired_.push_back(std::move(it->second));
    registry_.erase(it);
}

ManagedObject* ManagedObjectContext::insertNewObject(QStringView entityName) {
    const auto& entity = entityNamed(entityName);
    ManagedObject* object =
        registerNew(entity, ObjectID::makeTemporary(coordinator_->storeIdentifier(), &entity));
    object->inserted_ = true;
    // A new object has no row to load from, so it does not count as a fault. Attributes start with
    // their defaults, while relationships get no slot.
    object->fault_ = false;
    for (const auto& property : entity.properties()) {
        if (property.isAttribute())
            object->values_.emplace_back(property.index, property.attribute.defaultValue);
    }
    inserted_.push_back(object);
    noteChanged(object, ChangeKind::inserted);
    return object;
}

// A saved object stays registered and waits in deleted_ for the save. An unsaved one has no row to
// delete and leaves the context at once. In both cases relationships are cleared first, while the
// object's values can still be read.
void ManagedObjectContext::deleteObject(ManagedObject* object) {
    if (!object || object->context_ != this || object->deleted_)
        return;
    if (!object->inserted_ && object->version_ == 0)
        loadProperty(object, -1); // the version guards the delete against concurrent changes
    // Nullify: members of to-many relationships lose their reference, and the
    // objects this one refers to lose it from their to-many sets.
    for (const auto& property : object->entity().properties()) {
        if (property.isToMany()) {
            for (ManagedObject* member : object->relatedObjects(property.index))
                member->setRelatedObject(property.inverseIndex, nullptr);
        } else if (property.isToOne()) {
            const QVariant target = object->value(property.index);
            if (target.isValid())
                markToManyChanged(target.value<ObjectID>());
        }
    }
    if (object->inserted_) {
        // If observers have not yet heard of the insert, insert and delete cancel out and nothing
        // is reported. If processPendingChanges has already announced it, a deletion is noted so
        // that they can drop the object.
        const bool unannounced = isNoted(object, ChangeKind::inserted);
        forgetPendingNote(object);
        if (!unannounced)
            noteChanged(object, ChangeKind::deleted);
        object->inserted_ = false;
        object->deleted_ = true;
        retire(object);
        return;
    }
    object->deleted_ = true;
    deleted_.insert(object);
    noteChanged(object, ChangeKind::deleted);
}

ManagedObject* ManagedObjectContext::registeredObject(const ObjectID& id) const {
    auto it = registry_.find(id);
    return it == registry_.end() ? nullptr : it->second.get();
}

ManagedObject* ManagedObjectContext::objectWithID(const ObjectID& id) {
    if (id.isNull())
        return nullptr;
    if (ManagedObject* object = registeredObject(id))
        return object;
    // An unregistered temporary ID has no row behind it, and an ID of another model or store
    // cannot be resolved here. Both give null instead of a fault that could never load.
    if (id.isTemporary() || !id.entity() || id.entity()->model() != &model() ||
        id.storeIdentifier() != coordinator_->storeIdentifier())
        return nullptr;
    return registerNew(*id.entity(), id);
}

// A registered object with loaded values is returned without asking the store, so its row may have
// gone since it was read. A fault is loaded first, and one that is still a fault afterwards has no
// row.
ManagedObject* ManagedObjectContext::existingObject(const ObjectID& id) {
    auto missing = [&] {
        Error e(CocoaError::domain, CocoaError::managedObjectReferentialIntegrity,
                QStringLiteral("The object could not be found."));
        if (!id.isNull())
            e.userInfo.insert(ErrorKey::affectedObjects, id.uriString());
        return e;
    };
    if (id.isNull())
        throw missing();
    if (!id.entity() || id.entity()->model() != &model() ||
        id.storeIdentifier() != coordinator_->storeIdentifier())
        throw Error(CocoaError::domain, CocoaError::persistentStoreOperation,
                    QStringLiteral("The object ID belongs to another store."));
    if (ManagedObject* object = registeredObject(id)) {
        if (!object->fault_ || object->inserted_)
            return object;
        loadProperty(object, -1);
        if (object->fault_)
            throw missing();
        return object;
    }
    if (id.isTemporary())
        throw missing();
    ManagedObject* object = registerNew(*id.entity(), id);
    loadProperty(object, -1);
    if (object->fault_) {
        // The fault was registered just for this lookup, so it is removed again; otherwise later
        // lookups would find an object without a row.
        registry_.erase(id);
        throw missing();
    }
    return object;
}

// Loads what a read of one property needs. A read-alone property is fetched by itself; any other
// index, or -1, fetches all ordinary columns not yet in memory in one go, so that reading several
// properties costs one query.
void ManagedObjectContext::loadProperty(ManagedObject* object, int index) {
    if (object->inserted_ || object->id_.isTemporary() || object->context_ != this)
        return;
    const auto& entity = object->entity();
    std::vector<int> properties;
    if (index >= 0 && entity.property(index).isReadAlone()) {
        properties.push_back(index);
    } else {
        for (int column : entity.columns()) {
            const auto& property = entity.property(column);
            if (!property.isReadAlone() && !object->slot(column))
                properties.push_back(column);
        }
    }
    // The version is taken with the first load and kept by later partial loads, so it still tells
    // which state of the row was read first.
    loadRow(object, properties, object->version_ == 0);
}

std::optional<ManagedObjectContext::StoredRow>
ManagedObjectContext::readStoredRow(const ManagedObject* object, const std::vector<int>& properties) const {
    const auto& entity = object->entity();
    // The version is result column 0 and the properties follow from column 1 in the order given:
    // for properties 4 and 7, property 4 is column 1 and property 7 is column 2. Parameters,
    // unlike result columns, are numbered from 1.
    QByteArray sql = "SELECT \"_version\"";
    for (int index : properties)
        sql += ", " + quoted(entity.property(index).name);
    sql += " FROM " + quoted(entity.name()) + " WHERE \"_pk\" = ?";
    if (!coordinator_->hasStore())
        return std::nullopt;
    PersistentStoreCoordinator::ReadLock lock(*coordinator_);
    sqlite::Statement row = lock.statement(sql);
    row.bindInt64(1, object->id_.primaryKey());
    if (!row.step(CocoaError::fileReadUnknown))
        return std::nullopt;
    StoredRow stored;
    stored.version = row.columnInt64(0);
    stored.values.reserve(properties.size());
    int column = 1;
    for (int index : properties) {
        const auto& property = entity.property(index);
        QVariant value;
        if (property.isToOne()) {
            // A NULL key leaves the QVariant invalid, which is how nil is represented.
            if (!row.columnIsNull(column))
                value = QVariant::fromValue(ObjectID::permanent(
                    coordinator_->storeIdentifier(), property.destination, row.columnInt64(column)));
        } else {
            value = row.columnValue(column, property.attribute.type);
        }
        ++column;
        stored.values.push_back(std::move(value));
    }
    return stored;
}

void ManagedObjectContext::loadRow(ManagedObject* object, const std::vector<int>& properties,
                                   bool includeVersion) {
    const std::optional<StoredRow> row = readStoredRow(object, properties);
    if (!row)
        return; // no store, or the row is gone: the object stays a fault (or keeps what it had)
    if (includeVersion)
        object->version_ = row->version;
    for (std::size_t i = 0; i < properties.size(); ++i) {
        // A slot that already exists may hold an unsaved change, so the stored value does not
        // replace it.
        if (!object->slot(properties[i]))
            object->values_.emplace_back(properties[i], row->values[i]);
    }
    object->fault_ = false;
}

// Inserted objects stay out of dirty_, since they are tracked in inserted_. While their insert is
// still unannounced, a change adds no note, because the insert notice covers it; after the
// announcement it is noted as an update.
void ManagedObjectContext::willChange(ManagedObject* object) {
    if (object->inserted_) {
        if (!isNoted(object, ChangeKind::inserted))
            noteChanged(object, ChangeKind::updated);
        return;
    }
    dirty_.insert(object);
    noteChanged(object, ChangeKind::updated);
}

// Moving an object from A to B changes the to-many sets of both, so both are marked. A null ID, as
// when the reference was or becomes nil, is skipped by markToManyChanged.
void ManagedObjectContext::relationshipChanged(ManagedObject*, int, const ObjectID& oldValue,
                                               const ObjectID& newValue) {
    markToManyChanged(oldValue);
    markToManyChanged(newValue);
}

void ManagedObjectContext::markToManyChanged(const ObjectID& id) {
    // The owner may not be registered yet. It is then registered as a fault, without reading the
    // store, so that the change has an object to be recorded on.
    ManagedObject* object = objectWithID(id);
    if (!object || object->deleted_)
        return;
    if (object->inserted_) {
        willChange(object);
        return;
    }
    object->toManyChanged_ = true;
    willChange(object);
}

void ManagedObjectContext::noteChanged(ManagedObject* object, ChangeKind kind) {
    const auto k = size_t(kind);
    // The set rejects repeats and the list keeps the order of first changes: changing one object
    // five times yields one entry. Kinds are tracked separately, so an object changed and then
    // deleted can appear under both.
    if (pendingNoted_[k].insert(object).second)
        pendingNotes_[k].push_back(object);
}

bool ManagedObjectContext::isNoted(ManagedObject* object, ChangeKind kind) const {
    return pendingNoted_[size_t(kind)].count(object) > 0;
}

void ManagedObjectContext::forgetPendingNote(ManagedObject* object) {
    for (size_t kind = 0; kind < changeKindCount; ++kind) {
        if (pendingNoted_[kind].erase(object)) {
            auto& list = pendingNotes_[kind];
            list.erase(std::remove(list.begin(), list.end(), object), list.end());
        }
    }
}

void ManagedObjectContext::clearPendingNotes() {
    for (size_t kind = 0; kind < changeKindCount; ++kind) {
        pendingNotes_[kind].clear();
        pendingNoted_[kind].clear();
    }
}

// MARK: - Pending changes

bool ManagedObjectContext::hasChanges() const {
    if (!deleted_.empty())
        return true;
    // The list may still hold retired or already saved objects, hence the check of context and
    // flag.
    for (ManagedObject* object : inserted_) {
        if (object->context_ == this && object->inserted_)
            return true;
    }
    for (ManagedObject* object : dirty_) {
        if (object->isUpdated())
            return true;
    }
    return false;
}

QList<ManagedObject*> ManagedObjectContext::insertedObjects() const {
    QList<ManagedObject*> list;
    QSet<ManagedObject*> seen;
    for (ManagedObject* object : inserted_) {
        if (object->context_ == this && object->inserted_ && !seen.contains(object)) {
            seen.insert(object);
            list.append(object);
        }
    }
    return list;
}

QList<ManagedObject*> ManagedObjectContext::updatedObjects() const {
    QList<ManagedObject*> list;
    // A deleted object can remain in dirty_. isUpdated is false for it, so it is not listed both
    // here and in deletedObjects.
    for (ManagedObject* object : dirty_) {
        if (object->isUpdated())
            list.append(object);
    }
    return list;
}

QList<ManagedObject*> ManagedObjectContext::deletedObjects() const {
    return QList<ManagedObject*>(deleted_.begin(), deleted_.end());
}

void ManagedObjectContext::processPendingChanges() {
    const auto noted = [this](ChangeKind kind) {
        const auto& list = pendingNotes_[size_t(kind)];
        return QList<ManagedObject*>(list.begin(), list.end());
    };
    ObjectsDidChange change;
    change.inserted = noted(ChangeKind::inserted);
    change.updated = noted(ChangeKind::updated);
    change.deleted = noted(ChangeKind::deleted);
    if (change.inserted.isEmpty() && change.updated.isEmpty() && change.deleted.isEmpty())
        return;
    // The notes are cleared before the signal goes out, so changes made by a handler start a new
    // batch and a nested call does not post this one again.
    clearPendingNotes();
    emit objectsDidChange(change);
}

void ManagedObjectContext::postChange(ObjectsDidChange&& change) {
    if (change.inserted.isEmpty() && change.updated.isEmpty() && change.deleted.isEmpty() &&
        change.refreshed.isEmpty() && change.invalidated.isEmpty() && !change.invalidatedAll)
        return;
    emit objectsDidChange(change);
}

void ManagedObjectContext::rollback() {
    // Changes made so far are posted first, so the batch built below describes nothing but the
    // rollback.
    processPendingChanges();
    ObjectsDidChange change;
    for (ManagedObject* object : insertedObjects()) {
        object->inserted_ = false;
        retire(object);
        change.invalidated.append(object);
    }
    inserted_.clear();
    // An object can be both changed and deleted; joining the sets reverts and reports it once.
    std::unordered_set<ManagedObject*> touched = dirty_;
    touched.insert(deleted_.begin(), deleted_.end());
    for (ManagedObject* object : touched) {
        object->revertChanges();
        change.refreshed.append(object);
    }
    dirty_.clear();
    deleted_.clear();
    postChange(std::move(change));
}

void ManagedObjectContext::reset() {
    // Pending notes hold raw pointers to objects freed below, so they are dropped without being
    // posted.
    clearPendingNotes();
    for (auto& [id, object] : registry_)
        object->context_ = nullptr;
    registry_.clear();
    retired_.clear();
    inserted_.clear();
    dirty_.clear();
    deleted_.clear();
    ObjectsDidChange change;
    change.invalidatedAll = true;
    postChange(std::move(change));
}

// Inserted objects are skipped because they have no row to reload. Merging an object without
// changes also turns it into a fault, as there is nothing local to keep; its next read brings the
// current values. Without merging, a pending deletion is withdrawn too.
void ManagedObjectContext::refresh(ManagedObject* object, bool mergeChanges) {
    if (!object || object->context_ != this || object->inserted_)
        return;
    if (mergeChanges && object->hasChanges()) {
        mergeIntoObject(object);
    } else {
        object->turnIntoFault();
        if (object->deleted_) {
            object->deleted_ = false;
            deleted_.erase(object);
        }
        dirty_.erase(object);
    }
}

// Moves the object to the row's current version while keeping local changes. Say a property was
// saved as 1, set to 2 here, and another context saved 5: the recorded original becomes 5 and the
// value stays 2. A property not changed here simply takes the 5. If the row is gone, the object is
// left as it was.
void ManagedObjectContext::mergeIntoObject(ManagedObject* object) {
    const auto& entity = object->entity();
    std::vector<int> properties;
    for (int index : entity.columns()) {
        // Read-alone values are reread when they are in memory; the others are left to load on
        // demand.
        if (!entity.property(index).isReadAlone() || object->slot(index))
            properties.push_back(index);
    }
    const std::optional<StoredRow> row = readStoredRow(object, properties);
    if (!row)
        return;
    object->version_ = row->version;
    for (std::size_t i = 0; i < properties.size(); ++i) {
        const int index = properties[i];
        const QVariant& value = row->values[i];
        bool changed = false;
        for (auto& original : object->originals_) {
            if (original.index() == index) {
                original.setValue(value); // the saved state moved on; the local change stays on top
                changed = true;
                break;
            }
        }
        if (!changed)
            object->store(index, value);
    }
    object->fault_ = false;
}

void ManagedObjectContext::refreshAllObjects() {
    processPendingChanges();
    ObjectsDidChange change;
    for (auto& [id, object] : registry_) {
        if (object->inserted_)
            continue;
        refresh(object.get(), true);
        change.refreshed.append(object.get());
    }
    postChange(std::move(change));
}

void ManagedObjectContext::mergeChanges(const SaveNotification& notification) {
    // Local changes are announced before the merge, so observers receive them separately from
    // those of the other context.
    processPendingChanges();
    ObjectsDidChange change;
    for (const auto& id : notification.deleted) {
        // Deleted and updated IDs are looked up without registering them: an object this context
        // does not know has nothing to bring up to date.
        if (ManagedObject* object = registeredObject(id)) {
            forgetPendingNote(object);
            object->deleted_ = true;
            // Local changes to the object go with it. The pointer stays usable for the batch below
            // because retire keeps the shell.
            retire(object);
            change.deleted.append(object);
        }
    }
    for (const auto& id : notification.updated) {
        if (ManagedObject* object = registeredObject(id)) {
            // An unchanged fault holds no values to replace, so no work is done for it, yet it is
            // still reported as refreshed.
            if (object->hasChanges() || !object->fault_) {
                if (object->hasChanges())
                    mergeIntoObject(object);
                else
                    refresh(object, false);
            }
            change.refreshed.append(object);
        }
    }
    for (const auto& id : notification.inserted) {
        // New rows are registered as faults, so observers get object pointers while the values are
        // read on first access.
        if (ManagedObject* object = objectWithID(id))
            change.inserted.append(object);
    }
    postChange(std::move(change));
}

} // namespace brovik
