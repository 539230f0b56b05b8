#pragma once

#include "core/objectstore/ManagedObject.h" // ClippingStore.h needs it complete

#include "core/model/ClippingListing.h"
#include "core/model/ClippingStore.h"
#include "core/objectstore/ObjectID.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace brovik {

class Clipping;

// What the bar reads from and asks of the history: the listings it shows (in
// their light form), the clip groups, the source apps and deletion. The
// application's store serves it through ClippingStoreBarStore; tests use fakes.
class BarStore {
public:
    BarStore();
    virtual ~BarStore();
    BarStore(const BarStore&) = delete;
    BarStore& operator=(const BarStore&) = delete;

    // A number that no other BarStore of this process has, so caches can tell
    // stores apart without holding them.
    std::uint64_t identity() const { return identity_; }

    // Moves on every change of the history (ClippingStore::contentRevision).
    virtual std::uint64_t contentRevision() const = 0;
    // Moves on every change of the recognised image texts; none without an index.
    virtual std::optional<std::uint64_t> imageTextRevision() const = 0;
    // The clip groups' object IDs in display order.
    virtual QList<ObjectID> pinboardIDs() const = 0;
    // The plain history, not searched.
    virtual ClippingListing history(const ClippingTraitsFilter& including) const = 0;
    // The members of the clip group with that ID, searched when `matching` is
    // given; empty when no listed group has the ID.
    virtual ClippingListing clippings(const ObjectID& group, const std::optional<QString>& matching,
                                      const ClippingTraitsFilter& including) const = 0;
    // The search of the history and of every clip group.
    virtual ClippingListing searchAll(const QString& text, const ClippingTraitsFilter& including) const = 0;
    // The first `count` entries of that search; this default reads the whole.
    virtual ClippingListing searchAllStart(const QString& text, const ClippingTraitsFilter& including,
                                           qsizetype count) const;
    virtual QList<ClippingStore::SourceApp> sourceApps() const = 0;
    // Deletes those clippings (with their duplicates); throws Error when the
    // store refuses.
    virtual void deleteSeparately(const QList<ObjectID>& objectIDs) = 0;

    // A store that reads the same history's saved state on another thread (one
    // thread at a time), for listings read off the interface thread; none when
    // this store can be read only where it is. Its revisions mean nothing, and it
    // deletes nothing.
    virtual std::shared_ptr<const BarStore> backgroundReader() const { return nullptr; }

private:
    std::uint64_t identity_;
};

// The bar's view of the application's history store.
class ClippingStoreBarStore final : public BarStore {
public:
    explicit ClippingStoreBarStore(ClippingStore& store)
        : store_(store) {}

    ClippingStore& store() const { return store_; }

    std::uint64_t contentRevision() const override;
    std::optional<std::uint64_t> imageTextRevision() const override;
    QList<ObjectID> pinboardIDs() const override;
    ClippingListing history(const ClippingTraitsFilter& including) const override;
    ClippingListing clippings(const ObjectID& group, const std::optional<QString>& matching,
                              const ClippingTraitsFilter& including) const override;
    ClippingListing searchAll(const QString& text, const ClippingTraitsFilter& including) const override;
    ClippingListing searchAllStart(const QString& text, const ClippingTraitsFilter& including,
                                   qsizetype count) const override;
    QList<ClippingStore::SourceApp> sourceApps() const override;
    void deleteSeparately(const QList<ObjectID>& objectIDs) override;
    // Reads through a private context of its own per call.
    std::shared_ptr<const BarStore> backgroundReader() const override;

private:
    ClippingStore& store_;
};

} // namespace brovik
