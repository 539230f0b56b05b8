/*
 * Sends synthetic mouse, wheel and key events to a shown canvas and checks both what its view
 * reports and what the document records. A fixture in the test body holds the document and a
 * canvas that displays it, so nothing carries over between tests. Input goes in at the view;
 * results are read back from the view's scale, page rectangle and cursor, from the scroll bars,
 * and from the document's zoom, tool and marks. Window points and image points differ by zoom and
 * scrolling, so the tests convert between them through the view.
 */
#include "app/markup/PinnedImageCanvas.h"
#include "app/markup/PinnedImageCanvasView.h"
#include "app/markup/PinnedImageDocument.h"
#include "app/markup/PinnedImageScrollView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

struct CanvasFixture {
    // Declared before the canvas, so it is destroyed after it: the canvas is given a raw pointer
    // to this document and must not outlive it.
    std::unique_ptr<PinnedImageDocument> doc;
    PinnedImageCanvas canvas;

    explicit CanvasFixture(QSize picture = QSize(800, 600), QSize window = QSize(640, 480)) {
        QImage image(picture, QImage::Format_RGB32);
        image.fill(Qt::white);
        doc = PinnedImageDocument::create(image);
        canvas.resize(window);
        canvas.setDocument(doc.get());
        canvas.show();
        // Lets the pending resize and show work run before a test reads any geometry. The second
        // pass picks up what handlers in the first may have queued.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    PinnedImageCanvasView* view() const { return canvas.canvasView(); }

    // The position is in view coordinates. The buttons argument is the state after the event, so a
    // release passes NoButton, and so does a hover. sendEvent delivers synchronously, so the
    // effects can be checked on the next line.
    void send(QEvent::Type type, QPointF position, Qt::MouseButtons buttons) {
        QMouseEvent event(type, position, view()->mapToGlobal(position), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(view(), &event);
    }
    // A drag between two image points, through the widget as a user does it.
    void dragInImage(QPointF from, QPointF to) {
        // Both ends are converted before the press, so nothing the drag does to the view can shift
        // the target.
        const QPointF start = view()->viewportPositionOf(from);
        const QPointF end = view()->viewportPositionOf(to);
        send(QEvent::MouseButtonPress, start, Qt::LeftButton);
        send(QEvent::MouseMove, (start + end) / 2, Qt::LeftButton);
        send(QEvent::MouseMove, end, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, end, Qt::NoButton);
    }
};

TEST(PinnedImageCanvas, FitsTheCropWithAMarginAndPublishesTheFitZoom) {
    CanvasFixture f(QSize(800, 600), QSize(448, 448));
    // (448 − 48) / 800 = 0.5 wins over 400 / 600.
    EXPECT_DOUBLE_EQ(f.view()->scale(), 0.5);
    // Polls while running the event loop, so the view may publish the zoom some time after it has
    // laid out the page.
    QTRY_COMPARE(f.doc->fittedZoom(), 0.5);
    // Centred: 400 × 300 in 448 × 448.
    EXPECT_EQ(f.view()->pageRect(), QRectF(24, 74, 400, 300));
    // A small picture is never enlarged to fit.
    CanvasFixture small(QSize(100, 50), QSize(448, 448));
    // The same fit would give 400 / 100 = 4 here, so the scale stops at 1.
    EXPECT_DOUBLE_EQ(small.view()->scale(), 1);
}

TEST(PinnedImageCanvas, DraggingARectangleAddsOneMarkInImagePixels) {
    for (const double zoom : {0.5, 2.0}) {
        SCOPED_TRACE(zoom);
        CanvasFixture f;
        f.doc->setZoom(zoom);
        ASSERT_DOUBLE_EQ(f.view()->scale(), zoom);
        if (zoom > 1) {
            // Scrolled somewhere into the enlarged picture.
            f.canvas.scrollView()->horizontalScrollBar()->setValue(300);
            f.canvas.scrollView()->verticalScrollBar()->setValue(200);
        }
        f.doc->chooseTool(PinnedImageTool::rectangle);
        // Inside the 400 × 300 page that zoom 0.5 centres in the window.
        const QPointF from = f.view()->imagePointAt(QPointF(150, 120));
        // At zoom 0.5 the page starts at ((640 − 400) / 2, (480 − 300) / 2) = (120, 90), so these
        // window points are image points (60, 60) and (460, 360).
        const QPointF to = f.view()->imagePointAt(QPointF(350, 270));
        f.dragInImage(from, to);
        ASSERT_EQ(f.doc->annotations().size(), 1);
        const QRectF bounds = f.doc->annotations()[0].bounds();
        EXPECT_EQ(bounds, QRectF(from, to));
        // The window drag spans 200 × 150, which is 400 × 300 image pixels at zoom 0.5 and 100 ×
        // 75 at zoom 2.
        EXPECT_EQ(bounds.size(), QSizeF(200, 150) / zoom);
        f.doc->undo();
        EXPECT_TRUE(f.doc->annotations().isEmpty());
    }
}

TEST(PinnedImageCanvas, WheelZoomKeepsThePointUnderThePointer) {
    CanvasFixture f(QSize(800, 600), QSize(448, 448));
    f.doc->setZoom(1); // larger than the window, so nothing clamps the scrolling
    f.canvas.scrollView()->horizontalScrollBar()->setValue(100);
    const QPointF pointer(100, 150);
    const QPointF before = f.view()->imagePointAt(pointer);
    // Eight notches of 120 must multiply the zoom by e^0.1 apiece, giving e^0.8, about 2.23.
    for (int notch = 0; notch < 8; ++notch) {
        QWheelEvent wheel(pointer, f.view()->mapToGlobal(pointer), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(f.view(), &wheel);
    }
    EXPECT_NEAR(*f.doc->zoom(), std::exp(0.8), 1e-9);
    const QPointF after = f.view()->imagePointAt(pointer);
    // Scroll bars hold whole numbers, so zooming about the pointer can round a little at a step;
    // the drift must stay within 1.5 image pixels.
    EXPECT_NEAR(after.x(), before.x(), 1.5);
    EXPECT_NEAR(after.y(), before.y(), 1.5);

    // Outside the picture the wheel scrolls instead.
    QWheelEvent outside(QPointF(2, 2), f.view()->mapToGlobal(QPointF(2, 2)), QPoint(), QPoint(0, 120),
                        Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    // Back at the fit of 0.5 the page starts at (24, 74), so (2, 2) lies in the margin. An empty
    // zoom afterwards shows that the wheel event did not set one.
    f.doc->fitZoom();
    QApplication::sendEvent(f.view(), &outside);
    EXPECT_FALSE(f.doc->zoom());
}

TEST(PinnedImageCanvas, PreciseScrollingZoomsFinerAndMomentumIsIgnored) {
    CanvasFixture f(QSize(800, 600), QSize(448, 448));
    const QPointF pointer(200, 200);
    auto wheel = [&](QPoint pixels, QPoint angle, Qt::ScrollPhase phase) {
        QWheelEvent event(pointer, f.view()->mapToGlobal(pointer), pixels, angle, Qt::NoButton,
                          Qt::AltModifier, phase, false);
        QApplication::sendEvent(f.view(), &event);
    };
    wheel(QPoint(0, 10), QPoint(0, 120), Qt::ScrollUpdate); // precise: 10 points is e^0.1
    // The document has no zoom of its own yet, so the first step starts from the fitted 0.5.
    EXPECT_NEAR(*f.doc->zoom(), 0.5 * std::exp(0.1), 1e-9);
    // Carries the same deltas as the next event, so the phase alone decides that this one is
    // dropped.
    wheel(QPoint(0, 500), QPoint(0, 6000), Qt::ScrollMomentum);
    EXPECT_NEAR(*f.doc->zoom(), 0.5 * std::exp(0.1), 1e-9);
    // At 0.01 per point, 500 points would be e^5; the cap leaves e^0.5, and the exponent goes from
    // 0.1 to 0.6.
    wheel(QPoint(0, 500), QPoint(0, 6000), Qt::ScrollUpdate); // one event changes by e^0.5 at most
    EXPECT_NEAR(*f.doc->zoom(), 0.5 * std::exp(0.6), 1e-9);
    // X11 turns the wheel sideways while Alt is held.
    wheel(QPoint(), QPoint(-120, 0), Qt::NoScrollPhase);
    // The sideways −120 counts as one notch down, taking the exponent from 0.6 to 0.5.
    EXPECT_NEAR(*f.doc->zoom(), 0.5 * std::exp(0.5), 1e-9);
}

TEST(PinnedImageCanvas, TheCursorSaysWhatADragWillDo) {
    CanvasFixture f(QSize(800, 600), QSize(448, 448));
    auto hover = [&](QPointF position) {
        f.send(QEvent::MouseMove, position, Qt::NoButton);
        // A widget without a cursor of its own reports its parent's, so the attribute is checked
        // first and an unset cursor counts as the arrow.
        return f.view()->testAttribute(Qt::WA_SetCursor) ? f.view()->cursor().shape() : Qt::ArrowCursor;
    };
    const QPointF inside = f.view()->pageRect().center();
    EXPECT_EQ(hover(inside), Qt::ArrowCursor); // fits: nothing to pan
    f.doc->chooseTool(PinnedImageTool::rectangle);
    EXPECT_EQ(hover(inside), Qt::CrossCursor);
    EXPECT_EQ(hover(QPointF(2, 2)), Qt::ArrowCursor); // outside the picture
    f.doc->chooseTool(PinnedImageTool::select);
    EXPECT_EQ(hover(inside), Qt::ArrowCursor);
    // Choosing the current tool again puts it down, and panning needs no tool in hand.
    f.doc->chooseTool(PinnedImageTool::select);
    f.doc->setZoom(2);
    EXPECT_EQ(hover(QPointF(200, 200)), Qt::OpenHandCursor);
    f.send(QEvent::MouseButtonPress, QPointF(200, 200), Qt::LeftButton);
    EXPECT_EQ(f.view()->cursor().shape(), Qt::ClosedHandCursor);
    // Read as a baseline, because the zoom may have left the bar anywhere in its range.
    const int scrolled = f.canvas.scrollView()->horizontalScrollBar()->value();
    f.send(QEvent::MouseMove, QPointF(150, 200), Qt::LeftButton);
    EXPECT_EQ(f.canvas.scrollView()->horizontalScrollBar()->value(), scrolled + 50); // the image follows
    f.send(QEvent::MouseButtonRelease, QPointF(150, 200), Qt::NoButton);
    EXPECT_EQ(f.view()->cursor().shape(), Qt::OpenHandCursor);
}

TEST(PinnedImageCanvas, EscapeWalksBackThenPassesToTheWindow) {
    CanvasFixture f;
    QSignalSpy passed(&f.canvas, &PinnedImageCanvas::escapePassedOn);
    f.doc->chooseTool(PinnedImageTool::pen);
    const QPointF start = f.view()->viewportPositionOf(QPointF(300, 300));
    f.send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    f.send(QEvent::MouseMove, start + QPointF(20, 5), Qt::LeftButton);
    // Without a draft in progress the first Escape would put the pen down instead, and the steps
    // below would be off by one.
    ASSERT_TRUE(f.view()->gestures()->draft());
    // One Escape undoes one level: the first drops the draft and keeps the pen, the second puts
    // the pen down, and the third, with nothing left to cancel, reaches the signal.
    QTest::keyClick(f.view(), Qt::Key_Escape);
    EXPECT_FALSE(f.view()->gestures()->draft());
    EXPECT_EQ(f.doc->tool(), PinnedImageTool::pen);
    QTest::keyClick(f.view(), Qt::Key_Escape);
    EXPECT_FALSE(f.doc->tool());
    EXPECT_EQ(passed.size(), 0);
    QTest::keyClick(f.view(), Qt::Key_Escape);
    EXPECT_EQ(passed.size(), 1);
}

} // namespace
