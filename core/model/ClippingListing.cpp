#include "core/model/ClippingListing.h"

#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/ClipType.h"
#include "core/objectstore/ManagedObjectContext.h"

#include <QHashFunctions>

#include <unordered_map>
#include <unordered_set>

namespace brovik {

namespace {

const QString& transcriptTitle = Clipping::dictationTitle;

// Columns of the light history read, in this order.
enum Column {
    createdAtColumn,
    typeRawColumn,
    checksumColumn,
    titleColumn,
    appNameColumn,
    bundleIDColumn,
    previewColumn
};

// One history row while the listing is built.
struct Row {
    ObjectID objectID;
    std::optional<qint64> createdAt;
    bool passes = true;
    bool transcript = false;
    // Shares its checksum and kind with another row: may have duplicates.
    bool ambiguous = false;
};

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
    ManagedObjectContext& context = *store.context();
    const Predicate inHistory = Key(Clipping::Attribute::pinboard).isNil();

    FetchRequest request(Clipping::entityName);
    request.predicate = inHistory;
    request.sortDescriptors = {{Clipping::Attribute::createdAt, false}, {Clipping::Attribute::id, true}};
    request.propertiesToFetch = {Clipping::Attribute::createdAt, Clipping::Attribute::typeRaw,
                                 Clipping::Attribute::checksum, Clipping::Attribute::title};
    if (including) {
        request.propertiesToFetch << Clipping::Attribute::sourceAppName
                                  << Clipping::Attribute::sourceBundleID;
        if (including.needsPreview)
            request.propertiesToFetch << Clipping::Attribute::preview;
    }

    // Rows that could have a duplicate (a date, a checksum and a kind that is not
    // a file's) are bucketed by a 64-bit hash of checksum and kind; a bucket that
    // gets a second row marks its checksum for the exact duplicate test below.
    // (Two different checksums with one hash, about one chance in 10^9 for a
    // million clippings, would leave the first of them listed as it is.)
    static const QByteArray transcriptTitleUtf8 = transcriptTitle.toUtf8();
    std::vector<Row> rows;
    std::unordered_map<size_t, size_t> firstWithHash; // hash -> row index
    QVariantList ambiguousChecksums;
    try {
        context.fetchRows(request, [&](const ManagedObjectContext::FetchedRow& fetched) {
            Row row{fetched.objectID(), fetched.dateMSecs(createdAtColumn)};
            const qint16 type = qint16(fetched.int64(typeRawColumn));
            const QByteArrayView title = fetched.utf8(titleColumn);
            row.transcript = !title.isNull() && title == transcriptTitleUtf8;
            if (including) {
                ClippingTraits traits;
                traits.typeRaw = type;
                traits.title = fetched.text(titleColumn);
                traits.sourceAppName = fetched.text(appNameColumn);
                traits.sourceBundleID = fetched.text(bundleIDColumn);
                if (including.needsPreview)
                    traits.preview = fetched.text(previewColumn);
                row.passes = including.test(traits);
            }
            const QByteArrayView checksum = fetched.utf8(checksumColumn);
            if (row.createdAt && type != rawValue(ClipType::file) && !checksum.isEmpty()) {
                const size_t hash = qHashMulti(0, qHashBits(checksum.data(), size_t(checksum.size())), type);
                const auto [found, added] = firstWithHash.try_emplace(hash, rows.size());
                if (!added) {
                    row.ambiguous = true;
                    Row& first = rows[found->second];
                    if (!first.ambiguous) {
                        first.ambiguous = true;
                        ambiguousChecksums.append(QString::fromUtf8(checksum));
                    }
                }
            }
            rows.push_back(std::move(row));
        });
    } catch (const std::exception&) {
        return {}; // a failed listing reads as an empty one
    }
    firstWithHash = {};

    // The exact duplicate groups among the rows that may have duplicates, with
    // the store's own rules.
    std::unordered_map<ObjectID, ObjectID> representativeOf;
    std::unordered_map<ObjectID, Clipping*> preferredOf;
    if (!ambiguousChecksums.isEmpty()) {
        FetchRequest candidates = ClippingStore::clippingFetchRequest();
        // Found by checksum alone, so that SQLite takes the checksum index (asked
        // for "in the history" as well, it walks the whole history instead); the
        // members of clip groups are left out here. The duplicate test reads the
        // contents of every candidate: one query, not one per candidate.
        candidates.predicate = Key(Clipping::Attribute::checksum).in(ambiguousChecksums);
        candidates.propertiesToFetch << Clipping::Attribute::textContent << Clipping::Attribute::urlString
                                     << Clipping::Attribute::binaryContent;
        QList<Clipping*> clippings;
        try {
            for (ManagedObject* object : context.fetch(candidates)) {
                auto* clipping = Clipping::cast(object);
                if (clipping && !clipping->value(Clipping::pinboardKey).isValid())
                    clippings.append(clipping);
            }
        } catch (const std::exception&) {
            return {};
        }
        const ClippingFilter filter = including.forClippings();
        for (const auto& group : groupDuplicates(clippings)) {
            if (group.size() < 2)
                continue;
            const ObjectID representative = group.front()->objectID();
            for (const Clipping* member : group)
                representativeOf.emplace(member->objectID(), representative);
            preferredOf.emplace(representative, preferredDuplicate(group, filter));
        }
    }

    // Each group listed once, at its first passing member, shown by its preferred
    // duplicate; each run of transcripts placed below the next older entry.
    ClippingListing listing;
    listing.reserve(rows.size());
    ClippingListing waiting;
    std::unordered_set<ObjectID> emitted;
    auto place = [&](ClippingListingEntry entry, bool transcript) {
        if (transcript) {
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
            const auto found = representativeOf.find(row.objectID);
            if (found != representativeOf.end()) {
                if (!emitted.insert(found->second).second)
                    continue;
                const auto preferred = preferredOf.find(found->second);
                if (preferred != preferredOf.end() && preferred->second) {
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

} // namespace ClippingListings

} // namespace brovik
