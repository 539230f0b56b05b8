/*
 * Offers the sizes a picture can be copied at and produces the reduced copy. Each size limits the
 * longer side in pixels, and pixelSize turns that limit into a target that both the size estimate
 * and the actual reduction use, so the two agree. Sizes are those of the picture as shown, after
 * any rotation stored with it. A picture is never enlarged.
 */
#include "app/pinned/PinnedImageCopySize.h"

#include "app/markup/PinnedImageReader.h"
#include "core/support/Error.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

namespace brovik::PinnedImageCopySizes {

QList<PinnedImageCopySize> all() {
    return {PinnedImageCopySize::full, PinnedImageCopySize::large, PinnedImageCopySize::medium,
            PinnedImageCopySize::small};
}

QString name(PinnedImageCopySize size) {
    switch (size) {
    case PinnedImageCopySize::full:
        return QStringLiteral("Full size");
    case PinnedImageCopySize::large:
        return QStringLiteral("Large");
    case PinnedImageCopySize::medium:
        return QStringLiteral("Medium");
    case PinnedImageCopySize::small:
        return QStringLiteral("Small");
    }
    // Reached only by a value outside the enum.
    return {};
}

// No value means no limit.
std::optional<int> longerSideLimit(PinnedImageCopySize size) {
    switch (size) {
    case PinnedImageCopySize::full:
        return std::nullopt;
    case PinnedImageCopySize::large:
        return 2560;
    case PinnedImageCopySize::medium:
        return 1280;
    case PinnedImageCopySize::small:
        return 640;
    }
    return std::nullopt;
}

// Asks the reader for the size without decoding the picture itself. Data without a readable,
// non-empty size gives no value.
std::optional<PixelSize> imagePixelSize(const QByteArray& imageData) {
    QBuffer buffer;
    buffer.setData(imageData);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAllocationLimit(PinnedImageReader::allocationLimitMB);
    QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    // This bit is set for every quarter turn, mirrored ones and 270 degrees included, so a stored
    // 4000 x 3000 with such a turn counts as 3000 x 4000.
    if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        size.transpose();
    return PixelSize{size.width(), size.height()};
}

// Leaves out large and medium when they would equal full size, but always offers small. A longer
// side of 2000 gives full, medium and small. The numbers repeat those of longerSideLimit and must
// change with them.
QList<PinnedImageCopySize> available(int width, int height) {
    const int longer = std::max(width, height);
    QList<PinnedImageCopySize> sizes{PinnedImageCopySize::full};
    if (longer > 2560)
        sizes.append(PinnedImageCopySize::large);
    if (longer > 1280)
        sizes.append(PinnedImageCopySize::medium);
    sizes.append(PinnedImageCopySize::small);
    return sizes;
}

PixelSize pixelSize(PinnedImageCopySize size, int width, int height) {
    const std::optional<int> limit = longerSideLimit(size);
    const int longer = std::max(width, height);
    if (!limit || longer <= *limit)
        return {width, height};
    // Medium for 4000 x 3000 has scale 0.32 and gives 1280 x 960. The minimum of 1 matters for
    // thin pictures: 5000 x 1 at small would round to a height of 0.
    const double scale = double(*limit) / longer;
    // std::lround rounds halves away from zero.
    return {std::max(1, int(std::lround(width * scale))), std::max(1, int(std::lround(height * scale)))};
}

// Assumes the bytes shrink with the area: 4,000,000 bytes at 4000 x 3000 become 409,600 at medium,
// shown as "~410 KB". Units are decimal.
QString estimatedSizeLabel(qint64 byteCount, PinnedImageCopySize size, int width, int height) {
    const PixelSize target = pixelSize(size, width, height);
    // Multiplies as doubles, which avoids int overflow, and the minimum of 1 avoids dividing by
    // zero.
    const double area = std::max(double(width) * height, 1.0);
    const double estimate = std::max(double(byteCount) * (double(target.width) * target.height / area), 1.0);
    if (estimate < 1'000'000)
        return QStringLiteral("~%1 KB").arg(std::max(1L, std::lround(estimate / 1000)));
    return QStringLiteral("~%1 MB").arg(estimate / 1'000'000, 0, 'f', 1);
}

// Returns the given bytes unchanged, in their own format, when no reduction is needed; a reduced
// picture is always PNG. Throws Error when the picture cannot be read or written.
QByteArray resizedImageData(const QByteArray& imageData, PinnedImageCopySize size) {
    const std::optional<int> limit = longerSideLimit(size);
    if (!limit)
        return imageData;
    const std::optional<PixelSize> pixels = imagePixelSize(imageData);
    if (!pixels)
        throw Error(CocoaError::domain, CocoaError::fileReadCorruptFile,
                    QStringLiteral("The image could not be read."));
    if (std::max(pixels->width, pixels->height) <= *limit)
        return imageData;

    QBuffer buffer;
    buffer.setData(imageData);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A picture that needs more memory than this to decode comes back null and ends in the error
    // below.
    reader.setAllocationLimit(PinnedImageReader::allocationLimitMB);
    // The target size is that of the turned picture, so the pixels must be turned too; scaling
    // ignores the aspect ratio and would otherwise distort them.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        throw Error(CocoaError::domain, CocoaError::fileReadCorruptFile,
                    QStringLiteral("The image could not be read."));
    const PixelSize target = pixelSize(size, pixels->width, pixels->height);
    const QImage reduced =
        image.scaled(target.width, target.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "png");
    if (reduced.isNull() || !writer.write(reduced))
        throw Error(CocoaError::domain, CocoaError::fileWriteUnknown,
                    QStringLiteral("The resized image could not be made."));
    return png;
}

} // namespace brovik::PinnedImageCopySizes
