/*
 * Computes where the bubble goes and what shape it has, from rectangles alone and without touching
 * a widget. place() picks the side and thereby the pointer's edge; outline() later draws the body
 * with a pointer on that edge, using pointerAnchor() to keep it off the corners.
 */
#include "app/cards/CopyBubblePlacement.h"

#include <algorithm>

namespace brovik::CopyBubblePlacement {

Placement place(const QRectF& selection, const QRectF& available) {
    const double middle = selection.center().y() - height / 2;
    Placement placement;
    // With an available area from 0 to 1000, a selection ending at 850 puts the bubble at 858 to
    // 956, within the limit of 994. One ending at 900 would need 1006, so the left side is tried.
    if (const double right = selection.right() + sideGap; right + width <= available.right() - screenMargin) {
        placement = {QRectF(right, middle, width, height), PointerEdge::left};
    } else if (const double left = selection.left() - width - sideGap;
               left >= available.left() + screenMargin) {
        placement = {QRectF(left, middle, width, height), PointerEdge::right};
    } else {
        // Under the selection, right-aligned with its end; above it when there is
        // no room below.
        const double x = std::min(available.right() - width - screenMargin, selection.right() - width);
        const double below = selection.bottom() + verticalGap;
        if (below + height > available.bottom() - screenMargin)
            placement = {QRectF(x, selection.top() - verticalGap - height, width, height),
                         PointerEdge::bottom};
        else
            placement = {QRectF(x, below, width, height), PointerEdge::top};
    }
    // The frame is pushed back inside the margins whichever side was chosen, for example when a
    // selection near the top centres the bubble too high. The pointer's edge stays as chosen.
    QPointF topLeft = placement.frame.topLeft();
    topLeft.rx() = std::max(topLeft.x(), available.left() + screenMargin);
    topLeft.ry() = std::min(topLeft.y(), available.bottom() - height - screenMargin);
    topLeft.ry() = std::max(topLeft.y(), available.top() + screenMargin); // the top edge wins
    placement.frame.moveTopLeft(topLeft);
    return placement;
}

// For the 98 by 44 panel the body spans 6 to 92 and 6 to 38, so the anchor stays within 18 to 80
// across and 18 to 26 down.
QPointF pointerAnchor(const QPointF& target, const QRectF& bounds) {
    const QRectF body = bounds.adjusted(bodyInset, bodyInset, -bodyInset, -bodyInset);
    return {std::clamp(target.x(), body.left() + pointerInset,
                       std::max(body.left(), body.right() - pointerInset)),
            std::clamp(target.y(), body.top() + pointerInset,
                       std::max(body.top(), body.bottom() - pointerInset))};
}

QPainterPath outline(const QRectF& bounds, PointerEdge edge, const QPointF& target) {
    const QRectF body = bounds.adjusted(bodyInset, bodyInset, -bodyInset, -bodyInset);
    const QPointF anchor = pointerAnchor(target, bounds);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(body, 7, 7);
    QPolygonF pointer;
    // Each triangle's base lies 1 inside the body so that the shapes overlap and united() leaves
    // no seam. Its tip stops 0.5 short of the panel's edge, which leaves room for the border line.
    switch (edge) {
    case PointerEdge::bottom:
        pointer << QPointF(anchor.x() + 5, body.bottom() - 1) << QPointF(anchor.x(), bounds.bottom() - 0.5)
                << QPointF(anchor.x() - 5, body.bottom() - 1);
        break;
    case PointerEdge::right:
        pointer << QPointF(body.right() - 1, anchor.y() - 5) << QPointF(bounds.right() - 0.5, anchor.y())
                << QPointF(body.right() - 1, anchor.y() + 5);
        break;
    case PointerEdge::top:
        pointer << QPointF(anchor.x() - 5, body.top() + 1) << QPointF(anchor.x(), bounds.top() + 0.5)
                << QPointF(anchor.x() + 5, body.top() + 1);
        break;
    case PointerEdge::left:
        pointer << QPointF(body.left() + 1, anchor.y() + 5) << QPointF(bounds.left() + 0.5, anchor.y())
                << QPointF(body.left() + 1, anchor.y() - 5);
        break;
    }
    QPainterPath triangle;
    triangle.addPolygon(pointer);
    triangle.closeSubpath();
    return path.united(triangle);
}

} // namespace brovik::CopyBubblePlacement
