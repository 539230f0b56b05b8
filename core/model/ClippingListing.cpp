#include "core/model/ClippingListing.h"

#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/ClipType.h"
#include "core/objectstore/ManagedObjectContext.h"

#include <QHash>
#include <QHashFunctions>
#include <QVariantList>

#include <algorithm>

#include <unordered_map>
#include <unordered_set>

namespace brovik {

namespace {

const QString& transcriptTitle = Clipping::dictationTitle;

// Columns of the light read, in this order.
enum Column {
    createdAtColumn,
    typeRawColumn,
    checksumColumn,
    titleColumn,
    appNameColumn,
    bundleIDColumn,
    previewColumn
};

// One listed row while a listing is built.
struct Row {
    ObjectID objectID;
    std::optional<qint64> createdAt;
    // duplicateHash, 0 for a row that cannot have duplicates.
    size_t hash = 0;
    qint16 type = 0;
    bool passes = true;
    bool transcript = false;
    // Shares its checksum and kind with another row: may have duplicates.
    bool ambiguous = false;
};

// The rows of a light read, newest first (equal dates by id).
FetchRequest rowRequest(const Predicate& predicate, const ClippingTraitsFilter& including) {
    FetchRequest request(Clipping::entityName);
    request.predicate = predicate;
    request.sortDescriptors = {{Clipping::Attribute::createdAt, false}, {Clipping::Attribute::id, true}};
    request.propertiesToFetch = {Clipping::Attribute::createdAt, Clipping::Attribute::typeRaw,
                                 Clipping::Attribute::checksum, Clipping::Attribute::title};
    if (including) {
        request.propertiesToFetch << Clipping::Attribute::sourceAppName
                                  << Clipping::Attribute::sourceBundleID;
        if (including.needsPreview)
            request.propertiesToFetch << Clipping::Attribute::preview;
    }
    return request;
}

// A 64-bit hash of checksum and kind for a row that could have a duplicate (a
// date, a checksum and a kind that is not a file's); 0 for any other row. (Two
// different checksums with one hash, about one chance in 10^9 for a million
// clippings, would leave the first of them listed as it is.)
size_t duplicateHash(const ManagedObjectContext::FetchedRow& fetched, qint16 type) {
    const QByteArrayView checksum = fetched.utf8(checksumColumn);
    if (fetched.isNull(createdAtColumn) || type == rawValue(ClipType::file) || checksum.isEmpty())
        return 0;
    return std::max<size_t>(1, qHashMulti(0, qHashBits(checksum.data(), size_t(checksum.size())), type));
}

// Marks the rows whose hash another row shares: only they can have duplicates.
// Nearly every hash occurs once, so a bitmap small enough to stay in the
// processor's cache sorts those out first; only hashes whose bit was taken
// before are counted exactly.
void markAmbiguous(std::vector<Row>& rows) {
    constexpr size_t bits = size_t(1) << 21;
    std::vector<quint64> seen(bits / 64);
    std::vector<quint64> again(bits / 64);
    const auto bitOf = [](size_t hash) { return std::pair(hash % bits / 64, quint64(1) << (hash % 64)); };
    for (const Row& row : rows) {
        if (!row.hash)
            continue;
        const auto [word, mask] = bitOf(row.hash);
        if (seen[word] & mask)
            again[word] |= mask;
        seen[word] |= mask;
    }
    QHash<size_t, int> counts;
    for (const Row& row : rows) {
        const auto [word, mask] = bitOf(row.hash);
        if (row.hash && (again[word] & mask))
            ++counts[row.hash];
    }
    for (Row& row : rows) {
        const auto [word, mask] = bitOf(row.hash);
        row.ambiguous = row.hash && (again[word] & mask) && counts.value(row.hash) > 1;
    }
}

// Reads the rows a request lists, with their ambiguity marked.
std::vector<Row> readRows(ManagedObjectContext& context, const FetchRequest& request,
                          const ClippingTraitsFilter& including) {
    static const QByteArray transcriptTitleUtf8 = transcriptTitle.toUtf8();
    std::vector<Row> rows;
    context.fetchRows(request, [&](const ManagedObjectContext::FetchedRow& fetched) {
        Row row{fetched.objectID(), fetched.dateMSecs(createdAtColumn)};
        row.type = qint16(fetched.int64(typeRawColumn));
        row.hash = duplicateHash(fetched, row.type);
        const QByteArrayView title = fetched.utf8(titleColumn);
        row.transcript = !title.isNull() && title == transcriptTitleUtf8;
        if (including) {
            ClippingTraits traits;
            traits.typeRaw = row.type;
            traits.title = fetched.text(titleColumn);
            traits.sourceAppName = fetched.text(appNameColumn);
            traits.sourceBundleID = fetched.text(bundleIDColumn);
            if (including.needsPreview)
                traits.preview = fetched.text(previewColumn);
            row.passes = including.test(traits);
        }
        rows.push_back(std::move(row));
    });
    markAmbiguous(rows);
    return rows;
}

// The exact duplicate groups among some listed clippings, with the store's own
// rules: each member of a group of two or more maps to the group's first member,
// its representative; each representative to the member to show (null when no
// member passes the filter).
struct Duplicates {
    std::unordered_map<ObjectID, ObjectID> representativeOf;
    std::unordered_map<ObjectID, Clipping*> preferredOf;
};

// Loads the clippings that may have duplicates, with what the duplicate test
// reads: one query for all of them, and the rich text only of the kinds whose
// rich text counts (an image's picture is never read).
Duplicates duplicatesAmong(ManagedObjectContext& context, const QList<ObjectID>& candidates,
                           const QList<ObjectID>& withFormatting, const ClippingTraitsFilter& including) {
    Duplicates duplicates;
    if (candidates.isEmpty())
        return duplicates;
    FetchRequest request = ClippingStore::clippingFetchRequest();
    request.predicate = Predicate::selfIn(candidates);
    request.propertiesToFetch << Clipping::Attribute::textContent << Clipping::Attribute::urlString;
    QList<Clipping*> clippings;
    for (ManagedObject* object : context.fetch(request)) {
        if (auto* clipping = Clipping::cast(object))
            clippings.append(clipping);
    }
    if (!withFormatting.isEmpty()) {
        FetchRequest formatting(Clipping::entityName);
        formatting.predicate = Predicate::selfIn(withFormatting);
        formatting.propertiesToFetch = {Clipping::Attribute::binaryContent};
        context.fetch(formatting); // joins the objects loaded above
    }
    const ClippingFilter filter = including.forClippings();
    for (const auto& group : groupDuplicates(clippings)) {
        if (group.size() < 2)
            continue;
        const ObjectID representative = group.front()->objectID();
        for (const Clipping* member : group)
            duplicates.representativeOf.emplace(member->objectID(), representative);
        duplicates.preferredOf.emplace(representative, preferredDuplicate(group, filter));
    }
    return duplicates;
}

bool formattingCounts(qint16 type) {
    return !clipTypeFromRaw(type) || type == rawValue(ClipType::text);
}

// The duplicate groups of the rows marked ambiguous.
Duplicates duplicatesOf(ManagedObjectContext& context, const std::vector<Row>& rows,
                        const ClippingTraitsFilter& including) {
    QList<ObjectID> candidates;
    QList<ObjectID> withFormatting;
    for (const Row& row : rows) {
        if (!row.ambiguous)
            continue;
        candidates.append(row.objectID);
        if (formattingCounts(row.type))
            withFormatting.append(row.objectID);
    }
    return duplicatesAmong(context, candidates, withFormatting, including);
}

// Each group listed once, at its first passing member, shown by its preferred
// duplicate; with `transcriptsBelow`, each run of transcripts placed below the
// next older entry.
ClippingListing collapse(const std::vector<Row>& rows, const Duplicates& duplicates, bool transcriptsBelow) {
    ClippingListing listing;
    listing.reserve(rows.size());
    ClippingListing waiting;
    std::unordered_set<ObjectID> emitted;
    auto place = [&](ClippingListingEntry entry, bool transcript) {
        if (transcript && transcriptsBelow) {
            waiting.push_back(std::move(entry));
            return;
        }
        listing.push_back(std::move(entry));
        listing.insert(listing.end(), waiting.begin(), waiting.end());
        waiting.clear();
    };
    for (const Row& row : rows) {
        if (!row.passes)
            continue;
        if (row.ambiguous) {
            const auto found = duplicates.representativeOf.find(row.objectID);
            if (found != duplicates.representativeOf.end()) {
                if (!emitted.insert(found->second).second)
                    continue;
                const auto preferred = duplicates.preferredOf.find(found->second);
                if (preferred != duplicates.preferredOf.end() && preferred->second) {
                    const Clipping* shown = preferred->second;
                    const auto createdAt = shown->createdAt();
                    const auto title = shown->title();
                    place({shown->objectID(),
                           createdAt ? std::optional<qint64>(createdAt->toMSecsSinceEpoch()) : std::nullopt},
                          title && *title == transcriptTitle);
                    continue;
                }
            }
        }
        place({row.objectID, row.createdAt}, row.transcript);
    }
    listing.insert(listing.end(), waiting.begin(), waiting.end());
    return listing;
}

// The whole listing of the rows matching a predicate.
ClippingListing lightListing(ClippingStore& store, const Predicate& predicate,
                             const ClippingTraitsFilter& including, bool transcriptsBelow) {
    ManagedObjectContext& context = *store.context();
    try {
        const std::vector<Row> rows = readRows(context, rowRequest(predicate, including), including);
        return collapse(rows, duplicatesOf(context, rows, including), transcriptsBelow);
    } catch (const std::exception&) {
        return {}; // a failed listing reads as an empty one
    }
}

} // namespace

ClippingTraits ClippingTraits::of(const Clipping& clipping, bool withPreview) {
    ClippingTraits traits;
    traits.typeRaw = clipping.typeRaw();
    traits.title = clipping.title();
    traits.sourceAppName = clipping.sourceAppName();
    traits.sourceBundleID = clipping.sourceBundleID();
    if (withPreview)
        traits.preview = clipping.preview();
    return traits;
}

ClippingFilter ClippingTraitsFilter::forClippings() const {
    if (!test)
        return {};
    return [test = test, withPreview = needsPreview](const Clipping& clipping) {
        return test(ClippingTraits::of(clipping, withPreview));
    };
}

namespace ClippingListings {

ClippingListing of(const QList<Clipping*>& clippings) {
    ClippingListing listing;
    listing.reserve(size_t(clippings.size()));
    for (const Clipping* clipping : clippings) {
        const auto createdAt = clipping->createdAt();
        listing.push_back({clipping->objectID(),
                           createdAt ? std::optional<qint64>(createdAt->toMSecsSinceEpoch()) : std::nullopt});
    }
    return listing;
}

ClippingListing history(ClippingStore& store, const ClippingTraitsFilter& including) {
    return lightListing(store, Key(Clipping::Attribute::pinboard).isNil(), including, true);
}

ClippingListing search(ClippingStore& store, const QString& text, const ClippingTraitsFilter& including) {
    if (text.isEmpty())
        return {};
    return lightListing(store, store.searchPredicate(text), including, false);
}

// Most searches that match many clippings match enough of the newest few: those
// are judged in memory, in history order, and only when they hold too few
// matches is the whole search read. The duplicates of a match in the window may
// be older than the window; they are found by checksum and judged the same way,
// so collapsing the window's matches gives exactly the start of the whole
// listing.
ClippingListing searchStart(ClippingStore& store, const QString& text, const ClippingTraitsFilter& including,
                            qsizetype count) {
    if (text.isEmpty() || count <= 0)
        return {};
    const auto whole = [&] {
        ClippingListing listing = search(store, text, including);
        listing.resize(std::min(listing.size(), size_t(count)));
        return listing;
    };
    ManagedObjectContext& context = *store.context();
    const Predicate matches = store.searchPredicate(text);
    const qsizetype window = std::max<qsizetype>(256, count * 4);
    try {
        FetchRequest newest = ClippingStore::clippingFetchRequest();
        newest.sortDescriptors = {{Clipping::Attribute::createdAt, false}, {Clipping::Attribute::id, true}};
        newest.propertiesToFetch << Clipping::Attribute::textContent << Clipping::Attribute::urlString;
        newest.fetchLimit = window;
        const QList<ManagedObject*> objects = context.fetch(newest);
        if (objects.size() < window)
            return whole(); // a small store: reading everything is as quick

        QList<Clipping*> found;
        std::unordered_set<ObjectID> inWindow;
        QVariantList checksums;
        for (ManagedObject* object : objects) {
            auto* clipping = Clipping::cast(object);
            if (!clipping)
                continue;
            inWindow.insert(clipping->objectID());
            if (!matches.evaluate(*clipping))
                continue;
            found.append(clipping);
            const auto checksum = clipping->checksum();
            if (checksum && !checksum->isEmpty() && clipping->typeRaw() != rawValue(ClipType::file))
                checksums.append(*checksum);
        }
        if (found.size() < count)
            return whole();
        const qsizetype walked = found.size();
        if (!checksums.isEmpty()) {
            FetchRequest older = ClippingStore::clippingFetchRequest();
            older.predicate = Key(Clipping::Attribute::checksum).in(checksums);
            older.sortDescriptors = newest.sortDescriptors;
            older.propertiesToFetch << Clipping::Attribute::textContent << Clipping::Attribute::urlString;
            for (ManagedObject* object : context.fetch(older)) {
                auto* clipping = Clipping::cast(object);
                if (clipping && !inWindow.count(clipping->objectID()) && matches.evaluate(*clipping))
                    found.append(clipping);
            }
        }
        const QList<Clipping*> collapsed = collapseDuplicates(found, including.forClippings(), walked);
        if (collapsed.size() < count)
            return whole();
        return of(collapsed.mid(0, count));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace ClippingListings

} // namespace brovik
