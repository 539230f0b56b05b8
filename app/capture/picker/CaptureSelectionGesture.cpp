/*
 * Turns press, drag and release points into a clipped selection and the badge that shows its pixel
 * size. start_ is set from a press until release() or clear(), and drag() does nothing without it.
 * Each drag recomputes the selection and the badge from the start point, so no rounding builds up.
 */
#include "app/capture/picker/CaptureSelectionGesture.h"

#include <algorithm>
#include <cmath>

namespace brovik {

namespace {

// QRectF::intersected, but an empty result keeps no stray origin.
QRectF clipped(const QRectF& rect, const QRectF& bounds) {
    const double left = std::max(rect.left(), bounds.left());
    const double right = std::min(rect.right(), bounds.right());
    const double top = std::max(rect.top(), bounds.top());
    const double bottom = std::min(rect.bottom(), bounds.bottom());
    if (right <= left || bottom <= top)
        return {};
    return QRectF(left, top, right - left, bottom - top);
}

} // namespace

void CaptureSelectionGesture::press(QPointF point) {
    start_ = point;
    selection_ = QRectF();
    clearBadge();
}

void CaptureSelectionGesture::drag(QPointF point) {
    if (!start_)
        return;
    const QRectF raw(std::min(point.x(), start_->x()), std::min(point.y(), start_->y()),
                     std::abs(point.x() - start_->x()), std::abs(point.y() - start_->y()));
    selection_ = clipped(raw, bounds_);
    if (selection_.isEmpty() || !measureSelection) {
        clearBadge();
        return;
    }
    // The rounded rectangle is measured, the same one release() would return, so the badge
    // announces the size of the real capture.
    const QString text = measurementTextFor(measureSelection(integral(selection_)));
    // Without measureText the badge shrinks to its padding alone, 20 x 12.
    const QSizeF textSize = measureText ? measureText(text) : QSizeF(0, 0);
    const QSizeF badge(std::ceil(textSize.width()) + 20, std::ceil(textSize.height()) + 12);
    measurementText_ = text;
    measurementFrame_ = badgeFrame(badge, point, bounds_);
}

std::optional<QRectF> CaptureSelectionGesture::release(QPointF point) {
    // The release point counts as a last drag, in case no move event arrived for it.
    drag(point);
    start_.reset();
    clearBadge();
    // The limit applies before rounding: a drag from x 10.5 to 26.4 is 15.9 wide and is refused,
    // although integral() would make it 17 wide (10 to 27).
    if (selection_.width() >= minimumSide && selection_.height() >= minimumSide)
        return integral(selection_);
    return std::nullopt;
}

void CaptureSelectionGesture::clear() {
    start_.reset();
    selection_ = QRectF();
    clearBadge();
}

void CaptureSelectionGesture::clearBadge() {
    measurementText_.reset();
    measurementFrame_.reset();
}

QRectF CaptureSelectionGesture::integral(const QRectF& rect) {
    const double left = std::floor(rect.left());
    const double top = std::floor(rect.top());
    return QRectF(left, top, std::ceil(rect.right()) - left, std::ceil(rect.bottom()) - top);
}

QString CaptureSelectionGesture::measurementTextFor(QSizeF pixels) {
    return QStringLiteral("%1 \u00d7 %2 px").arg(qint64(pixels.width())).arg(qint64(pixels.height()));
}

QRectF CaptureSelectionGesture::badgeFrame(QSizeF badge, QPointF pointer, const QRectF& bounds) {
    const QRectF allowed = bounds.adjusted(8, 8, -8, -8);
    const double w = badge.width();
    const double h = badge.height();
    // With bounds of 1920 x 1080, a 100 x 28 badge and the pointer at (1900, 20), x 1918 would
    // pass 1912 and flips to 1782, and y -26 lies below 8 and flips to 38.
    double x = pointer.x() + 18;
    double y = pointer.y() - 18 - h;
    if (x + w > allowed.right())
        x = pointer.x() - 18 - w;
    if (y < allowed.top()) // the bottom edge: y grows upwards here
        y = pointer.y() + 18;
    // The clamp still matters after a flip, when neither side of the pointer has room for the
    // badge.
    x = std::max(allowed.left(), std::min(x, allowed.right() - w));
    y = std::max(allowed.top(), std::min(y, allowed.bottom() - h));
    return QRectF(x, y, w, h);
}

} // namespace brovik
