/*
 * Declares the shared base for tests of the bar. BarStoreTest owns a real store over an in-memory
 * database and hands the bar either that store or the counting wrapper around it. Tests add
 * objects, save them, then compare the counters before and after an action to see which reads it
 * caused.
 */
#pragma once

#include "app/bar/panel/BarStore.h"
#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/ImageTextIndex.h"
#include "core/model/PersistenceController.h"
#include "core/model/Pinboard.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace brovik::testing {

// The bar's store over a real store, counting the listing reads that reach it,
// and refusing deletions while told to.
class CountingBarStore final : public BarStore {
public:
    explicit CountingBarStore(ClippingStore& store)
        : inner_(store) {}

    // Mutable because the listing reads are const. The total grows with every one of the three
    // counters below, so after one history read and two searches it is 3.
    mutable int listingCalls = 0;
    mutable int historyCalls = 0;
    mutable int searchCalls = 0;
    mutable int groupCalls = 0;
    // Empty by default, which lets deletions through.
    std::optional<Error> refuseDeletion;

    // Revisions, group IDs and source apps are forwarded without being counted.
    std::uint64_t contentRevision() const override { return inner_.contentRevision(); }
    std::optional<std::uint64_t> imageTextRevision() const override { return inner_.imageTextRevision(); }
    QList<ObjectID> pinboardIDs() const override { return inner_.pinboardIDs(); }
    ClippingListing history(const ClippingTraitsFilter& including) const override;
    ClippingListing clippings(const ObjectID& group, const std::optional<QString>& matching,
                              const ClippingTraitsFilter& including) const override;
    ClippingListing searchAll(const QString& text, const ClippingTraitsFilter& including) const override;
    QList<ClippingStore::SourceApp> sourceApps() const override { return inner_.sourceApps(); }
    void deleteSeparately(const QList<ObjectID>& objectIDs) override;

private:
    ClippingStoreBarStore inner_;
};

// An in-memory history store with helpers that add saved clippings.
class BarStoreTest : public ::testing::Test {
protected:
    BarStoreTest();

    ManagedObjectContext& context() { return *controller->viewContext(); }
    // A fixed moment (2026-03-01 12:00 UTC) plus `seconds`.
    static QDateTime at(qint64 seconds);

    Clipping* addText(const QString& text, qint64 seconds, Pinboard* pinboard = nullptr);
    Pinboard* addPinboard(const QString& name, qint64 displayOrder = 0);
    void save();

    // Members are destroyed in reverse order, so the wrapper goes before the store it refers to,
    // and the store before the controller that supplied its context.
    std::unique_ptr<PersistenceController> controller;
    std::shared_ptr<ImageTextIndex> index;
    std::unique_ptr<ClippingStore> store;
    std::unique_ptr<CountingBarStore> barStore;
};

} // namespace brovik::testing
