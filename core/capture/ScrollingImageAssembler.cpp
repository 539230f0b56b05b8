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

// Columns of the sample rows a scan compares: first, first + stride, ... (count of them).
struct Columns {
    int first;
    int stride;
    int count;
};
constexpr Columns coarseColumns{6, 4, 13}; // 6, 10, ..., 54
constexpr Columns fineColumns{6, 1, 52};   // 6 ... 57

// The mean absolute grey difference between rows r of `current` and rows r + shift of
// `previous`, over the band [begin, end) visited with the given step and a jitter that
// spreads the sampled rows within each step.
double scan(const std::uint8_t* previous, const std::uint8_t* current, int begin, int end, int step,
            int shift, Columns columns) {
    std::uint64_t sum = 0;
    std::int64_t rows = 0;
    for (std::uint32_t k = 0;; ++k) {
        const std::int64_t y = begin + std::int64_t(k) * step;
        if (y >= end)
            break;
        const std::uint32_t jitter = (k * 0x9E3779B1u) >> 16;
        const std::int64_t row = std::min<std::int64_t>(y + jitter % std::uint32_t(step), end - 1);
        const std::uint8_t* now = current + row * sampleWidth + columns.first;
        const std::uint8_t* before = previous + (row + shift) * sampleWidth + columns.first;
        std::uint32_t rowSum = 0;
        for (int i = 0; i < columns.count; ++i) {
            const int at = i * columns.stride;
            rowSum += std::uint32_t(std::abs(int(now[at]) - int(before[at])));
        }
        sum += rowSum;
        ++rows;
    }
    if (rows == 0)
        return std::numeric_limits<double>::infinity();
    return double(sum) / (double(rows) * columns.count);
}

struct ShiftScore {
    int shift;
    double score;
};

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

bool ScrollingImageAssembler::acceptsMatch(double bestScore, std::optional<double> runnerUpScore) {
    return bestScore < 5.0 && (!runnerUpScore || *runnerUpScore > bestScore + 0.6);
}

ScrollingImageAssembler::Result ScrollingImageAssembler::append(const QImage& offered) {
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
        height_ = height;
        frameCount_ = 1;
        return Result::added;
    }
    if (frame.size() != previous_) {
        alignment_ = Alignment::lost;
        return Result::unmatched;
    }

    const int rows = int(height);
    const int margin = rows / 12;
    const int fineStep = rows < 80 ? 1 : rows / 80;
    const int coarseStep = rows < 40 ? 1 : rows / 40;
    const int range = (3 * rows) / 4;
    const std::uint8_t* before = samples_.data();
    const std::uint8_t* now = sampled->data();
    auto bandScan = [&](int shift, int step, Columns columns) {
        return scan(before, now, margin + std::max(0, -shift), rows - margin - std::max(0, shift), step,
                    shift, columns);
    };

    if (scan(before, now, margin, rows - margin, fineStep, 0, fineColumns) < 0.25)
        return Result::unchanged;

    std::vector<ShiftScore> coarse;
    coarse.reserve(std::size_t(2 * range + 1));
    for (int shift = -range; shift <= range; ++shift)
        coarse.push_back({shift, bandScan(shift, coarseStep, coarseColumns)});
    std::stable_sort(coarse.begin(), coarse.end(),
                     [](const ShiftScore& a, const ShiftScore& b) { return a.score < b.score; });

    std::vector<int> candidates;
    for (const ShiftScore& entry : coarse) {
        const bool nearTaken = std::any_of(candidates.begin(), candidates.end(),
                                           [&](int taken) { return std::abs(entry.shift - taken) < 5; });
        if (nearTaken)
            continue;
        candidates.push_back(entry.shift);
        if (candidates.size() == 12)
            break;
    }

    std::vector<ShiftScore> fine;
    for (int candidate : candidates) {
        for (int shift = std::max(candidate - 2, -range); shift <= std::min(candidate + 2, range); ++shift)
            fine.push_back({shift, bandScan(shift, fineStep, fineColumns)});
    }
    ShiftScore best = fine.front();
    for (const ShiftScore& entry : fine) {
        if (entry.score < best.score)
            best = entry;
    }
    std::optional<double> runnerUp;
    for (const ShiftScore& entry : fine) {
        if (std::abs(entry.shift - best.shift) >= 5 && (!runnerUp || entry.score < *runnerUp))
            runnerUp = entry.score;
    }
    if (!acceptsMatch(best.score, runnerUp)) {
        alignment_ = Alignment::lost;
        return Result::unmatched;
    }

    const int shift = best.shift;
    if (shift == 0)
        return Result::unchanged;
    if (shift < 0) {
        alignment_ = Alignment::aboveCapturedEnd;
        return Result::unmatched;
    }
    const qint64 grown = height_ + shift;
    if (grown > maximumHeight || maximumPixels_ / grown < width)
        return Result::limitReached;
    QImage strip = frame.copy(0, rows - shift, int(width), shift);
    if (strip.isNull())
        return Result::limitReached;
    strips_.push_back(std::move(strip));
    height_ = grown;
    frameCount_ += 1;
    samples_ = std::move(*sampled);
    return Result::added;
}

QByteArray ScrollingImageAssembler::pngData() const {
    std::optional<QByteArray> data = encodePngStrips(strips_);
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
    if (strips_.empty() || height_ <= 0 || maximumSize.width() < 1 || maximumSize.height() < 1)
        return std::nullopt;
    const double stitchedWidth = strips_.front().width();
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
    for (const QImage& strip : strips_) {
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
