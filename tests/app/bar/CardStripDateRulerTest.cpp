#include "app/bar/strip/CardStrip.h"
#include "app/cards/CarouselDateNavigator.h"
#include "app/cards/CarouselDatePanel.h"
#include "app/cards/CarouselDatePicker.h"
#include "app/cards/CarouselDateRuler.h"
#include "BarStoreFixture.h"
#include "ScreenShotsFixture.h"
#include "tests/support/ManualTimers.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCursor>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace brovik;
using namespace std::chrono_literals;
using brovik::testing::BarStoreTest;
using brovik::testing::ManualTimers;

namespace {

class CardStripDateRulerTest : public BarStoreTest {
protected:
    CardStripDateRulerTest() {
        state.currentTimeZone = [] { return QTimeZone::utc(); };
    }

    // 400 texts over 30 days, one every 1.8 hours back from the fixture's moment.
    void addHistory() {
        for (int i = 0; i < 400; ++i)
            addText(QStringLiteral("clipping %1").arg(i), -qint64(i) * 6480);
        save();
    }

    std::unique_ptr<CardStrip> makeStrip() {
        auto strip = std::make_unique<CardStrip>(state, *barStore, *store);
        // Low on the screen like the bottom bar, so the ruler goes above it.
        strip->setGeometry(0, 360, 700, 220);
        strip->show();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !strip->loading() && state.hasListingFor(*barStore); }, 5000));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(strip.get()));
        return strip;
    }

    // A wheel notch burst over the strip, as the window system delivers it.
    void wheel(QWidget& strip, int angle, ulong milliseconds) {
        const QPointF at(strip.width() / 2.0, strip.height() / 2.0);
        QWheelEvent event(at, strip.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        event.setTimestamp(milliseconds);
        QCursor::setPos(strip.mapToGlobal(at).toPoint()); // the pointer is where the wheel turns
        QApplication::sendEvent(&strip, &event);
        QCoreApplication::processEvents(); // the travel is measured once the strip has scrolled
    }

    CarouselDatePanel* panel() const {
        return state.dateNavigator ? dynamic_cast<CarouselDatePanel*>(state.dateNavigator->panel()) : nullptr;
    }

    ManualTimers timers;
    BarState state;
};

TEST_F(CardStripDateRulerTest, AFlingShowsTheRulerWhichHidesAfterTheLastScroll) {
    addHistory();
    auto strip = makeStrip();
    ASSERT_EQ(strip->shownListing().size(), 400u);
    ASSERT_TRUE(state.dateNavigator);
    EXPECT_EQ(state.dateNavigator->timeline().daySpan(), 30);
    state.dateNavigator->setDefer(timers.defer());

    // Slow notches never show it.
    for (int i = 0; i < 8; ++i)
        wheel(*strip, -120, 1000 + 400 * i);
    EXPECT_FALSE(panel() && panel()->isVisible());

    // A quick fling does.
    for (int i = 0; i < 4; ++i)
        wheel(*strip, -1200, 10000 + 50 * i);
    ASSERT_TRUE(panel());
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_FALSE(panel()->testAttribute(Qt::WA_WState_Hidden));
    EXPECT_TRUE(panel()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(panel()->size(), QSize(560, 100)); // above the bottom bar
    EXPECT_TRUE(QTest::qWaitFor([&] { return state.visibleClippingID().has_value(); }, 1000));
    EXPECT_EQ(state.visibleClippingID(), state.leadingClippingID());
    EXPECT_GT(panel()->ruler()->model().fraction(), 0);

    // 1.8 seconds after the last scroll it fades out and goes.
    wheel(*strip, -120, 20000);
    timers.advance(1799ms);
    EXPECT_EQ(panel()->opacity(), 1);
    timers.advance(1ms);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel()->isVisible(); }, 3000));
}

TEST_F(CardStripDateRulerTest, ADayChosenInTheCalendarScrollsToItsFirstCard) {
    addHistory();
    auto strip = makeStrip();
    state.dateNavigator->setDefer(timers.defer());
    for (int i = 0; i < 4; ++i)
        wheel(*strip, -1200, 10000 + 50 * i);
    ASSERT_TRUE(panel() && panel()->isVisible());

    CarouselDateRuler* ruler = panel()->ruler();
    QTest::mouseClick(ruler->dateButton(), Qt::LeftButton);
    CarouselDatePicker* picker = ruler->calendar();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(state.dateNavigator->hovered());                  // the open calendar keeps the ruler
    EXPECT_EQ(picker->calendar()->maximumDate(), ruler->today()); // no day ahead of today

    const QDate day(2026, 2, 14);
    const auto listed = state.listingTimeline().day(day);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->day, day);
    std::size_t first = 0;
    while (strip->shownListing()[first].objectID != listed->firstID)
        ++first;
    picker->calendar()->setSelectedDate(day);
    QTest::mouseClick(picker->goButton(), Qt::LeftButton);

    EXPECT_EQ(strip->offset(), strip->geometry().offsetFor(first, 700));
    EXPECT_EQ(state.leadingClippingID(), listed->firstID);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ruler->calendar(); }, 1000));
    EXPECT_FALSE(state.dateNavigator->hovered());
    EXPECT_TRUE(
        ruler->dateButton()->text().startsWith(QLocale().toString(day, QStringLiteral("d MMM yyyy"))));

    // "Skip to now" selects the first card, scrolls to it and closes the ruler.
    state.setSelectedIndex(5);
    QTest::mouseClick(ruler->latestButton(), Qt::LeftButton);
    EXPECT_EQ(state.selectedIndex(), 0);
    EXPECT_EQ(strip->offset(), 0);
    EXPECT_FALSE(panel()->isVisible());
}

// On a real X server without a compositor (scripts/shots): the date ruler and
// its calendar as the screen shows them; the rounded panel shows no corner of
// its own and the calendar leaves the ruler in view.
TEST_F(CardStripDateRulerTest, ShotsOnScreenOfTheRulerAndItsCalendar) {
    if (!brovik::testing::ScreenShots::wanted())
        GTEST_SKIP() << "for scripts/shots on an X server";
    brovik::testing::ScreenShots shots;
    addHistory();
    auto strip = makeStrip();
    strip->window()->move(200, 600);
    state.dateNavigator->setDefer(timers.defer());
    for (int i = 0; i < 4; ++i)
        wheel(*strip, -1200, 10000 + 50 * i);
    ASSERT_TRUE(panel() && panel()->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel()));
    shots.shoot(QStringLiteral("date-ruler"), panel()->geometry());
    EXPECT_EQ(shots.cornersNotBackdrop(panel()->geometry()), 0) << "the ruler's panel shows its corners";

    CarouselDateRuler* ruler = panel()->ruler();
    QTest::mouseClick(ruler->dateButton(), Qt::LeftButton);
    CarouselDatePicker* picker = ruler->calendar();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    shots.shoot(QStringLiteral("date-ruler-calendar"), panel()->geometry().united(picker->geometry()));
    EXPECT_FALSE(picker->geometry().intersects(panel()->geometry()));
    picker->close();
}

} // namespace
