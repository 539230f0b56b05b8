#include "core/objectstore/ManagedObjectContext.h"

#include "core/objectstore/PredicateCompiler.h"
#include "core/objectstore/SearchIndex.h"
#include "core/objectstore/SerialExecutor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>

namespace brovik {

namespace {

QByteArray quoted(const QString& name) {
    return '"' + name.toUtf8() + '"';
}

Error conflictError(qint64 code, const QList<ObjectID>& ids) {
    Error e(CocoaError::domain, code,
            code == CocoaError::managedObjectConstraintMerge
                ? QStringLiteral("The save conflicts with a saved object of the same unique key.")
                : QStringLiteral("Could not merge changes."));
    QVariantList list;
    for (const auto& id : ids)
        list.append(id.uriString());
    e.userInfo.insert(ErrorKey::conflictList, list);
    return e;
}

Error validationError(qint64 code, const ManagedObject& object, const QString& key, const QVariant& value,
                      const QString& description) {
    Error e(CocoaError::domain, code, description);
    e.userInfo.insert(ErrorKey::validationKey, key);
    e.userInfo.insert(ErrorKey::validationObject, QVariant::fromValue(object.objectID()));
    if (value.isValid())
        e.userInfo.insert(ErrorKey::validationValue, value);
    return e;
}

// A hashable image of canonical values, for uniqueness checks.
QByteArray uniquenessKey(AttributeType type, const QVariant& value) {
    switch (type) {
    case AttributeType::uuid:
        return value.toUuid().toRfc4122();
    case AttributeType::date:
        return QByteArray::number(value.toDateTime().toMSecsSinceEpoch());
    case AttributeType::int16:
    case AttributeType::int64:
        return QByteArray::number(value.toLongLong());
    case AttributeType::boolean:
        return value.toBool() ? "1" : "0";
    case AttributeType::double_:
        return QByteArray::number(value.toDouble(), 'g', 17);
    case AttributeType::string:
        return value.toString().toUtf8();
    case AttributeType::binary:
        return value.toByteArray();
    }
    return {};
}

constexpr int noteInserted = 0;
constexpr int noteUpdated = 1;
constexpr int noteDeleted = 2;

} // namespace

struct ManagedObjectContext::CompiledFetch {
    const EntityDescription* entity = nullptr;
    detail::SqlFragment where;
    QByteArray orderBy;
    std::vector<std::pair<int, bool>> sort; // property index, ascending
    std::vector<int> properties;            // properties to load / return
};

std::shared_ptr<ManagedObjectContext>
ManagedObjectContext::make(ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> coordinator) {
    std::shared_ptr<ManagedObjectContext> context(new ManagedObjectContext(type, std::move(coordinator)));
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
    if (autoMergeConnection_)
        disconnect(autoMergeConnection_);
    for (auto& [id, object] : registry_)
        object->context_ = nullptr;
    for (auto& object : retired_)
        object->context_ = nullptr;
}

void ManagedObjectContext::perform(std::function<void()> block) {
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
        if (QThread::currentThread() == thread()) {
            block();
            return;
        }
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
    std::weak_ptr<ManagedObjectContext> weak = weak_from_this();
    autoMergeConnection_ =
        connect(coordinator_.get(), &PersistentStoreCoordinator::contextDidSave,
                [weak](ManagedObjectContext* source, std::shared_ptr<const SaveNotification> notification) {
                    auto self = weak.lock();
                    if (!self || source == self.get())
                        return;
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

ManagedObject* ManagedObjectContext::registerNew(const EntityDescription& entity, const ObjectID& id) {
    auto object = entity.makeObject();
    object->entity_ = &entity;
    object->id_ = id;
    object->context_ = this;
    ManagedObject* raw = object.get();
    registry_.emplace(id, std::move(object));
    return raw;
}

void ManagedObjectContext::retire(ManagedObject* object) {
    auto it = registry_.find(object->id_);
    if (it == registry_.end() || it->second.get() != object)
        return;
    dirty_.erase(object);
    deleted_.erase(object);
    object->context_ = nullptr;
    // The shell stays valid for callers that still hold it; its values go.
    std::vector<ManagedObject::Slot>().swap(object->values_);
    object->originals_.clear();
    object->fault_ = true;
    retired_.push_back(std::move(it->second));
    registry_.erase(it);
}

ManagedObject* ManagedObjectContext::insertNewObject(QStringView entityName) {
    const auto& entity = entityNamed(entityName);
    ManagedObject* object =
        registerNew(entity, ObjectID::makeTemporary(coordinator_->storeIdentifier(), &entity));
    object->inserted_ = true;
    object->fault_ = false;
    for (const auto& property : entity.properties()) {
        if (property.isAttribute())
            object->values_.emplace_back(property.index, property.attribute.defaultValue);
    }
    inserted_.push_back(object);
    noteChanged(object, noteInserted);
    return object;
}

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
        const bool unannounced = pendingNoted_[noteInserted].count(object) > 0;
        forgetPendingNote(object);
        if (!unannounced)
            noteChanged(object, noteDeleted);
        object->inserted_ = false;
        object->deleted_ = true;
        retire(object);
        return;
    }
    object->deleted_ = true;
    deleted_.insert(object);
    noteChanged(object, noteDeleted);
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
    if (id.isTemporary() || !id.entity() || id.entity()->model() != &model() ||
        id.storeIdentifier() != coordinator_->storeIdentifier())
        return nullptr;
    return registerNew(*id.entity(), id);
}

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
        registry_.erase(id);
        throw missing();
    }
    return object;
}

void ManagedObjectContext::loadProperty(ManagedObject* object, int index) {
    if (object->inserted_ || object->id_.isTemporary() || object->context_ != this)
        return;
    const auto& entity = object->entity();
    std::vector<int> properties;
    if (index >= 0 && entity.property(index).isBinary()) {
        properties.push_back(index);
    } else {
        for (int column : entity.columns()) {
            const auto& property = entity.property(column);
            if (!property.isBinary() && !object->slot(column))
                properties.push_back(column);
        }
    }
    loadRow(object, properties, object->version_ == 0);
}

