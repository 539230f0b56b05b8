/*
 * Checks the small status panel shown during a capture, and the region that flashes afterwards.
 * The panel mirrors a controller: messages and permissions set there appear in its labels and
 * buttons, and clicks go back to the controller. The harness stands in for the surroundings, with
 * saves that can be made to fail and a clock the test advances. The flash is checked purely as a
 * region, without a window.
 */
#include "CaptureControllerFixture.h"

#include "app/capture/flow/CaptureStatusHud.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace brovik;
using namespace brovik::testing;

TEST(CaptureStatusHud, RetrySaveWinsOverFinishAndCancelAlwaysShows) {
    struct Case {
        bool canRetrySave;
        bool canFinish;
        CaptureStatusAction action;
    };
    // These are all four combinations. Only the last one tests the priority: with both permissions
    // set, a failed save is offered again before finishing.
    for (const Case& c :
         {Case{false, false, CaptureStatusAction::none}, Case{false, true, CaptureStatusAction::finish},
          Case{true, false, CaptureStatusAction::retrySave},
          Case{true, true, CaptureStatusAction::retrySave}})
        EXPECT_EQ(captureStatusAction(c.canRetrySave, c.canFinish), c.action)
            << c.canRetrySave << c.canFinish;
}

TEST(CaptureStatusHud, FollowsTheControllerAndItsButtonsReachIt) {
    CaptureHarness h;
    h.make();
    CaptureStatusHud hud(h.controller());
    hud.show();
    // Visibility is asked relative to the panel, so the answer tells whether the button itself is
    // hidden, whatever the state of the window.
    EXPECT_TRUE(hud.cancelButton()->isVisibleTo(&hud));
    EXPECT_FALSE(hud.actionButton()->isVisibleTo(&hud));

    const QString longDetail =
        QStringLiteral("A detail long enough to need more than one line inside the panel, "
                       "which wraps instead of making the panel any wider than it is.");
    // The panel already exists, so it has to pick up these changes from the controller; the test
    // never asks it to refresh.
    h.controller().setMessage(QStringLiteral("Scrolling screenshot"), longDetail);
    h.controller().setCanFinish(true);
    EXPECT_EQ(hud.messageLabel()->text(), QStringLiteral("Scrolling screenshot"));
    EXPECT_EQ(hud.detailLabel()->text(), longDetail);
    EXPECT_TRUE(hud.detailLabel()->wordWrap());
    // The size holds with the long detail set: the text wraps within it and does not stretch the
    // panel.
    EXPECT_EQ(hud.size(), QSize(500, 90));
    ASSERT_TRUE(hud.actionButton()->isVisibleTo(&hud));
    EXPECT_EQ(hud.actionButton()->text(), QStringLiteral("Finish"));

    // Finish twice: the request counts once and the button goes.
    QTest::mouseClick(hud.actionButton(), Qt::LeftButton);
    // Accepting the request also withdraws the permission to finish, and that hides the button, so
    // a second click has nothing to hit.
    EXPECT_TRUE(h.controller().finishRequested());
    EXPECT_FALSE(h.controller().canFinish());
    EXPECT_FALSE(hud.actionButton()->isVisibleTo(&hud));
}

TEST(CaptureStatusHud, RetrySaveAndCancelAfterAFailedSave) {
    CaptureHarness h;
    // Just one save fails, so the retry further down succeeds.
    h.failingSaves = 1;
    h.make();
    h.controller().start(ScreenCaptureKind::area, 0);
    h.settle();
    h.select(2, QRectF(100, 100, 300, 200));
    h.settle();
    h.advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(h.controller().canRetrySave());
    // Created after the failure, the panel must read the controller's current state at once and
    // cannot wait for the next change.
    CaptureStatusHud hud(h.controller());
    EXPECT_EQ(hud.messageLabel()->text(), QStringLiteral("Could not save the capture"));
    EXPECT_EQ(hud.actionButton()->text(), QStringLiteral("Retry Save"));
    QTest::mouseClick(hud.actionButton(), Qt::LeftButton);
    EXPECT_EQ(h.count(QStringLiteral("saved")), 1);
    EXPECT_FALSE(h.controller().isCapturing());

    // Cancel reaches the controller too.
    h.failingSaves = 1;
    // The panel from the first capture stays in use and has to follow the second one as well.
    h.controller().start(ScreenCaptureKind::area, 0);
    h.settle();
    h.select(2, QRectF(100, 100, 300, 200));
    h.settle();
    h.advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(h.controller().canRetrySave());
    QTest::mouseClick(hud.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(h.controller().isCapturing());
    // Still the one save from the retry: cancelling gives up the second capture without saving it.
    EXPECT_EQ(h.count(QStringLiteral("saved")), 1);
}

TEST(CaptureFlashWindow, WithoutTranslucencyOnlyABandAlongTheEdgesFlashes) {
    const QSize screen(1920, 1080);
    const QRegion band = CaptureFlashWindow::shownRegion(screen, false);
    EXPECT_TRUE(band.contains(QPoint(0, 0)));
    EXPECT_TRUE(band.contains(QPoint(1919, 540)));
    EXPECT_FALSE(band.contains(QPoint(960, 540)));
    // The first point inside the corner: the band covers 0 up to bandWidth - 1 on each axis.
    EXPECT_FALSE(band.contains(QPoint(CaptureFlashWindow::bandWidth, CaptureFlashWindow::bandWidth)));
    // A small fraction of the screen turns white, not all of it.
    qint64 area = 0;
    // The rectangles of a QRegion do not overlap, so their areas can simply be added.
    for (const QRect& rect : band)
        area += qint64(rect.width()) * rect.height();
    // The limit is 1920 * 1080 / 50 = 41472 pixels. A band of width w covers 6000w - 4w² of this
    // screen: 35856 at 6, but 41804 at 7, so a band wider than 6 fails here.
    EXPECT_LT(area, qint64(screen.width()) * screen.height() / 50);
    // A translucent veil covers the area; so does a band on an area too small to hollow.
    EXPECT_EQ(CaptureFlashWindow::shownRegion(screen, true), QRegion(QRect(QPoint(0, 0), screen)));
    EXPECT_EQ(CaptureFlashWindow::shownRegion(QSize(10, 10), false), QRegion(QRect(0, 0, 10, 10)));
}
