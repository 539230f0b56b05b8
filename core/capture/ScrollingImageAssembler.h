#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>

#include <cstdint>
#include <optional>
#include <vector>

namespace brovik {

// Stitches the frames of a scrolling capture (one screen area grabbed again and again
// while the user scrolls) into one tall image. For every frame it finds how far the
// content moved since the last accepted frame by comparing 64-pixel-wide grey samples
// of the two frames at many trial shifts, and appends only the newly revealed rows.
// Frames it cannot place with confidence are refused, never guessed.
//
// Not thread-safe: one owner calls it at a time (the scrolling capture's worker).
class ScrollingImageAssembler {
public:
    // The outcome of one append().
    enum class Result {
        added,       // the first frame, or new rows appended
        unchanged,   // same position as the last accepted frame; nothing stored
        unmatched,   // cannot be placed below the stitched image; alignment() says why
        limitReached // size limit, pixel budget or an unusable image; nothing stored
    };

    // How the latest append() related the frame to the stitched image.
    enum class Alignment {
        matched,          // no misalignment
        aboveCapturedEnd, // the page was scrolled back up
        lost              // no confident match, or a frame of another size
    };

    // Width of the grey row samples frames are compared by.
    static constexpr int sampleWidth = 64;
    // The stitched image never grows taller than this many rows.
    static constexpr qint64 maximumHeight = 30000;

    explicit ScrollingImageAssembler(qint64 maximumPixels);

    Result append(const QImage& frame);

    Alignment alignment() const { return alignment_; }
    qint64 height() const { return height_; }
    qint64 frameCount() const { return frameCount_; }

    // The stitched image as PNG. Throws Error (Cocoa 4866, an invalid value) when empty or
    // when encoding fails. The strips are encoded row by row, never joined in memory.
    QByteArray pngData() const;
    // Any image as PNG; the encoder of every captured image. Same error as above.
    static QByteArray pngData(const QImage& image);

    // The stitched image scaled down (never up) to fit maximumSize; nothing when empty
    // or when the size is below one pixel either way.
    std::optional<QImage> preview(QSizeF maximumSize) const;

    // Row samples: for an image of H rows, H x 64 grey bytes, top row first. Each row is
    // scaled horizontally to 64 columns by box averages of the integer luma of the
    // premultiplied colour (transparent pixels count as black). Nothing for a null image
    // or when memory runs out.
    static std::optional<std::vector<std::uint8_t>> sampleRows(const QImage& image);

    // The confidence rule of a match: the best score is below 5.0 and the runner-up
    // (the best score of a shift at least 5 rows away), when there is one, is more
    // than 0.6 worse.
    static bool acceptsMatch(double bestScore, std::optional<double> runnerUpScore);

private:
    Alignment alignment_ = Alignment::matched;
    // The size of the last accepted frame (empty before the first). Its rows live on in
    // the strips and its samples below; the frame itself is not kept.
    QSize previous_;
    std::vector<std::uint8_t> samples_;
    std::vector<QImage> strips_;
    qint64 height_ = 0;
    qint64 frameCount_ = 0;
    qint64 maximumPixels_;
};

} // namespace brovik
