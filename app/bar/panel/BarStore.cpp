/*
 * Supplies the bar with listings from a ClippingStore in two ways. ClippingStoreBarStore forwards
 * calls to the store it refers to and turns live model objects into object IDs and light listings.
 * Its backgroundReader makes a BackgroundBarStore, which keeps only the coordinator and the text
 * index, and for each read builds a fresh context, store and ClippingStoreBarStore to run the same
 * call against. The BarStore base gives each instance its identity and a fallback for partial
 * searches.
 */
#include "app/bar/panel/BarStore.h"

#include "core/model/ImageTextIndex.h"
#include "core/model/Pinboard.h"
#include "core/objectstore/ManagedObjectContext.h"

#include <algorithm>
#include <atomic>

namespace brovik {

namespace {
// Atomic because stores are constructed off the interface thread too: each background read builds
// a ClippingStoreBarStore, which draws a number here. Counting starts at 1, so 0 is free to mean
// no store.
std::atomic<std::uint64_t> nextIdentity{1};

// The history read on the calling thread: each call makes a private context on
// the store's coordinator and a store over it for that call alone, so nothing
// it loads outlives the call and no context crosses threads.
class BackgroundBarStore final : public BarStore {
public:
    BackgroundBarStore(std::shared_ptr<PersistentStoreCoordinator> coordinator,
                       std::shared_ptr<ImageTextIndex> index)
        : coordinator_(std::move(coordinator))
        , index_(std::move(index)) {}

    // A constant, because no store lives from one call to the next. It must not be used to judge
    // whether a listing is still current.
    std::uint64_t contentRevision() const override { return 0; }
    std::optional<std::uint64_t> imageTextRevision() const override { return std::nullopt; }
    QList<ObjectID> pinboardIDs() const override {
        return read<QList<ObjectID>>([](const BarStore& store) { return store.pinboardIDs(); });
    }
    // Capturing by reference is enough here and below, since read waits for the body to finish
    // before it returns.
    ClippingListing history(const ClippingTraitsFilter& including) const override {
        return read<ClippingListing>([&](const BarStore& store) { return store.history(including); });
    }
    ClippingListing clippings(const ObjectID& group, const std::optional<QString>& matching,
                              const ClippingTraitsFilter& including) const override {
        return read<ClippingListing>(
            [&](const BarStore& store) { return store.clippings(group, matching, including); });
    }
    ClippingListing searchAll(const QString& text, const ClippingTraitsFilter& including) const override {
        return read<ClippingListing>([&](const BarStore& store) { return store.searchAll(text, including); });
    }
    ClippingListing searchAllStart(const QString& text, const ClippingTraitsFilter& including,
                                   qsizetype count) const override {
        return read<ClippingListing>(
            [&](const BarStore& store) { return store.searchAllStart(text, including, count); });
    }
    QList<ClippingStore::SourceApp> sourceApps() const override {
        return read<QList<ClippingStore::SourceApp>>(
            [](const BarStore& store) { return store.sourceApps(); });
    }
    void deleteSeparately(const QList<ObjectID>&) override {}

private:
    // Runs the body against a short-lived store and returns its result by value. T needs a default
    // value, which stands for both a missing store and a failed read, so callers can't tell these
    // from an empty history.
    template <typename T, typename F> T read(F&& body) const {
        if (!coordinator_->hasStore())
            return {};
        try {
            const auto context =
                ManagedObjectContext::make(ManagedObjectContext::ConcurrencyType::privateQueue, coordinator_);
            return context->performAndWaitResult([&] {
                // The reader refers to the store, so the store is declared first and destroyed
                // last. The result is turned into a T while both still exist.
                ClippingStore store(context, index_);
                const ClippingStoreBarStore reader(store);
                return T(body(reader));
            });
        } catch (const std::exception&) {
            return {}; // a store that went away reads as empty
        }
    }

    std::shared_ptr<PersistentStoreCoordinator> coordinator_;
    std::shared_ptr<ImageTextIndex> index_;
};
} // namespace

BarStore::BarStore()
    : identity_(nextIdentity++) {}

BarStore::~BarStore() = default;

ClippingListing BarStore::searchAllStart(const QString& text, const ClippingTraitsFilter& including,
                                         qsizetype count) const {
    ClippingListing listing = searchAll(text, including);
    // The size is clamped at both ends, so resize only ever shortens. With 50 entries, a count of
    // 20 keeps 20, a count of 80 keeps 50 and a count of -1 keeps none.
    listing.resize(std::min(listing.size(), size_t(std::max<qsizetype>(count, 0))));
    return listing;
}

std::uint64_t ClippingStoreBarStore::contentRevision() const {
    return store_.contentRevision();
}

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
    // Listings name a group by ID, while the store wants the Pinboard itself, so the ID is
    // resolved among the listed groups on every call.
    for (const Pinboard* pinboard : store_.pinboards()) {
        if (pinboard->objectID() == group)
            return ClippingListings::of(store_.clippings(pinboard, matching, including.forClippings()));
    }
    return {};
}

ClippingListing ClippingStoreBarStore::searchAll(const QString& text,
                                                 const ClippingTraitsFilter& including) const {
    return ClippingListings::search(store_, text, including);
}

ClippingListing ClippingStoreBarStore::searchAllStart(const QString& text,
                                                      const ClippingTraitsFilter& including,
                                                      qsizetype count) const {
    // Hands the count to the search itself, where the base class would build the whole listing and
    // then cut it.
    return ClippingListings::searchStart(store_, text, including, count);
}

QList<ClippingStore::SourceApp> ClippingStoreBarStore::sourceApps() const {
    return store_.sourceApps();
}

void ClippingStoreBarStore::deleteSeparately(const QList<ObjectID>& objectIDs) {
    store_.deleteSeparately(objectIDs);
}

std::shared_ptr<const BarStore> ClippingStoreBarStore::backgroundReader() const {
    // Without a coordinator there is nothing to open a second context on, so callers must be ready
    // for null.
    if (!store_.context() || !store_.context()->coordinator())
        return nullptr;
    // The reader shares ownership of the coordinator and the index and keeps no reference to this
    // store, so it may outlive it. The index is the one object both sides read through.
    return std::make_shared<BackgroundBarStore>(store_.context()->coordinator(), store_.imageTextIndex());
}

} // namespace brovik