std::optional<ManagedObjectContext::StoredRow>
ManagedObjectContext::readStoredRow(const ManagedObject* object, const std::vector<int>& properties) const {
    const auto& entity = object->entity();
    QByteArray sql = "SELECT \"_version\"";
    for (int index : properties)
        sql += ", " + quoted(entity.property(index).name);
    sql += " FROM " + quoted(entity.name()) + " WHERE \"_pk\" = ?";
    PersistentStoreCoordinator::Lock lock(*coordinator_);
    if (!coordinator_->hasStore())
        return std::nullopt;
    sqlite::Statement row = coordinator_->statement(sql);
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
        if (!object->slot(properties[i]))
            object->values_.emplace_back(properties[i], row->values[i]);
    }
    object->fault_ = false;
}

void ManagedObjectContext::willChange(ManagedObject* object) {
    if (object->inserted_) {
        if (!pendingNoted_[noteInserted].count(object))
            noteChanged(object, noteUpdated);
        return;
    }
    dirty_.insert(object);
    noteChanged(object, noteUpdated);
}

void ManagedObjectContext::relationshipChanged(ManagedObject*, int, const ObjectID& oldValue,
                                               const ObjectID& newValue) {
    markToManyChanged(oldValue);
    markToManyChanged(newValue);
}

