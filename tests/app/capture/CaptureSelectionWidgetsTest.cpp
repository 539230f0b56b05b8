/*
 * Drives the picker's view and toolbar inside a real panel with synthesised mouse and key events,
 * then checks callbacks, drawn pixels, button states and window geometry. The view turns widget
 * positions, whose y grows downwards, into screen points whose y grows upwards before it reports a
 * selection. The toolbar shares one state object with the test: a click on a mode or timer button
 * changes that state, and a change of phase made on the state shows up in the buttons and the
 * status pill.
 */
#include "app/capture/picker/CaptureSelectionPanel.h"
#include "app/capture/picker/CaptureSelectionToolbar.h"
#include "app/capture/picker/CaptureSelectionView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace brovik;

TEST(CaptureSelectionWidgets, DragReportsTheRectangleInTheScreensOwnPointsAndDimsTheRest) {
    QImage frozen(400, 300, QImage::Format_RGB32);
    // A uniform grey makes the expected brightness inside and outside the selection a matter of
    // simple arithmetic.
    frozen.fill(qRgb(128, 128, 128));
    auto* view = new CaptureSelectionView(QSize(400, 300), frozen);
    CaptureSelectionPanel panel(view);
    panel.resize(400, 300);
    QList<QRectF> selected;
    QList<QRectF> measured;
    view->onSelect = [&](const QRectF& rect) { selected.append(rect); };
    view->measureSelection = [&](const QRectF& rect) {
        measured.append(rect);
        return QSizeF(rect.width() * 2, rect.height() * 2);
    };
    int cancels = 0;
    panel.onCancel = [&] { ++cancels; };
    panel.show();

    // The drag spans 100 x 60 points, which the doubling measure turns into the 200 x 120 pixels
    // shown in the badge.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(20, 30));
    QTest::mouseMove(view, QPoint(120, 90));
    // Mid-drag: the badge reads the measured size of the rectangle.
    ASSERT_TRUE(view->gesture().measurementText());
    EXPECT_EQ(*view->gesture().measurementText(), QStringLiteral("200 \u00d7 120 px"));
    EXPECT_EQ(view->accessibleDescription(), QStringLiteral("200 \u00d7 120 px"));
    // Pixel positions in the grabbed picture match widget positions at a device pixel ratio of 1,
    // which the checks below rely on.
    const QImage mid = view->grab().toImage();
    EXPECT_EQ(mid.pixel(70, 60), qRgb(128, 128, 128));     // inside: full brightness
    // 128 * 0.72 is 92.16, so one level of tolerance absorbs the rounding of the blend.
    EXPECT_NEAR(qRed(mid.pixel(300, 250)), 128 * 0.72, 1); // outside: dimmed by 28 %
    // A white outline just inside the selection's edge.
    EXPECT_TRUE(mid.pixel(20, 60) == qRgb(255, 255, 255) || mid.pixel(21, 60) == qRgb(255, 255, 255));

    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(120, 90));
    // y turned upwards from the bottom edge: rows 30 to 90 of 300 are 210 to 270.
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front(), QRectF(20, 210, 100, 60));
    // The badge belongs to the drag and goes with the release, even though the selection was
    // reported.
    EXPECT_FALSE(view->gesture().measurementText());

    // A click and a small drag report nothing.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    // Ten points each way is below the minimum of sixteen, so the count stays at the one selection
    // reported earlier.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    QTest::mouseMove(view, QPoint(210, 210));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(210, 210));
    EXPECT_EQ(selected.size(), 1);

    // Escape cancels; other keys do not.
    QTest::keyClick(&panel, Qt::Key_A);
    EXPECT_EQ(cancels, 0);
    // The key is sent to the panel, not to the view inside it, so it is the panel that turns
    // Escape into a cancel.
    QTest::keyClick(&panel, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    panel.onCancel = nullptr;
    QTest::keyClick(&panel, Qt::Key_Escape); // consumed without a callback
}

