#pragma once

#include "app/capture/flow/ScreenCaptureKind.h"
#include "app/capture/screens/CaptureRegion.h"

#include <QImage>

#include <functional>
#include <memory>
#include <stop_token>

namespace brovik {

// Where every picture of the screen comes from. The calls block and belong on a worker
// thread, never on the interface thread; failures are thrown Error values, and a
// cancelled token ends a call with the cancellation error.
class ScreenImageSource {
public:
    virtual ~ScreenImageSource() = default;

    // The next picture of the source's area.
    virtual QImage nextImage(std::stop_token stop) = 0;
    // The picture for the last step of a capture, taken apart from any stream.
    virtual QImage finalImage(std::stop_token stop) = 0;
    // Releases what the source holds; called once the caller is done, also after a
    // failed nextImage().
    virtual void stop() = 0;
};

// Makes the source of a region for a capture kind (blocking; may throw).
using MakeScreenImageSource = std::function<std::unique_ptr<ScreenImageSource>(
    const CaptureRegion& region, ScreenCaptureKind kind, std::stop_token stop)>;

// A crop of a frozen display picture, delivered as it is.
class FrozenScreenImageSource : public ScreenImageSource {
public:
    explicit FrozenScreenImageSource(QImage pixels)
        : pixels_(std::move(pixels)) {}
    // The selection cut out of its display's frozen picture. Throws
    // ScreenCaptureFailure::displayUnavailable when the set has no picture of that
    // display or the selection does not lie on it.
    static FrozenScreenImageSource cut(const FrozenDisplays& frozen, const CaptureRegion& selection);

    QImage nextImage(std::stop_token stop) override;
    QImage finalImage(std::stop_token stop) override { return nextImage(stop); }
    void stop() override {}

    const QImage& pixels() const { return pixels_; }

private:
    QImage pixels_;
};

} // namespace brovik
