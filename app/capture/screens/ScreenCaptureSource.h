#pragma once

#include "app/capture/screens/CaptureRegion.h"
#include "app/capture/screens/ScreenCaptureCatalog.h"
#include "app/capture/screens/ScreenImageSource.h"
#include "core/capture/ScreenGrabber.h"

#include <QRect>
#include <QSize>

#include <memory>

namespace brovik {

// A single-shot picture of one region, taken live from the desktop. Holds only where
// to grab and the size to deliver.
class ScreenCaptureSource : public ScreenImageSource {
public:
    // Finds the region's display in the catalogue's content (refetching once when the
    // cache lacks it). Throws ScreenCaptureFailure::displayUnavailable when the display
    // is gone, the fetch's error, or the cancellation error.
    static std::unique_ptr<ScreenCaptureSource> make(const CaptureRegion& region,
                                                     ScreenCaptureCatalog& catalog,
                                                     std::shared_ptr<ScreenGrabber> grabber,
                                                     std::stop_token stop);

    // The pixels of the region at `outputSize()`.
    QImage screenshot(std::stop_token stop);

    QImage nextImage(std::stop_token stop) override { return screenshot(stop); }
    QImage finalImage(std::stop_token stop) override { return screenshot(stop); }
    void stop() override {}

    // Where the region lies in desktop pixels (within its monitor).
    QRect pixelRect() const { return pixelRect_; }
    // The delivered size: the region's points times the scale, rounded, at least 1 each way.
    QSize outputSize() const { return outputSize_; }

    // The desktop pixels of `region` on a monitor covering `monitorPixels`: the region's
    // origin scaled and rounded, the output size, clipped to the monitor.
    static QRect pixelRectOf(const CaptureRegion& region, const QRect& monitorPixels);
    static QSize outputSizeOf(const CaptureRegion& region);

private:
    ScreenCaptureSource(std::shared_ptr<ScreenGrabber> grabber, QRect pixelRect, QSize outputSize)
        : grabber_(std::move(grabber))
        , pixelRect_(pixelRect)
        , outputSize_(outputSize) {}

    std::shared_ptr<ScreenGrabber> grabber_;
    QRect pixelRect_;
    QSize outputSize_;
};

} // namespace brovik