void ManagedObjectContext::markToManyChanged(const ObjectID& id) {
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

void ManagedObjectContext::noteChanged(ManagedObject* object, int kind) {
    if (pendingNoted_[kind].insert(object).second)
        pendingNotes_[kind].push_back(object);
}

void ManagedObjectContext::forgetPendingNote(ManagedObject* object) {
    for (int kind = 0; kind < 3; ++kind) {
        if (pendingNoted_[kind].erase(object)) {
            auto& list = pendingNotes_[kind];
            list.erase(std::remove(list.begin(), list.end(), object), list.end());
        }
    }
}

// MARK: - Pending changes

bool ManagedObjectContext::hasChanges() const {
    if (!deleted_.empty())
        return true;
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
    if (pendingNotes_[0].empty() && pendingNotes_[1].empty() && pendingNotes_[2].empty())
        return;
    ObjectsDidChange change;
    change.inserted =
        QList<ManagedObject*>(pendingNotes_[noteInserted].begin(), pendingNotes_[noteInserted].end());
    change.updated =
        QList<ManagedObject*>(pendingNotes_[noteUpdated].begin(), pendingNotes_[noteUpdated].end());
    change.deleted =
        QList<ManagedObject*>(pendingNotes_[noteDeleted].begin(), pendingNotes_[noteDeleted].end());
    for (int kind = 0; kind < 3; ++kind) {
        pendingNotes_[kind].clear();
        pendingNoted_[kind].clear();
    }
    emit objectsDidChange(change);
}

void ManagedObjectContext::postChange(ObjectsDidChange&& change) {
    if (change.inserted.isEmpty() && change.updated.isEmpty() && change.deleted.isEmpty() &&
        change.refreshed.isEmpty() && change.invalidated.isEmpty() && !change.invalidatedAll)
        return;
    emit objectsDidChange(change);
}

void ManagedObjectContext::saveAndRelease() {
    std::shared_ptr<const SaveNotification> written;
    const QMetaObject::Connection connection = connect(
        this, &ManagedObjectContext::didSave, this,
        [&written](std::shared_ptr<const SaveNotification> notification) {
            written = std::move(notification);
        },
        Qt::DirectConnection);
    const auto disconnectAfterwards = qScopeGuard([&] { disconnect(connection); });
    save();
    if (!written)
        return;
    for (const QList<ObjectID>* ids : {&written->inserted, &written->updated}) {
        for (const ObjectID& id : *ids) {
            ManagedObject* object = registeredObject(id);
            if (object && !object->hasChanges())
                refresh(object, false);
        }
    }
}

void ManagedObjectContext::rollback() {
    processPendingChanges();
    ObjectsDidChange change;
    for (ManagedObject* object : insertedObjects()) {
        object->inserted_ = false;
        retire(object);
        change.invalidated.append(object);
    }
    inserted_.clear();
    std::unordered_set<ManagedObject*> touched = dirty_;
    touched.insert(deleted_.begin(), deleted_.end());
    for (ManagedObject* object : touched) {
        for (auto& original : object->originals_)
            object->store(original.index(), original.value());
        object->originals_.clear();
        object->toManyChanged_ = false;
        object->invalidValue_ = false;
        object->deleted_ = false;
        change.refreshed.append(object);
    }
    dirty_.clear();
    deleted_.clear();
    postChange(std::move(change));
}

void ManagedObjectContext::reset() {
    for (int kind = 0; kind < 3; ++kind) {
        pendingNotes_[kind].clear();
        pendingNoted_[kind].clear();
    }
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

void ManagedObjectContext::refresh(ManagedObject* object, bool mergeChanges) {
    if (!object || object->context_ != this || object->inserted_)
        return;
    if (mergeChanges && object->hasChanges()) {
        mergeIntoObject(object);
    } else {
        object->values_.clear();
        object->originals_.clear();
        object->toManyChanged_ = false;
        object->invalidValue_ = false;
        object->version_ = 0;
        object->fault_ = true;
        if (object->deleted_) {
            object->deleted_ = false;
            deleted_.erase(object);
        }
        dirty_.erase(object);
    }
}

void ManagedObjectContext::mergeIntoObject(ManagedObject* object) {
    const auto& entity = object->entity();
    std::vector<int> properties;
    for (int index : entity.columns()) {
        if (!entity.property(index).isBinary() || object->slot(index))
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
    processPendingChanges();
    ObjectsDidChange change;
    for (const auto& id : notification.deleted) {
        if (ManagedObject* object = registeredObject(id)) {
            forgetPendingNote(object);
            object->deleted_ = true;
            retire(object);
            change.deleted.append(object);
        }
    }
    for (const auto& id : notification.updated) {
        if (ManagedObject* object = registeredObject(id)) {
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
        if (ManagedObject* object = objectWithID(id))
            change.inserted.append(object);
    }
    postChange(std::move(change));
}

// MARK: - Permanent IDs

void ManagedObjectContext::rekey(ManagedObject* object, const ObjectID& permanent) {
    auto node = registry_.extract(object->id_);
    object->id_ = permanent;
    if (!node.empty()) {
        node.key() = permanent;
        registry_.insert(std::move(node));
    }
}

void ManagedObjectContext::remapTemporaryReferences(const QHash<ObjectID, ObjectID>& mapping) {
    if (mapping.isEmpty())
        return;
    auto remap = [&](ManagedObject* object) {
        for (auto& s : object->values_) {
            if (!object->entity().property(s.index()).isToOne() || s.isNil())
                continue;
            const auto it = mapping.constFind(s.value().value<ObjectID>());
            if (it != mapping.cend())
                s.setValue(QVariant::fromValue(it.value()));
        }
    };
    for (ManagedObject* object : inserted_) {
        if (object->context_ == this)
            remap(object);
    }
    for (ManagedObject* object : dirty_)
        remap(object);
}

void ManagedObjectContext::obtainPermanentIDs(const QList<ManagedObject*>& objects) {
    std::vector<ManagedObject*> pending;
    for (ManagedObject* object : objects) {
        if (object && object->context_ == this && object->inserted_ && object->id_.isTemporary() &&
            std::find(pending.begin(), pending.end(), object) == pending.end())
            pending.push_back(object);
    }
    if (pending.empty())
        return;
    QHash<const EntityDescription*, qint64> counts;
    for (ManagedObject* object : pending)
        counts[&object->entity()] += 1;
    QHash<const EntityDescription*, qint64> next;
    {
        PersistentStoreCoordinator::Lock lock(*coordinator_);
        coordinator_->requireStore();
        coordinator_->beginWrite();
        try {
            for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                next.insert(it.key(), coordinator_->allocatePrimaryKeys(*it.key(), it.value()));
            coordinator_->commit();
        } catch (...) {
            coordinator_->rollbackQuietly();
            throw;
        }
    }
    QHash<ObjectID, ObjectID> mapping;
    for (ManagedObject* object : pending) {
        const ObjectID permanent = ObjectID::permanent(coordinator_->storeIdentifier(), &object->entity(),
                                                       next[&object->entity()]++);
        mapping.insert(object->id_, permanent);
        rekey(object, permanent);
    }
    remapTemporaryReferences(mapping);
}

// MARK: - Fetching

ManagedObjectContext::CompiledFetch ManagedObjectContext::compile(const FetchRequest& request,
                                                                  bool forObjects) const {
    CompiledFetch compiled;
    compiled.entity = &entityNamed(request.entityName);
    const auto& entity = *compiled.entity;
    compiled.where = detail::compileSql(request.predicate, entity, coordinator_->storeIdentifier());
    for (const auto& descriptor : request.sortDescriptors) {
        const auto* property = entity.property(descriptor.key);
        if (!property || !property->hasColumn())
            throw Error(CocoaError::domain, CocoaError::coreData,
                        QStringLiteral("Cannot sort %1 by \"%2\"").arg(entity.name(), descriptor.key));
        compiled.orderBy += (compiled.orderBy.isEmpty() ? " ORDER BY " : ", ") + quoted(property->name) +
                            (descriptor.ascending ? " ASC" : " DESC");
        compiled.sort.emplace_back(property->index, descriptor.ascending);
    }
    if (request.propertiesToFetch.isEmpty()) {
        for (int index : entity.columns()) {
            if (!forObjects || !entity.property(index).isBinary())
                compiled.properties.push_back(index);
        }
    } else {
        for (const auto& name : request.propertiesToFetch) {
            const auto* property = entity.property(name);
            if (!property)
                throw Error(CocoaError::domain, CocoaError::coreData,
                            QStringLiteral("%1 has no property \"%2\"").arg(entity.name(), name));
            if (property->hasColumn() && std::find(compiled.properties.begin(), compiled.properties.end(),
                                                   property->index) == compiled.properties.end())
                compiled.properties.push_back(property->index);
        }
    }
    return compiled;
}

bool ManagedObjectContext::entityHasPendingChanges(const EntityDescription& entity) const {
    for (ManagedObject* object : inserted_) {
        if (object->context_ == this && object->inserted_ && &object->entity() == &entity)
            return true;
    }
    for (ManagedObject* object : deleted_) {
        if (&object->entity() == &entity)
            return true;
    }
    for (ManagedObject* object : dirty_) {
        if (&object->entity() == &entity && object->isUpdated())
            return true;
    }
    return false;
}

ManagedObject* ManagedObjectContext::materialize(const EntityDescription& entity, sqlite::Statement& row,
                                                 const std::vector<int>& properties, int firstColumn) {
    const qint64 pk = row.columnInt64(0);
    const qint64 version = row.columnInt64(1);
    const QUuid& store = coordinator_->storeIdentifier_; // fixed while the store is open
    auto [it, added] = registry_.try_emplace(ObjectID::permanent(store, &entity, pk));
    if (added) {
        it->second = entity.makeObject();
        it->second->entity_ = &entity;
        it->second->id_ = it->first;
        it->second->context_ = this;
    }
    ManagedObject* object = it->second.get();
    const bool keepLoaded = object->hasChanges() || (!object->fault_ && object->version_ == version);
    if (!keepLoaded && object->version_ != version) {
        object->values_.clear();
        object->version_ = version;
    }
    object->values_.reserve(std::max(object->values_.size(), properties.size()));
    int column = firstColumn;
    for (int index : properties) {
        const int current = column++;
        ManagedObject::Slot* existing = object->slot(index);
        if (existing && keepLoaded)
            continue;
        const auto& property = entity.property(index);
        ManagedObject::Slot loaded = [&] {
            if (property.isToOne()) {
                if (row.columnIsNull(current))
                    return ManagedObject::Slot(index, QVariant());
                return ManagedObject::Slot(
                    index, QVariant::fromValue(
                               ObjectID::permanent(store, property.destination, row.columnInt64(current))));
            }
            if (property.attribute.type == AttributeType::string && !row.columnIsNull(current))
                return ManagedObject::Slot::fromUtf8(index, row.columnUtf8(current));
            return ManagedObject::Slot(index, row.columnValue(current, property.attribute.type));
        }();
        if (existing)
            *existing = std::move(loaded);
        else
            object->values_.push_back(std::move(loaded));
    }
    object->fault_ = false;
    return object;
}

namespace {

int compareForSort(const ManagedObject& a, const ManagedObject& b,
                   const std::vector<std::pair<int, bool>>& sort) {
    for (const auto& [index, ascending] : sort) {
        const auto& property = a.entity().property(index);
        const QVariant va = a.value(index);
        const QVariant vb = b.value(index);
        int c = 0;
        if (property.isToOne()) {
            const bool na = !va.isValid();
            const bool nb = !vb.isValid();
            if (na || nb) {
                c = na == nb ? 0 : (na ? -1 : 1);
            } else {
                const qint64 ka = va.value<ObjectID>().primaryKey();
                const qint64 kb = vb.value<ObjectID>().primaryKey();
                c = ka < kb ? -1 : (ka > kb ? 1 : 0);
            }
        } else {
            c = compareAttributeValues(property.attribute.type, va, vb);
        }
        if (c != 0)
            return ascending ? c : -c;
    }
    return 0;
}

} // namespace

QList<ManagedObject*> ManagedObjectContext::fetch(const FetchRequest& request) {
    return fetchObjects(request, nullptr);
}

QList<ManagedObject*> ManagedObjectContext::fetchObjects(const FetchRequest& request,
                                                         const std::vector<int>* propertiesOverride) {
    CompiledFetch compiled = compile(request, true);
    if (propertiesOverride)
        compiled.properties = *propertiesOverride;
    const auto& entity = *compiled.entity;
    const bool pending = request.includesPendingChanges && entityHasPendingChanges(entity);

    qint64 sqlLimit = -1;
    qint64 sqlOffset = 0;
    if (pending) {
        if (request.fetchLimit > 0) {
            qint64 changed = 0;
            for (ManagedObject* object : dirty_)
                changed += &object->entity() == &entity ? 1 : 0;
            for (ManagedObject* object : deleted_)
                changed += &object->entity() == &entity ? 1 : 0;
            sqlLimit = request.fetchOffset + request.fetchLimit + changed;
        }
    } else {
        if (request.fetchLimit > 0)
            sqlLimit = request.fetchLimit;
        sqlOffset = request.fetchOffset;
    }

    QByteArray sql = "SELECT \"_pk\", \"_version\"";
    for (int index : compiled.properties)
        sql += ", " + quoted(entity.property(index).name);
    sql += " FROM " + quoted(entity.name()) + " WHERE " + compiled.where.sql + compiled.orderBy;
    if (sqlLimit >= 0 || sqlOffset > 0)
        sql += " LIMIT ? OFFSET ?";

    QList<ManagedObject*> results;
    {
        PersistentStoreCoordinator::Lock lock(*coordinator_);
        coordinator_->requireStore();
        sqlite::Statement statement = coordinator_->statement(sql);
        compiled.where.bindAll(statement);
        if (sqlLimit >= 0 || sqlOffset > 0) {
            const int n = int(compiled.where.bindings.size());
            statement.bindInt64(n + 1, sqlLimit);
            statement.bindInt64(n + 2, sqlOffset);
        }
        if (sqlLimit > 0)
            results.reserve(qsizetype(sqlLimit));
        while (statement.step(CocoaError::fileReadUnknown))
            results.append(materialize(entity, statement, compiled.properties, 2));
    }
    if (!pending)
        return results;

    // Overlay the context's unsaved changes, judged by the same predicate in memory.
    QList<ManagedObject*> merged;
    merged.reserve(results.size());
    std::unordered_set<ManagedObject*> seen;
    for (ManagedObject* object : std::as_const(results)) {
        if (object->deleted_)
            continue;
        seen.insert(object);
        if (object->isUpdated() && !detail::evaluate(request.predicate, *object))
            continue;
        merged.append(object);
    }
    auto consider = [&](ManagedObject* object) {
        if (&object->entity() != &entity || object->deleted_ || object->context_ != this ||
            seen.count(object))
            return;
        seen.insert(object);
        if (detail::evaluate(request.predicate, *object))
            merged.append(object);
    };
    for (ManagedObject* object : std::vector<ManagedObject*>(dirty_.begin(), dirty_.end())) {
        if (object->isUpdated())
            consider(object);
    }
    for (ManagedObject* object : std::vector<ManagedObject*>(inserted_)) {
        if (object->inserted_)
            consider(object);
    }
    if (!compiled.sort.empty()) {
        std::stable_sort(merged.begin(), merged.end(), [&](ManagedObject* a, ManagedObject* b) {
            return compareForSort(*a, *b, compiled.sort) < 0;
        });
    }
    if (request.fetchOffset > 0)
        merged.remove(0, std::min(merged.size(), request.fetchOffset));
    if (request.fetchLimit > 0 && merged.size() > request.fetchLimit)
        merged.resize(request.fetchLimit);
    return merged;
}

QList<ObjectID> ManagedObjectContext::fetchObjectIDs(const FetchRequest& request) {
    const CompiledFetch compiled = compile(request, true);
    const auto& entity = *compiled.entity;
    QList<ObjectID> ids;
    if (request.includesPendingChanges && entityHasPendingChanges(entity)) {
        std::vector<int> sortProperties;
        for (const auto& [index, ascending] : compiled.sort)
            sortProperties.push_back(index);
        for (ManagedObject* object : fetchObjects(request, &sortProperties))
            ids.append(object->objectID());
        return ids;
    }
    QByteArray sql =
        "SELECT \"_pk\" FROM " + quoted(entity.name()) + " WHERE " + compiled.where.sql + compiled.orderBy;
    const bool window = request.fetchLimit > 0 || request.fetchOffset > 0;
    if (window)
        sql += " LIMIT ? OFFSET ?";
    PersistentStoreCoordinator::Lock lock(*coordinator_);
    coordinator_->requireStore();
    sqlite::Statement statement = coordinator_->statement(sql);
    compiled.where.bindAll(statement);
    if (window) {
        const int n = int(compiled.where.bindings.size());
        statement.bindInt64(n + 1, request.fetchLimit > 0 ? request.fetchLimit : -1);
        statement.bindInt64(n + 2, request.fetchOffset);
    }
    const QUuid store = coordinator_->storeIdentifier();
    while (statement.step(CocoaError::fileReadUnknown))
        ids.append(ObjectID::permanent(store, &entity, statement.columnInt64(0)));
    return ids;
}

QList<QVariantMap> ManagedObjectContext::fetchDictionaries(const FetchRequest& request) {
    const CompiledFetch compiled = compile(request, false);
    const auto& entity = *compiled.entity;
    QByteArray sql = request.returnsDistinctResults ? "SELECT DISTINCT " : "SELECT ";
    if (compiled.properties.empty())
        sql += "1";
    for (size_t i = 0; i < compiled.properties.size(); ++i)
        sql += (i ? ", " : "") + quoted(entity.property(compiled.properties[i]).name);
    sql += " FROM " + quoted(entity.name()) + " WHERE " + compiled.where.sql + compiled.orderBy;
    const bool window = request.fetchLimit > 0 || request.fetchOffset > 0;
    if (window)
        sql += " LIMIT ? OFFSET ?";
    QList<QVariantMap> rows;
    PersistentStoreCoordinator::Lock lock(*coordinator_);
    coordinator_->requireStore();
    sqlite::Statement statement = coordinator_->statement(sql);
    compiled.where.bindAll(statement);
    if (window) {
        const int n = int(compiled.where.bindings.size());
        statement.bindInt64(n + 1, request.fetchLimit > 0 ? request.fetchLimit : -1);
        statement.bindInt64(n + 2, request.fetchOffset);
    }
    const QUuid store = coordinator_->storeIdentifier();
    while (statement.step(CocoaError::fileReadUnknown)) {
        QVariantMap row;
        for (size_t i = 0; i < compiled.properties.size(); ++i) {
            const auto& property = entity.property(compiled.properties[i]);
            const int column = int(i);
            if (statement.columnIsNull(column))
                continue;
            if (property.isToOne())
                row.insert(property.name, QVariant::fromValue(ObjectID::permanent(
                                              store, property.destination, statement.columnInt64(column))));
            else
                row.insert(property.name, statement.columnValue(column, property.attribute.type));
        }
        rows.append(row);
    }
    return rows;
}

std::optional<QString> ManagedObjectContext::FetchedRow::text(int column) const {
    if (isNull(column))
        return std::nullopt;
    return QString::fromUtf8(utf8(column));
}

std::optional<qint64> ManagedObjectContext::FetchedRow::dateMSecs(int column) const {
    if (isNull(column))
        return std::nullopt;
    return int64(column);
}

void ManagedObjectContext::fetchRows(const FetchRequest& request,
                                     const std::function<void(const FetchedRow&)>& visit) {
    const CompiledFetch compiled = compile(request, false);
    const auto& entity = *compiled.entity;
    QByteArray sql = "SELECT \"_pk\"";
    for (int index : compiled.properties)
        sql += ", " + quoted(entity.property(index).name);
    sql += " FROM " + quoted(entity.name()) + " WHERE " + compiled.where.sql + compiled.orderBy;
    const bool window = request.fetchLimit > 0 || request.fetchOffset > 0;
    if (window)
        sql += " LIMIT ? OFFSET ?";
    PersistentStoreCoordinator::Lock lock(*coordinator_);
    coordinator_->requireStore();
    sqlite::Statement statement = coordinator_->statement(sql);
    compiled.where.bindAll(statement);
    if (window) {
        const int n = int(compiled.where.bindings.size());
        statement.bindInt64(n + 1, request.fetchLimit > 0 ? request.fetchLimit : -1);
        statement.bindInt64(n + 2, request.fetchOffset);
    }
    // Column 0 is the key; a row reader's column c is the statement's column c + 1.
    FetchedRow row;
    row.statement_ = &statement;
    const QUuid& store = coordinator_->storeIdentifier_;
    while (statement.step(CocoaError::fileReadUnknown)) {
        row.id_ = ObjectID::permanent(store, &entity, statement.columnInt64(0));
        visit(row);
    }
}

qsizetype ManagedObjectContext::count(const FetchRequest& request) {
    const CompiledFetch compiled = compile(request, true);
    const auto& entity = *compiled.entity;
    qint64 total = 0;
    std::vector<ManagedObject*> changed;
    const bool pending = request.includesPendingChanges && entityHasPendingChanges(entity);
    if (pending) {
        for (ManagedObject* object : dirty_) {
            if (&object->entity() == &entity && object->isUpdated())
                changed.push_back(object);
        }
        for (ManagedObject* object : deleted_) {
            if (&object->entity() == &entity)
                changed.push_back(object);
        }
    }
    {
        PersistentStoreCoordinator::Lock lock(*coordinator_);
        coordinator_->requireStore();
        const QByteArray sql =
            "SELECT count(*) FROM " + quoted(entity.name()) + " WHERE " + compiled.where.sql;
        sqlite::Statement statement = coordinator_->statement(sql);
        compiled.where.bindAll(statement);
        if (statement.step(CocoaError::fileReadUnknown))
            total = statement.columnInt64(0);
    }
    if (pending) {
        // Saved rows that this context changed or deleted count by their new state.
        if (!changed.empty()) {
            QList<ObjectID> ids;
            for (ManagedObject* object : changed)
                ids.append(object->objectID());
            detail::SqlFragment where = compiled.where;
            detail::SqlFragment self =
                detail::compileSql(Predicate::selfIn(ids), entity, coordinator_->storeIdentifier());
            const QByteArray sql =
                "SELECT count(*) FROM " + quoted(entity.name()) + " WHERE " + where.sql + " AND " + self.sql;
            where.bindings.append(self.bindings);
            PersistentStoreCoordinator::Lock lock(*coordinator_);
            sqlite::Statement statement = coordinator_->statement(sql);
            where.bindAll(statement);
            if (statement.step(CocoaError::fileReadUnknown))
                total -= statement.columnInt64(0);
        }
        for (ManagedObject* object : changed) {
            if (!object->deleted_ && detail::evaluate(request.predicate, *object))
                ++total;
        }
        for (ManagedObject* object : insertedObjects()) {
            if (&object->entity() == &entity && detail::evaluate(request.predicate, *object))
                ++total;
        }
    }
    total = std::max<qint64>(0, total - request.fetchOffset);
    if (request.fetchLimit > 0)
        total = std::min<qint64>(total, request.fetchLimit);
    return qsizetype(total);
}

// MARK: - Saving

void ManagedObjectContext::validate(const std::vector<ManagedObject*>& objects) const {
    QList<Error> errors;
    QHash<const EntityDescription*, QHash<QByteArray, ManagedObject*>> seenKeys;
    for (ManagedObject* object : objects) {
        const auto& entity = object->entity();
        for (int index : entity.columns()) {
            if (!object->inserted_ && !object->hasChangedValue(index))
                continue;
            const auto& property = entity.property(index);
            const auto* s = object->slot(index);
            const QVariant value = s ? s->value() : QVariant();
            const QString qualified = entity.name() + QLatin1Char('.') + property.name;
            if (!value.isValid()) {
                if (!property.isOptional())
                    errors.append(validationError(CocoaError::validationMissingMandatoryProperty, *object,
                                                  property.name, value,
                                                  QStringLiteral("%1 is a required value.").arg(qualified)));
                continue;
            }
            if (!property.isAttribute())
                continue;
            QVariant canonical;
            if (!coerceAttributeValue(property.attribute.type, value, canonical)) {
                errors.append(
                    validationError(CocoaError::managedObjectValidation, *object, property.name, value,
                                    QStringLiteral("%1 has a value of the wrong type.").arg(qualified)));
                continue;
            }
            if (property.attribute.type == AttributeType::int16) {
                const qint64 number = value.toLongLong();
                if (number > 32767)
                    errors.append(validationError(CocoaError::validationNumberTooLarge, *object,
                                                  property.name, value,
                                                  QStringLiteral("%1 is too large.").arg(qualified)));
                else if (number < -32768)
                    errors.append(validationError(CocoaError::validationNumberTooSmall, *object,
                                                  property.name, value,
                                                  QStringLiteral("%1 is too small.").arg(qualified)));
            }
        }
        int constraintNumber = 0;
        for (const auto& constraint : entity.uniquenessConstraints()) {
            QByteArray key = QByteArray::number(constraintNumber++);
            bool complete = true;
            for (const auto& name : constraint) {
                const auto& property = *entity.property(name);
                const QVariant value = object->value(property.index);
                if (!value.isValid()) {
                    complete = false;
                    break;
                }
                const QByteArray part = property.isToOne()
                                            ? QByteArray::number(value.value<ObjectID>().primaryKey())
                                            : uniquenessKey(property.attribute.type, value);
                key += '\x1f' + QByteArray::number(part.size()) + ':' + part;
            }
            if (!complete)
                continue;
            auto& seen = seenKeys[&entity];
            if (ManagedObject* other = seen.value(key, nullptr)) {
                Error e = validationError(CocoaError::managedObjectConstraintValidation, *object,
                                          constraint.join(QLatin1Char(',')), {},
                                          QStringLiteral("%1 objects share the unique value of %2.")
                                              .arg(entity.name(), constraint.join(QLatin1Char(','))));
                e.userInfo.insert(ErrorKey::conflictList, QVariantList{other->objectID().uriString(),
                                                                       object->objectID().uriString()});
                errors.append(e);
            } else {
                seen.insert(key, object);
            }
        }
    }
    if (errors.isEmpty())
        return;
    if (errors.size() == 1)
        throw errors.first();
    Error multiple(CocoaError::domain, CocoaError::validationMultipleErrors,
                   QStringLiteral("Multiple validation errors occurred."));
    multiple.detailedErrors = errors;
    throw multiple;
}

std::optional<qint64> ManagedObjectContext::foreignKey(const QVariant& value,
                                                       const QHash<ManagedObject*, qint64>& newKeys) const {
    if (!value.isValid())
        return std::nullopt;
    const ObjectID id = value.value<ObjectID>();
    if (!id.isTemporary())
        return id.storeIdentifier() == coordinator_->storeIdentifier()
                   ? std::optional<qint64>(id.primaryKey())
                   : std::nullopt;
    ManagedObject* target = registeredObject(id);
    if (!target)
        return std::nullopt;
    const auto it = newKeys.constFind(target);
    return it == newKeys.cend() ? std::nullopt : std::optional<qint64>(it.value());
}

void ManagedObjectContext::save() {
    processPendingChanges();
    for (const auto& observer : coordinator_->willSaveObservers())
        observer(*this);
    emit willSave();
    processPendingChanges();
    if (!hasChanges())
        return;

    std::vector<ManagedObject*> inserts;
    {
        std::unordered_set<ManagedObject*> seen;
        for (ManagedObject* object : inserted_) {
            if (object->context_ == this && object->inserted_ && seen.insert(object).second)
                inserts.push_back(object);
        }
    }
    auto byKey = [](ManagedObject* a, ManagedObject* b) {
        if (&a->entity() != &b->entity())
            return a->entity().name() < b->entity().name();
        return a->objectID().primaryKey() < b->objectID().primaryKey();
    };
    std::vector<ManagedObject*> updates;
    for (ManagedObject* object : dirty_) {
        if (object->isUpdated())
            updates.push_back(object);
    }
    std::sort(updates.begin(), updates.end(), byKey);
    std::vector<ManagedObject*> deletes(deleted_.begin(), deleted_.end());
    std::sort(deletes.begin(), deletes.end(), byKey);

    std::vector<ManagedObject*> toValidate = inserts;
    toValidate.insert(toValidate.end(), updates.begin(), updates.end());
    validate(toValidate);

    if (const auto injected = coordinator_->takeInjectedConflict(this)) {
        QList<ObjectID> ids;
        for (ManagedObject* object : updates)
            ids.append(object->objectID());
        for (ManagedObject* object : deletes)
            ids.append(object->objectID());
        throw conflictError(*injected, ids);
    }

    const bool trump = mergePolicy_ == MergePolicy::mergeByPropertyObjectTrump;
    const QUuid store = coordinator_->storeIdentifier();
    QHash<ManagedObject*, qint64> newKeys;
    std::unordered_set<ManagedObject*> writtenUpdates;
    QList<ObjectID> displaced; // saved rows replaced by inserts under the object-trump policy

    PersistentStoreCoordinator::Lock lock(*coordinator_);
    coordinator_->requireStore();
    sqlite3* db = coordinator_->db();
    coordinator_->beginWrite();
    try {
        // New primary keys, per entity, in insertion order.
        QHash<const EntityDescription*, qint64> counts;
        for (ManagedObject* object : inserts) {
            if (object->id_.isTemporary())
                counts[&object->entity()] += 1;
        }
        QHash<const EntityDescription*, qint64> next;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            next.insert(it.key(), coordinator_->allocatePrimaryKeys(*it.key(), it.value()));
        for (ManagedObject* object : inserts)
            newKeys.insert(object,
                           object->id_.isTemporary() ? next[&object->entity()]++ : object->id_.primaryKey());

        QList<ObjectID> conflicts;

        // A large delete takes the entity's full-text index down and builds it again
        // from the rows left before the commit below.
        std::vector<const EntityDescription*> reindexed;
        {
            QHash<const EntityDescription*, qsizetype> deleteCounts;
            for (ManagedObject* object : deletes)
                deleteCounts[&object->entity()] += 1;
            for (auto it = deleteCounts.cbegin(); it != deleteCounts.cend(); ++it) {
                if (detail::suspendSearchIndexForDeletes(db, *it.key(), it.value(),
                                                         CocoaError::persistentStoreSave))
                    reindexed.push_back(it.key());
            }
        }

        for (ManagedObject* object : deletes) {
            const auto& entity = object->entity();
            const QByteArray table = quoted(entity.name());
            sqlite::Statement remove =
                coordinator_->statement("DELETE FROM " + table + " WHERE \"_pk\" = ? AND \"_version\" = ?");
            remove.bindInt64(1, object->id_.primaryKey());
            remove.bindInt64(2, object->version_);
            remove.step(CocoaError::persistentStoreSave);
            if (sqlite3_changes(db) > 0)
                continue;
            sqlite::Statement probe =
                coordinator_->statement("SELECT \"_version\" FROM " + table + " WHERE \"_pk\" = ?");
            probe.bindInt64(1, object->id_.primaryKey());
            if (!probe.step(CocoaError::persistentStoreSave))
                continue; // already gone
            probe.reset();
            if (!trump) {
                conflicts.append(object->id_);
                continue;
            }
            sqlite::Statement force = coordinator_->statement("DELETE FROM " + table + " WHERE \"_pk\" = ?");
            force.bindInt64(1, object->id_.primaryKey());
            force.step(CocoaError::persistentStoreSave);
        }

        std::vector<std::pair<ManagedObject*, Error>> constraintFailures;

        for (ManagedObject* object : updates) {
            const auto& entity = object->entity();
            std::vector<int> changed;
            for (const auto& original : object->originals_) {
                if (entity.property(original.index()).hasColumn())
                    changed.push_back(original.index());
            }
            if (changed.empty())
                continue;
            std::sort(changed.begin(), changed.end());
            QByteArray sql = "UPDATE " + quoted(entity.name()) + " SET ";
            for (int index : changed)
                sql += quoted(entity.property(index).name) + " = ?, ";
            sql += "\"_version\" = \"_version\" + 1 WHERE \"_pk\" = ? AND \"_version\" = ?";
            for (int attempt = 0; attempt < 2; ++attempt) {
                sqlite::Statement update = coordinator_->statement(sql);
                int n = 1;
                for (int index : changed) {
                    const auto& property = entity.property(index);
                    const QVariant value = object->slot(index) ? object->slot(index)->value() : QVariant();
                    if (property.isToOne()) {
                        if (auto key = foreignKey(value, newKeys))
                            update.bindInt64(n, *key);
                        else
                            update.bindNull(n);
                    } else {
                        update.bindValue(n, property.attribute.type, value);
                    }
                    ++n;
                }
                update.bindInt64(n, object->id_.primaryKey());
                update.bindInt64(n + 1, object->version_);
                try {
                    update.step(CocoaError::persistentStoreSave);
                } catch (const Error& e) {
                    if (e.underlying() && sqlite::isConstraint(int(e.underlying()->code))) {
                        constraintFailures.emplace_back(object, e);
                        break;
                    }
                    throw;
                }
                if (sqlite3_changes(db) > 0) {
                    writtenUpdates.insert(object);
                    break;
                }
                if (!trump || attempt > 0) {
                    conflicts.append(object->id_);
                    break;
                }
                // Object trump: take the saved values of the properties this context
                // did not change, keep ours, and write again over the new version.
                const qint64 before = object->version_;
                mergeIntoObject(object);
                if (object->version_ == before) {
                    conflicts.append(object->id_); // the row is gone
                    break;
                }
            }
        }

        for (ManagedObject* object : inserts) {
            const auto& entity = object->entity();
            QByteArray sql = "INSERT INTO " + quoted(entity.name()) + " (\"_pk\", \"_version\"";
            QByteArray placeholders = "?, 1";
            for (int index : entity.columns()) {
                sql += ", " + quoted(entity.property(index).name);
                placeholders += ", ?";
            }
            sql += ") VALUES (" + placeholders + ')';
            for (int attempt = 0; attempt < 2; ++attempt) {
                sqlite::Statement insert = coordinator_->statement(sql);
                insert.bindInt64(1, newKeys.value(object));
                int n = 2;
                for (int index : entity.columns()) {
                    const auto& property = entity.property(index);
                    const auto* s = object->slot(index);
                    const QVariant value = s ? s->value() : QVariant();
                    if (property.isToOne()) {
                        if (auto key = foreignKey(value, newKeys))
                            insert.bindInt64(n, *key);
                        else
                            insert.bindNull(n);
                    } else {
                        insert.bindValue(n, property.attribute.type, value);
                    }
                    ++n;
                }
                try {
                    insert.step(CocoaError::persistentStoreSave);
                    break;
                } catch (const Error& e) {
                    if (!e.underlying() || !sqlite::isConstraint(int(e.underlying()->code)))
                        throw;
                    if (!trump || attempt > 0 || entity.uniquenessConstraints().isEmpty()) {
                        constraintFailures.emplace_back(object, e);
                        break;
                    }
                }
                // Object trump: the new object replaces saved rows with its unique values.
                for (const auto& constraint : entity.uniquenessConstraints()) {
                    QByteArray where;
                    QList<std::pair<const PropertyDescription*, QVariant>> values;
                    bool complete = true;
                    for (const auto& name : constraint) {
                        const auto& property = *entity.property(name);
                        const auto* s = object->slot(property.index);
                        if (!s || s->isNil()) {
                            complete = false;
                            break;
                        }
                        where += (where.isEmpty() ? "" : " AND ") + quoted(name) + " = ?";
                        values.append({&property, s->value()});
                    }
                    if (!complete)
                        continue;
                    const QByteArray table = quoted(entity.name());
                    sqlite::Statement find =
                        coordinator_->statement("SELECT \"_pk\" FROM " + table + " WHERE " + where);
                    for (int i = 0; i < values.size(); ++i) {
                        const auto* property = values[i].first;
                        if (property->isToOne()) {
                            auto key = foreignKey(values[i].second, newKeys);
                            key ? find.bindInt64(i + 1, *key) : find.bindNull(i + 1);
                        } else {
                            find.bindValue(i + 1, property->attribute.type, values[i].second);
                        }
                    }
                    QList<qint64> keys;
                    while (find.step(CocoaError::persistentStoreSave))
                        keys.append(find.columnInt64(0));
                    for (qint64 key : keys) {
                        sqlite::Statement remove =
                            coordinator_->statement("DELETE FROM " + table + " WHERE \"_pk\" = ?");
                        remove.bindInt64(1, key);
                        remove.step(CocoaError::persistentStoreSave);
                        displaced.append(ObjectID::permanent(store, &entity, key));
                    }
                }
            }
        }

        if (!conflicts.isEmpty())
            throw conflictError(CocoaError::managedObjectMerge, conflicts);
        if (!constraintFailures.empty()) {
            QList<ObjectID> ids;
            for (const auto& [object, failure] : constraintFailures)
                ids.append(object->objectID());
            Error e = conflictError(CocoaError::managedObjectConstraintMerge, ids);
            e.setUnderlying(constraintFailures.front().second);
            throw e;
        }
        for (const EntityDescription* entity : reindexed)
            detail::rebuildSearchIndex(db, *entity, CocoaError::persistentStoreSave);
        coordinator_->commit();
    } catch (...) {
        coordinator_->rollbackQuietly();
        throw;
    }
    lock.guard.unlock();

    // Committed: the objects take on their saved state.
    auto notification = std::make_shared<SaveNotification>();
    notification->transactionAuthor = transactionAuthor_;
    notification->storeIdentifier = coordinator_->storeIdentifier();
    QHash<ObjectID, ObjectID> mapping;
    for (ManagedObject* object : inserts) {
        if (object->id_.isTemporary()) {
            const ObjectID permanent = ObjectID::permanent(store, &object->entity(), newKeys.value(object));
            mapping.insert(object->id_, permanent);
            rekey(object, permanent);
        }
        notification->inserted.append(object->id_);
    }
    remapTemporaryReferences(mapping);
    for (ManagedObject* object : inserts) {
        object->inserted_ = false;
        object->version_ = 1;
        object->originals_.clear();
        object->toManyChanged_ = false;
        object->invalidValue_ = false;
        object->fault_ = false;
    }
    for (ManagedObject* object : updates) {
        if (writtenUpdates.count(object))
            object->version_ += 1;
        object->originals_.clear();
        object->toManyChanged_ = false;
        object->invalidValue_ = false;
        notification->updated.append(object->id_);
    }
    for (ManagedObject* object : deletes) {
        notification->deleted.append(object->id_);
        forgetPendingNote(object);
        retire(object);
    }
    for (const ObjectID& id : std::as_const(displaced)) {
        notification->deleted.append(id);
        if (ManagedObject* object = registeredObject(id)) {
            object->deleted_ = true;
            forgetPendingNote(object);
            retire(object);
        }
    }
    inserted_.clear();
    dirty_.clear();
    deleted_.clear();

    std::shared_ptr<const SaveNotification> posted = notification;
    emit didSave(posted);
    emit coordinator_->contextDidSave(this, posted);
}

} // namespace brovik
