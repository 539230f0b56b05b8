#include "core/capture/ScrollingImageAssembler.h"

#include "core/capture/PngStripEncoder.h"
#include "core/support/Error.h"
#include "core/support/JsonReader.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace brovik {

namespace {

constexpr int sampleWidth = ScrollingImageAssembler::sampleWidth;

// A frame in one of the two 32-bit layouts the sampler and the encoder read directly
// (opaque RGB32 or premultiplied ARGB32); anything else is converted once.
QImage readableFrame(const QImage& image) {
    if (image.isNull())
        return {};
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied)
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

// The sample columns rows are compared by: the outer ones are left out, where a
// scroll bar or a window's edge may change while the content scrolls.
constexpr int firstColumn = 6;
constexpr int lastColumn = 57;

// How many rows of the band [begin, end) of the new frame differ from the rows `shift`
// below them in the previous frame, counting no further than `limit` + 1.
int differingRows(const std::uint8_t* previous, const std::uint8_t* current, int begin, int end, int shift,
                  int limit) {
    int count = 0;
    for (int row = begin; row < end && count <= limit; ++row) {
        if (ScrollingImageAssembler::rowsDiffer(current + std::ptrdiff_t(row) * sampleWidth,
                                                previous + std::ptrdiff_t(row + shift) * sampleWidth))
            ++count;
    }
    return count;
}

// The shifts that explain a frame best: those under which the fewest rows differ, when
// no more than `tolerated` of every 32 rows of the band do.
struct Explanation {
    std::vector<int> shifts;
    int differing = 0;
};

// Rows `top` from the top and `bottom` from the bottom take no part.
std::optional<Explanation> explain(const std::uint8_t* previous, const std::uint8_t* current, int rows,
                                   int top, int bottom, int tolerated) {
    const int range = (3 * rows) / 4;
    const int smallestBand = std::max(4, rows / 16);
    Explanation best;
    int bestDiffering = std::numeric_limits<int>::max();
    for (int shift = -range; shift <= range; ++shift) {
        const int begin = top + std::max(0, -shift);
        const int end = rows - bottom - std::max(0, shift);
        if (end - begin < smallestBand)
            continue;
        const int limit = std::min(tolerated * (end - begin) / 32, bestDiffering);
        const int differing = differingRows(previous, current, begin, end, shift, limit);
        if (differing > limit)
            continue;
        if (differing < bestDiffering) {
            bestDiffering = differing;
            best.shifts.clear();
        }
        best.shifts.push_back(shift);
    }
    if (best.shifts.empty())
        return std::nullopt;
    best.differing = bestDiffering;
    return best;
}

// Of shifts that explain a frame equally well: the one the wheel points to, where it
// was turned; else the smallest advance down the page; else no move; else the smallest
// move up. `shifts` is ascending.
int choose(const std::vector<int>& shifts, std::optional<int> wheelSteps, std::optional<double> rowsPerStep) {
    std::vector<int> pool;
    if (wheelSteps && *wheelSteps != 0) {
        for (int shift : shifts) {
            if ((shift > 0) == (*wheelSteps > 0) && shift != 0)
                pool.push_back(shift);
        }
    }
    if (pool.empty())
        pool = shifts;
    if (wheelSteps && *wheelSteps != 0 && rowsPerStep) {
        const double expected = *wheelSteps * *rowsPerStep;
        return *std::ranges::min_element(pool, [&](int a, int b) {
            const double da = std::abs(a - expected), db = std::abs(b - expected);
            return da < db || (da == db && std::abs(a) < std::abs(b));
        });
    }
    for (int shift : pool) {
        if (shift > 0)
            return shift;
    }
    return pool.back(); // 0 when it is there, else the move up nearest to it
}

} // namespace

ScrollingImageAssembler::ScrollingImageAssembler(qint64 maximumPixels)
    : maximumPixels_(maximumPixels) {}

