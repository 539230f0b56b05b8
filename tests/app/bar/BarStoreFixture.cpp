/*
 * Puts a counting, refusable layer over the bar's store and builds the in-memory database that the
 * bar tests run on. A listing read raises the shared total and its own counter, then goes on to
 * the wrapped store. The add helpers create objects in the controller's view context, and nothing
 * is saved until a test calls save().
 */
#include "BarStoreFixture.h"

#include "core/objectstore/ManagedObjectContext.h"

#include <QUuid>

namespace brovik::testing {

ClippingListing CountingBarStore::history(const ClippingTraitsFilter& including) const {
    ++listingCalls;
    ++historyCalls;
    return inner_.history(including);
}

ClippingListing CountingBarStore::clippings(const ObjectID& group, const std::optional<QString>& matching,
                                            const ClippingTraitsFilter& including) const {
    ++listingCalls;
    ++groupCalls;
    return inner_.clippings(group, matching, including);
}

ClippingListing CountingBarStore::searchAll(const QString& text,
                                            const ClippingTraitsFilter& including) const {
    ++listingCalls;
    ++searchCalls;
    return inner_.searchAll(text, including);
}

void CountingBarStore::deleteSeparately(const QList<ObjectID>& objectIDs) {
    // Thrown before the wrapped store is reached, so a refused deletion removes nothing. The error
    // stays set, and later calls are refused too, until the test resets it.
    if (refuseDeletion)
        throw *refuseDeletion;
    inner_.deleteSeparately(objectIDs);
}

BarStoreTest::BarStoreTest() {
    PersistenceController::Options options;
    options.inMemory = true;
    controller = std::make_unique<PersistenceController>(options);
    index = std::make_shared<ImageTextIndex>();
    store = std::make_unique<ClippingStore>(controller->viewContext(), index);
    barStore = std::make_unique<CountingBarStore>(*store);
}

QDateTime BarStoreTest::at(qint64 seconds) {
    return QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC).addSecs(seconds);
}

Clipping* BarStoreTest::addText(const QString& text, qint64 seconds, Pinboard* pinboard) {
    Clipping* clipping = Clipping::create(context());
    clipping->setId(QUuid::createUuid());
    clipping->setCreatedAt(at(seconds));
    clipping->populate(ClipContent::text(text));
    clipping->setPinboard(pinboard);
    return clipping;
}

Pinboard* BarStoreTest::addPinboard(const QString& name, qint64 displayOrder) {
    Pinboard* pinboard = Pinboard::create(context());
    pinboard->setId(QUuid::createUuid());
    pinboard->setName(name);
    pinboard->setDisplayOrder(displayOrder);
    return pinboard;
}

void BarStoreTest::save() {
    // A failed ASSERT in a helper returns from the helper alone, so the calling test is marked
    // failed but carries on.
    ASSERT_TRUE(store->save());
}

} // namespace brovik::testing
