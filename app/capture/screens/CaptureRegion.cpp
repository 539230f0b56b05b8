/*
 * Moves areas between global screen points, display points and image pixels. make() flips a
 * rectangle measured from the screen's bottom-left into display points, and areaRect() undoes that
 * flip and adds the screen's global position. cropRect() takes a selection made later and finds
 * its pixels in a picture frozen earlier, provided both describe the same unchanged screen.
 */
#include "app/capture/screens/CaptureRegion.h"

#include <algorithm>
#include <cmath>

namespace brovik {

namespace {

// QRectF's own comparison is fuzzy; frames must match exactly.
bool sameRect(const QRectF& a, const QRectF& b) {
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

} // namespace

std::optional<CaptureRegion> CaptureRegion::make(const CaptureScreen& screen, std::optional<QRectF> rect) {
    if (!screen.displayID)
        return std::nullopt;
    const QRectF r = rect.value_or(QRectF(0, 0, screen.frame.width(), screen.frame.height()));
    CaptureRegion region;
    region.displayID = *screen.displayID;
    region.screenFrame = screen.frame;
    // Same rectangle, origin moved to the screen's top-left corner, y turned downwards.
    region.sourceRect = QRectF(r.x(), screen.frame.height() - (r.y() + r.height()), r.width(), r.height());
    region.scale = screen.scale;
    return region;
}

QRectF CaptureRegion::areaRect() const {
    // With a screen frame at y 50 and 1000 high, a source rectangle at y 700 and 200 high gives 50
    // + 1000 - 900 = 150, its bottom edge in global points.
    return QRectF(screenFrame.x() + sourceRect.x(),
                  screenFrame.y() + screenFrame.height() - (sourceRect.y() + sourceRect.height()),
                  sourceRect.width(), sourceRect.height());
}

std::optional<QRect> FrozenCaptureDisplay::cropRect(const CaptureRegion& selection) const {
    const QRectF& frozen = region.sourceRect;
    const QRectF& wanted = selection.sourceRect;
    // Compared without tolerance: a selection even slightly past the frozen area is refused, not
    // trimmed.
    const bool contained = wanted.left() >= frozen.left() && wanted.top() >= frozen.top() &&
                           wanted.right() <= frozen.right() && wanted.bottom() <= frozen.bottom();
    // The negated comparisons also refuse a width or height that is NaN.
    if (selection.displayID != region.displayID || !sameRect(selection.screenFrame, region.screenFrame) ||
        !(wanted.width() > 0) || !(wanted.height() > 0) || !contained || image.isNull() || frozen.isEmpty())
        return std::nullopt;
    // The ratio comes from the picture's real size, not from the region's scale, so rounding of
    // the picture's size cannot shift the crop.
    const double sx = image.width() / frozen.width();
    const double sy = image.height() / frozen.height();
    const double left = (wanted.x() - frozen.x()) * sx;
    const double top = (wanted.y() - frozen.y()) * sy;
    const double right = left + wanted.width() * sx;
    const double bottom = top + wanted.height() * sy;
    // QRect's second corner is inclusive, hence the - 1. At 1.5 pixels per point, x 1 and width 3
    // span 1.5 to 6, which gives columns 1 to 5.
    const QRect integral(QPoint(int(std::floor(left)), int(std::floor(top))),
                         QPoint(int(std::ceil(right)) - 1, int(std::ceil(bottom)) - 1));
    const QRect clipped = integral.intersected(image.rect());
    if (clipped.isEmpty())
        return std::nullopt;
    return clipped;
}

int pixelLength(double points, double scale) {
    return std::max(1, int(std::round(points * scale)));
}

} // namespace brovik