std::optional<std::vector<std::uint8_t>> ScrollingImageAssembler::sampleRows(const QImage& source) {
    const QImage image = readableFrame(source);
    if (image.isNull())
        return std::nullopt;
    const int width = image.width();
    const int height = image.height();
    std::vector<std::uint8_t> samples;
    std::vector<std::uint16_t> luma;
    try {
        samples.resize(std::size_t(height) * sampleWidth);
        luma.resize(std::size_t(width));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    // Column x averages the source pixels [begin[x], end[x]); narrow images repeat pixels.
    int begin[sampleWidth];
    int end[sampleWidth];
    for (int x = 0; x < sampleWidth; ++x) {
        begin[x] = int(std::int64_t(x) * width / sampleWidth);
        end[x] = std::max(begin[x] + 1, int(std::int64_t(x + 1) * width / sampleWidth));
    }
    // The luma of one pixel, 77 R + 150 G + 29 B, is at most 255 x 256 and fits 16 bits;
    // a row of them is computed in one pass the compiler vectorises, then summed by box.
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        std::uint16_t* weighted = luma.data();
        for (int i = 0; i < width; ++i) {
            const std::uint32_t pixel = line[i];
            weighted[i] = std::uint16_t(77u * ((pixel >> 16) & 0xffu) + 150u * ((pixel >> 8) & 0xffu) +
                                        29u * (pixel & 0xffu));
        }
        std::uint8_t* out = samples.data() + std::size_t(y) * sampleWidth;
        for (int x = 0; x < sampleWidth; ++x) {
            std::uint64_t sum = 0;
            for (int i = begin[x]; i < end[x]; ++i)
                sum += weighted[i];
            const std::uint64_t count = std::uint64_t(end[x] - begin[x]) * 256;
            out[x] = std::uint8_t((sum + count / 2) / count);
        }
    }
    return samples;
}

bool ScrollingImageAssembler::rowsDiffer(const std::uint8_t* a, const std::uint8_t* b) {
    int sum = 0;
    int largest = 0;
    for (int x = firstColumn; x <= lastColumn; ++x) {
        const int difference = std::abs(int(a[x]) - int(b[x]));
        sum += difference;
        largest = std::max(largest, difference);
    }
    return largest > 12 || 2 * sum > lastColumn - firstColumn + 1;
}

ScrollingImageAssembler::Result ScrollingImageAssembler::append(const QImage& offered,
                                                                std::optional<int> wheelSteps) {
    alignment_ = Alignment::matched;
    const qint64 width = offered.width();
    const qint64 height = offered.height();
    if (width < 1 || height < 32 || maximumPixels_ / height < width)
        return Result::limitReached;
    const QImage frame = readableFrame(offered);
    if (frame.isNull())
        return Result::limitReached;
    std::optional<std::vector<std::uint8_t>> sampled = sampleRows(frame);
    if (!sampled)
        return Result::limitReached;

    if (previous_.isEmpty()) {
        previous_ = frame.size();
        samples_ = std::move(*sampled);
        strips_ = {frame};
        tail_ = QImage();
        cut_ = int(height);
        height_ = height;
        frameCount_ = 1;
        return Result::added;
    }
    if (frame.size() != previous_) {
        alignment_ = Alignment::lost;
        return Result::unmatched;
    }

    const int rows = int(height);
    const std::uint8_t* before = samples_.data();
    const std::uint8_t* now = sampled->data();
    auto still = [&](int row) {
        return !rowsDiffer(now + std::ptrdiff_t(row) * sampleWidth,
                           before + std::ptrdiff_t(row) * sampleWidth);
    };
    if (differingRows(before, now, 0, rows, 0, 0) == 0)
        return Result::unchanged;

    // Rows that stayed put at the top and the bottom: a fixed header or footer, or
    // content that happens to look the same.
    int stillTop = 0;
    while (stillTop < rows && still(stillTop))
        ++stillTop;
    int stillBottom = 0;
    while (stillBottom < rows && still(rows - 1 - stillBottom))
        ++stillBottom;

    // The strongest evidence first: a shift under which no row differs at all; then
    // one under which none differs but for the rows that stayed put at the edges (a
    // fixed header or footer, up to a quarter each); then the same allowing a row in
    // 32 to differ (a blinking cursor, a clock).
    const int top = std::min(stillTop, rows / 4);
    const int bottom = std::min(stillBottom, rows / 4);
    std::optional<Explanation> explanation;
    for (int tolerated : {0, 1}) {
        if (!explanation)
            explanation = explain(before, now, rows, 0, 0, tolerated);
        if (!explanation)
            explanation = explain(before, now, rows, top, bottom, tolerated);
    }
    if (!explanation) {
        alignment_ = Alignment::lost;
        return Result::unmatched;
    }
    const int shift = choose(explanation->shifts, wheelSteps, rowsPerWheelStep_);
    if (shift == 0)
        return Result::unchanged;
    if (shift < 0) {
        alignment_ = Alignment::aboveCapturedEnd;
        return Result::unmatched;
    }

    // The stitched rows end at row cut_ of the last frame. Its rows from `cut` down
    // stayed put in this frame (a fixed footer, or content that happens to look the
    // same), so they leave the strips if they were in them; the rows of this frame
    // from the same place down (at most half the frame) become the tail, and the rows
    // above them that the strips lack are new.
    const int cut = rows - std::min(stillBottom, rows / 2);
    const int kept = std::min(cut_, cut);
    const int from = std::max(0, kept - shift);
    const qint64 body = height_ - tail_.height() - (cut_ - kept);
    const qint64 grown = body + (cut - from) + (rows - cut);
    if (grown > maximumHeight || maximumPixels_ / grown < width)
        return Result::limitReached;
    QImage strip;
    if (cut > from) {
        strip = frame.copy(0, from, int(width), cut - from);
        if (strip.isNull())
            return Result::limitReached;
    }
    QImage tail;
    if (cut < rows) {
        tail = frame.copy(0, cut, int(width), rows - cut);
        if (tail.isNull())
            return Result::limitReached;
    }
    for (int surplus = cut_ - kept; surplus > 0 && !strips_.empty();) {
        QImage& last = strips_.back();
        if (last.height() <= surplus) {
            surplus -= last.height();
            strips_.pop_back();
        } else {
            last = last.copy(0, 0, last.width(), last.height() - surplus);
            surplus = 0;
        }
    }
    if (!strip.isNull())
        strips_.push_back(std::move(strip));
    tail_ = std::move(tail);
    cut_ = cut;
    height_ = grown;
    frameCount_ += 1;
    samples_ = std::move(*sampled);
    // A move the frames alone placed tells how far a step of the wheel goes.
    if (wheelSteps && *wheelSteps > 0 &&
        std::ranges::count_if(explanation->shifts, [](int s) { return s > 0; }) == 1)
        rowsPerWheelStep_ = double(shift) / *wheelSteps;
    return Result::added;
}

