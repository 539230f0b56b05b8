/*
 * Checks capture previews from one item's countdown up to the scrolling column of tiles. Item and
 * stack tests call tick directly, while controller tests run through a harness whose hand-moved
 * clock and recording panel stand in for the system. Tile and column tests use real widgets and
 * read the outcome from the item, which test, stack and tile share. Inserting a preview drops the
 * unpinned ones, so a test that needs several pins each before inserting the next.
 */
#include "app/capture/previews/CapturePreviewController.h"
#include "app/capture/previews/CapturePreviewItem.h"
#include "app/capture/previews/CapturePreviewStack.h"
#include "app/capture/previews/CapturePreviewStackView.h"
#include "app/capture/previews/CapturePreviewTile.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/PersistenceController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

using namespace brovik;

namespace {

using Item = CapturePreviewStack::Item;

// An empty remaining means no countdown. The open callback keeps the raw pointer, so a vector
// passed here must still exist whenever the item is opened; with nullptr the point is discarded.
Item makeItem(std::optional<double> remaining, std::vector<QPointF>* opened = nullptr) {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return std::make_shared<CapturePreviewItem>(image, QColor(Qt::red), std::nullopt,
                                                ClipContent::image(QByteArrayLiteral("png")), remaining,
                                                [opened](QPointF point) {
                                                    if (opened)
                                                        opened->push_back(point);
                                                });
}

// A panel that only remembers what it was told.
struct FakePanelState {
    // Counts constructions over the whole harness, which tells a rebuilt panel from one that was
    // kept.
    int made = 0;
    bool visible = false;
    // Stays empty until a layout has set a frame, so a missing layout cannot pass for a frame at
    // zero.
    std::optional<QRectF> frame;
};

// The state is held by reference outside the panel because the controller owns the panel and
// destroys it on closing; the test can still read what happened afterwards.
class FakePanel : public CapturePreviewPanel {
public:
    explicit FakePanel(FakePanelState& state)
        : state_(state) {
        ++state_.made;
    }
    // A destroyed panel counts as hidden, even if orderOut was not called first.
    ~FakePanel() override { state_.visible = false; }
    void setFrame(const QRectF& frame) override { state_.frame = frame; }
    void orderFront() override { state_.visible = true; }
    void orderOut() override { state_.visible = false; }
    bool isVisible() const override { return state_.visible; }

private:
    FakePanelState& state_;
};

// A preview controller on a clock moved by hand, with a recording panel and pointer.
struct PreviewHarness {
    double now = 1000;
    // Declared before the controller, so it is destroyed after it: the panel's destructor still
    // writes to this state.
    FakePanelState panel;
    QPointF pointer{40, 50};
    std::vector<ClipContent> copies;
    // The callbacks capture this, so a harness must stay where it was built and must not be copied
    // or moved.
    CapturePreviewController controller{CapturePreviewController::Environment{
        .uptime = [this] { return now; },
        .makePanel = [this](CapturePreviewController&) { return std::make_unique<FakePanel>(panel); },
        .pointer = [this] { return pointer; },
    }};

    // What the application does when a capture has been stored.
    Item show(std::optional<double> remaining, QRectF visibleFrame = QRectF(0, 0, 1440, 900)) {
        Item item = makeItem(remaining, &opened);
        // The item goes in before the screen and the layout, since the panel's height follows from
        // the number of items in the stack.
        controller.stack().insert(item);
        controller.setScreen(visibleFrame);
        // Set again for each capture, because closing the last preview also drops the copy
        // callback.
        controller.setCopy([this](const ClipContent& content) { copies.push_back(content); });
        // A panel exists from the first capture until the last preview closes, so later captures
        // reuse it and only a closed column gets a new one.
        if (!controller.panel())
            controller.makePanel();
        controller.layout();
        // While suspended the new preview is stored and laid out but stays hidden; resume() brings
        // the panel to the front.
        if (!controller.isSuspended())
            controller.panel()->orderFront();
        controller.startTimer();
        return item;
    }
    // Moves the clock on in timer steps of 0.25 s (the last one shorter).
    void advance(double seconds) {
        // The small bound keeps a rounding remainder from causing one more, nearly empty tick. For
        // 3.7 s this makes fourteen steps of 0.25 and one of 0.2. tickTimer is called directly,
        // whether or not the controller's timer is running.
        while (seconds > 1e-9) {
            const double step = std::min(seconds, 0.25);
            now += step;
            seconds -= step;
            controller.tickTimer();
        }
    }

