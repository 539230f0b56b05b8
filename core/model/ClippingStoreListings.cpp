// ClippingStore: the listings every user-facing part shows, and search.
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/ClipType.h"
#include "core/model/DuplicateCandidates.h"
#include "core/model/ImageTextIndex.h"
#include "core/model/Pinboard.h"
#include "core/objectstore/ManagedObjectContext.h"

#include <algorithm>
#include <unordered_set>

namespace brovik {

namespace {

const QString& transcriptTitle = Clipping::dictationTitle;

// History order: newest first, equal dates by id (the UUIDs' bytes, which is the
// order of their upper-case text).
const QList<SortDescriptor>& historyOrder() {
    static const QList<SortDescriptor> order{{Clipping::Attribute::createdAt, false},
                                             {Clipping::Attribute::id, true}};
    return order;
}

const QList<SortDescriptor>& groupOrder() {
    static const QList<SortDescriptor> order{{Clipping::Attribute::orderInPinboard, true},
                                             {Clipping::Attribute::id, true}};
    return order;
}

bool isTranscript(const Clipping& clipping) {
    const auto title = clipping.title();
    return title && *title == transcriptTitle;
}

Predicate isImage() {
    return Key(Clipping::Attribute::typeRaw) == qint64(rawValue(ClipType::image));
}

} // namespace

Predicate ClippingStore::searchPredicate(const QString& text) const {
    const int cd = Predicate::caseDiacriticInsensitive;
    Predicate textPredicate = Predicate::orAll({
        Key(Clipping::Attribute::textContent).contains(text, cd),
        Key(Clipping::Attribute::title).contains(text, cd),
        Key(Clipping::Attribute::urlString).contains(text, cd),
        Key(Clipping::Attribute::preview).contains(text, cd),
    });
    if (!imageTextIndex_)
        return textPredicate;
    const QStringList checksums = imageTextIndex_->matchingChecksums(text);
    if (checksums.isEmpty())
        return textPredicate;
    QVariantList values;
    values.reserve(checksums.size());
    for (const QString& checksum : checksums)
        values.append(checksum);
    return textPredicate || (isImage() && Key(Clipping::Attribute::checksum).in(values));
}

QList<Clipping*> ClippingStore::fetchListing(const Predicate& predicate, const QList<SortDescriptor>& order,
                                             qsizetype fetchLimit) const {
    FetchRequest request = clippingFetchRequest();
    request.predicate = predicate;
    request.sortDescriptors = order;
    request.fetchLimit = fetchLimit;
    QList<ManagedObject*> objects;
    try {
        objects = context_->fetch(request);
    } catch (const std::exception&) {
        return {}; // a failed listing reads as an empty one
    }
    QList<Clipping*> clippings;
    clippings.reserve(objects.size());
    for (ManagedObject* object : std::as_const(objects)) {
        if (auto* clipping = Clipping::cast(object))
            clippings.append(clipping);
    }
    return clippings;
}

QList<Clipping*> ClippingStore::history(const std::optional<QString>& matching,
                                        const ClippingFilter& including, qsizetype limit) const {
    Predicate predicate = Key(Clipping::Attribute::pinboard).isNil();
    const bool searched = matching && !matching->isEmpty();
    if (searched)
        predicate = predicate && searchPredicate(*matching);
    if (limit > 0)
        return historyPrefix(predicate, searched, including, limit);
    return reorderTranscripts(collapseDuplicates(fetchListing(predicate, historyOrder()), including));
}

// The first `limit` entries of the history listing from a growing window of the
// newest clippings. Each round fetches the window plus every other clipping that
// shares a checksum with one in it, so the duplicate groups of the window's
// clippings are complete and collapsing the window gives exactly the start of the
// whole listing. Transcripts at the very end of a window wait for the next older
// clipping, which may lie beyond it: they are not final until the window grows.
QList<Clipping*> ClippingStore::historyPrefix(const Predicate& predicate, bool searched,
                                              const ClippingFilter& including, qsizetype limit) const {
    qsizetype window = limit + std::max<qsizetype>(limit / 4, 32);
    for (;;) {
        const QList<Clipping*> newest = fetchListing(predicate, historyOrder(), window);
        if (newest.size() < window) // the whole listing fits
            return reorderTranscripts(collapseDuplicates(newest, including)).mid(0, limit);

        QList<Clipping*> input = newest;
        std::unordered_set<ObjectID> inWindow;
        inWindow.reserve(size_t(newest.size()));
        for (Clipping* clipping : newest)
            inWindow.insert(clipping->objectID());
        if (const auto candidates = duplicateCandidates(newest)) {
            // Looked up by kind and checksum (their index finds them at once); the
            // history's own condition is checked on the few rows found.
            const Predicate condition = searched ? predicate && *candidates : *candidates;
            for (Clipping* older : fetchListing(condition, historyOrder())) {
                if (!inWindow.count(older->objectID()) && !older->value(Clipping::pinboardKey).isValid())
                    input.append(older);
            }
        }
        const QList<Clipping*> collapsed = collapseDuplicates(input, including, newest.size());
        qsizetype waiting = 0;
        while (waiting < collapsed.size() && isTranscript(*collapsed[collapsed.size() - 1 - waiting]))
            ++waiting;
        if (collapsed.size() - waiting >= limit) {
            QList<Clipping*> ordered = reorderTranscripts(collapsed);
            ordered.resize(limit);
            return ordered;
        }
        window *= 4;
    }
}

QList<Clipping*> ClippingStore::reorderTranscripts(const QList<Clipping*>& clippings) {
    QList<Clipping*> result;
    result.reserve(clippings.size());
    QList<Clipping*> waiting;
    for (Clipping* clipping : clippings) {
        if (isTranscript(*clipping)) {
            waiting.append(clipping);
            continue;
        }
        result.append(clipping);
        result.append(waiting);
        waiting.clear(); // keeps its storage for the next run
    }
    result.append(waiting);
    return result;
}

QList<Clipping*> ClippingStore::clippings(const Pinboard* pinboard, const std::optional<QString>& matching,
                                          const ClippingFilter& including) const {
    if (!pinboard)
        return {};
    Predicate predicate = Key(Clipping::Attribute::pinboard) == pinboard;
    if (matching && !matching->isEmpty())
        predicate = predicate && searchPredicate(*matching);
    return collapseDuplicates(fetchListing(predicate, groupOrder()), including);
}

QList<Clipping*> ClippingStore::searchAll(const QString& text, const ClippingFilter& including) const {
    if (text.isEmpty())
        return {};
    return collapseDuplicates(fetchListing(searchPredicate(text), historyOrder()), including);
}

std::optional<QList<Clipping*>> ClippingStore::imageClippings() const {
    FetchRequest request = clippingFetchRequest();
    request.predicate = isImage();
    request.sortDescriptors = {{Clipping::Attribute::createdAt, false}};
    QList<ManagedObject*> objects;
    try {
        objects = context_->fetch(request);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    QList<Clipping*> clippings;
    clippings.reserve(objects.size());
    for (ManagedObject* object : std::as_const(objects)) {
        if (auto* clipping = Clipping::cast(object))
            clippings.append(clipping);
    }
    return clippings;
}

std::optional<std::vector<ClippingStore::ImageChecksum>> ClippingStore::imageChecksums() const {
    std::vector<ImageChecksum> images;
    if (context_->hasChanges()) {
        const std::optional<QList<Clipping*>> clippings = imageClippings();
        if (!clippings)
            return std::nullopt;
        images.reserve(size_t(clippings->size()));
        for (const Clipping* clipping : *clippings)
            images.push_back({clipping->objectID(), clipping->checksum()});
        return images;
    }
    // Nothing unsaved: the saved rows are what a fetch of objects would list. They
    // are read unordered, which lets SQLite answer from the index by type alone
    // (it holds the checksums and dates) without reading any other clipping, and
    // put in order here.
    FetchRequest request(Clipping::entityName);
    request.predicate = isImage();
    request.propertiesToFetch = {Clipping::Attribute::createdAt, Clipping::Attribute::checksum};
    std::vector<std::pair<std::optional<qint64>, ImageChecksum>> rows;
    try {
        context_->fetchRows(request, [&](const ManagedObjectContext::FetchedRow& row) {
            rows.push_back({row.dateMSecs(0), {row.objectID(), row.text(1)}});
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Newest first, clippings without a date last, as SQLite orders a descending
    // date; equal dates newest row first.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return a.second.objectID.primaryKey() > b.second.objectID.primaryKey();
    });
    images.reserve(rows.size());
    for (auto& row : rows)
        images.push_back(std::move(row.second));
    return images;
}

QList<Pinboard*> ClippingStore::pinboards() const {
    FetchRequest request(Pinboard::entityName);
    request.sortDescriptors = {{Pinboard::Attribute::displayOrder, true}};
    QList<ManagedObject*> objects;
    try {
        objects = context_->fetch(request);
    } catch (const std::exception&) {
        return {};
    }
    QList<Pinboard*> pinboards;
    pinboards.reserve(objects.size());
    for (ManagedObject* object : std::as_const(objects)) {
        if (auto* pinboard = Pinboard::cast(object))
            pinboards.append(pinboard);
    }
    return pinboards;
}

QList<ClippingStore::SourceApp> ClippingStore::sourceApps() const {
    FetchRequest request(Clipping::entityName);
    request.propertiesToFetch = {Clipping::Attribute::sourceAppName, Clipping::Attribute::sourceBundleID};
    request.returnsDistinctResults = true;
    QList<QVariantMap> rows;
    try {
        rows = context_->fetchDictionaries(request);
    } catch (const std::exception&) {
        return {};
    }
    auto textOf = [](const QVariant& value) -> std::optional<QString> {
        if (value.isValid() && value.metaType() == QMetaType::fromType<QString>())
            return value.toString();
        return std::nullopt;
    };
    QList<SourceApp> apps;
    apps.reserve(rows.size());
    for (const QVariantMap& row : std::as_const(rows))
        apps.append({textOf(row.value(Clipping::Attribute::sourceAppName)),
                     textOf(row.value(Clipping::Attribute::sourceBundleID))});
    return apps;
}

} // namespace brovik
