#include "core/support/ScreenArea.h"

namespace brovik {

bool screenContains(const QRectF& frame, const QPointF& point) {
    return point.x() >= frame.left() && point.x() < frame.right() && point.y() >= frame.top() &&
           point.y() < frame.bottom();
}

bool globalFrameContains(const QRectF& frame, const QPointF& point) {
    // QRectF's top() is the smallest y, here the screen's bottom edge.
    return point.x() >= frame.left() && point.x() < frame.right() && point.y() > frame.top() &&
           point.y() <= frame.bottom();
}

} // namespace brovik