    std::vector<QPointF> opened;
};

} // namespace

// Seconds are rounded up and never shown below 1: 4.2 gives 5s, 29.01 gives 30s, and both 0.25 and
// 0 give 1s. Pinned wins over any remaining time, including none.
TEST(CapturePreviewItem, CountdownText) {
    struct Case {
        bool pinned;
        std::optional<double> remaining;
        const char* text;
    };
    for (const Case& c :
         {Case{false, 4.2, "5s"}, Case{false, 5, "5s"}, Case{false, 0.25, "1s"}, Case{false, 0, "1s"},
          Case{false, 29.01, "30s"}, Case{false, std::nullopt, "Until dismissed"}, Case{true, 3, "Pinned"},
          Case{true, std::nullopt, "Pinned"}})
        EXPECT_EQ(CapturePreviewItem::countdownText(c.pinned, c.remaining), QString::fromUtf8(c.text))
            << c.pinned << " " << c.remaining.value_or(-1);
}

TEST(CapturePreviewItem, TicksPauseAndNotifyOncePerShownSecond) {
    Item item = makeItem(5);
    QSignalSpy changes(item.get(), &CapturePreviewItem::changed);
    // Quarter seconds are exact in binary, so the later comparisons with 4.0 need no tolerance.
    // The values 4.75, 4.5 and 4.25 all still round up to 5s; only the fourth tick, reaching 4.0,
    // changes the text.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(item->tick(0.25));
    // 5.0 -> 4.0: the text changed from 5s to 4s once.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(item->countdownText(), QStringLiteral("4s"));

    // Each pause flag on its own holds the countdown; the image hover does not.
    for (auto flag : {&CapturePreviewItem::setPinned, &CapturePreviewItem::setHovering,
                      &CapturePreviewItem::setMenuOpen, &CapturePreviewItem::setProcessingText}) {
        (item.get()->*flag)(true);
        // 100 s is far more than the 4 s left, so a flag that failed to pause would both return
        // true and empty the countdown.
        EXPECT_FALSE(item->tick(100));
        EXPECT_EQ(item->remaining(), 4.0);
        (item.get()->*flag)(false);
    }
    item->setHoveringImage(true);
    item->tick(1);
    EXPECT_EQ(item->remaining(), 3.0);
    item->setHoveringImage(false);

    // Running out answers true exactly once the countdown reaches 0, even when overshot.
    EXPECT_FALSE(item->tick(2.5));
    EXPECT_TRUE(item->tick(7));
    // 3.0 less 2.5 leaves 0.5; the tick of 7 then stops at 0 instead of running on to -6.5.
    EXPECT_EQ(item->remaining(), 0.0);

    Item stays = makeItem(std::nullopt);
    EXPECT_FALSE(stays->tick(1e6));
    EXPECT_EQ(stays->countdownText(), QStringLiteral("Until dismissed"));
}

TEST(CapturePreviewItem, CopiedShowsForOneAndAHalfSecondsAndKeepsThePreviewThatLong) {
    struct Case {
        std::optional<double> remaining;
        std::optional<double> afterCopy;
    };
    // Copying raises the remaining time to at least 1.5 s and never shortens it: 0.5 becomes 1.5,
    // 8 stays 8, and a preview without a countdown does not gain one.
    for (const Case& c : {Case{0.5, 1.5}, Case{8, 8}, Case{1.5, 1.5}, Case{std::nullopt, std::nullopt}}) {
        Item item = makeItem(c.remaining);
        item->markCopied();
        EXPECT_TRUE(item->copied());
        EXPECT_EQ(item->remaining(), c.afterCopy) << c.remaining.value_or(-1);
    }

    // "Copied" wears off on its own clock, also while the countdown is paused.
    Item item = makeItem(0.5);
    item->setHovering(true);
    item->markCopied();
    // markCopied has raised 0.5 to 1.5 and the hover holds it there. The copied mark uses up 1.25
    // of its 1.5 s here and ends exactly with the next 0.25.
    item->tick(1.25);
    EXPECT_TRUE(item->copied());
    item->tick(0.25);
    EXPECT_FALSE(item->copied());
    EXPECT_EQ(item->remaining(), 1.5);
}

