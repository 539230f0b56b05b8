/*
 * Checks the arithmetic behind a date ruler for a card carousel, using fixed numbers and no
 * widgets. Anchors tie a day's fraction along the ruler, from 0 for the newest day to 1 for the
 * oldest, to the scroll offset of that day's first card, and the tests convert in both directions.
 * Separate tables check when wheel travel is enough to show the ruler and where its frame goes
 * beside the bar. Most expected values assume cards 200 long with a gap of 10, so card i starts at
 * i * 210 horizontally.
 */
#include "app/cards/CarouselAnchors.h"
#include "app/cards/CarouselDatePlacement.h"
#include "app/cards/CarouselWheelTravel.h"

#include "core/model/BrovikModel.h"
#include "core/objectstore/ManagedObjectModel.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// Builds listings whose days fall in UTC, so the machine's time zone cannot move a card to another
// day.
class CarouselAnchorsTest : public ::testing::Test {
protected:
    QTimeZone utc = QTimeZone::utc();
    std::shared_ptr<const ManagedObjectModel> model = BrovikModel::model();
    // Random for each test instance, so IDs match only within one test.
    QUuid storeID = QUuid::createUuid();

    // The same key gives the same ID within a test, which lets separately built listings refer to
    // the same card.
    ObjectID id(qint64 key) const { return ObjectID::permanent(storeID, model->entity(u"Clipping"), key); }
    // The hour must stay within 0 to 23, or QTime is invalid.
    ClippingListingEntry entry(qint64 key, QDate day, int hour = 12) const {
        return {id(key), QDateTime(day, QTime(hour, 0), utc).toMSecsSinceEpoch()};
    }

    // Cards 0-9: two on 10 March, three on 9 March, five on 1 March (a span of 9 days).
    ClippingListing listing() const {
        ClippingListing cards;
        for (int i = 0; i < 10; ++i) {
            const QDate day = i < 2 ? QDate(2026, 3, 10) : i < 5 ? QDate(2026, 3, 9) : QDate(2026, 3, 1);
            // Hours fall from 20 to 11 as i grows, which keeps the listing strictly newest first,
            // within a day as well.
            cards.push_back(entry(i, day, 20 - i));
        }
        return cards;
    }
    std::vector<ObjectID> ids(const ClippingListing& cards) const {
        std::vector<ObjectID> result;
        for (const auto& card : cards)
            result.push_back(card.objectID);
        return result;
    }
};

TEST_F(CarouselAnchorsTest, EachListedDayAnchorsItsFirstCard) {
    const ClippingListing cards = listing();
    const CarouselAnchors anchors(CarouselTimeline(cards, utc), ids(cards), 200);
    // 9 March is one day back in a span of nine, hence 1/9, and its first card has index 2, hence
    // 420.
    const std::vector<CarouselAnchors::Anchor> expected{{0, 0}, {1.0 / 9, 2 * 210}, {1, 5 * 210}};
    EXPECT_EQ(anchors.anchors(), expected);

    // A day whose first clipping is not among the cards has no anchor.
    std::vector<ObjectID> withoutSecondDay = ids(cards);
    // Index 2 is the first card of 9 March. The day's other two cards remain, but they do not
    // stand in for it.
    withoutSecondDay.erase(withoutSecondDay.begin() + 2);
    EXPECT_EQ(CarouselAnchors(CarouselTimeline(cards, utc), withoutSecondDay, 200).anchors().size(), 2u);
    EXPECT_TRUE(CarouselAnchors(CarouselTimeline({}, utc), ids(cards), 200).empty());
}

TEST_F(CarouselAnchorsTest, AListingFindsTheDaysItsTimelineSawAndLooksUpTheRest) {
    const ClippingListing cards = listing();
    // Made from the cards themselves; from cards that lead with three others
    // (each day's first card then sits three places later); from cards out of
    // date order (the 1 March cards first); and from a timeline of other cards.
    ClippingListing shifted{entry(20, QDate(2026, 3, 12)), entry(21, QDate(2026, 3, 12), 11),
                            entry(22, QDate(2026, 3, 11))};
    shifted.insert(shifted.end(), cards.begin(), cards.end());
    ClippingListing reordered(cards.begin() + 5, cards.end());
    reordered.insert(reordered.end(), cards.begin(), cards.begin() + 5);
    // Key 7 is a 1 March card but not the first of that day in the full listing, so this
    // timeline's day starts differ from those of the cards.
    const ClippingListing other{entry(2, QDate(2026, 3, 9)), entry(7, QDate(2026, 3, 1))};
    struct Case {
        const char* name;
        CarouselTimeline timeline;
        // A reference, so the listings have to outlive the table.
        const ClippingListing& cards;
    };
    const Case cases[] = {
        {"own", CarouselTimeline(cards, utc), cards},
        {"cards of a wider timeline", CarouselTimeline(shifted, utc), cards},
        {"timeline of fewer cards", CarouselTimeline(cards, utc), shifted},
        {"reordered", CarouselTimeline(reordered, utc), cards},
        {"other", CarouselTimeline(other, utc), cards},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Building from a listing must give the same anchors as building from its bare IDs,
        // whichever timeline is paired with it.
        EXPECT_EQ(CarouselAnchors(c.timeline, c.cards, 200).anchors(),
                  CarouselAnchors(c.timeline, ids(c.cards), 200).anchors());
    }
    // The wider timeline has five days, but the first cards of 12 and 11 March are absent here,
    // which leaves three anchors.
    EXPECT_EQ(CarouselAnchors(CarouselTimeline(shifted, utc), cards, 200).anchors().size(), 3u);
    const std::vector<CarouselAnchors::Anchor> expected{{0, 0}, {1.0 / 9, 2 * 210}, {1, 5 * 210}};
    EXPECT_EQ(CarouselAnchors(CarouselTimeline(cards, utc), cards, 200).anchors(), expected);
}

