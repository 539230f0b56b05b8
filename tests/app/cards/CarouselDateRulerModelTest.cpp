/*
 * Drives the ruler model directly with points, wheel deltas and steps, and compares what its
 * callbacks recorded with the fractions worked out by hand. A fraction runs from 0 at the newest
 * day to 1 at the oldest. Timers only fire when a test advances them, so the end of a wheel run is
 * exact to the millisecond. The last test needs no ruler: it checks where the calendar panel goes
 * for a given button, ruler panel and screen.
 */
#include "app/cards/CarouselDateRulerModel.h"
#include "app/cards/CarouselDatePicker.h"

#include "core/model/BrovikModel.h"
#include "core/objectstore/ManagedObjectModel.h"
#include "tests/support/ManualTimers.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace brovik;
using namespace std::chrono_literals;
using brovik::testing::ManualTimers;

namespace {

// The callbacks append to vectors, so a test sees both how often the ruler reported and in which
// order. The vectors grow over a whole test; those that need a clean start clear them.
class CarouselDateRulerModelTest : public ::testing::Test {
protected:
    CarouselDateRulerModelTest() {
        ruler.size = QSizeF(144, 420);
        ruler.onScrub = [this](double f) { scrubs.push_back(f); };
        ruler.onDrag = [this](bool on) { drags.push_back(on); };
        ruler.onHover = [this](bool on) { hovers.push_back(on); };
        // The ruler's delayed work goes to the manual timers, so nothing ends a wheel run until
        // advance() is called.
        ruler.defer = timers.defer();
    }

    // One clipping on each of `days` consecutive days ending 10 March 2026.
    CarouselTimeline timeline(int days) const {
        const auto model = BrovikModel::model();
        const QUuid store = QUuid::createUuid();
        ClippingListing listing;
        // Newest first: index i lies i days before 10 March and gets key i + 1. Noon UTC, read in
        // UTC, keeps every clipping well inside its day. With 10 days the last is 1 March and the
        // span is 9; with 0 the listing stays empty.
        for (int i = 0; i < days; ++i)
            listing.push_back({ObjectID::permanent(store, model->entity(u"Clipping"), i + 1),
                               QDateTime(QDate(2026, 3, 10).addDays(-i), QTime(12, 0), QTimeZone::utc())
                                   .toMSecsSinceEpoch()});
        return CarouselTimeline(listing, QTimeZone::utc());
    }

