#include "app/cards/CarouselDateNavigator.h"
#include "app/cards/CarouselScrollView.h"

#include "core/model/BrovikModel.h"
#include "core/objectstore/ManagedObjectModel.h"
#include "tests/support/ManualTimers.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace brovik;
using namespace std::chrono_literals;
using brovik::testing::ManualTimers;

namespace {

// A carousel of cards laid out as the bar's strip lays them out.
class FakeScrollView final : public CarouselScrollView {
public:
    bool vertical = false;
    std::size_t count = 0;
    QSizeF viewport{700, 220};
    QPointF at;

    QPointF origin() const override { return at; }
    bool hasContent() const override { return count > 0; }
    void layoutNow() override {}
    QSizeF contentSize() const override {
        const double length = (vertical ? 10 : 0) + double(count) * 210 - 10 + (vertical ? 24 : 10);
        return vertical ? QSizeF(viewport.width(), length) : QSizeF(length, viewport.height());
    }
    QSizeF viewportSize() const override { return viewport; }
    void scrollTo(const QPointF& origin) override {
        at = origin;
        emit originChanged();
    }
    void scrollAlong(double position) { scrollTo(vertical ? QPointF(0, position) : QPointF(position, 0)); }
};

// The panel as the navigator sees it; fades finish when the test says so.
class FakePanel final : public CarouselDateNavigator::Panel {
public:
    struct Log {
        bool anchorVisible = true;
        bool visible = false;
        double opacity = 1;
        int fadeIns = 0;
        int placements = 0;
        std::function<void()> fadeOutDone;
    };
    explicit FakePanel(std::shared_ptr<Log> log)
        : log_(std::move(log)) {}

    bool anchorVisible() const override { return log_->anchorVisible; }
    bool isVisible() const override { return log_->visible; }
    double opacity() const override { return log_->opacity; }
    void setOpacity(double opacity) override {
        log_->fadeOutDone = nullptr;
        log_->opacity = opacity;
    }
    void place() override { ++log_->placements; }
    void fadeIn() override {
        ++log_->fadeIns;
        log_->visible = true;
        log_->opacity = 1;
    }
    void fadeOut(std::function<void()> done) override { log_->fadeOutDone = std::move(done); }
    void orderOut() override {
        log_->fadeOutDone = nullptr;
        log_->visible = false;
    }

private:
    std::shared_ptr<Log> log_;
};

class CarouselDateNavigatorTest : public ::testing::Test {
protected:
    CarouselDateNavigatorTest() {
        navigator.setDefer(timers.defer());
        navigator.makePanel = [this](CarouselDateNavigator&) {
            ++panelsMade;
            return std::make_unique<FakePanel>(panel);
        };
        navigator.attach(&scroll);
    }

    // `perDay` cards on each of `days` days, newest first.
    void list(int days, int perDay, bool vertical = false) {
        const auto model = BrovikModel::model();
        ClippingListing listing;
        for (int d = 0; d < days; ++d) {
            for (int c = 0; c < perDay; ++c) {
                const ObjectID id = ObjectID::permanent(storeID, model->entity(u"Clipping"), ++nextKey);
                listing.push_back(
                    {id, QDateTime(QDate(2026, 3, 30).addDays(-d), QTime(20 - c, 0), QTimeZone::utc())
                             .toMSecsSinceEpoch()});
            }
        }
        scroll.vertical = vertical;
        scroll.count = listing.size();
        cards = std::make_shared<const ClippingListing>(listing);
        navigator.update(
            CarouselTimeline(listing, QTimeZone::utc()), cards, vertical, 200, [this] { ++prepared; },
            [this] { ++backToTop; });
    }

    // A wheel event that scrolled the carousel by `by` at `seconds`.
    void wheel(double by, double seconds) {
        const double before = navigator.scrollPosition();
        scroll.scrollAlong(before + by);
        navigator.wheelMoved(std::abs(navigator.scrollPosition() - before), seconds);
    }