TEST_F(CarouselAnchorsTest, RulerPositionsMapToScrollOffsetsAndBack) {
    const ClippingListing cards = listing();
    const CarouselAnchors anchors(CarouselTimeline(cards, utc), ids(cards), 200);
    const double maxOffset = 5000;
    struct Case {
        double fraction;
        bool vertical;
        double offset;
    };
    // Between anchors the offset is interpolated: 5/9 lies halfway from 1/9 to 1, so it gives 420
    // + 0.5 * 630 = 735. Vertical offsets after the first gain 10 for the padding.
    const Case cases[] = {
        {0, false, 0},
        {0, true, 0}, // not 10: the top of the column, padding included
        {1.0 / 9, false, 420},
        {1.0 / 9, true, 430},
        {0.5 / 9, false, 210}, // halfway between the first two days
        {1, false, 1050},      // the oldest day's first card
        {-0.3, false, 0},      // clamped
        {7, true, 1060},       // clamped
        {5.0 / 9, false, 420 + 0.5 * 630},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fraction << (c.vertical ? " vertical" : " horizontal"));
        const auto offset = anchors.offsetFor(c.fraction, c.vertical, maxOffset);
        ASSERT_TRUE(offset);
        EXPECT_NEAR(*offset, c.offset, 1e-9);
        // Clamped inputs cannot make the round trip: -0.3 maps to offset 0, which reads back as 0.
        if (c.fraction >= 0 && c.fraction <= 1) {
            EXPECT_NEAR(anchors.fractionAt(*offset, c.vertical, maxOffset), c.fraction, 1e-9);
        }
    }
    // Never beyond the content.
    EXPECT_EQ(anchors.offsetFor(1, false, 600), 600);
    // Without anchors there is no offset to give, so the result is empty rather than 0.
    EXPECT_FALSE(CarouselAnchors().offsetFor(0.5, false, 600));
}

TEST_F(CarouselAnchorsTest, TheFarEndOfTheContentIsTheOldestEnd) {
    // The last day's first card starts at 420, but the carousel scrolls to 900.
    const CarouselAnchors anchors(std::vector{CarouselAnchors::Anchor{0, 0}, {0.6, 420}});
    EXPECT_EQ(anchors.fractionAt(900, false, 900), 1);
    EXPECT_EQ(anchors.fractionAt(899.5, false, 900), 1);
    EXPECT_EQ(anchors.fractionAt(700, false, 900), 0.6); // past the last anchor: its position
    EXPECT_EQ(anchors.fractionAt(0, false, 0), 0);       // nothing to scroll
    EXPECT_EQ(CarouselAnchors().fractionAt(300, false, 900), 0);
}

// Interpolation works across the gap between neighbouring anchors, and that gap is zero when two
// share a fraction or an offset.
TEST_F(CarouselAnchorsTest, EqualAnchorsNeverDivideByZero) {
    const CarouselAnchors sameFraction(std::vector{CarouselAnchors::Anchor{0, 0}, {0.5, 420}, {0.5, 840}});
    for (double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        const auto offset = sameFraction.offsetFor(f, false, 5000);
        ASSERT_TRUE(offset);
        EXPECT_TRUE(std::isfinite(*offset)) << f;
    }
    // Of two anchors at the same fraction, the earlier one wins: 420, not 840.
    EXPECT_EQ(sameFraction.offsetFor(0.5, false, 5000), 420);
    const CarouselAnchors sameOffset(std::vector{CarouselAnchors::Anchor{0, 0}, {0.5, 0}, {1, 0.5}});
    for (double p : {0.0, 0.25, 0.5})
        EXPECT_TRUE(std::isfinite(sameOffset.fractionAt(p, false, 5000))) << p;
}

