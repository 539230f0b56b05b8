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
// of the two frames at every trial shift, and appends only the newly revealed rows.
//
// A shift is judged by the rows that differ under it, counted over the whole overlap
// of the two frames: rows that repeat (blank lines, identical log lines) match at many
// shifts and prove nothing, but a single row that differs rules a shift out. Of the
// shifts under which (almost) no row differs, the one the user's own scroll points to
// wins where the desktop reports the wheel, else the smallest advance down the page.
// Frames no shift explains are refused, never guessed.
//
// Rows at the bottom of the frame that stay put (a status bar, a page's fixed footer)
// are kept apart as the image's tail, taken from the latest frame, so the new rows go
// above them and they appear once, at the end.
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

    // Offers the next frame. `wheelSteps`: how far the user turned the wheel since the
    // last accepted frame (positive down the page, negative up), where the desktop
    // reports it; it decides between shifts that explain the frame equally well.
    Result append(const QImage& frame, std::optional<int> wheelSteps = std::nullopt);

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

    // Whether two rows of samples show different things: the mean grey difference of
    // their columns 6 to 57 above 0.5, or one column more than 12 apart.
    static bool rowsDiffer(const std::uint8_t* a, const std::uint8_t* b);

private:
    // The strips and the tail, top to bottom.
    std::vector<QImage> pieces() const;

    Alignment alignment_ = Alignment::matched;
    // The size of the last accepted frame (empty before the first). Its rows live on in
    // the strips and its samples below; the frame itself is not kept.
    QSize previous_;
    std::vector<std::uint8_t> samples_;
    // The stitched image is the strips, top to bottom, then the tail: the rows of the
    // last accepted frame from `cut_` down, which stayed put when it came.
    std::vector<QImage> strips_;
    QImage tail_;
    int cut_ = 0;
    qint64 height_ = 0;
    // Rows the content moves for one step of the wheel, once a scroll showed it.
    std::optional<double> rowsPerWheelStep_;
    qint64 frameCount_ = 0;
    qint64 maximumPixels_;
};

} // namespace brovik