TEST(CapturePreviewStack, InsertKeepsOnlyPinnedPreviewsBehindTheNewOne) {
    CapturePreviewStack stack;
    Item unpinned = makeItem(5);
    Item pinned = makeItem(5);
    stack.insert(pinned);
    // Pinning has to come before the next insert: what an insert keeps is decided by the pin at
    // that moment.
    pinned->setPinned(true);
    stack.insert(unpinned);
    ASSERT_EQ(stack.items(), (QList<Item>{unpinned, pinned}));

    QSignalSpy changes(&stack, &CapturePreviewStack::itemsChanged);
    Item fresh = makeItem(5);
    stack.insert(fresh);
    EXPECT_EQ(stack.items(), (QList<Item>{fresh, pinned}));
    // The insert both dropped the unpinned item and added the new one, yet listeners hear of a
    // single change and do not see the state in between.
    EXPECT_EQ(changes.count(), 1);

    // An unknown id removes nothing and must not signal a change.
    stack.remove(QUuid::createUuid());
    EXPECT_EQ(changes.count(), 1);
    stack.remove(fresh->id());
    EXPECT_EQ(stack.items(), (QList<Item>{pinned}));
}

TEST(CapturePreviewStack, TickRemovesEveryExpiredItemInOneChangeAndTicksTheRest) {
    CapturePreviewStack stack;
    Item longer = makeItem(10);
    Item shortA = makeItem(1);
    Item shortB = makeItem(1);
    stack.insert(longer);
    // Three items can only be collected by pinning the earlier ones while the later are inserted.
    // The pins come off again below, so that the tick counts all three down.
    longer->setPinned(true);
    stack.insert(shortA);
    shortA->setPinned(true);
    stack.insert(shortB);
    shortA->setPinned(false);
    longer->setPinned(false);
    longer->markCopied();
    ASSERT_EQ(stack.items().size(), 3);

    QSignalSpy changes(&stack, &CapturePreviewStack::itemsChanged);
    // 1.5 s takes both 1 s items past their end and leaves the third at 8.5. It is also exactly
    // how long the copied mark lasts.
    stack.tick(1.5);
    EXPECT_EQ(stack.items(), (QList<Item>{longer}));
    EXPECT_EQ(changes.count(), 1);
    // The survivor's "Copied" ran down in the same tick.
    EXPECT_FALSE(longer->copied());
}

TEST(CapturePreviewController, PanelFrameGrowsUpwardsAndIsCappedBelowTheScreenHeight) {
    struct Case {
        QRectF visible;
        qsizetype count;
        QRectF frame;
    };
    // The column starts 8 in from the left and bottom of the visible frame and is 232 wide. Its
    // height is 192 a tile plus 8, so 1, 2 and 3 tiles give 200, 392 and 584. It is capped at the
    // visible height less 32: twenty tiles would need 3848 but get 900 - 32 = 868.
    for (const Case& c : {Case{QRectF(0, 0, 1440, 900), 1, QRectF(8, 8, 232, 200)},
                          Case{QRectF(0, 0, 1440, 900), 3, QRectF(8, 8, 232, 584)},
                          Case{QRectF(0, 0, 1440, 900), 20, QRectF(8, 8, 232, 868)},
                          Case{QRectF(1440, 25, 1920, 1055), 2, QRectF(1448, 33, 232, 392)}})
        EXPECT_EQ(CapturePreviewController::panelFrame(c.visible, c.count), c.frame) << c.count;

    PreviewHarness h;
    for (int i = 0; i < 20; ++i) {
        Item item = h.show(5);
        // Without the pin each show would replace the preview before it, and the column would stay
        // one tile high.
        item->setPinned(true);
    }
    EXPECT_EQ(h.panel.made, 1);
    EXPECT_EQ(h.panel.frame, QRectF(8, 8, 232, 868));
}

