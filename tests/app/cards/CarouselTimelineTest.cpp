#include "app/cards/CarouselTimeline.h"

#include "core/model/BrovikModel.h"
#include "core/objectstore/ManagedObjectModel.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

class CarouselTimelineTest : public ::testing::Test {
protected:
    QTimeZone utc = QTimeZone::utc();
    QTimeZone berlin = QTimeZone(QByteArrayLiteral("Europe/Berlin"));
    std::shared_ptr<const ManagedObjectModel> model = BrovikModel::model();
    QUuid storeID = QUuid::createUuid();

    ObjectID id(qint64 key) const { return ObjectID::permanent(storeID, model->entity(u"Clipping"), key); }
    // A clipping created at a local time in the zone.
    ClippingListingEntry entry(qint64 key, QDate day, QTime time, const QTimeZone& zone) const {
        return {id(key), QDateTime(day, time, zone).toMSecsSinceEpoch()};
    }
};

TEST_F(CarouselTimelineTest, AnEmptyTimelineHasNoDays) {
    const CarouselTimeline timeline({}, utc);
    EXPECT_TRUE(timeline.days().empty());
    EXPECT_EQ(timeline.daySpan(), 0);
    EXPECT_FALSE(timeline.dayAtFraction(0.5));
    EXPECT_FALSE(timeline.day(QDate(2026, 3, 1)));
    EXPECT_EQ(timeline.fraction(id(1)), 0.0);
    EXPECT_TRUE(CarouselTimeline().days().empty());
}

