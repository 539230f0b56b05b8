#pragma once

#include "core/model/DuplicateCollapsing.h"
#include "core/objectstore/ObjectID.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace brovik {

class Clipping;
class ClippingStore;

// The light form of a listing, for views that show a few of many listed
// clippings at a time: per entry only the object ID and the creation date.
// Content, previews and images are read from the clipping itself, and only for
// the entries on screen.
struct ClippingListingEntry {
    ObjectID objectID;
    std::optional<qint64> createdAtMSecs; // milliseconds since 1970 UTC

    bool operator==(const ClippingListingEntry&) const = default;
};
using ClippingListing = std::vector<ClippingListingEntry>;

// The fields of a clipping that a listing filter may look at.
struct ClippingTraits {
    qint16 typeRaw = 0;
    std::optional<QString> title;
    std::optional<QString> sourceAppName;
    std::optional<QString> sourceBundleID;
    // Only filled when the filter asks for it (see ClippingTraitsFilter::needsPreview).
    std::optional<QString> preview;

    static ClippingTraits of(const Clipping& clipping, bool withPreview = true);
};

// A listing's inclusion filter over a clipping's traits; empty admits everything.
struct ClippingTraitsFilter {
    std::function<bool(const ClippingTraits&)> test;
    bool needsPreview = false;

    explicit operator bool() const { return bool(test); }
    // The same filter for the store's listings of clippings.
    ClippingFilter forClippings() const;
};

namespace ClippingListings {

// The entries of clippings, in their order.
ClippingListing of(const QList<Clipping*>& clippings);

// The plain history exactly as ClippingStore::history (no search) lists it:
// newest first, duplicates collapsed and shown by their preferred duplicate,
// dictation transcripts below the next older clipping. Read from the saved rows
// without making an object per clipping; only clippings that may have duplicates
// are loaded. A failed read gives an empty listing.
ClippingListing history(ClippingStore& store, const ClippingTraitsFilter& including = {});

// The search of the history and of every clip group exactly as
// ClippingStore::searchAll lists it, read the same way as the history above.
ClippingListing search(ClippingStore& store, const QString& text, const ClippingTraitsFilter& including = {});

// The first `count` entries of that search (all of them when there are fewer),
// read from the newest matches without listing every match: the newest
// `window` history clippings are walked in order, and only when they hold too
// few matches is the whole search read.
ClippingListing searchStart(ClippingStore& store, const QString& text, const ClippingTraitsFilter& including,
                            qsizetype count, qsizetype window = 16384);

} // namespace ClippingListings

} // namespace brovik
