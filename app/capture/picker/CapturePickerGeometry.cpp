/*
 * Pure functions that place the toolbar, choose the cursor and predict a capture's pixel size.
 * Since y grows upwards, a QRectF's bottom() is the upper edge on screen here.
 */
#include "app/capture/picker/CapturePickerGeometry.h"

#include <algorithm>

namespace brovik::CapturePickerGeometry {

QRectF toolbarFrame(const QRectF& visibleFrame) {
    // A visible frame at (0, 40) of 1920 x 1040 gives width 700, x 960 - 350 = 610 and y 1080 - 78
    // = 1002; the bar's upper edge is then 1058.
    const double width = std::min(visibleFrame.width() - 24, 700.0);
    const double top = visibleFrame.y() + visibleFrame.height();
    return QRectF(visibleFrame.center().x() - width / 2, top - 78, width, toolbarHeight);
}

QRectF keepInside(const QRectF& window, const QRectF& visibleFrame) {
    const QRectF allowed = visibleFrame.adjusted(8, 8, -8, -8);
    // The outer max wins when the window is wider than the allowed span; std::clamp would be
    // undefined there, its limits being reversed.
    const double x = std::max(allowed.left(), std::min(window.x(), allowed.right() - window.width()));
    const double y = std::max(allowed.top(), std::min(window.y(), allowed.bottom() - window.height()));
    return QRectF(QPointF(x, y), window.size());
}

CaptureCursor cursorAt(QPointF pointer, const std::optional<QRectF>& toolbar, bool leftButtonDown) {
    if (toolbar && toolbar->contains(pointer)) {
        if (pointer.x() < toolbar->left() + gripWidth)
            return leftButtonDown ? CaptureCursor::closedHand : CaptureCursor::openHand;
        return CaptureCursor::arrow;
    }
    return CaptureCursor::crosshair;
}

QSizeF measureSelection(const CaptureScreen& screen, const FrozenCaptureDisplay* frozen,
                        ScreenCaptureKind kind, int delay, const QRectF& rect) {
    const std::optional<CaptureRegion> region = CaptureRegion::make(screen, rect);
    if (region && kind != ScreenCaptureKind::scrolling && delay == 0 && frozen) {
        if (const std::optional<QRect> crop = frozen->cropRect(*region))
            return QSizeF(crop->size());
    }
    return QSizeF(pixelLength(rect.width(), screen.scale), pixelLength(rect.height(), screen.scale));
}

} // namespace brovik::CapturePickerGeometry