// Listed days 1 March (newest), 28 February and 25 February of a non-leap year.
TEST_F(CarouselTimelineTest, TheRulersOwnExample) {
    const ClippingListing listing{
        entry(1, QDate(2027, 3, 1), QTime(18, 0), utc),
        entry(2, QDate(2027, 3, 1), QTime(9, 0), utc),
        entry(3, QDate(2027, 2, 28), QTime(12, 0), utc),
        entry(4, QDate(2027, 2, 25), QTime(23, 59), utc),
        {id(5), std::nullopt}, // no creation date: not indexed
    };
    const CarouselTimeline timeline(listing, utc);
    ASSERT_EQ(timeline.days().size(), 3u);
    EXPECT_EQ(timeline.days()[0].day, QDate(2027, 3, 1));
    EXPECT_EQ(timeline.days()[0].firstID, id(1)); // the first given, though created later that day
    EXPECT_EQ(timeline.days()[0].date, QDateTime(QDate(2027, 3, 1), QTime(0, 0), utc));
    EXPECT_EQ(timeline.daySpan(), 4);

    struct Case {
        double fraction;
        QDate expected;
    };
    const Case cases[] = {
        {0.5, QDate(2027, 2, 25)},  // back 2 days to 27 February, which has none
        {0.25, QDate(2027, 2, 28)}, // back 1 day
        {0.0, QDate(2027, 3, 1)},
        {1.0, QDate(2027, 2, 25)},
        {-0.3, QDate(2027, 3, 1)},   // clamped to 0
        {7.0, QDate(2027, 2, 25)},   // clamped to 1
        {0.375, QDate(2027, 2, 25)}, // 1.5 days rounds away from zero to 2: 27 February, so the next older
                                     // day
        {0.125, QDate(2027, 2, 28)}, // 0.5 days rounds to 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(timeline.dayAtFraction(c.fraction)->day, c.expected) << c.fraction;

    EXPECT_EQ(timeline.fraction(id(4)), 1.0);
    EXPECT_EQ(timeline.fraction(id(3)), 0.25);
    EXPECT_EQ(timeline.fraction(id(2)), 0.0);
    EXPECT_EQ(timeline.fraction(id(5)), 0.0);
    EXPECT_EQ(timeline.fraction(std::nullopt), 0.0);
    // Each day knows where its first clipping is listed, and its own position.
    const std::vector<std::pair<std::size_t, double>> days{{0, 0.0}, {2, 0.25}, {3, 1.0}};
    for (std::size_t i = 0; i < days.size(); ++i) {
        EXPECT_EQ(timeline.days()[i].firstIndex, days[i].first) << i;
        EXPECT_EQ(timeline.fraction(timeline.days()[i]), days[i].second) << i;
    }

    EXPECT_EQ(timeline.day(QDate(2020, 1, 1))->day, QDate(2027, 2, 25)); // before the oldest
    EXPECT_EQ(timeline.day(QDate(2030, 1, 1))->day, QDate(2027, 3, 1));  // in the future
    EXPECT_EQ(timeline.day(QDateTime(QDate(2027, 2, 27), QTime(23, 0), utc))->day, QDate(2027, 2, 25));
}

TEST_F(CarouselTimelineTest, OneDayHasNoSpan) {
    const CarouselTimeline timeline(
        {entry(1, QDate(2026, 5, 2), QTime(20, 0), utc), entry(2, QDate(2026, 5, 2), QTime(1, 0), utc)}, utc);
    ASSERT_EQ(timeline.days().size(), 1u);
    EXPECT_EQ(timeline.daySpan(), 0);
    EXPECT_EQ(timeline.fraction(id(2)), 0.0);
    for (double fraction : {0.0, 0.5, 1.0})
        EXPECT_EQ(timeline.dayAtFraction(fraction)->day, QDate(2026, 5, 2));
}

// Days are the zone's calendar days: a late-evening UTC capture belongs to the
// next day in Berlin, and the short day of the spring change counts as one day.
TEST_F(CarouselTimelineTest, DaysFollowTheTimeZoneAcrossADaylightSavingChange) {
    ASSERT_TRUE(berlin.isValid());
    const ClippingListing listing{
        entry(1, QDate(2026, 3, 30), QTime(0, 30), berlin),
        entry(2, QDate(2026, 3, 29), QTime(3, 30), berlin), // just after the clocks went forward
        entry(3, QDate(2026, 3, 29), QTime(0, 15), berlin),
        {id(4), QDateTime(QDate(2026, 3, 27), QTime(23, 30), QTimeZone::utc()).toMSecsSinceEpoch()},
    };
    const CarouselTimeline timeline(listing, berlin);
    ASSERT_EQ(timeline.days().size(), 3u);
    EXPECT_EQ(timeline.days()[1].day, QDate(2026, 3, 29));
    EXPECT_EQ(timeline.days()[1].firstID, id(2));
    EXPECT_EQ(timeline.days()[1].firstIndex, 1u);
    EXPECT_EQ(timeline.days()[1].date, QDateTime(QDate(2026, 3, 29), QTime(0, 0), berlin));
    EXPECT_EQ(timeline.days()[2].day, QDate(2026, 3, 28)); // 00:30 in Berlin
    EXPECT_EQ(timeline.daySpan(), 2);
    EXPECT_EQ(timeline.fraction(id(3)), 0.5);
    EXPECT_EQ(timeline.dayAtFraction(0.5)->day, QDate(2026, 3, 29));

    const CarouselTimeline inUTC(listing, utc);
    EXPECT_EQ(inUTC.days().back().day, QDate(2026, 3, 27));
    EXPECT_EQ(inUTC.daySpan(), 2); // 29 March 22:30 UTC is still the 29th there
}

TEST_F(CarouselTimelineTest, UnorderedListingsAndRepeatedIDs) {
    // A clip group's order is not by date; a repeated ID keeps its last day.
    const CarouselTimeline timeline(
        {entry(1, QDate(2026, 1, 5), QTime(8, 0), utc), entry(2, QDate(2026, 1, 9), QTime(8, 0), utc),
         entry(3, QDate(2026, 1, 5), QTime(9, 0), utc), entry(1, QDate(2026, 1, 7), QTime(8, 0), utc)},
        utc);
    ASSERT_EQ(timeline.days().size(), 3u);
    EXPECT_EQ(timeline.days()[0].day, QDate(2026, 1, 9));
    EXPECT_EQ(timeline.days()[1].day, QDate(2026, 1, 7));
    EXPECT_EQ(timeline.days()[2].firstID, id(1));
    EXPECT_EQ(timeline.dayOf(id(1)), QDate(2026, 1, 7));
    EXPECT_EQ(timeline.daySpan(), 4);
}

// A listing's IDs are kept as keys while they share one store and entity; an ID
// of another store or an unsaved clipping's, first or later, is kept whole.
TEST_F(CarouselTimelineTest, IDsOfAnotherStoreAndUnsavedClippings) {
    const ObjectID elsewhere = ObjectID::permanent(QUuid::createUuid(), model->entity(u"Clipping"), 2);
    const ObjectID unsaved = ObjectID::makeTemporary(storeID, model->entity(u"Clipping"));
    const qint64 sixth = QDateTime(QDate(2026, 1, 6), QTime(8, 0), utc).toMSecsSinceEpoch();
    for (const ObjectID& odd : {elsewhere, unsaved}) {
        for (const bool first : {true, false}) {
            ClippingListing listing{entry(3, QDate(2026, 1, 7), QTime(8, 0), utc),
                                    entry(1, QDate(2026, 1, 5), QTime(8, 0), utc)};
            listing.insert(first ? listing.begin() : listing.begin() + 1, {odd, sixth});
            const CarouselTimeline timeline(listing, utc);
            EXPECT_EQ(timeline.dayOf(id(3)), QDate(2026, 1, 7));
            EXPECT_EQ(timeline.dayOf(odd), QDate(2026, 1, 6));
            EXPECT_EQ(timeline.dayOf(id(1)), QDate(2026, 1, 5));
            EXPECT_FALSE(timeline.dayOf(id(2))); // the key of `elsewhere` in this store
            EXPECT_EQ(timeline.days().size(), 3u);
        }
    }
}

} // namespace
