/*
 * Turns bytes in memory or a file on disk into a decoded QImage. Both entry points only open a
 * device and pass it to readFrom, which sets the reader's limits, checks the size and decodes.
 * Every failure leaves as a thrown Error, so a returned image is never null.
 */
#include "app/markup/PinnedImageReader.h"

#include "core/support/Error.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace brovik::PinnedImageReader {

namespace {

QImage readFrom(QIODevice* device) {
    QImageReader reader(device);
    reader.setAllocationLimit(allocationLimitMB);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        throw Error(CocoaError::domain, CocoaError::fileReadCorruptFile,
                    QStringLiteral("The file is not an image that can be opened."));
    // The size is checked before decoding, so an oversized picture gets its own message instead of
    // a failed read. At 4 bytes a pixel, 256 MB allows 67,108,864 pixels: 8192 × 8192 still
    // passes. When the size is not known in advance, only the reader's own limit applies.
    const QSize size = reader.size();
    if (size.isValid() && double(size.width()) * size.height() * 4 > double(allocationLimitMB) * 1024 * 1024)
        throw Error(CocoaError::domain, CocoaError::fileReadTooLarge,
                    QStringLiteral("The image is too large to open (%1 × %2 pixels).")
                        .arg(size.width())
                        .arg(size.height()));
    const QImage image = reader.read();
    if (image.isNull())
        throw Error(
            CocoaError::domain, CocoaError::fileReadCorruptFile,
            QStringLiteral("The image is damaged and could not be opened (%1).").arg(reader.errorString()));
    return image;
}

} // namespace

QImage read(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return readFrom(&buffer);
}

QImage readFile(const QString& path) {
    // Only a plain file: opening a pipe or a device would wait for a writer.
    if (!QFileInfo(path).isFile())
        throw Error(CocoaError::domain, CocoaError::fileReadNoSuchFile,
                    QStringLiteral("The image file could not be opened (it is missing or not a file)."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(CocoaError::domain, CocoaError::fileReadNoSuchFile,
                    QStringLiteral("The image file could not be opened (%1).").arg(file.errorString()));
    return readFrom(&file);
}

} // namespace brovik::PinnedImageReader
