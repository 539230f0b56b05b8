/*
 * Answers the bar's questions about clippings by forwarding them to the clipping store and turning
 * the results into listings. Clip groups are named by object ID here, so a group is looked up
 * among the store's pinboards on each call. Each BarStore also takes a number from a shared
 * counter, which tells one instance from another.
 */
#include "app/bar/BarStore.h"

#include "core/model/ImageTextIndex.h"
#include "core/model/Pinboard.h"

#include <atomic>

namespace brovik {

namespace {
// Atomic, so two stores built at once on different threads still get different numbers.
std::atomic<std::uint64_t> nextIdentity{1};
} // namespace

BarStore::BarStore()
    : identity_(nextIdentity++) {}

BarStore::~BarStore() = default;

std::uint64_t ClippingStoreBarStore::contentRevision() const {
    return store_.contentRevision();
}

// No index gives no revision, which stays distinct from an index whose revision is 0.
std::optional<std::uint64_t> ClippingStoreBarStore::imageTextRevision() const {
    if (const auto& index = store_.imageTextIndex())
        return index->contentRevision();
    return std::nullopt;
}

QList<ObjectID> ClippingStoreBarStore::pinboardIDs() const {
    QList<ObjectID> ids;
    for (const Pinboard* pinboard : store_.pinboards())
        ids.append(pinboard->objectID());
    return ids;
}

ClippingListing ClippingStoreBarStore::history(const ClippingTraitsFilter& including) const {
    return ClippingListings::history(store_, including);
}

ClippingListing ClippingStoreBarStore::clippings(const ObjectID& group,
                                                 const std::optional<QString>& matching,
                                                 const ClippingTraitsFilter& including) const {
    // An ID that matches no pinboard, such as that of a deleted group, falls through to an empty
    // listing.
    for (const Pinboard* pinboard : store_.pinboards()) {
        if (pinboard->objectID() == group)
            return ClippingListings::of(store_.clippings(pinboard, matching, including.forClippings()));
    }
    return {};
}

ClippingListing ClippingStoreBarStore::searchAll(const QString& text,
                                                 const ClippingTraitsFilter& including) const {
    return ClippingListings::of(store_.searchAll(text, including.forClippings()));
}

QList<ClippingStore::SourceApp> ClippingStoreBarStore::sourceApps() const {
    return store_.sourceApps();
}

void ClippingStoreBarStore::deleteSeparately(const QList<ObjectID>& objectIDs) {
    store_.deleteSeparately(objectIDs);
}

} // namespace brovik