TEST(CaptureSelectionWidgets, ToolbarFollowsItsStateAndOnlyCancelWorksWhileBusy) {
    auto state = std::make_shared<CaptureToolbarState>(ScreenCaptureKind::area, 0);
    int selects = 0;
    // Choosing a mode is reported through the shared state, while full screen and cancel are
    // callbacks of the toolbar itself.
    state->onSelectMode = [&] { ++selects; };
    auto* toolbar = new CaptureSelectionToolbar(state);
    CaptureSelectionPanel panel(toolbar);
    panel.resize(700, 56);
    int fullScreens = 0;
    int cancels = 0;
    toolbar->captureFullScreen = [&] { ++fullScreens; };
    toolbar->cancel = [&] { ++cancels; };
    panel.show();

    EXPECT_TRUE(toolbar->button(QStringLiteral("Area"))->isChecked());
    // The mode is already selected, yet the click must still be reported.
    toolbar->button(QStringLiteral("Area"))->click();
    EXPECT_EQ(selects, 1);
    toolbar->button(QStringLiteral("Full Screen"))->click();
    EXPECT_EQ(fullScreens, 1);
    // Full Screen acts at once and is not a lasting mode, so its button does not stay checked
    // after a click.
    EXPECT_FALSE(toolbar->button(QStringLiteral("Full Screen"))->isChecked());
    EXPECT_EQ(toolbar->button(QStringLiteral("Full Screen"))->toolTip(),
              QStringLiteral("Capture the screen containing this toolbar"));
    // The click writes the delay into the shared state, and the tooltip of another button follows
    // from there.
    toolbar->button(QStringLiteral("5s"))->click();
    EXPECT_EQ(state->delay(), 5);
    EXPECT_EQ(toolbar->button(QStringLiteral("Full Screen"))->toolTip(),
              QStringLiteral("Capture this screen after 5 seconds"));
    toolbar->button(QStringLiteral("Scrolling"))->click();
    EXPECT_EQ(state->kind(), ScreenCaptureKind::scrolling);
    EXPECT_TRUE(toolbar->button(QStringLiteral("Scrolling"))->isChecked());
    EXPECT_FALSE(toolbar->button(QStringLiteral("Area"))->isChecked());
    EXPECT_FALSE(toolbar->button(QStringLiteral("3s"))->isEnabled()); // no timer for scrolling
    // The timer buttons are disabled for scrolling, but the chosen delay is kept and stays marked.
    EXPECT_TRUE(toolbar->button(QStringLiteral("5s"))->isChecked());

    state->setPhase(CaptureToolbarPhase::processing);
    EXPECT_TRUE(toolbar->statusPill()->isVisible());
    // The text follows the phase, not the kind: the selected kind is still scrolling here.
    EXPECT_EQ(toolbar->statusPill()->text(), QStringLiteral("Recognizing text…"));
    EXPECT_EQ(toolbar->button(QStringLiteral("Cancel"))->toolTip(),
              QStringLiteral("Cancel text recognition (Escape)"));
    EXPECT_EQ(toolbar->button(QStringLiteral("Cancel"))->accessibleName(), QStringLiteral("Cancel capture"));
    EXPECT_FALSE(toolbar->button(QStringLiteral("OCR"))->isEnabled());
    EXPECT_FALSE(toolbar->grip()->isEnabled());
    // These clicks arrive as mouse events, which a disabled button ignores, so the kind and the
    // full-screen count must stay as they were.
    QTest::mouseClick(toolbar->button(QStringLiteral("OCR")), Qt::LeftButton);
    QTest::mouseClick(toolbar->button(QStringLiteral("Full Screen")), Qt::LeftButton);
    EXPECT_EQ(state->kind(), ScreenCaptureKind::scrolling);
    EXPECT_EQ(fullScreens, 1);
    QTest::mouseClick(toolbar->button(QStringLiteral("Cancel")), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);

    state->setPhase(CaptureToolbarPhase::selecting);
    EXPECT_FALSE(toolbar->statusPill()->isVisible());
    EXPECT_TRUE(toolbar->button(QStringLiteral("OCR"))->isEnabled());
}

TEST(CaptureSelectionWidgets, TheGripMovesTheToolbarAndDropsItWhereTheScreenAllows) {
    auto state = std::make_shared<CaptureToolbarState>(ScreenCaptureKind::area, 0);
    auto* toolbar = new CaptureSelectionToolbar(state);
    CaptureSelectionPanel panel(toolbar);
    panel.setGeometry(100, 100, 700, 56);
    QList<QRect> dropped;
    // The callback receives the geometry where the toolbar was dropped and returns the one it must
    // take. The fixed answer of (8, 8) differs from the drop position, so the test can tell that
    // the answer is applied.
    toolbar->keepOnScreen = [&](const QRect& geometry) {
        dropped.append(geometry);
        return QRect(QPoint(8, 8), geometry.size());
    };
    panel.show();

    QTest::mousePress(toolbar->grip(), Qt::LeftButton, Qt::NoModifier, QPoint(16, 28));
    EXPECT_EQ(toolbar->grip()->cursor().shape(), Qt::ClosedHandCursor);
    // The pointer moves 216 - 16 = 200 to the right and not at all down, which takes the panel
    // from x 100 to 300.
    QTest::mouseMove(toolbar->grip(), QPoint(216, 28));
    EXPECT_EQ(panel.pos(), QPoint(300, 100));
    // The release adds no movement of its own: the geometry handed over is the one the last move
    // reached.
    QTest::mouseRelease(toolbar->grip(), Qt::LeftButton, Qt::NoModifier, QPoint(216, 28));
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped.front(), QRect(300, 100, 700, 56));
    EXPECT_EQ(panel.geometry(), QRect(8, 8, 700, 56));
    EXPECT_EQ(toolbar->grip()->cursor().shape(), Qt::OpenHandCursor);

    // While busy the grip does not move the toolbar.
    state->setPhase(CaptureToolbarPhase::processing);
    // The same gesture as before must now leave the panel in place and must not ask for a drop
    // position, so the list keeps its single entry.
    QTest::mousePress(toolbar->grip(), Qt::LeftButton, Qt::NoModifier, QPoint(16, 28));
    QTest::mouseMove(toolbar->grip(), QPoint(216, 28));
    QTest::mouseRelease(toolbar->grip(), Qt::LeftButton, Qt::NoModifier, QPoint(216, 28));
    EXPECT_EQ(panel.geometry(), QRect(8, 8, 700, 56));
    EXPECT_EQ(dropped.size(), 1);
}
