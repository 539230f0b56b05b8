/*
 * Paints a pinned image with its marks and turns mouse and Escape events into calls on a gesture
 * controller. The scale, image origin and scroll offset pushed in through setGeometryState fix how
 * image pixels map to the viewport, and painting, pointer positions and repaint areas share that
 * mapping. Press and move feed image points to the controller; the document's signals then cause
 * repaints, while the handlers themselves repaint the area of a draft. The controller is built for
 * one document, so the handlers check document_ before they touch it.
 */
#include "app/markup/PinnedImageCanvasView.h"

#include "app/markup/PinnedImageDocument.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace brovik {

PinnedImageCanvasView::PinnedImageCanvasView(QWidget* parent)
    : QWidget(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background, so paintEvent has to cover the whole event rectangle
    // itself, which it does before its first return.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

PinnedImageCanvasView::~PinnedImageCanvasView() = default;

QColor PinnedImageCanvasView::canvasColor(bool dark) {
    return dark ? QColor::fromRgbF(0.105f, 0.115f, 0.13f) : QColor::fromRgbF(0.94f, 0.95f, 0.965f);
}

void PinnedImageCanvasView::setDocument(PinnedImageDocument* document) {
    if (document_ == document)
        return;
    if (document_)
        document_->disconnect(this);
    document_ = document;
    gestures_ = document ? std::make_unique<MarkupGestureController>(*document) : nullptr;
    if (document) {
        auto repaint = [this] { update(); };
        connect(document, &PinnedImageDocument::annotationsChanged, this, repaint);
        connect(document, &PinnedImageDocument::selectionChanged, this, repaint);
        connect(document, &PinnedImageDocument::cropRectChanged, this, repaint);
        // A tool can change with the pointer at rest, so the cursor is worked out from its current
        // position instead of waiting for a move.
        connect(document, &PinnedImageDocument::toolChanged, this, [this] {
            updateCursor(mapFromGlobal(QCursor::pos()));
            update();
        });
    }
    update();
}

void PinnedImageCanvasView::setDisplayMode(bool displayMode) {
    if (displayMode_ == displayMode)
        return;
    displayMode_ = displayMode;
    update();
}

void PinnedImageCanvasView::setGeometryState(double scale, QPointF imageOrigin, QPoint scrollOffset) {
    if (scale_ == scale && imageOrigin_ == imageOrigin && scrollOffset_ == scrollOffset)
        return;
    scale_ = scale;
    imageOrigin_ = imageOrigin;
    scrollOffset_ = scrollOffset;
    update();
}

// Undoes scrolling, the page offset, the scale and the crop offset. With the origin at (10, 20),
// no scrolling, scale 2 and a crop starting at (30, 40), position (110, 70) gives (100, 50) / 2 +
// (30, 40) = (80, 65). The scale must not be zero. viewportPositionOf runs the same steps
// backwards, so the two have to change together.
QPointF PinnedImageCanvasView::imagePointAt(QPointF position) const {
    const QPointF cropOrigin = document_ ? document_->cropRect().topLeft() : QPointF();
    return (position + scrollOffset_ - imageOrigin_) / scale_ + cropOrigin;
}

QPointF PinnedImageCanvasView::viewportPositionOf(QPointF imagePoint) const {
    const QPointF cropOrigin = document_ ? document_->cropRect().topLeft() : QPointF();
    return (imagePoint - cropOrigin) * scale_ + imageOrigin_ - scrollOffset_;
}

QRectF PinnedImageCanvasView::pageRect() const {
    if (!document_)
        return {};
    return QRectF(imageOrigin_ - scrollOffset_, document_->cropRect().size() * scale_);
}

// Rounds outwards to whole view points, so a fractional edge stays inside the area to repaint.
QRect PinnedImageCanvasView::viewRectOf(const QRectF& imageRect) const {
    return QRectF(viewportPositionOf(imageRect.topLeft()), imageRect.size() * scale_).toAlignedRect();
}

// Needs a document. The copy is remade when the image, crop or scale differs from the stored key,
// so panning and drawing marks reuse it. Cutting out the crop first avoids scaling pixels outside
// it.
const QImage& PinnedImageCanvasView::scaledPicture() {
    const QImage& image = document_->image();
    const QRectF crop = document_->cropRect();
    if (scaledPictureKey_ != image.cacheKey() || scaledPictureCrop_ != crop ||
        scaledPictureScale_ != scale_) {
        // Keeps at least one pixel a side: a crop 3 pixels high at scale 0.1 rounds to 0 and is
        // raised to 1.
        const QSize size(std::max(1, int(std::lround(crop.width() * scale_))),
                         std::max(1, int(std::lround(crop.height() * scale_))));
        scaledPicture_ = image.copy(crop.toAlignedRect())
                             .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        scaledPictureKey_ = image.cacheKey();
        scaledPictureCrop_ = crop;
        scaledPictureScale_ = scale_;
    }
    return scaledPicture_;
}

void PinnedImageCanvasView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    painter.fillRect(event->rect(), canvasColor(dark));
    // The negated test also stops a NaN scale, which a plain scale_ <= 0 would let through.
    if (!document_ || !(scale_ > 0))
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF page = pageRect();

    // The page and its soft shadow.
    for (int step = 4; step >= 1; --step) {
        // Four faint layers, widest first and shifted 3 points down, overlap into a shadow that
        // darkens towards the page. Step 4 reaches 8 points left and right, 5 above and 11 below.
        const double spread = step * 2;
        painter.fillRect(page.adjusted(-spread, -spread + 3, spread, spread + 3), QColor(0, 0, 0, 7));
    }
    painter.fillRect(page, Qt::white);
    QColor separator = palette().color(QPalette::Mid);
    separator.setAlphaF(0.35f);
    painter.setPen(QPen(separator, 1));
    painter.drawRect(page.adjusted(-0.5, -0.5, 0.5, 0.5));

    // Below 1:1 the picture comes from a copy scaled once with area averaging;
    // above it the painter scales the visible part.
    if (scale_ < 1)
        painter.drawImage(page.topLeft(), scaledPicture());
    painter.save();
    painter.translate(page.topLeft());
    painter.scale(scale_, scale_);
    const std::optional<PinnedImageAnnotation> draft = gestures_->draft();
    document_->scene().draw(painter, draft, scale_ >= 1);
    if (!displayMode_) {
        if (const std::optional<PinnedImageAnnotation> selected = document_->selectedAnnotation()) {
            // Marks are stored in full-image pixels while the painter's origin is the crop's
            // corner. With a crop at (30, 40), a handle at (35, 50) lands 5 and 10 image pixels
            // into the page.
            painter.translate(-document_->cropRect().topLeft());
            drawSelection(painter, *selected);
        }
    }
    painter.restore();
}

