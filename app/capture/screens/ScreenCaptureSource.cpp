/*
 * Turns a region into a rectangle of desktop pixels on its monitor and grabs it on request. make()
 * finds the monitor through the catalogue and fixes both the rectangle to grab and the size to
 * deliver. The two differ when the region reaches past the monitor, and screenshot() evens that
 * out by scaling.
 */
#include "app/capture/screens/ScreenCaptureSource.h"

#include "app/capture/flow/ScreenCaptureFailure.h"

#include <cmath>

namespace brovik {

QSize ScreenCaptureSource::outputSizeOf(const CaptureRegion& region) {
    return QSize(pixelLength(region.sourceRect.width(), region.scale),
                 pixelLength(region.sourceRect.height(), region.scale));
}

QRect ScreenCaptureSource::pixelRectOf(const CaptureRegion& region, const QRect& monitorPixels) {
    const QSize size = outputSizeOf(region);
    // Position and size are rounded separately. At scale 1.5 on a monitor starting at x 1920, a
    // region at x 101 and 33 wide starts at 1920 + 152 = 2072 and is 50 pixels wide before
    // clipping.
    const QRect wanted(monitorPixels.x() + int(std::round(region.sourceRect.x() * region.scale)),
                       monitorPixels.y() + int(std::round(region.sourceRect.y() * region.scale)),
                       size.width(), size.height());
    return wanted.intersected(monitorPixels);
}

std::unique_ptr<ScreenCaptureSource> ScreenCaptureSource::make(const CaptureRegion& region,
                                                               ScreenCaptureCatalog& catalog,
                                                               std::shared_ptr<ScreenGrabber> grabber,
                                                               std::stop_token stop) {
    // Naming the display makes the catalogue fetch again when its cache lacks it; the fresh
    // content may lack it too, hence the test below.
    const ScreenContent content = catalog.content(region.displayID, stop);
    const ScreenMonitor* monitor = content.monitor(region.displayID);
    if (!monitor)
        throw ScreenCaptureFailureError::make(ScreenCaptureFailure::displayUnavailable);
    const QRect pixels = pixelRectOf(region, monitor->pixels);
    if (pixels.isEmpty())
        throw ScreenCaptureFailureError::make(ScreenCaptureFailure::displayUnavailable);
    return std::unique_ptr<ScreenCaptureSource>(
        new ScreenCaptureSource(std::move(grabber), pixels, outputSizeOf(region)));
}

QImage ScreenCaptureSource::screenshot(std::stop_token stop) {
    // Tested only before the grab: a stop requested while the grab runs does not interrupt it, and
    // the picture is still returned.
    if (stop.stop_requested())
        throw CancellationError::make();
    QImage image = grabber_->grab(pixelRect_);
    // An area reaching past its monitor's edge is delivered at the size asked for.
    if (image.size() != outputSize_)
        image = image.scaled(outputSize_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace brovik
