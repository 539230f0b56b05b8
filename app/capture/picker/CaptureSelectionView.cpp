/*
 * Paints a dimmed frozen picture and turns left-button mouse events into calls on the selection
 * gesture, which holds the dragged rectangle and the badge text. Positions are flipped to y up on
 * the way in, and rectangles are flipped back to y down for painting. A press, drag step, release
 * or clear ends in changed(), which repaints from the gesture's new state, so the widget keeps no
 * selection of its own.
 */
#include "app/capture/picker/CaptureSelectionView.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace brovik {

CaptureSelectionView::CaptureSelectionView(QSize size, QImage frozenImage)
    : frozenImage_(std::move(frozenImage))
    , gesture_(QSizeF(size)) {
    resize(size);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Screenshot selection"));
    badgeFont_.setPixelSize(12);
    badgeFont_.setWeight(QFont::Medium);
    badgeFont_.setStyleHint(QFont::Monospace);
    // measureSelection is looked up at each call, so it may be set after construction; while it is
    // unset the badge measures the rectangle's own width and height.
    gesture_.measureSelection = [this](const QRectF& rect) {
        const auto measure = measureSelection;
        return measure ? measure(rect) : QSizeF(rect.width(), rect.height());
    };
    gesture_.measureText = [this](const QString& text) { return QFontMetricsF(badgeFont_).size(0, text); };
}

QPointF CaptureSelectionView::toView(QPointF position) const {
    return QPointF(position.x(), height() - position.y());
}

// The y of a y-up rectangle is its lower edge, so the height is subtracted too: in a widget 800
// high, y 100 with height 50 gives a top of 650.
QRectF CaptureSelectionView::toWidget(const QRectF& rect) const {
    return QRectF(rect.x(), height() - rect.y() - rect.height(), rect.width(), rect.height());
}

void CaptureSelectionView::changed() {
    setAccessibleDescription(gesture_.measurementText().value_or(QString()));
    update();
}

void CaptureSelectionView::clearSelection() {
    gesture_.clear();
    changed();
}

void CaptureSelectionView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    gesture_.press(toView(event->position()));
    changed();
}

void CaptureSelectionView::mouseMoveEvent(QMouseEvent* event) {
    if (gesture_.isDragging()) {
        gesture_.drag(toView(event->position()));
        changed();
    }
    // Runs for moves without a button as well, which mouse tracking delivers.
    if (const auto refresh = onRefreshCursor)
        refresh();
}

void CaptureSelectionView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !gesture_.isDragging())
        return;
    const std::optional<QRectF> selected = gesture_.release(toView(event->position()));
    changed();
    // The callback comes last, after the view has taken on the released state.
    if (selected) {
        if (const auto select = onSelect)
            select(*selected);
    }
}

void CaptureSelectionView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!frozenImage_.isNull())
        painter.drawImage(rect(), frozenImage_);
    const QRectF selection = toWidget(gesture_.selection());
    QPainterPath dimmed;
    // With the odd-even rule the area inside both rectangles stays unfilled, which keeps the
    // selection bright.
    dimmed.setFillRule(Qt::OddEvenFill);
    dimmed.addRect(rect());
    if (!gesture_.selection().isEmpty())
        dimmed.addRect(selection);
    painter.fillPath(dimmed, QColor(0, 0, 0, int(0.28 * 255)));
    if (!gesture_.selection().isEmpty()) {
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on its path, so half a point inwards keeps the outline within the
        // selection.
        painter.drawRect(selection.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    const auto text = gesture_.measurementText();
    const auto frame = gesture_.measurementFrame();
    if (text && frame) {
        const QRectF badge = toWidget(*frame);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255, int(0.25 * 255)), 1));
        painter.setBrush(QColor(0, 0, 0, int(0.86 * 255)));
        painter.drawRoundedRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.setFont(badgeFont_);
        painter.setPen(Qt::white);
        painter.drawText(badge.adjusted(10, 6, -10, -6), Qt::AlignLeft | Qt::AlignVCenter, *text);
    }
}

} // namespace brovik
