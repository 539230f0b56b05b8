// The copier: a whole history from one store's context into another's, clip
// groups first, then clippings in batches that are read, inserted, saved and
// released one at a time, so memory holds one batch of content whatever the
// history's size.
#include "core/model/Clipping.h"
#include "core/model/HistoryArchive.h"
#include "core/model/Pinboard.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/sync/SyncJournal.h"

#include <QSet>

#include <algorithm>

namespace brovik::HistoryArchive {

namespace {

// The source as read once per copy.
struct SourcePlan {
    QList<BoardSnapshot> boards;     // ascending display order
    QHash<ObjectID, QUuid> boardIDs; // source clip group → identifier used for it
    QList<ObjectID> clippings;       // ascending creation date
};

// What the copy knows of the destination.
struct DestinationState {
    QHash<QUuid, Pinboard*> boards; // by identifier (source identifiers mapped too)
    // The key of every clipping the destination holds or was given: its identifier
    // when it has one, else its content.
    QSet<Key> keys;
    // The content key of every such clipping, with or without an identifier. A
    // clipping without an identifier counts as present when any clipping of the
    // destination has its content: a store that gives every new clipping an
    // identifier (a sync store) must still recognise what an earlier restore of
    // the same archive brought in.
    QSet<Key> contents;
};

QStringList everyColumn(const EntityDescription& entity) {
    QStringList names;
    for (int index : entity.columns())
        names.append(entity.property(index).name);
    return names;
}

SourcePlan readSourcePlan(ManagedObjectContext& source) {
    SourcePlan plan;
    FetchRequest boards(Pinboard::entityName);
    boards.sortDescriptors = {{Pinboard::Attribute::displayOrder, true}};
    for (ManagedObject* object : source.fetch(boards)) {
        auto* board = Pinboard::cast(object);
        if (!board)
            continue;
        const QUuid id = board->id().value_or(QUuid::createUuid());
        plan.boardIDs.insert(board->objectID(), id);
        plan.boards.append(BoardSnapshot{id, board->name(), board->colorARGB(), board->displayOrder()});
    }
    FetchRequest clippings(Clipping::entityName);
    clippings.sortDescriptors = {{Clipping::Attribute::createdAt, true}};
    plan.clippings = source.fetchObjectIDs(clippings);
    return plan;
}

void prepareDestination(ManagedObjectContext& destination, const SourcePlan& plan, RunningTotals& totals,
                        DestinationState& state) {
    for (ManagedObject* object : destination.fetch(FetchRequest(Pinboard::entityName))) {
        auto* board = Pinboard::cast(object);
        if (board && board->id())
            state.boards.insert(*board->id(), board);
    }

    qint64 inserted = 0;
    for (const BoardSnapshot& snapshot : plan.boards) {
        if (state.boards.contains(snapshot.id))
            continue;
        const std::optional<QUuid> restored =
            SyncJournal::recordRestore(snapshot.id, Pinboard::entityName, destination);
        if (restored && state.boards.contains(*restored)) {
            state.boards.insert(snapshot.id, state.boards.value(*restored));
            continue;
        }
        Pinboard* board = Pinboard::create(destination);
        board->setId(restored);
        board->setName(snapshot.name);
        board->setColorARGB(snapshot.colorARGB);
        board->setDisplayOrder(snapshot.displayOrder);
        state.boards.insert(snapshot.id, board);
        ++inserted;
    }

    FetchRequest existing(Clipping::entityName);
    existing.propertiesToFetch = {Clipping::Attribute::id, Clipping::Attribute::checksum,
                                  Clipping::Attribute::createdAt};
    for (const QVariantMap& row : destination.fetchDictionaries(existing)) {
        const QVariant id = row.value(Clipping::Attribute::id);
        const QVariant checksum = row.value(Clipping::Attribute::checksum);
        const QVariant createdAt = row.value(Clipping::Attribute::createdAt);
        const Key content =
            Key::content(checksum.isValid() ? std::optional(checksum.toString()) : std::nullopt,
                         createdAt.isValid() ? std::optional(createdAt.toDateTime()) : std::nullopt);
        state.keys.insert(id.isValid() ? Key::identifier(id.toUuid()) : content);
        state.contents.insert(content);
    }

    if (destination.hasChanges()) {
        destination.save();
        totals.boards = inserted;
    }
}

QList<ClippingSnapshot> readBatch(ManagedObjectContext& source, const SourcePlan& plan,
                                  const QList<ObjectID>& slice) {
    FetchRequest request(Clipping::entityName);
    request.predicate = Predicate::selfIn(slice);
    request.sortDescriptors = {{Clipping::Attribute::createdAt, true}, {Clipping::Attribute::id, true}};
    // Every column, binary ones too: the batch loads in one query.
    if (const EntityDescription* entity = source.model().entity(Clipping::entityName))
        request.propertiesToFetch = everyColumn(*entity);
    const QList<ManagedObject*> objects = source.fetch(request);

    QList<ClippingSnapshot> snapshots;
    snapshots.reserve(objects.size());
    for (ManagedObject* object : objects) {
        const Clipping* clipping = Clipping::cast(object);
        if (!clipping)
            continue;
        ClippingSnapshot snapshot;
        snapshot.id = clipping->id();
        snapshot.createdAt = clipping->createdAt();
        snapshot.typeRaw = clipping->typeRaw();
        snapshot.textContent = clipping->textContent();
        snapshot.binaryContent = clipping->binaryContent();
        snapshot.fileBookmarks = clipping->fileBookmarks();
        snapshot.urlString = clipping->urlString();
        snapshot.preview = clipping->preview();
        snapshot.title = clipping->title();
        snapshot.checksum = clipping->checksum();
        snapshot.sourceAppName = clipping->sourceAppName();
        snapshot.sourceBundleID = clipping->sourceBundleID();
        snapshot.byteCount = clipping->byteCount();
        snapshot.orderInPinboard = clipping->orderInPinboard();
        snapshot.thumbnailData = clipping->thumbnailData();
        // The clip group's ID, without loading the group.
        const QVariant board = clipping->value(Clipping::pinboardKey);
        if (board.canConvert<ObjectID>()) {
            const auto found = plan.boardIDs.constFind(board.value<ObjectID>());
            if (found != plan.boardIDs.constEnd())
                snapshot.boardID = *found;
        }
        snapshots.append(std::move(snapshot));
    }
    for (ManagedObject* object : objects) {
        if (!object->hasChanges())
            source.refresh(object, false);
    }
    return snapshots;
}

void insertBatch(ManagedObjectContext& destination, const QList<ClippingSnapshot>& snapshots,
                 RunningTotals& totals, DestinationState& state) {
    qint64 inserted = 0;
    for (const ClippingSnapshot& snapshot : snapshots) {
        const std::optional<QUuid> id =
            SyncJournal::recordRestore(snapshot.id, Clipping::entityName, destination);
        const Key content = Key::content(snapshot.checksum, snapshot.createdAt);
        const Key key = id ? Key::identifier(*id) : content;
        const bool present = id ? state.keys.contains(key) : state.contents.contains(content);
        if (present) {
            ++totals.skipped;
            continue;
        }
        state.keys.insert(key);
        state.contents.insert(content);

        Clipping* clipping = Clipping::create(destination);
        clipping->setId(id);
        clipping->setCreatedAt(snapshot.createdAt);
        clipping->setTypeRaw(snapshot.typeRaw);
        clipping->setTextContent(snapshot.textContent);
        clipping->setBinaryContent(snapshot.binaryContent);
        clipping->setFileBookmarks(snapshot.fileBookmarks);
        clipping->setUrlString(snapshot.urlString);
        clipping->setPreview(snapshot.preview);
        clipping->setTitle(snapshot.title);
        clipping->setChecksum(snapshot.checksum);
        clipping->setSourceAppName(snapshot.sourceAppName);
        clipping->setSourceBundleID(snapshot.sourceBundleID);
        clipping->setByteCount(snapshot.byteCount);
        clipping->setOrderInPinboard(snapshot.orderInPinboard);
        clipping->setThumbnailData(snapshot.thumbnailData);
        clipping->setPinboard(snapshot.boardID ? state.boards.value(*snapshot.boardID, nullptr) : nullptr);
        ++inserted;
    }
    if (destination.hasChanges()) {
        // The saved clippings (and whatever the save's observers wrote beside
        // them) go back to faults, releasing their content.
        destination.saveAndRelease();
        totals.created += inserted;
    }
}

} // namespace

CopyResult copyHistory(ManagedObjectContext& source, ManagedObjectContext& destination, int batchSize,
                       RunningTotals& totals, const Progress& progress) {
    const qsizetype size = std::max(batchSize, 1);
    const SourcePlan plan = source.performAndWaitResult([&] { return readSourcePlan(source); });

    DestinationState state;
    destination.performAndWait([&] { prepareDestination(destination, plan, totals, state); });
    if (progress)
        progress(totals);

    for (qsizetype start = 0; start < plan.clippings.size(); start += size) {
        const QList<ObjectID> slice = plan.clippings.mid(start, size);
        const QList<ClippingSnapshot> snapshots =
            source.performAndWaitResult([&] { return readBatch(source, plan, slice); });
        destination.performAndWait([&] { insertBatch(destination, snapshots, totals, state); });
        if (progress)
            progress(totals);
    }

    CopyResult result;
    result.created = totals.created;
    result.boards = totals.boards;
    result.skipped = totals.skipped;
    result.sourceCount = plan.boards.size() + plan.clippings.size();
    return result;
}

} // namespace brovik::HistoryArchive
