/*
 * Draws the bubble and turns a left press and release on it into a call of onCopy. place() stores
 * the pointer's edge and target, and both the window's shape and the painting derive the same
 * outline from them, so place() has to refresh the shape as well as repaint.
 */
#include "app/cards/CopyBubble.h"

#include "app/windowing/MenuIcons.h"
#include "app/windowing/SemanticColors.h"
#include "app/windowing/WindowShape.h"

#include <QIcon>
#include <QMouseEvent>
#include <QPainter>

namespace brovik {

using namespace CopyBubblePlacement;

// The flags and attributes keep the bubble from taking focus or activation. That matters because
// the text view dismisses it when either is lost, which would otherwise happen before a click
// could finish.
CopyBubble::CopyBubble(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(int(CopyBubblePlacement::width), int(CopyBubblePlacement::height));
    setAccessibleName(QStringLiteral("Copy selected text"));
    setToolTip(QStringLiteral("Copy selected text (Ctrl+C)"));
    setCursor(Qt::PointingHandCursor);
    WindowShape::keep(
        this, [this] { return WindowShape::filled(outline(QRectF(rect()), edge_, target_), size()); });
}

void CopyBubble::place(const Placement& placement, const QPointF& target) {
    edge_ = placement.pointerEdge;
    // For a frame at (300, 200) and a target at (290, 222) this gives (-10, 22). It may lie
    // outside the bubble; outline() clamps it.
    target_ = target - placement.frame.topLeft();
    move(placement.frame.topLeft().toPoint());
    WindowShape::refresh(this); // the pointer moved
    update();
}

void CopyBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const QPainterPath path = outline(bounds, edge_, target_);
    painter.fillPath(path, palette().color(QPalette::Base));
    // The translucent accent goes over the base fill, so a pressed bubble is tinted and stays
    // opaque.
    if (pressed_) {
        QColor accent = palette().color(QPalette::Highlight);
        accent.setAlphaF(0.15f);
        painter.fillPath(path, accent);
    }
    painter.setPen(QPen(SemanticColors::separator(palette()), 0.5));
    painter.drawPath(path);

    const QRectF body = bounds.adjusted(bodyInset, bodyInset, -bodyInset, -bodyInset);
    const QIcon icon = symbolIcon(QStringLiteral("doc.on.doc"));
    if (!icon.isNull())
        icon.paint(&painter, QRectF(body.left() + 12, body.center().y() - 7, 14, 14).toRect());
    QFont font = this->font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QRectF(body.left() + 34, body.top(), body.right() - body.left() - 34, body.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Copy"));
}

void CopyBubble::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = true;
    update();
}

void CopyBubble::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    update();
    // Releasing outside cancels the click. The callback comes last because it can hide the bubble
    // and schedule its deletion.
    if (rect().contains(event->position().toPoint()) && onCopy)
        onCopy();
}

} // namespace brovik
