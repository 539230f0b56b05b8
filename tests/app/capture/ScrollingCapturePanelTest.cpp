/*
 * Checks where the scrolling panel stands, what its text and button say, and how the widget keeps
 * up with the controller. Placement and content are tested without a window, from plain values.
 * The widget tests change the controller and look at the panel straight afterwards, then click its
 * button and look at the controller, so both directions are covered. The last test goes through
 * the controller's own way of showing the panel on a fake desktop.
 */
#include "CaptureControllerFixture.h"

#include "app/capture/scrolling/ScrollingCapturePanel.h"
#include "app/capture/scrolling/ScrollingCapturePanelContent.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace brovik;
using namespace brovik::testing;

TEST(ScrollingCapturePanel, StandsBesideTheAreaInsideTheVisibleFrame) {
    // Global points, y up: a rectangle's top edge is its bottom(). A 1440 x 900 visible
    // frame, inset by 12 to 12..1428 across and 12..888 up.
    const QRectF visible(0, 0, 1440, 900);
    struct Case {
        const char* name;
        QRectF area;
        QRectF bounds;
        QRectF frame;
    };
    // The panel is 300 wide with a gap of 12, and its height is the area's, held between 480 and
    // 640. In the first case the area's right edge is 500, so x is 512; its top edge is also 500,
    // so y is 500 - 480 = 20. On the left, x is 1000 - 312 = 688. Near the bottom, 120 - 480 would
    // be -360 and is raised to 12; near the top, y may be at most 888 - 480 = 408.
    const Case cases[] = {
        {"right of the area, tops level", QRectF(100, 200, 400, 300), visible, QRectF(512, 20, 300, 480)},
        {"near the right edge: on the left", QRectF(1000, 200, 400, 300), visible, QRectF(688, 20, 300, 480)},
        {"no room on either side: against the right edge, over the area", QRectF(200, 100, 1100, 700),
         visible, QRectF(1128, 160, 300, 640)},
        {"a 100-point area still gets 480 points", QRectF(100, 500, 300, 100), visible,
         QRectF(412, 120, 300, 480)},
        {"pushed up from the bottom", QRectF(100, 20, 300, 100), visible, QRectF(412, 12, 300, 480)},
        {"pushed down from the top", QRectF(100, 790, 300, 100), visible, QRectF(412, 408, 300, 480)},
        {"an area over 640 points tall gets 640", QRectF(100, 50, 300, 800), visible,
         QRectF(412, 210, 300, 640)},
        {"a small visible frame gives its width and height", QRectF(50, 50, 100, 100), QRectF(0, 0, 280, 400),
         QRectF(12, 12, 256, 376)},
        {"a second screen's frame", QRectF(1600, 300, 200, 200), QRectF(1440, 0, 1920, 1080),
         QRectF(1812, 20, 300, 480)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scrollingPanelFrame(c.area, c.bounds, 480), c.frame) << c.name;
}

TEST(ScrollingCapturePanel, NeverCoversTheAreaUnlessNothingElseFits) {
    const QRectF visible(0, 0, 1440, 900);
    for (double x = 0; x <= 1400; x += 50) {
        for (double width : {40.0, 300.0, 700.0}) {
            const QRectF area(x, 300, width, 200);
            // Wide areas far to the right would stick out of the visible frame, such as 700 points
            // from x = 750, and are passed over.
            if (!visible.contains(area))
                continue;
            const QRectF frame = scrollingPanelFrame(area, visible, 480);
            // Holds in every tried position, whether or not there is room beside the area.
            EXPECT_TRUE(visible.adjusted(12, 12, -12, -12).contains(frame)) << x << " " << width;
            // The right side fits while the area ends at 1116 or before, the left side while it
            // starts at 324 or later. An area from 450 to 1150 is too far over for the right, but
            // leaves 450 - 312 = 138 on the left.
            const bool roomRight = area.right() + 12 + 300 <= 1428;
            const bool roomLeft = area.left() - 312 >= 12;
            if (roomRight || roomLeft) {
                EXPECT_FALSE(frame.intersects(area)) << x << " " << width;
            }
        }
    }
}

TEST(ScrollingCapturePanel, TheSizeTextWaitsOnlyWhileBothSidesAreZero) {
    // One zero side is enough for QSize::isEmpty(), so that test would wrongly show the waiting
    // text for 0 × 300; both sides have to be zero.
    const std::pair<QSize, QString> cases[] = {
        {QSize(0, 0), QStringLiteral("Waiting for capture")},
        {QSize(1280, 5400), QStringLiteral("1280 × 5400 px")},
        {QSize(0, 300), QStringLiteral("0 × 300 px")},
        {QSize(300, 0), QStringLiteral("300 × 0 px")},
    };
    for (const auto& [size, text] : cases)
        EXPECT_EQ(ScrollingCapturePanelContent::sizeText(size), text) << size.width() << "x" << size.height();
}

TEST(ScrollingCapturePanel, RetrySaveReplacesFinishWhichWorksOnlyWhileTheCaptureCanFinish) {
    struct Case {
        bool canFinish;
        bool canRetrySave;
        QString title;
        bool enabled;
        // Empty when the click must run nothing.
        QString runs;
    };
    // When both flags are set, retrying wins, in the title as well as in the action.
    const Case cases[] = {
        {false, false, QStringLiteral("Finish"), false, QString()},
        {true, false, QStringLiteral("Finish"), true, QStringLiteral("finish")},
        {false, true, QStringLiteral("Retry Save"), true, QStringLiteral("retry")},
        {true, true, QStringLiteral("Retry Save"), true, QStringLiteral("retry")},
    };
    for (const Case& c : cases) {
        QString ran;
        ScrollingCapturePanelContent content;
        content.canFinish = c.canFinish;
        content.canRetrySave = c.canRetrySave;
        content.finish = [&] { ran = QStringLiteral("finish"); };
        content.retrySave = [&] { ran = QStringLiteral("retry"); };
        EXPECT_EQ(content.actionTitle(), c.title);
        EXPECT_EQ(content.actionEnabled(), c.enabled);
        // Called even when the action is disabled: the content itself must hold back then, and not
        // rely on the button being greyed out.
        content.triggerAction();
        EXPECT_EQ(ran, c.runs) << c.canFinish << c.canRetrySave;
    }
}

TEST(ScrollingCapturePanel, FollowsTheControllerAndItsButtonsReachIt) {
    CaptureHarness h;
    h.make();
    // The panel follows a controller that belongs to the harness, so the harness is declared first
    // and outlives it.
    ScrollingCapturePanel panel(h.controller());
    panel.resize(300, 480);
    panel.show();
    // A fresh capture: spinner, waiting, no arrow, Finish disabled.
    EXPECT_TRUE(panel.preview()->showsSpinner());
    EXPECT_EQ(panel.sizeLabel()->text(), QStringLiteral("Waiting for capture"));
    EXPECT_FALSE(panel.preview()->badge());
    EXPECT_EQ(panel.actionButton()->text(), QStringLiteral("Finish"));
    EXPECT_FALSE(panel.actionButton()->isEnabled());
    EXPECT_TRUE(panel.cancelButton()->isEnabled());

    // A size before any preview: numbers, still the spinner.
    h.controller().setCapturedSize(QSize(1280, 5400));
    // No event loop runs between the change and this check, so the panel has to update within the
    // controller's call.
    EXPECT_EQ(panel.sizeLabel()->text(), QStringLiteral("1280 × 5400 px"));
    EXPECT_TRUE(panel.preview()->showsSpinner());

    // Much taller than it is wide, so the height is the side that limits the fitting.
    QImage preview(240, 1200, QImage::Format_RGB32);
    preview.fill(Qt::darkCyan);
    h.controller().setPreviewImage(preview);
    h.controller().updateScrollingStatus(ScrollCaptureDirection::down, true,
                                         QStringLiteral("Scrolling capture"),
                                         QStringLiteral("Follow the arrows to scroll."));
    EXPECT_FALSE(panel.preview()->showsSpinner());
    // Fitted inside a 14-point margin, its shape kept.
    const QRectF drawn = panel.preview()->imageRect();
    // 28 is the margin of 14 above and below; the small allowance is for rounding.
    EXPECT_LE(drawn.height(), panel.preview()->height() - 28 + 0.01);
    EXPECT_NEAR(drawn.width() / drawn.height(), 240.0 / 1200.0, 0.01);
    EXPECT_EQ(panel.messageLabel()->text(), QStringLiteral("Scrolling capture"));
    EXPECT_EQ(panel.detailLabel()->text(), QStringLiteral("Follow the arrows to scroll."));
    ASSERT_TRUE(panel.preview()->badge());
    EXPECT_EQ(panel.preview()->badge()->direction(), ScrollCaptureDirection::down);
    EXPECT_EQ(panel.preview()->badge()->accessibleName(), QStringLiteral("Scroll down"));
    // The badge lies over the preview and must let clicks and scrolling pass through to what is
    // beneath it.
    EXPECT_TRUE(panel.preview()->badge()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Another direction is another badge; none means none.
    const QPointer<ScrollDirectionBadgeView> down = panel.preview()->badge();
    h.controller().setScrollDirection(ScrollCaptureDirection::up);
    ASSERT_TRUE(panel.preview()->badge());
    // The guarded pointer is already null although no events were processed: the old badge is
    // deleted at once, and deleteLater() would fail here.
    EXPECT_FALSE(down);
    EXPECT_EQ(panel.preview()->badge()->accessibleName(), QStringLiteral("Scroll up a little"));
    h.controller().setScrollDirection(std::nullopt);
    EXPECT_FALSE(panel.preview()->badge());

    // Finish once: the request counts and the button is disabled.
    ASSERT_TRUE(panel.actionButton()->isEnabled());
    // A disabled button ignores the click, hence the check just before it. The click must go all
    // the way to the controller, whose answer then disables the button.
    QTest::mouseClick(panel.actionButton(), Qt::LeftButton);
    EXPECT_TRUE(h.controller().finishRequested());
    EXPECT_FALSE(panel.actionButton()->isEnabled());
}

TEST(ScrollingCapturePanel, TheArrowPulsesUnlessMotionIsReduced) {
    // Declared before the badges so that they are destroyed first and leave their parent;
    // otherwise it would delete objects that live on the stack.
    QWidget host;
    ScrollDirectionBadgeView still(ScrollCaptureDirection::down, true, &host);
    // With reduced motion the badge stands at full strength, not at some dimmed level.
    EXPECT_EQ(still.badgeOpacity(), 1.0);
    EXPECT_FALSE(still.pulsing());
    ScrollDirectionBadgeView pulsing(ScrollCaptureDirection::up, false, &host);
    EXPECT_TRUE(pulsing.pulsing());
    EXPECT_GE(pulsing.badgeOpacity(), 0.45);
    EXPECT_EQ(pulsing.size(), QSize(62, 62));
    // It reaches full strength, then dims again, and never goes below 45 %.
    bool bright = false;
    bool dimmedAgain = false;
    double lowest = 1;
    // Waiting this way keeps the event loop running, which the animation needs to advance. It ends
    // as soon as the condition holds and gives up after 10 seconds.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const double opacity = pulsing.badgeOpacity();
            lowest = std::min(lowest, opacity);
            bright = bright || opacity > 0.95;
            // The peak is remembered once seen, so the dim start of a pulse doesn't count as
            // dimming again.
            dimmedAgain = bright && opacity < 0.8;
            return dimmedAgain;
        },
        10000));
    // Covers the opacities seen at each poll, on the way up as well as down.
    EXPECT_GE(lowest, 0.45);
}

TEST(ScrollingCapturePanel, OnAScreenNoLongerListedItStaysInsideTheRegionsScreenFrame) {
    CaptureHarness h;
    h.make();
    // A region of a screen whose frame matches none of the desktop's screens.
    const CaptureRegion region{9, QRectF(0, 0, 800, 600), QRectF(100, 100, 200, 100), 1};
    h.controller().showScrollingPanel(region);
    FakeCaptureDesktop::Panel* panel = h.desktop.live(QStringLiteral("scrolling panel"));
    ASSERT_TRUE(panel);
    // The region is measured from the top of its 600-point screen, the panel from the bottom. The
    // area's top edge is therefore at 600 - 100 = 500, and 500 - 480 = 20. Without that turn the
    // panel would be pushed up to 12. Across, 300 + 12 = 312.
    EXPECT_EQ(panel->frame, QRectF(312, 20, 300, 480));
    EXPECT_TRUE(panel->visible);
    EXPECT_EQ(h.controller().hud(), panel);
}