void PinnedImageCanvasView::drawSelection(QPainter& painter, const PinnedImageAnnotation& annotation) const {
    painter.save();
    painter.setTransform(annotation.rotationTransform(), true);
    // Dividing by the scale keeps the 6-point gap the same on screen whatever the zoom; half the
    // stroke width clears the outline itself.
    const double grow = 6 / scale_ + annotation.width / 2;
    const QRectF r = annotation.bounds().adjusted(-grow, -grow, grow, grow);
    const QColor accent = palette().color(QPalette::Highlight);
    const double lineWidth = 1.5 / scale_;
    // Qt measures dashes in pen widths: 5 and 3 view points.
    QPen dashed(accent, lineWidth);
    dashed.setDashPattern({5 / 1.5, 3 / 1.5});
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
    painter.setPen(QPen(accent, lineWidth));
    painter.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.top() - 26 / scale_));
    painter.setBrush(Qt::white);
    const QTransform back = annotation.rotationTransform().inverted();
    const double side = 10 / scale_;
    for (const AnnotationHandle handle :
         {AnnotationHandle::topLeft, AnnotationHandle::topRight, AnnotationHandle::bottomRight,
          AnnotationHandle::bottomLeft, AnnotationHandle::rotation}) {
        // handlePosition answers in image space, rotation included, but the painter turns whatever
        // is drawn here; the inverse cancels that, or the handles would be rotated twice.
        const QPointF centre = back.map(annotation.handlePosition(handle, scale_));
        const QRectF square(centre.x() - side / 2, centre.y() - side / 2, side, side);
        if (handle == AnnotationHandle::rotation)
            painter.drawEllipse(square);
        else
            painter.drawRect(square);
    }
    painter.restore();
}