TEST(CapturePreviewController, TheColumnKeepsClearOfTheBar) {
    // A 1920 x 1080 screen under a 30-point top panel, in global points (y up);
    // the bar's frames as its layouts place it there at zoom 1.
    const QRectF visible(0, 0, 1920, 1050);
    // The column keeps its margin of 8 from the bar: a bottom bar 290 high puts it at y 298, a
    // left bar 244 wide at x 252. The right bar starts at 1676, far from the column's right edge
    // at 240. A bar 900 high leaves 150 of the 1050, too little for a tile's 200, so the column
    // falls back to its usual corner and overlaps the bar.
    const struct {
        const char* name;
        std::optional<QRectF> bar;
        QRectF frame;
    } cases[] = {
        {"no bar", std::nullopt, QRectF(8, 8, 232, 200)},
        {"the bottom layout: above the bar", QRectF(0, 0, 1920, 290), QRectF(8, 298, 232, 200)},
        {"captures waiting make the bar taller", QRectF(0, 0, 1920, 350), QRectF(8, 358, 232, 200)},
        {"the left layout: beside the bar", QRectF(0, 0, 244, 1050), QRectF(252, 8, 232, 200)},
        {"the right layout leaves the column alone", QRectF(1676, 0, 244, 1050), QRectF(8, 8, 232, 200)},
        {"a bar on the other screen", QRectF(1920, 0, 1920, 290), QRectF(8, 8, 232, 200)},
        {"a bar that leaves no room for a tile", QRectF(0, 0, 1920, 900), QRectF(8, 8, 232, 200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF frame = CapturePreviewController::panelFrame(visible, 1, c.bar);
        EXPECT_EQ(frame, c.frame);
        // With y running up, top() is the lower edge of the frame, so this selects the cases in
        // which the column was lifted above a bar.
        if (c.bar && frame.top() > 8) {
            EXPECT_FALSE(frame.intersects(*c.bar));
        }
    }
    // Above the bar the column is capped by the room left: at most the tiles that fit.
    EXPECT_EQ(CapturePreviewController::panelFrame(visible, 20, QRectF(0, 0, 1920, 290)),
              QRectF(8, 298, 232, 1050 - 290 - 32));

    // The bar opening, moving and closing while a preview shows moves the column.
    PreviewHarness h;
    h.show(5, visible);
    EXPECT_EQ(h.panel.frame, QRectF(8, 8, 232, 200));
    h.controller.setAvoidedFrame(QRectF(0, 0, 1920, 290));
    // No layout() is called in between: setAvoidedFrame moves the panel on its own.
    EXPECT_EQ(h.panel.frame, QRectF(8, 298, 232, 200));
    h.controller.setAvoidedFrame(QRectF(0, 0, 244, 1050));
    EXPECT_EQ(h.panel.frame, QRectF(252, 8, 232, 200));
    // A new capture while the bar shows goes above it at once.
    h.show(5, visible);
    // The avoided frame outlives the new capture. It is still the left bar, so x stays 252, and
    // the height stays 200 because the insert dropped the first, unpinned preview.
    EXPECT_EQ(h.panel.frame, QRectF(252, 8, 232, 200));
    h.controller.setAvoidedFrame(std::nullopt);
    EXPECT_EQ(h.panel.frame, QRectF(8, 8, 232, 200));
}

TEST(CapturePreviewController, CountsRealElapsedTimeAndClosesWithTheLastPreview) {
    PreviewHarness h;
    Item item = h.show(5);
    EXPECT_TRUE(h.controller.isTimerRunning());
    EXPECT_TRUE(h.panel.visible);

    // A late, coalesced fire loses nothing.
    h.now += 2.6;
    h.controller.tickTimer();
    EXPECT_EQ(item->countdownText(), QStringLiteral("3s"));

    h.advance(2.4);
    // When the last item runs out, the tick closes the whole column: the timer stops, the panel is
    // destroyed and the copy callback is released.
    EXPECT_TRUE(h.controller.stack().items().isEmpty());
    EXPECT_FALSE(h.controller.isTimerRunning());
    EXPECT_EQ(h.controller.panel(), nullptr);
    EXPECT_FALSE(h.controller.hasCopy());

    // The next capture builds a new panel and restarts the countdown from its own start.
    h.now += 100;
    Item next = h.show(3);
    EXPECT_EQ(h.panel.made, 2);
    h.advance(0.25);
    // Had the idle 100 s been charged to it, this 3 s preview would have gone at its first tick.
    EXPECT_EQ(next->remaining(), 2.75);
}

TEST(CapturePreviewController, PinningAtSixPointThreeSecondsResumesThereAfterUnpinning) {
    PreviewHarness h;
    Item item = h.show(10);
    h.advance(3.7);
    item->setPinned(true);
    EXPECT_EQ(item->countdownText(), QStringLiteral("Pinned"));
    h.advance(20);
    item->setPinned(false);
    // Not an exact comparison, since 3.7 s is made of steps that include a rounded 0.2. The 20 s
    // spent pinned cost nothing, and 6.3 rounds up to 7s.
    EXPECT_NEAR(*item->remaining(), 6.3, 1e-9);
    EXPECT_EQ(item->countdownText(), QStringLiteral("7s"));
}

TEST(CapturePreviewController, TimeSuspendedIsNotCountedAndSuspendDropsAStaleHover) {
    PreviewHarness h;
    Item item = h.show(5);
    item->setHovering(true);
    item->setHoveringImage(true);
    h.advance(60);
    EXPECT_EQ(item->remaining(), 5.0);

    // Hovering pauses the countdown, so a hover left set across the capture would hold the preview
    // after resume even with the pointer elsewhere. Suspending clears both hover flags and hides
    // the panel.
    h.controller.suspend();
    EXPECT_FALSE(item->hovering());
    EXPECT_FALSE(item->hoveringImage());
    EXPECT_FALSE(h.panel.visible);
    h.advance(30);
    // A capture that took a while, ending between two fires.
    h.now += 0.2;
    // Resuming restarts the measurement. Without that, the next tick would also charge the 0.2 s
    // before it and leave 4.55 instead of 4.75.
    h.controller.resume();
    EXPECT_TRUE(h.panel.visible);
    EXPECT_EQ(item->remaining(), 5.0);
    h.now += 0.25;
    h.controller.tickTimer();
    EXPECT_EQ(item->remaining(), 4.75);

    // A preview stored while suspended waits for the end of the capture to show.
    h.controller.suspend();
    Item during = h.show(5);
    EXPECT_FALSE(h.panel.visible);
    h.controller.resume();
    EXPECT_TRUE(h.panel.visible);
    // The earlier preview was unpinned, so inserting this one replaced it, suspended or not.
    EXPECT_EQ(h.controller.stack().items(), (QList<Item>{during}));
}

TEST(CapturePreviewController, OpenDismissAndCopyFromTheTile) {
    PreviewHarness h;
    Item first = h.show(5);
    first->setPinned(true);
    Item second = h.show(5);

    h.controller.copyItem(second);
    ASSERT_EQ(h.copies.size(), 1u);
    EXPECT_EQ(h.copies[0], second->content());
    EXPECT_TRUE(second->copied());

    // Moved after the item was shown, which proves that the pointer is read when the preview is
    // opened and handed to its callback.
    h.pointer = QPointF(300, 200);
    h.controller.openItem(second);
    EXPECT_EQ(h.opened, (std::vector<QPointF>{QPointF(300, 200)}));
    EXPECT_EQ(h.controller.stack().items(), (QList<Item>{first}));
    // Opening also removes the preview and lays the column out again: from two tiles, 392 high,
    // back to one, 200 high.
    EXPECT_EQ(h.panel.frame, QRectF(8, 8, 232, 200));

    // A pin holds off the countdown but not a dismissal. This was the last preview, so the column
    // closes with it.
    h.controller.dismissItem(first);
    EXPECT_EQ(h.controller.panel(), nullptr);
    EXPECT_FALSE(h.controller.isTimerRunning());

    // After closeAll there is no copy callback: a copy does nothing and marks nothing.
    Item stale = makeItem(5);
    h.controller.copyItem(stale);
    EXPECT_EQ(h.copies.size(), 1u);
    EXPECT_FALSE(stale->copied());
    // closeAll with nothing shown is harmless.
    h.controller.closeAll();
}

TEST(CapturePreviewController, ChangingTheDurationRestartsEveryPreviewAndOffClosesThemAll) {
    PreviewHarness h;
    Item pinned = h.show(30);
    pinned->setPinned(true);
    Item counting = h.show(30);
    h.advance(5);
    ASSERT_EQ(counting->countdownText(), QStringLiteral("25s"));

    QSignalSpy changes(counting.get(), &CapturePreviewItem::changed);
    // The new duration replaces the time left rather than adding to it, and reaches the pinned
    // preview too, which will count from 3 s once unpinned.
    h.controller.applyDuration(CapturePreviewDuration::threeSeconds);
    EXPECT_EQ(counting->remaining(), 3.0);
    EXPECT_EQ(pinned->remaining(), 3.0);
    EXPECT_EQ(changes.count(), 1);
    // Applying the same duration again leaves 3 s as it was, so the item does not signal a second
    // change.
    h.controller.applyDuration(CapturePreviewDuration::threeSeconds);
    EXPECT_EQ(changes.count(), 1);

    h.controller.applyDuration(CapturePreviewDuration::untilDismissed);
    EXPECT_EQ(counting->countdownText(), QStringLiteral("Until dismissed"));
    h.advance(120);
    // After 120 s both are still there: one is pinned, and neither has a countdown left to run
    // out.
    EXPECT_EQ(h.controller.stack().items().size(), 2);

    h.controller.applyDuration(CapturePreviewDuration::off);
    EXPECT_TRUE(h.controller.stack().items().isEmpty());
    EXPECT_EQ(h.controller.panel(), nullptr);
    EXPECT_FALSE(h.controller.isTimerRunning());
}

// The tiles, offscreen.

namespace {

struct TileHarness {
    Item item = makeItem(5);
    int opens = 0, dismisses = 0, copies = 0;
    QWidget window;
    // Owned by the window, its parent, which deletes it.
    CapturePreviewTile* tile = nullptr;

    TileHarness() {
        tile = new CapturePreviewTile(
            item, {[this] { ++opens; }, [this] { ++dismisses; }, [this] { ++copies; }}, &window);
        tile->move(8, 8);
        // The tile is 216 x 184 at (8, 8), so the window leaves room to its right and below where
        // the pointer can be inside the window yet off the tile.
        window.resize(300, 300);
        // The pointer starts away from the window, wherever an earlier test left it.
        QCursor::setPos(600, 600);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The pointer moves to a point of the tile (or off it, with a point outside).
    void moveTo(QPoint inTile) {
        QTest::mouseMove(&window, tile->mapTo(&window, inTile));
        // Lets pending enter and leave events arrive before the test reads the item.
        QApplication::processEvents();
    }
};

} // namespace

TEST(CapturePreviewTile, HoveringSwapsTheCountdownForThePinAndFreezesIt) {
    TileHarness t;
    CapturePreviewStack stack;
    // The stack shares the tile's item, so ticking the stack below shows whether the hover really
    // keeps the preview from being removed.
    stack.insert(t.item);
    t.item->tick(0.5); // 4.5 left: "5s"
    t.moveTo(QPoint(260, 250));
    // isVisibleTo asks whether the label would show along with the tile, so the answer does not
    // depend on the window itself being visible.
    EXPECT_TRUE(t.tile->countdownLabel()->isVisibleTo(t.tile));
    EXPECT_EQ(t.tile->countdownLabel()->text(), QStringLiteral("5s"));
    EXPECT_EQ(t.tile->countdownLabel()->accessibleName(), QStringLiteral("Preview disappears in 5s"));
    EXPECT_FALSE(t.tile->pinButton()->isVisibleTo(t.tile));

    t.moveTo(QPoint(108, 17)); // the header
    EXPECT_TRUE(t.item->hovering());
    EXPECT_FALSE(t.tile->countdownLabel()->isVisibleTo(t.tile));
    EXPECT_TRUE(t.tile->pinButton()->isVisibleTo(t.tile));
    EXPECT_EQ(t.tile->pinButton()->toolTip(), QStringLiteral("Keep preview until unpinned"));
    // 30 s is well beyond the 4.5 s left; the preview survives because the pointer is on it.
    stack.tick(30);
    EXPECT_EQ(stack.items().size(), 1);

    t.moveTo(QPoint(300, 300)); // off the tile
    EXPECT_FALSE(t.item->hovering());
    EXPECT_TRUE(t.tile->countdownLabel()->isVisibleTo(t.tile));
    EXPECT_EQ(t.tile->countdownLabel()->text(), QStringLiteral("5s"));

    // Pinned, the pin shows without the pointer, and its help says how to resume.
    t.item->setPinned(true);
    EXPECT_TRUE(t.tile->pinButton()->isVisibleTo(t.tile));
    EXPECT_EQ(t.tile->pinButton()->toolTip(), QStringLiteral("Unpin preview and resume countdown"));
    EXPECT_EQ(t.tile->pinButton()->accessibleName(), QStringLiteral("Unpin preview"));
}

TEST(CapturePreviewTile, MovingFromTheImageToTheHeaderClearsOnlyTheImageHover) {
    TileHarness t;
    // Points are in the tile's own coordinates: x 108 is the middle of its 216, y 90 lies on the
    // image and y 17 in the header.
    t.moveTo(QPoint(108, 90)); // the image
    EXPECT_TRUE(t.item->hovering());
    EXPECT_TRUE(t.item->hoveringImage());
    EXPECT_EQ(CapturePreviewTile::overlay(*t.item), CapturePreviewTile::Overlay::markup);

    t.moveTo(QPoint(108, 17));
    EXPECT_TRUE(t.item->hovering());
    EXPECT_FALSE(t.item->hoveringImage());
    EXPECT_EQ(CapturePreviewTile::overlay(*t.item), CapturePreviewTile::Overlay::none);
    EXPECT_TRUE(t.tile->pinButton()->isVisibleTo(t.tile));

    // Pin by its button, while hovering.
    QTest::mouseClick(t.tile->pinButton(), Qt::LeftButton);
    EXPECT_TRUE(t.item->pinned());
}

TEST(CapturePreviewTile, OverlayReadingTextBeatsCopiedBeatsMarkup) {
    struct Case {
        bool processingText, copied, hoveringImage;
        CapturePreviewTile::Overlay overlay;
    };
    using O = CapturePreviewTile::Overlay;
    // Each row switches off the flag that won the row before, so the rows together fix the order
    // of precedence.
    for (const Case& c : {Case{true, true, true, O::readingText}, Case{false, true, true, O::copied},
                          Case{false, false, true, O::markup}, Case{false, false, false, O::none}}) {
        // A fresh item for each row, as markCopied can only switch the mark on and would carry
        // over.
        Item item = makeItem(5);
        item->setProcessingText(c.processingText);
        if (c.copied)
            item->markCopied();
        item->setHoveringImage(c.hoveringImage);
        EXPECT_EQ(CapturePreviewTile::overlay(*item), c.overlay);
    }
}

TEST(CapturePreviewTile, ButtonsReachTheirCallbacksAndCopySwitchesItsSymbol) {
    TileHarness t;
    QTest::mouseClick(t.tile->titleButton(), Qt::LeftButton);
    QTest::mouseClick(t.tile->imageButton(), Qt::LeftButton);
    QTest::mouseClick(t.tile->dismissButton(), Qt::LeftButton);
    QTest::mouseClick(t.tile->copyButton(), Qt::LeftButton);
    // The title and the image share one callback, hence two opens from two different buttons.
    EXPECT_EQ(t.opens, 2);
    EXPECT_EQ(t.dismisses, 1);
    EXPECT_EQ(t.copies, 1);

    // The click has only run the callback. The button keeps its first name until the item itself
    // is marked as copied, which is the controller's part.
    EXPECT_EQ(t.tile->copyButton()->accessibleName(), QStringLiteral("Copy screenshot"));
    t.item->markCopied();
    EXPECT_EQ(t.tile->copyButton()->accessibleName(), QStringLiteral("Copied screenshot"));
    EXPECT_EQ(t.tile->size(), QSize(216, 184));
    // Without a source icon the title runs up to the dismiss button.
    EXPECT_FALSE(t.tile->sourceIconLabel()->isVisibleTo(t.tile));
    // QRect::right() is one less than the real edge, so + 1 restores it and 4 is the gap between
    // the buttons.
    EXPECT_EQ(t.tile->titleButton()->geometry().right() + 1 + 4, t.tile->dismissButton()->geometry().left());
}

TEST(CapturePreviewTile, OnlyAStoredClippingWithItsStoreAndActionsHasAMenu) {
    int built = 0;
    // Becomes null if the menu is deleted, so the test cannot close a menu that is already gone.
    QPointer<QMenu> shown;
    const CapturePreviewItem::MenuFactory factory = [&](QWidget* parent, bool recognizing) {
        ++built;
        auto* menu = new QMenu(parent);
        menu->addAction(recognizing ? QStringLiteral("Reading Text…") : QStringLiteral("Copy Text"));
        shown = menu;
        return menu;
    };
    PersistenceController::Options options;
    options.inMemory = true;
    PersistenceController persistence(options);
    ClippingStore history(persistence.viewContext(), nullptr);
    ClippingStore* store = &history;
    Clipping* saved = history.captureSaved({.content = ClipContent::image(QByteArrayLiteral("png")),
                                            .suggestedTitle = QStringLiteral("Screenshot")});
    ASSERT_NE(saved, nullptr);
    const ObjectID clipping = saved->objectID();

    struct Case {
        bool clipping, store, actions, menu;
    };
    // The first three rows each lack one of the three requirements; only the last has them all and
    // may open a menu.
    for (const Case& c : {Case{false, true, true, false}, Case{true, false, true, false},
                          Case{true, true, false, false}, Case{true, true, true, true}}) {
        QImage image(40, 30, QImage::Format_RGB32);
        auto item = std::make_shared<CapturePreviewItem>(
            image, QColor(Qt::blue), std::nullopt, ClipContent::image({}), 5.0, [](QPointF) {},
            c.clipping ? std::optional(clipping) : std::nullopt, c.store ? store : nullptr);
        if (c.actions)
            item->setMenuActions(factory);
        CapturePreviewTile tile(item, {});
        tile.show();
        // The factory and its counter are shared by the rows, so the count starts again for each.
        built = 0;
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), tile.mapToGlobal(QPoint(20, 20)));
        // sendEvent delivers at once and returns with the menu still open, which lets the test
        // inspect the paused item and close the menu itself.
        QApplication::sendEvent(&tile, &event);
        EXPECT_EQ(built, c.menu ? 1 : 0);
        EXPECT_EQ(item->menuOpen(), c.menu);
        if (c.menu) {
            // The countdown waits while the menu shows.
            EXPECT_FALSE(item->tick(10));
            ASSERT_TRUE(shown);
            shown->close();
            EXPECT_FALSE(item->menuOpen());
        }
    }
}

TEST(CapturePreviewStackView, ANewPreviewScrollsBackToTheTopAndRemovalsElsewhereDoNot) {
    CapturePreviewStack stack;
    std::vector<Item> items;
    for (int i = 0; i < 5; ++i) {
        items.push_back(makeItem(5));
        stack.insert(items.back());
        items.back()->setPinned(true);
    }
    CapturePreviewStackView view(stack, {});
    // At 192 a tile plus 8, five tiles come to 968, so a height of 400 leaves plenty to scroll.
    view.resize(232, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_EQ(view.tiles().size(), 5);
    EXPECT_EQ(view.tiles().first()->item(), items.back());
    CapturePreviewTile* kept = view.tile(items[2]->id());

    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    const int bottom = view.verticalScrollBar()->value();
    ASSERT_GT(bottom, 0);
    // Removing a tile other than the first leaves the scroll position (up to the shorter column).
    stack.remove(items[0]->id());
    QApplication::processEvents();
    // One tile with its gap takes 184 + 8 = 192, the most by which the scroll range can shrink
    // here.
    EXPECT_GE(view.verticalScrollBar()->value(), bottom - 192);
    EXPECT_GT(view.verticalScrollBar()->value(), 0);

    stack.insert(makeItem(5));
    QApplication::processEvents();
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    // Tiles that stay are the same widgets.
    EXPECT_EQ(view.tile(items[2]->id()), kept);
    // Five less the removed one, plus the new one: the other four are pinned, so the insert keeps
    // them.
    EXPECT_EQ(view.tiles().size(), 5);
}
