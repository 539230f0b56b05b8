/*
 * Serves a capture from a picture that has already been taken. cut() copies the selected pixels
 * out of a frozen display once, and nextImage() then hands out that same picture on each call
 * until its token is cancelled.
 */
#include "app/capture/screens/ScreenImageSource.h"

#include "app/capture/flow/ScreenCaptureFailure.h"
#include "core/support/Error.h"

namespace brovik {

FrozenScreenImageSource FrozenScreenImageSource::cut(const FrozenDisplays& frozen,
                                                     const CaptureRegion& selection) {
    const auto entry = frozen.find(selection.displayID);
    const std::optional<QRect> crop =
        entry == frozen.end() ? std::nullopt : entry->second.cropRect(selection);
    if (!crop)
        throw ScreenCaptureFailureError::make(ScreenCaptureFailure::displayUnavailable);
    // `entry` is valid here: a missing display leaves `crop` empty and has thrown above.
    QImage pixels = entry->second.image.copy(*crop);
    if (pixels.isNull())
        throw ScreenCaptureFailureError::make(ScreenCaptureFailure::displayUnavailable);
    return FrozenScreenImageSource(std::move(pixels));
}

QImage FrozenScreenImageSource::nextImage(std::stop_token stop) {
    if (stop.stop_requested())
        throw CancellationError::make();
    return pixels_;
}

} // namespace brovik
