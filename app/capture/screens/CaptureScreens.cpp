/*
 * Converts between the toolkit's y-down coordinates and global y-up points, numbers screens from
 * the monitor list, and derives display UUIDs. The four conversions all pivot on the primary
 * screen's left and bottom edges, so both directions need the same primary geometry. match() takes
 * that geometry from the first screen in its list, which makes the list's order matter.
 */
#include "app/capture/screens/CaptureScreens.h"

#include <QUuid>

namespace brovik::CaptureScreens {

QRectF globalFrame(const QRect& geometry, const QRect& primaryGeometry) {
    // Summed by hand because QRect::bottom() is one less than y + height. With a 1920x1080 primary
    // at 0,0, a 1280x1024 screen at 1920,0 gets the global frame y 1080 - 1024 = 56.
    const double primaryBottom = double(primaryGeometry.y()) + primaryGeometry.height();
    return QRectF(geometry.x() - primaryGeometry.x(),
                  primaryBottom - (double(geometry.y()) + geometry.height()), geometry.width(),
                  geometry.height());
}

QRectF toolkitGeometry(const QRectF& frame, const QRect& primaryGeometry) {
    const double primaryBottom = double(primaryGeometry.y()) + primaryGeometry.height();
    return QRectF(frame.x() + primaryGeometry.x(), primaryBottom - (frame.y() + frame.height()),
                  frame.width(), frame.height());
}

QPointF toolkitPoint(QPointF point, const QRect& primaryGeometry) {
    // A point has no height to subtract, so the same reflection of y serves here and in
    // globalPoint(); only the sign of the x shift differs.
    const double primaryBottom = double(primaryGeometry.y()) + primaryGeometry.height();
    return QPointF(point.x() + primaryGeometry.x(), primaryBottom - point.y());
}

QPointF globalPoint(QPointF position, const QRect& primaryGeometry) {
    const double primaryBottom = double(primaryGeometry.y()) + primaryGeometry.height();
    return QPointF(position.x() - primaryGeometry.x(), primaryBottom - position.y());
}

QList<CaptureScreen> match(const QList<ToolkitScreen>& screens, const ScreenContent& content) {
    QList<CaptureScreen> result;
    if (screens.isEmpty())
        return result;
    const QRect primary = screens.front().geometry;
    for (const ToolkitScreen& screen : screens) {
        CaptureScreen capture;
        capture.frame = globalFrame(screen.geometry, primary);
        capture.scale = screen.devicePixelRatio;
        for (const ScreenMonitor& monitor : content.monitors) {
            // Unnamed screens never match by name, and of several monitors with one name the first
            // wins.
            if (!screen.name.isEmpty() && monitor.name == screen.name) {
                capture.displayID = monitor.displayID;
                break;
            }
        }
        // A single screen and a single monitor are the same display whatever their names.
        if (!capture.displayID && screens.size() == 1 && content.monitors.size() == 1)
            capture.displayID = content.monitors.front().displayID;
        // Appended even without a number, so the result keeps the length and order of the input;
        // DesktopScreenCapture::screen() looks screens up by index.
        result.append(capture);
    }
    return result;
}

namespace {
// Our own namespace for display UUIDs; any fixed value would do, it must never change.
const QUuid& displayNamespace() {
    static const QUuid displays(QStringLiteral("{8a3f6c1e-2b47-4d59-9e0a-5c7d1b2e3f40}"));
    return displays;
}
} // namespace

QString displayUUIDFromEdid(const QByteArray& edid) {
    // A version 5 UUID is a hash of namespace and bytes, so the same block gives the same text on
    // every run.
    return QUuid::createUuidV5(displayNamespace(), edid).toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QString> displayUUIDFromOutput(const QString& name, const QRect& pixels) {
    if (name.isEmpty())
        return std::nullopt;
    // Never an EDID block: those begin with 00 FF FF FF FF FF FF 00.
    const QString key = QStringLiteral("output:%1:%2x%3+%4+%5")
                            .arg(name)
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(pixels.x())
                            .arg(pixels.y());
    // An output HDMI-1 of 1920x1080 at 0,0 has the key output:HDMI-1:1920x1080+0+0. Moving or
    // resizing it changes the key and therefore the UUID.
    return QUuid::createUuidV5(displayNamespace(), key).toString(QUuid::WithoutBraces).toUpper();
}

} // namespace brovik::CaptureScreens
