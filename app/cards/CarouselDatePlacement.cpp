/*
 * Picks a preferred frame beside or above the bar's drawn body, then shifts that frame into the
 * available area without changing its size.
 */
#include "app/cards/CarouselDatePlacement.h"

#include <algorithm>

namespace brovik::CarouselDatePlacement {

QRectF place(const QRectF& bar, const QRectF& available, bool vertical) {
    const QRectF inner = bar.adjusted(inset, inset, -inset, -inset);
    QRectF frame;
    if (vertical) {
        const double height = std::min(available.height() - margin, verticalMaxHeight);
        // With the body's right edge at 100, the panel would end at 100 + 144 + 12 = 256; if that
        // is within the available area it starts at 112, else it goes left of the body.
        const bool fitsRight = inner.right() + verticalWidth + gap <= available.right();
        const double x = fitsRight ? inner.right() + gap : inner.left() - verticalWidth - gap;
        frame = QRectF(x, inner.top(), verticalWidth, height);
    } else {
        const double width = std::min(available.width() - margin, horizontalMaxWidth);
        frame = QRectF(inner.left(), inner.top() - gap - horizontalHeight, width, horizontalHeight);
    }
    // Inside the available area; when it is too small, the right and top edges stay on it.
    const double x = std::min(std::max(frame.x(), available.left()), available.right() - frame.width());
    const double y = std::max(std::min(frame.y(), available.bottom() - frame.height()), available.top());
    frame.moveTo(x, y);
    return frame;
}

} // namespace brovik::CarouselDatePlacement
