#pragma once

#include "app/capture/scrolling/ScrollingCaptureFeedback.h"
#include "core/capture/ScrollingImageAssembler.h"
#include "core/objectstore/SerialExecutor.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace brovik {

// The stitching state of one scrolling capture: the assembler, the stuck-user feedback
// and what the last step saw. Its work runs one call at a time on a serial worker of
// its own (run()), never on the interface thread; step(), preview() and pngData() are
// only called from there.
class ScrollCaptureWorker {
public:
    static constexpr qint64 maximumPixels = 40'000'000;
    static constexpr QSizeF previewSize{480, 1200};
    // A frame's signature: a grey thumbnail of this many pixels a side.
    static constexpr int signatureSide = 32;

    struct Step {
        ScrollingImageAssembler::Result result = ScrollingImageAssembler::Result::unchanged;
        qint64 height = 0;
        ScrollingImageAssembler::Alignment alignment = ScrollingImageAssembler::Alignment::matched;
        // Show the scroll-up hint.
        bool hint = false;

        bool operator==(const Step&) const = default;
    };

    ScrollCaptureWorker() = default;
    ScrollCaptureWorker(const ScrollCaptureWorker&) = delete;
    ScrollCaptureWorker& operator=(const ScrollCaptureWorker&) = delete;

    // Runs `work` on this worker's serial queue, after the work posted before it.
    void run(std::function<void()> work) { executor_.post(std::move(work)); }

    // Offers the next frame at uptime `now` (seconds), with the wheel's steps turned
    // since the last frame where the desktop reports them. The very same image as the
    // last one offered is not stitched again: it repeats the last result, an addition
    // counting as unchanged.
    Step step(const QImage& frame, double now, std::optional<int> wheelSteps = std::nullopt);
    // The stitched image scaled down to fit 480 x 1200; nothing while empty.
    std::optional<QImage> preview() const;
    // The stitched image as PNG; throws Error when there is none or encoding fails.
    QByteArray pngData() const;

    // 32 x 32 grey levels of the whole frame, row by row; nothing for a null image.
    static std::optional<std::vector<std::uint8_t>> signature(const QImage& frame);

    const ScrollingImageAssembler& assembler() const { return assembler_; }

private:
    ScrollingImageAssembler assembler_{maximumPixels};
    ScrollingCaptureFeedback feedback_;
    QImage lastInput_;
    ScrollingImageAssembler::Result lastResult_ = ScrollingImageAssembler::Result::unchanged;
    std::optional<std::vector<std::uint8_t>> lastSignature_;
    // The wheel's steps since the last frame the assembler took.
    std::optional<int> wheelSteps_;
    SerialExecutor executor_;
};

} // namespace brovik
