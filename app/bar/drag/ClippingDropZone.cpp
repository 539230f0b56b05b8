/*
 * Merges reported drop frames and tests whether a point lies in one.
 */
#include "app/bar/drag/ClippingDropZone.h"

namespace brovik::DropFrames {

ClippingDropFrames merged(ClippingDropFrames earlier, const ClippingDropFrames& later) {
    for (auto it = later.cbegin(); it != later.cend(); ++it)
        earlier.insert(it.key(), it.value());
    return earlier;
}

bool contains(const QRectF& frame, const QPointF& point) {
    // A frame with negative width or height would otherwise hold no point; normalizing swaps its
    // edges.
    const QRectF normal = frame.normalized();
    return point.x() >= normal.left() && point.x() < normal.right() && point.y() >= normal.top() &&
           point.y() < normal.bottom();
}

} // namespace brovik::DropFrames
