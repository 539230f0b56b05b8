/*
 * Checks the rounded outline first as a region computed from a rectangle and a radius, then as the
 * mask a shown widget carries. The second test supplies the compositor answer through a callback,
 * so both outcomes run on the same desktop.
 */
#include "app/windowing/WindowShape.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace brovik;

TEST(WindowShape, ARoundedRectangleLeavesItsCornersOut) {
    const QRegion shape = WindowShape::rounded(QRect(10, 20, 100, 60), 12);
    EXPECT_EQ(shape.boundingRect(), QRect(10, 20, 100, 60));
    // Radius 12 centres the top-left arc on (22, 32): (14, 24) is about 11.3 away and stays in,
    // while (11, 21) below is about 15.6 away and is cut.
    for (const QPoint inside : {QPoint(60, 50), QPoint(10, 50), QPoint(60, 20), QPoint(14, 24)})
        EXPECT_TRUE(shape.contains(inside)) << inside.x() << "," << inside.y();
    for (const QPoint corner :
         {QPoint(10, 20), QPoint(109, 20), QPoint(10, 79), QPoint(109, 79), QPoint(11, 21)})
        EXPECT_FALSE(shape.contains(corner)) << corner.x() << "," << corner.y();
    EXPECT_TRUE(WindowShape::rounded(QRect(), 12).isEmpty());
}

TEST(WindowShape, TheWindowIsCutToItsShapeOnlyWithoutACompositor) {
    for (const bool compositing : {false, true}) {
        SCOPED_TRACE(compositing);
        QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        window.resize(200, 80);
        WindowShape::keepRounded(&window, 16, [&compositing] { return compositing; });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Qt reports an empty mask for a widget that has none.
        EXPECT_EQ(window.mask().isEmpty(), compositing);
        if (!compositing) {
            EXPECT_FALSE(window.mask().contains(QPoint(0, 0)));
            EXPECT_TRUE(window.mask().contains(QPoint(100, 40)));
            // Resized: the mask follows.
            window.resize(300, 100);
            EXPECT_TRUE(window.mask().contains(QPoint(250, 50)));
            EXPECT_FALSE(window.mask().contains(QPoint(299, 99)));
        }
    }
}
