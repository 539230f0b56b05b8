/*
 * Puts a real preview panel on the primary screen and moves the real pointer over its tile. The
 * test feeds one item through the controller in the order insert, screen, panel, layout, front,
 * timer, then reads hover and countdown back from the item it still shares with the stack. It
 * needs a display where the pointer can be placed, and it waits on the event loop because hover
 * arrives asynchronously.
 */
#include "app/capture/flow/CaptureWindows.h"
#include "app/capture/previews/CapturePreviewController.h"
#include "app/capture/previews/CapturePreviewStackView.h"
#include "app/capture/previews/CapturePreviewTile.h"
#include "app/capture/previews/CapturePreviewWindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace brovik;

// The panel never becomes the active window, so the pointer's entering and leaving a
// tile is all it learns of the user; the X server's crossing events must reach it.
TEST(CapturePreviewPanel, ThePointerOverATilePausesItWithoutActivatingThePanel) {
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    CapturePreviewController controller;
    QImage image(640, 400, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    auto item = std::make_shared<CapturePreviewItem>(image, QColor(Qt::blue), std::nullopt,
                                                     ClipContent::image(QByteArrayLiteral("png")), 30.0,
                                                     [](QPointF) {});
    controller.stack().insert(item);
    controller.setScreen(CaptureWindows::globalFrame(primary->availableGeometry()));
    QCursor::setPos(primary->geometry().center());
    controller.makePanel();
    controller.layout();
    controller.panel()->orderFront();
    controller.startTimer();

    auto* window = dynamic_cast<CapturePreviewWindow*>(controller.panel());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect available = primary->availableGeometry();
    // QRect::bottom() is top + height - 1, so the + 1 gives the true lower edge. One tile makes a
    // panel 200 high, set 8 in from the left and bottom; y runs downwards here.
    EXPECT_EQ(window->geometry(), QRect(available.left() + 8, available.bottom() + 1 - 8 - 200, 232, 200));

    CapturePreviewTile* tile = window->stackView()->tile(item->id());
    ASSERT_NE(tile, nullptr);
    QCursor::setPos(tile->mapToGlobal(QPoint(108, 90)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->hovering() && item->hoveringImage(); }));
    EXPECT_FALSE(window->isActiveWindow());
    const double paused = *item->remaining();
    QTest::qWait(600);
    // The equality is exact because a paused countdown subtracts nothing, not merely little,
    // during the 600 ms.
    EXPECT_EQ(item->remaining(), paused);

    QCursor::setPos(primary->geometry().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !item->hovering() && !item->hoveringImage(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return *item->remaining() < paused; }));
    controller.closeAll();
}
