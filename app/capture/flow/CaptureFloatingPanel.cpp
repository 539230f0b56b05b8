/*
 * Paints a rounded window with a border, cuts the window to that same shape on each resize, and
 * moves it by the left mouse button, with the press recording an offset that each move then
 * reuses.
 */
#include "app/capture/flow/CaptureFloatingPanel.h"

#include "app/capture/flow/CaptureWindows.h"
#include "app/windowing/SemanticColors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace brovik {

namespace {

constexpr double cornerRadius = 14;

QPainterPath roundedShape(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
    return path;
}

} // namespace

CaptureFloatingPanel::CaptureFloatingPanel(QWidget* parent)
    : QWidget(parent, CaptureWindows::panelFlags) {
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void CaptureFloatingPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(SemanticColors::separator(palette()), 1));
    painter.setBrush(palette().color(QPalette::Window));
    // A 1-wide pen is centred on its path, so the half-pixel inset keeps the whole border inside
    // the widget and its mask.
    painter.drawPath(roundedShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
}

void CaptureFloatingPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    setMask(QRegion(roundedShape(QRectF(rect())).toFillPolygon().toPolygon()));
}

// The offset from the frame's corner keeps the grabbed point under the cursor: pressed at (110,
// 205) on a frame at (100, 200), it is (10, 5).
void CaptureFloatingPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void CaptureFloatingPanel::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - dragOffset_);
    QWidget::mouseMoveEvent(event);
}

} // namespace brovik