std::vector<QImage> ScrollingImageAssembler::pieces() const {
    std::vector<QImage> pieces = strips_;
    if (!tail_.isNull())
        pieces.push_back(tail_);
    return pieces;
}

QByteArray ScrollingImageAssembler::pngData() const {
    std::optional<QByteArray> data = encodePngStrips(pieces());
    if (!data)
        throw Error(CocoaError::domain, EncodingError::invalidValueCode);
    return std::move(*data);
}

QByteArray ScrollingImageAssembler::pngData(const QImage& image) {
    std::optional<QByteArray> data = encodePngStrips({image});
    if (!data)
        throw Error(CocoaError::domain, EncodingError::invalidValueCode);
    return std::move(*data);
}

std::optional<QImage> ScrollingImageAssembler::preview(QSizeF maximumSize) const {
    const std::vector<QImage> strips = pieces();
    if (strips.empty() || height_ <= 0 || maximumSize.width() < 1 || maximumSize.height() < 1)
        return std::nullopt;
    const double stitchedWidth = strips.front().width();
    const double stitchedHeight = double(height_);
    const double scale =
        std::min({maximumSize.height() / stitchedHeight, maximumSize.width() / stitchedWidth, 1.0});
    const int width = std::max(1, int(std::round(stitchedWidth * scale)));
    const int height = std::max(1, int(std::round(stitchedHeight * scale)));
    QImage preview(width, height, QImage::Format_ARGB32_Premultiplied);
    if (preview.isNull())
        return std::nullopt;
    preview.fill(Qt::transparent);
    QPainter painter(&preview);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Strips are placed from the bottom of the image up (y counts rows above the
    // bottom edge), each edge rounded on its own so that neighbours meet without gaps
    // or overlaps; a strip thinner than half a preview row falls between rows.
    qint64 y = height_;
    for (const QImage& strip : strips) {
        y -= strip.height();
        const int bottom = int(std::round(double(y) * height / stitchedHeight));
        const int top = int(std::round(double(y + strip.height()) * height / stitchedHeight));
        if (top > bottom)
            painter.drawImage(QRect(0, height - top, width, top - bottom), strip);
    }
    painter.end();
    return preview;
}

} // namespace brovik
