/*
 * Turns offered frames into one stitched picture and reports each outcome. step() passes a new
 * frame to the assembler, remembers frame and result for the next offer, and lets the feedback
 * judge from the result and a small thumbnail whether the hint is due. preview() and pngData()
 * read the same assembler.
 */
#include "app/capture/scrolling/ScrollCaptureWorker.h"

#include <cstring>

namespace brovik {

ScrollCaptureWorker::Step ScrollCaptureWorker::step(const QImage& frame, double now,
                                                    std::optional<int> wheelSteps) {
    using Result = ScrollingImageAssembler::Result;
    // Turns add up over frames that were not added, so the assembler gets the whole movement since
    // its last addition: 2, then 3, is passed as 5.
    if (wheelSteps)
        wheelSteps_ = wheelSteps_.value_or(0) + *wheelSteps;
    Result result;
    // A copy of a QImage shares its pixels and its cache key: the same picture object.
    if (!lastInput_.isNull() && lastInput_.cacheKey() == frame.cacheKey()) {
        // A repeated unmatched frame still reaches the feedback below, so a motionless picture
        // counts towards the hint.
        result = lastResult_ == Result::added ? Result::unchanged : lastResult_;
    } else {
        result = assembler_.append(frame, wheelSteps_);
        if (result == Result::added)
            wheelSteps_.reset();
        lastInput_ = frame;
        lastResult_ = result;
        lastSignature_ = result == Result::unmatched ? signature(frame) : std::nullopt;
    }
    const bool hint = feedback_.update(result, lastSignature_, now);
    return Step{result, assembler_.height(), assembler_.alignment(), hint};
}

std::optional<QImage> ScrollCaptureWorker::preview() const {
    return assembler_.preview(previewSize);
}

QByteArray ScrollCaptureWorker::pngData() const {
    return assembler_.pngData();
}

std::optional<std::vector<std::uint8_t>> ScrollCaptureWorker::signature(const QImage& frame) {
    if (frame.isNull())
        return std::nullopt;
    // Transparent pixels come out over black, as in the row samples.
    const QImage grey =
        frame.scaled(signatureSide, signatureSide, Qt::IgnoreAspectRatio, Qt::FastTransformation)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied)
            .convertToFormat(QImage::Format_RGB32)
            .convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        return std::nullopt;
    std::vector<std::uint8_t> bytes(std::size_t(signatureSide) * signatureSide);
    for (int y = 0; y < signatureSide; ++y)
        std::memcpy(bytes.data() + std::size_t(y) * signatureSide, grey.constScanLine(y), signatureSide);
    return bytes;
}

} // namespace brovik
