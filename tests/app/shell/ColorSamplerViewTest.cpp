#include "app/shell/ColorSamplerView.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

TEST(ColorSamplerView, APointMapsToThePictureAtItsPixelsPerPointKeptInside) {
    // A screen of 2 pixels per point.
    const QSize view(960, 540);
    const QSize picture(1920, 1080);
    EXPECT_EQ(ColorSamplerView::pixelAt(QPointF(0, 0), view, picture), QPoint(0, 0));
    EXPECT_EQ(ColorSamplerView::pixelAt(QPointF(10.6, 20.2), view, picture), QPoint(21, 40));
    EXPECT_EQ(ColorSamplerView::pixelAt(QPointF(959.9, 539.9), view, picture), QPoint(1919, 1079));
    EXPECT_EQ(ColorSamplerView::pixelAt(QPointF(2000, -5), view, picture), QPoint(1919, 0));
}

TEST(ColorSamplerView, TheLoupeSitsBelowRightOfThePointerAndFlipsAtTheEdges) {
    const QSize view(1920, 1080);
    const int side = ColorSamplerView::loupePixels * ColorSamplerView::loupeZoom;
    const int height = side + ColorSamplerView::labelHeight;
    const int offset = ColorSamplerView::loupeOffset;
    EXPECT_EQ(ColorSamplerView::loupeRect(QPoint(100, 100), view),
              QRect(100 + offset, 100 + offset, side, height));
    EXPECT_EQ(ColorSamplerView::loupeRect(QPoint(1900, 1070), view),
              QRect(1900 - offset - side, 1070 - offset - height, side, height));
}

TEST(ColorSamplerView, AClickPicksThePixelUnderThePointerAndTheLoupeNamesIt) {
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter(&picture).fillRect(QRect(100, 100, 50, 50), QColor(255, 0, 0));
    ColorSamplerView view(picture);
    view.resize(picture.size());
    std::optional<QColor> picked;
    view.onPick = [&](const QColor& color) { picked = color; };
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    QTest::mouseMove(&view, QPoint(120, 130));
    ASSERT_TRUE(view.focusPixel());
    EXPECT_EQ(*view.focusPixel(), QPoint(120, 130));
    EXPECT_EQ(ColorSamplerView::colorText(picture.pixelColor(*view.focusPixel())), QStringLiteral("#FF0000"));
    // The loupe shows the focus pixel's colour at its centre.
    const QImage shown = view.grab().toImage();
    const QRect loupe = ColorSamplerView::loupeRect(QPoint(120, 130), view.size());
    const int centre =
        ColorSamplerView::loupePixels / 2 * ColorSamplerView::loupeZoom + ColorSamplerView::loupeZoom / 2;
    EXPECT_EQ(shown.pixelColor(loupe.topLeft() + QPoint(centre, centre)), QColor(255, 0, 0));

    QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_FALSE(picked);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(120, 130));
    ASSERT_TRUE(picked);
    EXPECT_EQ(*picked, QColor(255, 0, 0));
}

} // namespace