    ManualTimers timers;
    CarouselDateRulerModel ruler;
    std::vector<double> scrubs;
    std::vector<bool> drags;
    std::vector<bool> hovers;
};

TEST_F(CarouselDateRulerModelTest, DraggingAlongTheScaleReportsPositionsWithinIt) {
    ruler.timeline = timeline(10);
    // Vertical: the scale runs from y 92 over 420 - 120 = 300 points.
    EXPECT_TRUE(ruler.press({30, 92 + 150}));
    // (242 - 92) / 300 = 0.5.
    EXPECT_DOUBLE_EQ(ruler.fraction(), 0.5);
    ruler.move({30, 92 + 600}); // beyond the end
    ruler.release({30, 80});    // above the start
    // Press, move and release each report once. The move asks for 600 / 300 = 2 and is clamped to
    // 1; the release lies 12 points before the start and is clamped to 0.
    EXPECT_EQ(scrubs, (std::vector<double>{0.5, 1, 0}));
    EXPECT_EQ(drags, (std::vector<bool>{true, false}));
    EXPECT_FALSE(ruler.isDragging());
    ruler.move({30, 300}); // no drag: nothing
    EXPECT_EQ(scrubs.size(), 3u);

    // Horizontal: from x 26 over 560 - 52 = 508 points.
    ruler.vertical = false;
    ruler.size = QSizeF(560, 100);
    ASSERT_TRUE(ruler.press({26 + 127, 80}));
    // 127 / 508 = 0.25.
    EXPECT_DOUBLE_EQ(ruler.fraction(), 0.25);

    // A scale shorter than a point is not divided by.
    ruler.release({26 + 127, 80});
    ruler.vertical = true;
    // The scale is only 120.5 - 120 = 0.5 points long and the press lies 0.25 points into it.
    // Dividing by the true length would give 0.5; the expected 0.25 comes from using at least one
    // point as the divisor.
    ruler.size = QSizeF(144, 120.5);
    ruler.press({30, 92.25});
    EXPECT_DOUBLE_EQ(ruler.fraction(), 0.25);
}

TEST_F(CarouselDateRulerModelTest, PressesOnTheButtonsAreaDoNotDrag) {
    struct Case {
        bool vertical;
        QPointF point;
        bool drags;
    };
    // The draggable area starts at y 80 when vertical and y 44 when horizontal, both inclusive, so
    // half a point or a point less is already refused. It begins before the scale itself: a
    // vertical press at 80 drags although the scale starts at 92.
    const Case cases[] = {
        {true, {30, 79.5}, false}, {true, {30, 80}, true},   {true, {30, 20}, false},
        {false, {300, 43}, false}, {false, {300, 44}, true}, {false, {300, 12}, false},
    };
    for (const Case& c : cases) {
        ruler.vertical = c.vertical;
        ruler.size = c.vertical ? QSizeF(144, 420) : QSizeF(560, 100);
        drags.clear();
        EXPECT_EQ(ruler.press(c.point), c.drags) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(drags.empty(), !c.drags);
        // Ends the drag of an accepted press, so the next case starts from an idle ruler.
        ruler.release(c.point);
    }
}

TEST_F(CarouselDateRulerModelTest, TheWheelMovesOneDayPerUnitTowardsTheOlderEndWhenNegative) {
    ruler.timeline = timeline(10); // a span of 9 days
    struct Case {
        const char* what;
        QPointF delta;
        bool precise;
        double from;
        double to;
    };
    // A day is 40 precise points or 3 wheel lines, and here 1/9 of the scale. The axis with the
    // larger movement decides: {-80, 10} is 80 / 40 = 2 days, so 2/9. A single line is 1/3 of a
    // day, so 1/27. 400 points are 10 days, more than the 0.1 left before the newest end, so the
    // result stops at 0.
    const Case cases[] = {
        {"40 trackpad points back in time", {0, -40}, true, 0, 1.0 / 9},
        {"40 trackpad points towards now", {0, 40}, true, 0.5, 0.5 - 1.0 / 9},
        {"a mostly horizontal swipe uses x", {-80, 10}, true, 0, 2.0 / 9},
        {"a mostly vertical swipe uses y", {30, -40}, true, 0, 1.0 / 9},
        {"three lines of a wheel are a day", {0, -3}, false, 0, 1.0 / 9},
        {"one notch is a third of a day", {0, 1}, false, 0.5, 0.5 - 1.0 / 27},
        {"beyond now stays at now", {0, 400}, true, 0.1, 0},
        {"beyond the oldest day stays there", {0, -4000}, true, 0.9, 1},
    };
    for (const Case& c : cases) {
        ruler.setFraction(c.from);
        ruler.wheel(c.delta, c.precise);
        EXPECT_NEAR(ruler.fraction(), c.to, 1e-12) << c.what;
        // The last report must be the wheel's, since setFraction() places the marker without
        // calling onScrub.
        EXPECT_NEAR(scrubs.back(), c.to, 1e-12) << c.what;
    }
}

TEST_F(CarouselDateRulerModelTest, ARunOfWheelEventsIsOneInteractionEndingAfterTheLast) {
    ruler.timeline = timeline(10);
    ruler.wheel({0, -40}, true);
    timers.advance(100ms);
    ruler.wheel({0, -40}, true);
    timers.advance(100ms);
    ruler.wheel({0, -40}, true);
    // Only one start so far. The first event was 200 ms ago, longer than the 180 ms pause that
    // ends a run, so each new event must put the end off.
    EXPECT_EQ(drags, (std::vector<bool>{true}));
    // The last event came at 200 ms, so the run is still open at 379 ms and closes at 380 ms.
    timers.advance(179ms);
    EXPECT_TRUE(ruler.isWheeling());
    timers.advance(1ms);
    EXPECT_EQ(drags, (std::vector<bool>{true, false}));
    EXPECT_FALSE(ruler.isWheeling());

    // A press ends a pending run at once; its timer then does nothing.
    ruler.wheel({0, -40}, true);
    ruler.press({30, 20}); // on the buttons: no drag, but the wheel run ends
    EXPECT_EQ(drags, (std::vector<bool>{true, false, true, false}));
    timers.advance(1s);
    EXPECT_EQ(drags.size(), 4u);

    // No wheel while dragging, none for a zero delta.
    ruler.press({30, 200});
    // Counted after the press has reported, so the difference below covers the ignored wheel, the
    // release and the zero delta.
    const std::size_t scrubbed = scrubs.size();
    ruler.wheel({0, -40}, true);
    ruler.release({30, 200});
    ruler.wheel({0, 0}, true);
    EXPECT_EQ(scrubs.size(), scrubbed + 1); // the release only
}

// One day has a span of 0, so a wheel movement has no day length to convert to and neither scrubs
// nor opens an interaction. A drag depends only on the length of the scale: 300 / 300 = 1,
// reported by both press and release.
TEST_F(CarouselDateRulerModelTest, OneDayTimelineDisablesTheWheelButNotTheDrag) {
    ruler.timeline = timeline(1);
    ruler.wheel({0, -400}, true);
    ruler.wheel({0, -30}, false);
    EXPECT_TRUE(scrubs.empty());
    EXPECT_TRUE(drags.empty());
    ruler.press({30, 92 + 300});
    ruler.release({30, 92 + 300});
    EXPECT_EQ(scrubs, (std::vector<double>{1, 1}));
}

TEST_F(CarouselDateRulerModelTest, AccessibilityStepsMoveOneDayAndBracketTheMove) {
    ruler.timeline = timeline(10);
    ruler.setFraction(1);
    // Already at the oldest end, so the position is clamped at 1, yet the step still reports it
    // between a start and an end.
    ruler.step(+1);
    EXPECT_EQ(ruler.fraction(), 1);
    EXPECT_EQ(drags, (std::vector<bool>{true, false}));
    EXPECT_EQ(scrubs, (std::vector<double>{1}));
    ruler.step(-1);
    // One day back on a 9-day span: 1 - 1/9 = 8/9.
    EXPECT_NEAR(ruler.fraction(), 8.0 / 9, 1e-12);

    // Without days a step is a whole scale.
    ruler.timeline = timeline(0);
    ruler.setFraction(0);
    ruler.step(+1);
    EXPECT_EQ(ruler.fraction(), 1);
}

TEST_F(CarouselDateRulerModelTest, LabelsShowTheDayAtTheMarker) {
    ruler.timeline = timeline(0);
    EXPECT_EQ(ruler.dateTitle(), QStringLiteral(" \u2304"));
    EXPECT_EQ(ruler.accessibleValue(), QString());
    // With no days to choose from, the date passed in comes back unchanged.
    EXPECT_EQ(ruler.calendarDate(QDate(2026, 5, 5)), QDate(2026, 5, 5));
    for (const auto& tick : ruler.ticks())
        EXPECT_TRUE(tick.label.isEmpty());
    // 32 intervals have 33 ticks, as both ends are drawn. They exist without a timeline too, just
    // without labels.
    EXPECT_EQ(ruler.ticks().size(), 33u);

    ruler.timeline = timeline(10);
    ruler.setFraction(1);
    // The expected texts are built with the default locale, so the test does not depend on the
    // language it runs under.
    const QLocale locale;
    EXPECT_EQ(ruler.dateTitle(),
              locale.toString(QDate(2026, 3, 1), QStringLiteral("d MMM yyyy")) + " \u2304");
    EXPECT_EQ(ruler.accessibleValue(), locale.toString(QDate(2026, 3, 1), QLocale::LongFormat));
    EXPECT_EQ(ruler.calendarDate(QDate(2026, 5, 5)), QDate(2026, 3, 1));

    // Major ticks every 8 of 32 (vertical), every 10 of 40 (horizontal), labelled with their day.
    std::vector<QString> labels;
    for (const auto& tick : ruler.ticks())
        if (tick.major)
            labels.push_back(tick.label);
    // The distances round to whole days, halves away from zero: 2.25 gives 2 and so 8 March, 4.5
    // gives 5 and so 5 March, 6.75 gives 7 and so 3 March.
    EXPECT_EQ(labels,
              (std::vector<QString>{locale.toString(QDate(2026, 3, 10), QStringLiteral("d MMM")),
                                    locale.toString(QDate(2026, 3, 8), QStringLiteral("d MMM")), // 2.25 days
                                    locale.toString(QDate(2026, 3, 5), QStringLiteral("d MMM")), // 4.5
                                    locale.toString(QDate(2026, 3, 3), QStringLiteral("d MMM")), // 6.75
                                    locale.toString(QDate(2026, 3, 1), QStringLiteral("d MMM"))}));
    ruler.vertical = false;
    EXPECT_EQ(ruler.ticks().size(), 41u);
}

TEST_F(CarouselDateRulerModelTest, TheOpenCalendarHoldsTheHover) {
    ruler.timeline = timeline(10);
    ruler.pointerEntered();
    ruler.wheel({0, -40}, true);
    ruler.calendarOpened(); // ends the wheel run first
    EXPECT_EQ(drags, (std::vector<bool>{true, false}));
    ruler.pointerExited(); // the pointer went to the calendar
    // Leaving the ruler while the calendar is open must not report false; that waits for the
    // calendar to close with the pointer still outside.
    EXPECT_EQ(hovers, (std::vector<bool>{true, true}));
    ruler.calendarClosed();
    EXPECT_EQ(hovers, (std::vector<bool>{true, true, false}));

    // A reset forgets everything without reporting.
    ruler.calendarOpened();
    ruler.wheel({0, -40}, true);
    // Cleared after opening the calendar and starting a run, so that anything recorded from here
    // on comes from the reset, the closing or the old timer.
    hovers.clear();
    drags.clear();
    ruler.resetInteraction();
    ruler.calendarClosed();
    timers.advance(1s);
    EXPECT_TRUE(hovers.empty());
    EXPECT_TRUE(drags.empty());
}

} // namespace

