#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace brovik {

// The sizes an image clipping can be copied at, in this order: its own size and
// three reductions whose longer side is at most 2560, 1280 and 640 pixels.
enum class PinnedImageCopySize { full, large, medium, small };

namespace PinnedImageCopySizes {

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

// Every size, in order.
QList<PinnedImageCopySize> all();
// "Full size", "Large", "Medium", "Small".
QString name(PinnedImageCopySize size);
// The longer side a reduction keeps to; none for full.
std::optional<int> longerSideLimit(PinnedImageCopySize size);

// The pixel size read from the encoded image's header (orientation applied);
// none when it cannot be read.
std::optional<PixelSize> imagePixelSize(const QByteArray& imageData);
// The sizes worth offering for an image of that size, in order: full and small
// always, large only when the longer side exceeds 2560, medium only when it
// exceeds 1280.
QList<PinnedImageCopySize> available(int width, int height);
// The target size: scaled down so the longer side fits the limit, each side
// rounded half away from zero and at least 1; an image that fits keeps its size.
PixelSize pixelSize(PinnedImageCopySize size, int width, int height);
// The expected byte count of the copy, scaled from the data's by area: "~N KB"
// below 1,000,000 bytes, "~x.y MB" from there.
QString estimatedSizeLabel(qint64 byteCount, PinnedImageCopySize size, int width, int height);
// The image data at that size: unchanged for full or an image that already fits,
// else a PNG of the reduced, upright image. Throws Error when the data cannot be
// decoded or the reduction cannot be encoded.
QByteArray resizedImageData(const QByteArray& imageData, PinnedImageCopySize size);

} // namespace PinnedImageCopySizes

} // namespace brovik
