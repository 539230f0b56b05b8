// ManagedObjectContext: fetching objects, object IDs, dictionaries, rows and counts.
#include "core/objectstore/ManagedObjectContext.h"

#include "core/objectstore/PredicateCompiler.h"

#include <QUuid>

#include <algorithm>

namespace brovik {

using sqlite::quoted;

// Carries one request from compile() to the code that reads rows. prepareSelect() builds its SQL
// from where and orderBy, while fetchObjects() uses sort to repeat the same ordering in memory
// after it has merged unsaved objects. orderBy and sort come from the same descriptors and have to
// stay in step, or a fetch would order differently depending on whether changes are pending.
struct ManagedObjectContext::CompiledFetch {
    const EntityDescription* entity = nullptr;
    detail::SqlFragment where;
    QByteArray orderBy;
    // Earlier entries weigh more; a later one only breaks ties left by those before it.
    std::vector<std::pair<int, bool>> sort; // property index, ascending
    // The order matters: each index stands for one selected column, and readers find a value by
    // its position in this list.
    std::vector<int> properties;            // properties to load / return
};

namespace {

// A request's fetch limit as SQL takes it: -1 for none.
qint64 requestLimit(const FetchRequest& request) {
    // A limit of 0 or less means no limit, and SQLite reads a negative LIMIT the same way.
    return request.fetchLimit > 0 ? request.fetchLimit : -1;
}

// Orders two objects as the store's ORDER BY would, so merged unsaved objects land among fetched
// rows in the right place. Returns a negative, zero or positive number, decided by the first sort
// property on which the two differ.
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
                // A missing reference sorts before a present one, as SQLite sorts NULL first in
                // ascending order. With a unset and b at key 5, c is -1 and a leads; a descending
                // sort flips it to 1.
                c = na == nb ? 0 : (na ? -1 : 1);
            } else {
                const qint64 ka = va.value<ObjectID>().primaryKey();
                const qint64 kb = vb.value<ObjectID>().primaryKey();
                // Compared rather than subtracted, since the difference of two 64-bit keys could
                // overflow.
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

// Turns a request into SQL parts and property indexes, checking names against the entity before a
// statement exists. An unknown sort key, or one without a column, throws; so does an unknown
// property to fetch. forObjects matters only when the request names no properties.
ManagedObjectContext::CompiledFetch ManagedObjectContext::compile(const FetchRequest& request,
                                                                  bool forObjects) const {
    CompiledFetch compiled;
    compiled.entity = &entityNamed(request.entityName);
    const auto& entity = *compiled.entity;
    compiled.where = detail::compileSql(request.predicate, entity, coordinator_->storeIdentifier(),
                                        request.usesSearchIndexes);
    for (const auto& descriptor : request.sortDescriptors) {
        const auto* property = entity.property(descriptor.key);
        if (!property || !property->hasColumn())
            throw Error(CocoaError::domain, CocoaError::coreData,
                        QStringLiteral("Cannot sort %1 by \"%2\"").arg(entity.name(), descriptor.key));
        const QByteArray column = quoted(property->name);
        // The first descriptor opens the clause and later ones extend it, giving for example ORDER
        // BY "a" ASC, "b" DESC. The leading space is needed because prepareSelect() appends this
        // directly to the WHERE text. Columns that keep hex text as bytes are sorted through their
        // text form.
        compiled.orderBy +=
            (compiled.orderBy.isEmpty() ? " ORDER BY " : ", ") +
            (property->isAttribute() && property->attribute.storesHexAsBytes ? sqlite::hexBytesAsText(column)
                                                                             : column) +
            (descriptor.ascending ? " ASC" : " DESC");
        compiled.sort.emplace_back(property->index, descriptor.ascending);
    }
    if (request.propertiesToFetch.isEmpty()) {
        for (int index : entity.columns()) {
            // By default, objects load without the properties marked as read alone, while
            // dictionaries and rows get every column. Naming such a property in propertiesToFetch
            // still loads it for objects.
            if (!forObjects || !entity.property(index).isReadAlone())
                compiled.properties.push_back(index);
        }
    } else {
        for (const auto& name : request.propertiesToFetch) {
            const auto* property = entity.property(name);
            if (!property)
                throw Error(CocoaError::domain, CocoaError::coreData,
                            QStringLiteral("%1 has no property \"%2\"").arg(entity.name(), name));
            // A name given twice is selected once, and a property without a column is passed over
            // without an error. The list can therefore end up empty even though the request named
            // properties.
            if (property->hasColumn() && std::find(compiled.properties.begin(), compiled.properties.end(),
                                                   property->index) == compiled.properties.end())
                compiled.properties.push_back(property->index);
        }
    }
    return compiled;
}

// Builds and binds the SELECT shared by the object, ID, dictionary and row fetches. The caller
// chooses the columns and must read them back in that order. The lock is passed in because it
// supplies the statement, so the caller has to hold it for as long as it steps.
sqlite::Statement ManagedObjectContext::prepareSelect(const PersistentStoreCoordinator::ReadLock& lock,
                                                      const QByteArray& columns,
                                                      const CompiledFetch& compiled, qint64 limit,
                                                      qint64 offset, bool distinct) const {
    QByteArray sql = distinct ? "SELECT DISTINCT " : "SELECT ";
    sql += columns + " FROM " + quoted(compiled.entity->name()) + " WHERE " + compiled.where.sql +
           compiled.orderBy;
    // SQLite accepts OFFSET only after a LIMIT, so an offset alone still writes both. Limit -1
    // with offset 20 skips 20 rows and returns all the rest.
    const bool window = limit >= 0 || offset > 0;
    if (window)
        sql += " LIMIT ? OFFSET ?";
    sqlite::Statement statement = lock.statement(sql);
    compiled.where.bindAll(statement);
    if (window) {
        // Parameters are numbered from 1 in the order they appear in the SQL, so the window
        // follows the predicate's. With two predicate bindings, the limit is parameter 3 and the
        // offset parameter 4.
        const int n = int(compiled.where.bindings.size());
        statement.bindInt64(n + 1, limit);
        statement.bindInt64(n + 2, offset);
    }
    return statement;
}

// Decides whether a fetch can trust the store's answer alone or must overlay memory. Entities are
// compared by address, so only objects of exactly this entity count.
bool ManagedObjectContext::entityHasPendingChanges(const EntityDescription& entity) const {
    for (ManagedObject* object : inserted_) {
        // An entry in inserted_ counts only while the object still belongs to this context and is
        // still marked as inserted.
        if (object->context_ == this && object->inserted_ && &object->entity() == &entity)
            return true;
    }
    for (ManagedObject* object : deleted_) {
        if (&object->entity() == &entity)
            return true;
    }
    for (ManagedObject* object : dirty_) {
        // Being listed in dirty_ is not enough; isUpdated() has the last word.
        if (&object->entity() == &entity && object->isUpdated())
            return true;
    }
    return false;
}

// Turns the current row into its registered object, creating one only if the ID is new, so
// fetching a row twice yields the same pointer. Columns 0 and 1 must be the key and the version;
// the values of properties start at firstColumn, in list order.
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
    // Loaded values survive if the object has unsaved changes, or if it is no fault and the row
    // has the version it was read at. Otherwise the row's values replace them.
    const bool keepLoaded = object->hasChanges() || (!object->fault_ && object->version_ == version);
    // An object with unsaved changes keeps its old version_ even when the row has moved on.
    // Advancing it here would hide the other writer's change from the version check in
    // writeUpdate().
    if (!keepLoaded && object->version_ != version) {
        object->values_.clear();
        object->version_ = version;
    }
    object->values_.reserve(std::max(object->values_.size(), properties.size()));
    int column = firstColumn;
    for (int index : properties) {
        // Advances before the skip below, so that a kept value still uses up its column and later
        // properties read their own.
        const int current = column++;
        ManagedObject::Slot* existing = object->slot(index);
        // Only values already present are kept. A property that was not loaded before is filled
        // from the row even on an object with changes.
        if (existing && keepLoaded)
            continue;
        const auto& property = entity.property(index);
        ManagedObject::Slot loaded = [&] {
            if (property.isToOne()) {
                // A null reference gets a slot with an invalid value, which records it as loaded
                // and empty; without a slot it would look as if it had not been read.
                if (row.columnIsNull(current))
                    return ManagedObject::Slot(index, QVariant());
                return ManagedObject::Slot(
                    index, QVariant::fromValue(
                               ObjectID::permanent(store, property.destination, row.columnInt64(current))));
            }
            // Non-null text goes into the slot as UTF-8 rather than through a QVariant; validate()
            // and bindColumn() have their own paths for slots held this way.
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

QList<ManagedObject*> ManagedObjectContext::fetch(const FetchRequest& request) {
    return fetchObjects(request, nullptr);
}

// Fetches from the store and, if the entity has unsaved changes, merges those in memory.
// propertiesOverride replaces the properties to load, which lets fetchObjectIDs() load no more
// than sorting needs.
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
        // The offset cannot go to SQL here, because unsaved changes may shift which rows it skips.
        // The limit grows by the offset and by the changed or deleted objects, each of which may
        // remove one row from the result. Offset 20, limit 10 and 3 such objects read up to 33
        // rows. Inserts only add, so they need no allowance.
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

    QByteArray columns = "\"_pk\", \"_version\"";
    for (int index : compiled.properties)
        columns += ", " + quoted(entity.property(index).name);

    QList<ManagedObject*> results;
    {
        // The block releases the statement and the lock before predicates are evaluated in memory
        // below.
        PersistentStoreCoordinator::ReadLock lock(*coordinator_, compiled.where.scansText);
        sqlite::Statement statement = prepareSelect(lock, columns, compiled, sqlLimit, sqlOffset);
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
        // Marked as seen before the predicate is checked, so an updated object that no longer
        // matches is dropped here and not examined again by consider().
        seen.insert(object);
        // SQL matched the saved values, so only an object with updates needs a second look.
        if (object->isUpdated() && !detail::evaluate(request.predicate, *object))
            continue;
        merged.append(object);
    }
    // Adds objects the store did not return: updates whose new values now match, and inserts that
    // have no row yet.
    auto consider = [&](ManagedObject* object) {
        if (&object->entity() != &entity || object->deleted_ || object->context_ != this ||
            seen.count(object))
            return;
        seen.insert(object);
        if (detail::evaluate(request.predicate, *object))
            merged.append(object);
    };
    // Walks a copy, so the loop stays valid even if dirty_ changes while a predicate is evaluated.
    for (ManagedObject* object : std::vector<ManagedObject*>(dirty_.begin(), dirty_.end())) {
        if (object->isUpdated())
            consider(object);
    }
    for (ManagedObject* object : std::vector<ManagedObject*>(inserted_)) {
        if (object->inserted_)
            consider(object);
    }
    if (!compiled.sort.empty()) {
        // The sort is stable, so ties keep fetched rows ahead of the updated and inserted objects
        // added after them.
        std::stable_sort(merged.begin(), merged.end(), [&](ManagedObject* a, ManagedObject* b) {
            return compareForSort(*a, *b, compiled.sort) < 0;
        });
    }
    // Offset before limit, as in SQL. An offset beyond the end is cut to the list's size and
    // leaves it empty.
    if (request.fetchOffset > 0)
        merged.remove(0, std::min(merged.size(), request.fetchOffset));
    if (request.fetchLimit > 0 && merged.size() > request.fetchLimit)
        merged.resize(request.fetchLimit);
    return merged;
}

// Without pending changes this reads keys alone and creates no objects. With them it goes through
// fetchObjects(), which also registers the objects it reads.
QList<ObjectID> ManagedObjectContext::fetchObjectIDs(const FetchRequest& request) {
    const CompiledFetch compiled = compile(request, true);
    const auto& entity = *compiled.entity;
    QList<ObjectID> ids;
    if (request.includesPendingChanges && entityHasPendingChanges(entity)) {
        std::vector<int> sortProperties;
        // compareForSort() reads these values from each object, so they have to be loaded even
        // though only IDs are returned.
        for (const auto& [index, ascending] : compiled.sort)
            sortProperties.push_back(index);
        for (ManagedObject* object : fetchObjects(request, &sortProperties))
            ids.append(object->objectID());
        return ids;
    }
    PersistentStoreCoordinator::ReadLock lock(*coordinator_, compiled.where.scansText);
    sqlite::Statement statement =
        prepareSelect(lock, "\"_pk\"", compiled, requestLimit(request), request.fetchOffset);
    const QUuid store = coordinator_->storeIdentifier();
    while (statement.step(CocoaError::fileReadUnknown))
        ids.append(ObjectID::permanent(store, &entity, statement.columnInt64(0)));
    return ids;
}

// Returns saved rows as maps from property name to value. It does not look at
// includesPendingChanges, so unsaved changes do not appear.
QList<QVariantMap> ManagedObjectContext::fetchDictionaries(const FetchRequest& request) {
    const CompiledFetch compiled = compile(request, false);
    const auto& entity = *compiled.entity;
    QByteArray columns;
    // A SELECT needs at least one column, so a constant stands in when no property has one. Each
    // row returned then becomes an empty map.
    if (compiled.properties.empty())
        columns += "1";
    for (size_t i = 0; i < compiled.properties.size(); ++i)
        columns += (i ? ", " : "") + quoted(entity.property(compiled.properties[i]).name);
    QList<QVariantMap> rows;
    PersistentStoreCoordinator::ReadLock lock(*coordinator_, compiled.where.scansText);
    sqlite::Statement statement = prepareSelect(lock, columns, compiled, requestLimit(request),
                                                request.fetchOffset, request.returnsDistinctResults);
    const QUuid store = coordinator_->storeIdentifier();
    while (statement.step(CocoaError::fileReadUnknown)) {
        QVariantMap row;
        for (size_t i = 0; i < compiled.properties.size(); ++i) {
            const auto& property = entity.property(compiled.properties[i]);
            const int column = int(i);
            // A null column leaves its key out of the map, so callers test for the key rather than
            // for an invalid value.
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

// Keeps a null column apart from an empty text, which comes back as an empty string.
std::optional<QString> ManagedObjectContext::FetchedRow::text(int column) const {
    if (isNull(column))
        return std::nullopt;
    return QString::fromUtf8(utf8(column));
}

// Hands out the stored integer as it is, without building a QDateTime.
std::optional<qint64> ManagedObjectContext::FetchedRow::dateMSecs(int column) const {
    if (isNull(column))
        return std::nullopt;
    return int64(column);
}

// Streams saved rows to visit without creating objects or looking at pending changes. The callback
// runs while the read lock is held, so a slow one holds it longer.
void ManagedObjectContext::fetchRows(const FetchRequest& request,
                                     const std::function<void(const FetchedRow&)>& visit) {
    const CompiledFetch compiled = compile(request, false);
    const auto& entity = *compiled.entity;
    QByteArray columns = "\"_pk\"";
    for (int index : compiled.properties)
        columns += ", " + quoted(entity.property(index).name);
    // Rows read one by one are whole listings: they walk most of their index. Only
    // a text scan reads them through the mapped connection: every page a mapped
    // read touches stays in the process's resident memory (a listing of the whole
    // history kept the bar's process at over 160 MB, most of it the store's pages).
    PersistentStoreCoordinator::ReadLock lock(*coordinator_, compiled.where.scansText);
    sqlite::Statement statement =
        prepareSelect(lock, columns, compiled, requestLimit(request), request.fetchOffset);
    // Column 0 is the key; a row reader's column c is the statement's column c + 1.
    FetchedRow row;
    // The same row object serves every call and reads from the live statement, so visit must copy
    // what it wants to keep before it returns.
    row.statement_ = &statement;
    const QUuid& store = coordinator_->storeIdentifier_;
    while (statement.step(CocoaError::fileReadUnknown)) {
        row.id_ = ObjectID::permanent(store, &entity, statement.columnInt64(0));
        visit(row);
    }
}

// Counts without loading the matching rows: it takes the store's count, removes changed rows that
// matched as saved, then adds objects that match as they stand now. Say 100 rows match, 2 of them
// changed here; one still matches and 4 inserts match, giving 100 - 2 + 1 + 4 = 103.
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
        PersistentStoreCoordinator::ReadLock lock(*coordinator_, compiled.where.scansText);
        // No ORDER BY and no window: the limit and offset can only apply once pending changes are
        // counted in.
        const QByteArray sql =
            "SELECT count(*) FROM " + quoted(entity.name()) + " WHERE " + compiled.where.sql;
        sqlite::Statement statement = lock.statement(sql);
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
            // The second condition narrows the same predicate to the changed objects' rows. Its
            // bindings are appended after the predicate's, matching the order of the placeholders.
            const QByteArray sql =
                "SELECT count(*) FROM " + quoted(entity.name()) + " WHERE " + where.sql + " AND " + self.sql;
            where.bindings.append(self.bindings);
            PersistentStoreCoordinator::ReadLock lock(*coordinator_, where.scansText);
            sqlite::Statement statement = lock.statement(sql);
            where.bindAll(statement);
            if (statement.step(CocoaError::fileReadUnknown))
                total -= statement.columnInt64(0);
        }
        for (ManagedObject* object : changed) {
            // Deleted objects were only subtracted above; updated ones return if their new values
            // match.
            if (!object->deleted_ && detail::evaluate(request.predicate, *object))
                ++total;
        }
        for (ManagedObject* object : insertedObjects()) {
            if (&object->entity() == &entity && detail::evaluate(request.predicate, *object))
                ++total;
        }
    }
    // Applies the window to the number: 103 with offset 10 leaves 93, and a limit of 50 makes it
    // 50. An offset beyond the total gives 0.
    total = std::max<qint64>(0, total - request.fetchOffset);
    if (request.fetchLimit > 0)
        total = std::min<qint64>(total, request.fetchLimit);
    return qsizetype(total);
}

} // namespace brovik