TEST(CarouselDatePickerPlacement, BesideTheDateButtonWithoutCoveringTheRuler) {
    const QRect screen(0, 0, 1920, 1080);
    const QSize size(280, 330);
    const struct {
        const char* name;
        QRect anchor;
        QRect panel;
        QPoint expected;
    } cases[] = {
        // A tall ruler beside a side bar: right of its date button.
        {"vertical", QRect(100, 200, 60, 20), QRect(90, 190, 80, 600), QPoint(170, 200)},
        // Room only on the left.
        {"vertical at the right edge", QRect(1840, 200, 60, 20), QRect(1830, 190, 80, 600),
         QPoint(1550, 200)},
        // A wide ruler above the bottom bar: above the whole panel.
        {"horizontal", QRect(40, 700, 60, 20), QRect(20, 690, 1880, 80), QPoint(40, 360)},
        // A wide ruler at the top: below it.
        {"horizontal at the top", QRect(40, 10, 60, 20), QRect(20, 0, 1880, 80), QPoint(40, 80)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect frame = CarouselDatePicker::placement(c.anchor, c.panel, size, screen);
        EXPECT_EQ(frame.topLeft(), c.expected);
        EXPECT_EQ(frame.size(), size);
        EXPECT_TRUE(screen.contains(frame));
        // Sharing an edge is allowed: a panel from 90 with width 80 covers columns 90 to 169, so a
        // picker at 170 does not intersect it.
        EXPECT_FALSE(frame.intersects(c.panel));
    }
    // A screen with no free place: right of the button, kept on the screen.
    const QRect small(0, 0, 400, 400);
    // The panel fills the whole screen, so it must be overlapped. Right of the button would reach
    // 360 + 280 = 640, far past 400, so only staying on the screen is checked.
    const QRect frame = CarouselDatePicker::placement(QRect(300, 100, 60, 20), small, size, small);
    EXPECT_TRUE(small.contains(frame));
}