TEST_F(CarouselAnchorsTest, TheVisibleCardIsTheOneAtTheStartOfTheViewport) {
    struct Case {
        double position;
        bool vertical;
        std::size_t count;
        std::optional<std::size_t> index;
    };
    // A card owns the gap after it, so 209 is still card 0 and 210 is card 1; vertical padding
    // moves that step to 220. Positions outside the content clamp to the first or last card, and
    // zero cards give no index.
    const Case cases[] = {
        {0, false, 5, 0},     {209, false, 5, 0}, {210, false, 5, 1},
        {5, true, 5, 0},      {219, true, 5, 0},  {220, true, 5, 1},
        {99999, false, 5, 4}, {-40, false, 5, 0}, {300, false, 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CarouselAnchors::visibleIndex(c.position, c.vertical, 200, c.count), c.index)
            << c.position << (c.vertical ? " vertical" : "");
}

TEST(CarouselWheelTravelTest, OnlyAQuickFlingAddsUp) {
    CarouselWheelTravel travel;
    EXPECT_EQ(travel.add(100, 10.0), 100);
    EXPECT_EQ(travel.add(100, 10.2), 200);
    EXPECT_EQ(travel.add(100, 10.25), 300); // the window's last moment
    // Only 0.01 after the previous event but 0.26 after the first, so the window is measured from
    // its start, not from the latest event.
    EXPECT_EQ(travel.add(100, 10.26), 100); // a new window
    EXPECT_EQ(travel.add(50, 9.0), 50);     // a clock that went back starts over too

    // Slow scrolling, however long, never gets far in one window.
    CarouselWheelTravel slow;
    double most = 0;
    for (int i = 0; i < 200; ++i)
        most = std::max(most, slow.add(60, 20.0 + 0.13 * i));
    // Steps are 0.13 apart, so two fit in a window and the third, at 0.26, starts another. The sum
    // peaks at 120, under the 240 that cards of 200 require.
    EXPECT_LT(most, 240);
}

TEST(CarouselWheelTravelTest, TheRulerShowsOnlyFarIntoLongContent) {
    struct Case {
        const char* what;
        double travel, position, maxOffset, visible, card;
        bool shows;
    };
    // Travel must reach 1.2 cards: 240 for cards of 200, 360 for cards of 300. Position must reach
    // the larger of the viewport and three cards with gaps (3 * 210 = 630), or the end of the
    // content if that comes sooner.
    const Case cases[] = {
        {"a fling past the first screen", 300, 700, 8000, 700, 200, true},
        {"not yet past the first screen", 300, 690, 8000, 700, 200, false},
        {"past 3 cards in a short viewport", 300, 630, 8000, 300, 200, true},
        {"short of 3 cards", 300, 629, 8000, 300, 200, false},
        {"too little travel", 239, 700, 8000, 700, 200, false},
        {"1.2 cards of large cards", 359, 2000, 8000, 700, 300, false},
        {"1.2 cards of large cards reached", 360, 2000, 8000, 700, 300, true},
        {"the end is nearer than the threshold", 300, 500, 500, 700, 200, true},
        {"content barely longer than 2 cards", 5000, 400, 400, 100, 200, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CarouselWheelTravel::showsRuler(c.travel, c.position, c.maxOffset, c.visible, c.card),
                  c.shows)
            << c.what;
}

TEST(CarouselDatePlacementTest, BesideASideBarOrAboveTheBottomBar) {
    const QRectF available(0, 30, 1920, 1050); // a panel along the top
    struct Case {
        const char* what;
        QRectF bar;
        bool vertical;
        QRectF frame;
    };
    // The frame is measured from 6 inside the bar's rectangle, with a gap of 12: a left bar ending
    // at 300 gives x = 300 - 6 + 12 = 306. Near the top, 46 - 12 - 100 = -66 is raised to 30,
    // where the available area starts.
    const Case cases[] = {
        {"left side bar: on its right, tops aligned", {0, 30, 300, 1050}, true, {306, 36, 144, 420}},
        {"right side bar: on its left", {1620, 30, 300, 1050}, true, {1626 - 12 - 144, 36, 144, 420}},
        {"just room on the right", {0, 30, 1920 - 12 - 144 + 6, 500}, true, {1920 - 144, 36, 144, 420}},
        {"bottom bar: above it", {100, 800, 1700, 280}, false, {106, 806 - 12 - 100, 560, 100}},
        {"bottom bar near the top: pushed down on screen", {100, 40, 1700, 280}, false, {106, 30, 560, 100}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CarouselDatePlacement::place(c.bar, available, c.vertical), c.frame) << c.what;

    // A short screen gives a shorter ruler; a narrow one a narrower ruler.
    EXPECT_EQ(CarouselDatePlacement::place({0, 0, 300, 300}, {0, 0, 800, 300}, true).height(), 268);
    // Both reduced sizes leave 32 of the available length free: 300 - 32 = 268 and 400 - 32 = 368.
    EXPECT_EQ(CarouselDatePlacement::place({0, 200, 300, 100}, {0, 0, 400, 300}, false).width(), 368);
}

} // namespace
