/*
 * Shows the canvas view as the viewport of a scroll area and works out where the picture lies in
 * it. Zoom, crop and size changes all lead to relayout, which computes scale, centring and scroll
 * ranges and passes them on through syncCanvas. Pinches and wheel turns with a zoom key go through
 * zoomAbout, which leaves an anchor for the next relayout so the point under the pointer stays
 * put. Plain scrolling and panning only move the scroll bars, whose values reach the canvas
 * through scrollContentsBy.
 */
#include "app/markup/PinnedImageScrollView.h"

#include "app/markup/PinnedImageCanvasView.h"
#include "app/markup/PinnedImageDocument.h"

#include <QNativeGestureEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace brovik {

PinnedImageScrollView::PinnedImageScrollView(QWidget* parent)
    : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // Must come before any use of canvasView(), which casts the viewport to this type without a
    // check.
    setViewport(new PinnedImageCanvasView);
    connect(canvasView(), &PinnedImageCanvasView::panBy, this, [this](QPointF delta) {
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + int(std::lround(delta.x())));
        verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::lround(delta.y())));
    });
    setDisplayMode(false);
}

PinnedImageCanvasView* PinnedImageScrollView::canvasView() const {
    return static_cast<PinnedImageCanvasView*>(viewport());
}

void PinnedImageScrollView::setDocument(PinnedImageDocument* document) {
    if (document_)
        document_->disconnect(this);
    document_ = document;
    canvasView()->setDocument(document);
    if (document) {
        connect(document, &PinnedImageDocument::zoomChanged, this, &PinnedImageScrollView::relayout);
        connect(document, &PinnedImageDocument::cropRectChanged, this, &PinnedImageScrollView::relayout);
    }
    relayout();
}

void PinnedImageScrollView::setDisplayMode(bool displayMode) {
    displayMode_ = displayMode;
    const Qt::ScrollBarPolicy policy = displayMode ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    setHorizontalScrollBarPolicy(policy);
    setVerticalScrollBarPolicy(policy);
    canvasView()->setDisplayMode(displayMode);
}

void PinnedImageScrollView::relayout() {
    const double cw = viewport()->width();
    const double ch = viewport()->height();
    if (!document_ || cw <= 0 || ch <= 0) {
        syncCanvas();
        return;
    }
    const QRectF crop = document_->cropRect();
    // Leaves 48 points free in each direction and never enlarges beyond 1. A 2000 × 1000 crop in a
    // 1048 × 848 viewport gives min(0.5, 0.8, 1) = 0.5.
    const double fit =
        std::min({std::max(cw - 48, 1.0) / crop.width(), std::max(ch - 48, 1.0) / crop.height(), 1.0});
    if (fit != document_->fittedZoom()) {
        // Published after this layout pass, so the document never changes during one.
        QTimer::singleShot(0, document_.data(), [document = document_, fit] {
            if (document && document->fittedZoom() != fit)
                document->setFittedZoom(fit);
        });
    }

    // An anchor serves for one layout only; without one the centre of the viewport is held.
    const QPointF anchor = zoomAnchor_.value_or(QPointF(cw / 2, ch / 2));
    zoomAnchor_.reset();
    const QPointF visibleOrigin(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const double oldScale = scale_;
    // The crop position under the anchor, taken with the old scale and origin, so it has to be
    // computed before both are overwritten below.
    const QPointF underAnchor = (visibleOrigin + anchor - imageOrigin_) / oldScale;

    scale_ = document_->zoom().value_or(fit);
    // The frame is at least as large as the viewport, which centres a smaller picture: a crop 400
    // wide at scale 1 in a viewport 1000 wide starts at 300, with nothing to scroll.
    const QSizeF frame(std::max(crop.width() * scale_, cw), std::max(crop.height() * scale_, ch));
    imageOrigin_ =
        QPointF((frame.width() - crop.width() * scale_) / 2, (frame.height() - crop.height() * scale_) / 2);

    const int maxX = std::max(0, int(std::ceil(frame.width() - cw)));
    const int maxY = std::max(0, int(std::ceil(frame.height() - ch)));
    // Changing a range can shift the bar's value. With signals blocked, scrollContentsBy does not
    // pass the canvas a half-updated geometry; it gets the final one at the end.
    const QSignalBlocker blockH(horizontalScrollBar());
    const QSignalBlocker blockV(verticalScrollBar());
    horizontalScrollBar()->setRange(0, maxX);
    verticalScrollBar()->setRange(0, maxY);
    horizontalScrollBar()->setPageStep(int(cw));
    verticalScrollBar()->setPageStep(int(ch));
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    if (scale_ != oldScale) {
        // Keep the image position under the anchor where it was.
        const QPointF origin = underAnchor * scale_ + imageOrigin_ - anchor;
        horizontalScrollBar()->setValue(std::clamp(int(std::lround(origin.x())), 0, maxX));
        verticalScrollBar()->setValue(std::clamp(int(std::lround(origin.y())), 0, maxY));
    }
    syncCanvas();
}

void PinnedImageScrollView::syncCanvas() {
    canvasView()->setGeometryState(scale_, imageOrigin_,
                                   QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()));
}

bool PinnedImageScrollView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::Paint:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
        // The canvas view handles these itself.
        return false;
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture && document_) {
            zoomAbout(gesture->position(), 1 + gesture->value());
            return true;
        }
        return false;
    }
    default:
        return QAbstractScrollArea::viewportEvent(event);
    }
}

void PinnedImageScrollView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void PinnedImageScrollView::scrollContentsBy(int, int) {
    syncCanvas();
}

void PinnedImageScrollView::wheelEvent(QWheelEvent* event) {
    const bool zoomKey = event->modifiers() & (Qt::AltModifier | Qt::ControlModifier);
    if (!zoomKey || !document_ || !canvasView()->pageRect().contains(event->position())) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    event->accept();
    // Momentum events are swallowed, so the zoom stops when the fingers leave the trackpad.
    if (event->phase() == Qt::ScrollMomentum)
        return;
    // X11 turns the wheel sideways while Alt is held.
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    double x = 0;
    if (!pixels.isNull())
        x = (pixels.y() != 0 ? pixels.y() : pixels.x()) * 0.01; // precise deltas, in points
    else
        x = (angle.y() != 0 ? angle.y() : angle.x()) / 120.0 * 0.1; // wheel notches, as lines
    if (x == 0)
        return;
    // The exponential makes equal turns up and down cancel out. One notch of 120 gives x = 0.1, a
    // factor of about 1.105, and the clamp keeps a single event between about 0.61 and 1.65.
    zoomAbout(event->position(), std::exp(std::clamp(x, -0.5, 0.5)));
}

void PinnedImageScrollView::zoomAbout(QPointF position, double factor) {
    // The anchor must be set first, because a zoomChanged from setZoom runs relayout at once and
    // uses it up. The second relayout then finds the scale unchanged and moves nothing. If the
    // zoom did not change, it clears the anchor so that a later layout cannot pick it up.
    zoomAnchor_ = position;
    document_->setZoom(scale_ * factor);
    relayout();
}

} // namespace brovik