    void fling() {
        wheel(400, 100.0);
        wheel(400, 100.1);
        wheel(400, 100.2);
    }

    ManualTimers timers;
    FakeScrollView scroll;
    std::shared_ptr<FakePanel::Log> panel = std::make_shared<FakePanel::Log>();
    int panelsMade = 0;
    int prepared = 0;
    int backToTop = 0;
    QUuid storeID = QUuid::createUuid();
    qint64 nextKey = 0;
    std::shared_ptr<const ClippingListing> cards;
    CarouselDateNavigator navigator;
};

TEST_F(CarouselDateNavigatorTest, AFlingFarIntoTheHistoryShowsTheRuler) {
    list(30, 10);
    EXPECT_EQ(panelsMade, 0); // none until first shown
    fling();
    ASSERT_TRUE(navigator.panelVisible());
    EXPECT_EQ(panel->fadeIns, 1);
    EXPECT_GE(panel->placements, 1);
    // The marker shows where the carousel is: card 6 of day 0 at 1200.
    navigator.syncRuler();
    EXPECT_NEAR(navigator.ruler().fraction(), (1200.0 / 2100) / 29, 1e-9);

    // More scrolling while it shows keeps it.
    const int generation = navigator.hideGeneration();
    wheel(10, 101.0);
    EXPECT_GT(navigator.hideGeneration(), generation);
    EXPECT_EQ(panel->fadeIns, 1);
}

TEST_F(CarouselDateNavigatorTest, SlowOrShortScrollingNeverShowsIt) {
    list(30, 10);
    for (int i = 0; i < 100; ++i)
        wheel(60, 10.0 + 0.3 * i); // 6000 points, one small step per window
    EXPECT_FALSE(navigator.panelVisible());

    // A single day never shows it, however far the fling goes.
    list(1, 300);
    scroll.at = {};
    fling();
    EXPECT_FALSE(navigator.panelVisible());

    // Content barely longer than the viewport never shows it.
    list(4, 1);
    scroll.at = {};
    fling();
    EXPECT_FALSE(navigator.panelVisible());

    // Nor does a bar that is not on screen.
    list(30, 10);
    panel->anchorVisible = false;
    scroll.at = {};
    fling();
    EXPECT_FALSE(navigator.panelVisible());
}

TEST_F(CarouselDateNavigatorTest, ItFadesOut18SecondsAfterTheLastInteraction) {
    list(30, 10);
    fling();
    ASSERT_TRUE(navigator.panelVisible());
    timers.advance(1799ms);
    EXPECT_FALSE(panel->fadeOutDone);
    timers.advance(1ms);
    ASSERT_TRUE(panel->fadeOutDone);
    panel->opacity = 0;
    std::exchange(panel->fadeOutDone, nullptr)();
    EXPECT_FALSE(navigator.panelVisible());
}

TEST_F(CarouselDateNavigatorTest, AnyTouchKeepsItAndAStaleFadeNeverHidesIt) {
    list(30, 10);
    fling();

    // Hovered: no fade, however long.
    navigator.ruler().pointerEntered();
    timers.advance(10s);
    EXPECT_FALSE(panel->fadeOutDone);
    navigator.ruler().pointerExited();
    timers.advance(1800ms);
    ASSERT_TRUE(panel->fadeOutDone);

    // The fade has begun; a scroll touches it before the fade ends.
    std::function<void()> staleFade = panel->fadeOutDone;
    wheel(10, 200.0);
    EXPECT_EQ(panel->opacity, 1);
    panel->opacity = 0; // as if the fade had got there anyway
    staleFade();
    EXPECT_TRUE(navigator.panelVisible());

    // A drag holds it until released, then the timer starts again.
    panel->opacity = 1;
    navigator.ruler().size = QSizeF(560, 100);
    navigator.ruler().press({200, 80});
    EXPECT_EQ(prepared, 1);
    timers.advance(5s);
    EXPECT_FALSE(panel->fadeOutDone);
    navigator.ruler().release({200, 80});
    timers.advance(1800ms);
    EXPECT_TRUE(panel->fadeOutDone);
}

TEST_F(CarouselDateNavigatorTest, ANewListingOrLayoutHidesItAtOnce) {
    list(30, 10);
    fling();
    ASSERT_TRUE(navigator.panelVisible());
    // The same cards again (a resize, say), or the same cards read again, keep it.
    navigator.update(navigator.timeline(), cards, false, 200, {}, {});
    EXPECT_TRUE(navigator.panelVisible());
    navigator.update(navigator.timeline(), std::make_shared<const ClippingListing>(*cards), false, 200, {},
                     {});
    EXPECT_TRUE(navigator.panelVisible());
    navigator.update(navigator.timeline(), cards, true, 200, {}, {});
    EXPECT_FALSE(navigator.panelVisible());

    scroll.vertical = true;
    scroll.at = {};
    navigator.update(navigator.timeline(), cards, true, 200, {}, {});
    fling();
    ASSERT_TRUE(navigator.panelVisible());
    list(30, 10, true); // other cards
    EXPECT_FALSE(navigator.panelVisible());
}

TEST_F(CarouselDateNavigatorTest, ChoosingADayScrollsToItsFirstCard) {
    list(30, 10, true);
    fling();
    // 20 March is 10 days back: its first card is card 100.
    navigator.ruler().onDate(QDate(2026, 3, 20));
    EXPECT_EQ(scroll.at.y(), 10 + 100 * 210);
    EXPECT_NEAR(navigator.ruler().fraction(), 10.0 / 29, 1e-12);
    EXPECT_EQ(prepared, 1);
    EXPECT_TRUE(navigator.panelVisible());
    // A day before the oldest goes to the oldest, a future day to the newest.
    navigator.ruler().onDate(QDate(2025, 1, 1));
    EXPECT_EQ(scroll.at.y(), 10 + 290 * 210);
    navigator.ruler().onDate(QDate(2027, 1, 1));
    EXPECT_EQ(scroll.at.y(), 0);

    // "Skip to now" hands over to the bar and closes the ruler.
    navigator.ruler().chooseLatest();
    EXPECT_EQ(backToTop, 1);
    EXPECT_FALSE(navigator.panelVisible());
}

TEST_F(CarouselDateNavigatorTest, TheMarkerFollowsTheCarouselExceptWhileDragged) {
    list(30, 10);
    fling();
    scroll.scrollAlong(2100 * 3);
    navigator.syncRuler();
    EXPECT_NEAR(navigator.ruler().fraction(), 3.0 / 29, 1e-12);
    scroll.scrollAlong(navigator.maxOffset());
    navigator.syncRuler();
    EXPECT_EQ(navigator.ruler().fraction(), 1);

    navigator.ruler().size = QSizeF(560, 100);
    navigator.ruler().press({26, 80}); // scrubs to now
    EXPECT_EQ(scroll.at.x(), 0);
    scroll.scrollAlong(2100 * 3);
    navigator.syncRuler();
    EXPECT_EQ(navigator.ruler().fraction(), 0);
}

TEST_F(CarouselDateNavigatorTest, HidingResetsEverything) {
    list(30, 10);
    fling();
    navigator.ruler().calendarOpened();
    navigator.ruler().wheel({0, -40}, true);
    ASSERT_TRUE(navigator.hovered());
    ASSERT_TRUE(navigator.dragging());
    navigator.hide();
    EXPECT_FALSE(navigator.panelVisible());
    EXPECT_FALSE(navigator.hovered());
    EXPECT_FALSE(navigator.dragging());
    EXPECT_FALSE(navigator.ruler().isWheeling());
    EXPECT_FALSE(navigator.ruler().calendarOpen());
    EXPECT_EQ(navigator.wheelTravel().travel(), 0);
    timers.advance(10s);
    EXPECT_FALSE(panel->fadeOutDone);

    // Detached, a wheel does nothing.
    navigator.detach();
    scroll.at = {};
    fling();
    EXPECT_FALSE(navigator.panelVisible());
}

} // namespace
