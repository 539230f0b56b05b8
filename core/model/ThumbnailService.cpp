#include "core/model/ThumbnailService.h"

#include "core/model/ClipContent.h"
#include "core/support/FileContents.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

namespace brovik::ThumbnailService {

namespace {

// `size` shrunk so that its longest side is at most `maxPixelSize`, keeping the
// aspect ratio; a size that already fits stays as it is.
QSize boundedSize(const QSize& size, int maxPixelSize) {
    const int longest = std::max(size.width(), size.height());
    if (longest <= maxPixelSize)
        return size;
    const double scale = double(maxPixelSize) / longest;
    const auto side = [&](int length) { return std::max(1, int(std::lround(length * scale))); };
    return size.width() >= size.height() ? QSize(maxPixelSize, side(size.height()))
                                         : QSize(side(size.width()), maxPixelSize);
}

std::optional<QByteArray> encodeJpeg(QImage image, double quality) {
    // JPEG has no alpha: flatten through premultiplied pixels, so transparent
    // areas come out black rather than showing whatever colour they hid.
    if (image.hasAlphaChannel())
        image =
            image.convertToFormat(QImage::Format_ARGB32_Premultiplied).convertToFormat(QImage::Format_RGB32);
    QBuffer output;
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "jpeg");
    writer.setQuality(std::clamp(int(std::lround(quality * 100)), 0, 100));
    if (!writer.write(image))
        return std::nullopt;
    output.close();
    return output.data();
}

std::optional<QByteArray> makeThumbnail(QImageReader& reader, int maxPixelSize, double quality) {
    if (maxPixelSize <= 0 || !std::isfinite(quality))
        return std::nullopt;
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // The size from the header is the stored size, before the orientation is
    // applied; the decoder scales in stored coordinates and the reader turns the
    // scaled image afterwards. The longest side is the same either way.
    const QSize stored = reader.size();
    if (stored.isValid() && !stored.isEmpty()) {
        const QSize target = boundedSize(stored, maxPixelSize);
        if (target != stored)
            reader.setScaledSize(target);
    }
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    // A format that does not report its size up front is scaled after decoding.
    const QSize target = boundedSize(image.size(), maxPixelSize);
    if (target != image.size())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return encodeJpeg(std::move(image), quality);
}

} // namespace

const QSet<QString>& supportedExtensions() {
    static const QSet<QString> extensions = {
        QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("heic"),
        QStringLiteral("heif"), QStringLiteral("gif"),  QStringLiteral("tiff"), QStringLiteral("tif"),
        QStringLiteral("bmp"),  QStringLiteral("webp"),
    };
    return extensions;
}

bool isSupportedImage(const QUrl& fileURL) {
    const QString extension = QFileInfo(ClipContent::filePath(fileURL)).suffix().toLower();
    return !extension.isEmpty() && supportedExtensions().contains(extension);
}

std::optional<QByteArray> thumbnailForImageAt(const QUrl& fileURL, int maxPixelSize, double quality) {
    if (!fileURL.isLocalFile())
        return std::nullopt;
    QByteArray contents;
    try {
        contents = readFileContents(fileURL.toLocalFile(), maximumFileSize);
    } catch (const Error&) {
        return std::nullopt;
    }
    return thumbnailFrom(contents, maxPixelSize, quality);
}

std::optional<QByteArray> thumbnailFrom(const QByteArray& imageData, int maxPixelSize, double quality) {
    if (imageData.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(imageData);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    return makeThumbnail(reader, maxPixelSize, quality);
}

} // namespace brovik::ThumbnailService