QRect PinnedImageCanvasView::draftDamage(const std::optional<PinnedImageAnnotation>& before) const {
    const std::optional<PinnedImageAnnotation>& after = gestures_->draft();
    const PinnedImageAnnotation* any = after ? &*after : before ? &*before : nullptr;
    if (!any)
        return {};
    // A crop draft dims the whole page.
    if (any->tool == PinnedImageTool::crop)
        return pageRect().toAlignedRect().adjusted(-2, -2, 2, 2);
    const double factor = any->tool == PinnedImageTool::highlighter ? 5 : 1;
    // In image pixels: half the drawn width plus 2 view points. At scale 0.5 a pen of width 4
    // gives 2 + 4 = 6, a highlighter 10 + 4 = 14, and an arrow 6 + max(12, 16) = 22.
    double reach = any->width * factor / 2 + 2 / scale_;
    if (any->tool == PinnedImageTool::arrow)
        reach += std::max(12.0, 4 * any->width);
    auto grown = [&](QRectF r) { return r.adjusted(-reach, -reach, reach, reach); };
    const bool stroke = any->tool == PinnedImageTool::pen || any->tool == PinnedImageTool::highlighter;
    // A stroke that grew by points: only its new segments.
    if (stroke && before && after && after->points.size() > before->points.size() &&
        !before->points.isEmpty()) {
        QRectF segment(after->points[before->points.size() - 1], QSizeF(0, 0));
        for (qsizetype i = before->points.size(); i < after->points.size(); ++i)
            segment = segment.united(QRectF(after->points[i], QSizeF(0, 0)));
        return viewRectOf(grown(segment.normalized()));
    }
    // Old and new extents both count: when a rectangle is dragged smaller, its former outline has
    // to be painted over too.
    QRectF area;
    if (before)
        area = grown(before->bounds());
    if (after)
        area = area.isNull() ? grown(after->bounds()) : area.united(grown(after->bounds()));
    return viewRectOf(area);
}

void PinnedImageCanvasView::mousePressEvent(QMouseEvent* event) {
    if (!document_ || event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    const std::optional<PinnedImageAnnotation> before = gestures_->draft();
    const auto gesture =
        gestures_->press(imagePointAt(event->position()), scale_, QSizeF(size()), displayMode_);
    if (gesture == MarkupGestureController::Gesture::panning) {
        lastPanPosition_ = event->globalPosition();
        setCursor(Qt::ClosedHandCursor);
    }
    if (gesture == MarkupGestureController::Gesture::drawing)
        update(draftDamage(before));
    else
        update();
}

void PinnedImageCanvasView::mouseMoveEvent(QMouseEvent* event) {
    if (!document_)
        return;
    if (!(event->buttons() & Qt::LeftButton)) {
        updateCursor(event->position());
        return;
    }
    switch (gestures_->gesture()) {
    case MarkupGestureController::Gesture::panning: {
        // Old minus new, since panBy is a scroll distance: moving the mouse 10 points right asks
        // for -10, and the picture follows the pointer.
        const QPointF delta = lastPanPosition_ - event->globalPosition();
        lastPanPosition_ = event->globalPosition();
        emit panBy(delta);
        return;
    }
    case MarkupGestureController::Gesture::drawing: {
        const std::optional<PinnedImageAnnotation> before = gestures_->draft();
        gestures_->drag(imagePointAt(event->position()));
        update(draftDamage(before));
        return;
    }
    case MarkupGestureController::Gesture::moving:
    case MarkupGestureController::Gesture::draggingHandle:
        gestures_->drag(imagePointAt(event->position()));
        return; // the document's change repaints
    case MarkupGestureController::Gesture::idle:
        return;
    }
}

void PinnedImageCanvasView::mouseReleaseEvent(QMouseEvent* event) {
    if (!document_ || event->button() != Qt::LeftButton)
        return;
    // The gesture is read before release ends it, and the cursor is updated after, because
    // updateCursor does nothing while panning.
    const bool panned = gestures_->gesture() == MarkupGestureController::Gesture::panning;
    gestures_->release();
    if (panned)
        unsetCursor();
    updateCursor(event->position());
    update();
}

void PinnedImageCanvasView::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape || !document_) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Asked before escape(), which may drop the draft; afterwards there would be no sign that the
    // view needs repainting.
    const bool hadDraft = gestures_->draft().has_value();
    const auto result = gestures_->escape();
    if (hadDraft)
        update();
    if (result == MarkupGestureController::EscapeResult::passedOn) {
        event->ignore();
        emit escapePassedOn();
        return;
    }
    event->accept();
}

void PinnedImageCanvasView::updateCursor(QPointF position) {
    if (!document_ || gestures_->gesture() == MarkupGestureController::Gesture::panning)
        return;
    // The page can be larger than the viewport, and a tool change can find the pointer anywhere,
    // so both rectangles are tested.
    if (!pageRect().contains(position) || !rect().contains(position.toPoint())) {
        unsetCursor();
        return;
    }
    const std::optional<PinnedImageTool> tool = document_->tool();
    if (tool && *tool != PinnedImageTool::select)
        setCursor(Qt::CrossCursor);
    else if (document_->canPan(width(), height(), scale_))
        setCursor(Qt::OpenHandCursor);
    else
        unsetCursor();
}

} // namespace brovik
