#include "app/shell/ColorSamplerView.h"

#include "app/capture/picker/CaptureSelectionPanel.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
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

// The pointer stands on a whole device pixel d; the toolkit reports the point d / scale.
TEST(ColorSamplerView, APointerOnAnyDevicePixelMapsBackToThatPixel) {
    struct Case {
        double scale;
        int devicePixel;
    };
    const Case cases[] = {{2, 0},    {2, 20},     {2, 21},   {2, 1079},    {2, 1919}, {1.5, 21},
                          {1.5, 22}, {1.5, 1619}, {1.25, 7}, {1.25, 1349}, {1, 0},    {1, 1919}};
    for (const Case& c : cases) {
        const QSize picture(1920, 1080);
        const QSize view(int(1920 / c.scale), int(1080 / c.scale));
        const double point = c.devicePixel / c.scale;
        const int expectedY = std::min(c.devicePixel, 1079);
        EXPECT_EQ(ColorSamplerView::pixelAt(QPointF(point, std::min(point, 1079 / c.scale)), view, picture),
                  QPoint(c.devicePixel, expectedY))
            << "scale " << c.scale << ", device pixel " << c.devicePixel;
    }
}

// A picture whose every pixel has its own colour: red and green are x and y.
QImage coordinatePicture(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            picture.setPixelColor(x, y, QColor(x % 256, y % 256, x / 256 * 16 + y / 256));
    }
    return picture;
}

void moveTo(QWidget& view, QPointF position) {
    QMouseEvent move(QEvent::MouseMove, position, view.mapToGlobal(position), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
}

void pressAt(QWidget& view, QPointF position) {
    QMouseEvent press(QEvent::MouseButtonPress, position, view.mapToGlobal(position), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &press);
}

TEST(ColorSamplerView, AtScaleTwoTheLoupeAndTheClickTakeThePixelUnderThePointerAtOddAndEvenPositions) {
    const QImage picture = coordinatePicture(QSize(400, 300));
    ColorSamplerView view(picture);
    view.resize(200, 150);
    std::optional<QColor> picked;
    view.onPick = [&](const QColor& color) { picked = color; };
    for (const QPoint device : {QPoint(21, 41), QPoint(20, 40), QPoint(21, 40), QPoint(399, 299)}) {
        const QPointF point(device.x() / 2.0, device.y() / 2.0);
        moveTo(view, point);
        ASSERT_TRUE(view.focusPixel());
        EXPECT_EQ(*view.focusPixel(), device);
        picked.reset();
        pressAt(view, point);
        ASSERT_TRUE(picked);
        EXPECT_EQ(*picked, picture.pixelColor(device)) << device.x() << "," << device.y();
    }
}

// Two screens side by side: a scale-2 one of 960 x 540 points on the left, a scale-1
// one of 1920 x 1080 on the right.
TEST(ColorSamplerView, BeyondTheScreensEdgeTheLoupeShowsTheNeighbouringScreensPixels) {
    const ColorSamplerView::Screen left{QRect(0, 0, 960, 540), coordinatePicture(QSize(1920, 1080))};
    const ColorSamplerView::Screen right{QRect(960, 0, 1920, 1080), coordinatePicture(QSize(1920, 1080))};
    struct Case {
        QPoint pixel;
        std::optional<QPoint> onRight; // none: the left screen's own pixel
        bool none = false;
    };
    const Case cases[] = {
        {{1919, 10}, std::nullopt},
        {{1920, 10}, QPoint(0, 5)}, // the right screen's first column, half as fine
        {{1921, 11}, QPoint(0, 5)},
        {{1922, 12}, QPoint(1, 6)},
        {{-1, 10}, std::nullopt, true},    // nothing left of the left screen
        {{100, 1080}, std::nullopt, true}, // nor below it
    };
    for (const Case& c : cases) {
        const std::optional<QColor> color = ColorSamplerView::colorAround(c.pixel, left, {right});
        const auto at = ::testing::Message() << c.pixel.x() << "," << c.pixel.y();
        if (c.none) {
            EXPECT_FALSE(color) << at;
        } else {
            ASSERT_TRUE(color) << at;
            EXPECT_EQ(*color,
                      c.onRight ? right.picture.pixelColor(*c.onRight) : left.picture.pixelColor(c.pixel))
                << at;
        }
    }
    // The other way round: left of the right screen's first column lies the left screen.
    EXPECT_EQ(ColorSamplerView::colorAround(QPoint(-1, 10), right, {left}),
              left.picture.pixelColor(1919, 21));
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

// On the display the pointer stands on device pixel d; the toolkit reports the point
// round(d / scale), so at scale 2 an odd pixel reads as the next one, and a screen's
// last column or row as a point past the view, where the press reaches the window
// around it. With the pointer read from the display, the loupe and the click take
// the pixel d itself, on every edge.
TEST(ColorSamplerView, WithThePointerReadFromTheDisplayTheClickTakesThePixelUnderItAtEveryScale) {
    const QImage picture = coordinatePicture(QSize(1920, 1080));
    const QPoint devices[] = {{1001, 501}, {1000, 500},  {0, 0},      {1919, 0},
                              {0, 1079},   {1919, 1079}, {1918, 1078}};
    for (const double scale : {1.0, 1.5, 2.0}) {
        auto* view = new ColorSamplerView(picture);
        CaptureSelectionPanel window(view);
        window.resize(int(1920 / scale), int(1080 / scale));
        view->setGeometry(window.rect());
        view->watchWindow();
        QPoint device;
        view->devicePointer = [&] { return std::optional<QPoint>(device); };
        std::optional<QColor> picked;
        view->onPick = [&](const QColor& color) { picked = color; };
        for (const QPoint at : devices) {
            device = at;
            const QPointF point(std::round(at.x() / scale), std::round(at.y() / scale));
            // Where the toolkit sends the press: the view, or the window past its edge.
            QWidget& receiver =
                view->rect().contains(point.toPoint()) ? static_cast<QWidget&>(*view) : window;
            const auto trace = ::testing::Message()
                               << "scale " << scale << ", pixel " << at.x() << "," << at.y();
            moveTo(receiver, point);
            ASSERT_TRUE(view->focusPixel()) << trace;
            EXPECT_EQ(*view->focusPixel(), at) << trace;
            picked.reset();
            pressAt(receiver, point);
            ASSERT_TRUE(picked) << trace;
            EXPECT_EQ(*picked, picture.pixelColor(at)) << trace;
        }
    }
}

} // namespace
