/*
 * Draws the crop of a pinned image with its marks, and converts the result to and from PNG. The
 * same draw serves a painter supplied by a caller and the off-screen bitmap of render, so both
 * show the marks alike. render feeds encodePNG, and decodePNG reads such data back. No method
 * changes the scene, and failures to make, encode or decode a bitmap are thrown as Error.
 */
#include "app/markup/PinnedImageScene.h"

#include "core/support/Error.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace brovik {

void PinnedImageScene::draw(QPainter& painter, const std::optional<PinnedImageAnnotation>& draft,
                            bool withImage) const {
    painter.save();
    // The clip is set before the translation, while (0, 0) is still the crop's corner, and it
    // narrows any clip the caller has set. After the translation everything is drawn in full-image
    // coordinates: with a crop starting at (100, 50), image pixel (100, 50) lands on (0, 0).
    painter.setClipRect(QRectF(QPointF(0, 0), cropRect.size()), Qt::IntersectClip);
    painter.translate(-cropRect.topLeft());
    if (withImage)
        painter.drawImage(QPointF(0, 0), image);
    for (const PinnedImageAnnotation& annotation : annotations)
        annotation.draw(painter);
    if (draft) {
        if (draft->tool == PinnedImageTool::crop && !draft->points.isEmpty()) {
            const QPointF first = draft->points.first();
            const QPointF last = draft->points.last();
            QPainterPath dimmed;
            // With the odd-even rule the area inside both rectangles is left unfilled, so only the
            // surroundings are dimmed, at 102/255 or 40% black. Parts of the drag beyond the crop
            // would be filled too, but the clip hides them.
            dimmed.setFillRule(Qt::OddEvenFill);
            dimmed.addRect(cropRect);
            dimmed.addRect(QRectF(first, last).normalized());
            painter.fillPath(dimmed, QColor(0, 0, 0, 102));
        }
        draft->draw(painter);
    }
    painter.restore();
}

QImage PinnedImageScene::render() const {
    // Rounds up so that a fractional crop loses no edge: 100.5 pixels give a bitmap 101 wide.
    const int width = int(std::ceil(cropRect.width()));
    const int height = int(std::ceil(cropRect.height()));
    QImage bitmap;
    if (width > 0 && height > 0)
        bitmap = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        throw Error(CocoaError::domain, CocoaError::fileWriteUnknown,
                    QStringLiteral("The image could not be rendered."));
    // A new QImage holds uninitialised memory, so it must be cleared before blending onto it.
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    if (!painter.isActive())
        throw Error(CocoaError::domain, CocoaError::fileWriteUnknown,
                    QStringLiteral("The image could not be rendered."));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    draw(painter);
    painter.end();
    return bitmap;
}

QByteArray PinnedImageScene::renderPNGData() const {
    return encodePNG(render());
}

QByteArray PinnedImageScene::encodePNG(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Straight (not premultiplied) 8-bit RGBA, as image files expect.
    if (image.isNull() || !writer.write(image.convertToFormat(QImage::Format_RGBA8888)) || data.isEmpty())
        throw Error(CocoaError::domain, CocoaError::fileWriteUnknown,
                    QStringLiteral("The image could not be encoded as PNG."));
    return data;
}

QImage PinnedImageScene::decodePNG(const QByteArray& data) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QImage image = reader.read();
    if (image.isNull())
        throw Error(CocoaError::domain, CocoaError::fileReadCorruptFile,
                    QStringLiteral("The rendered image could not be read."));
    return image;
}

} // namespace brovik
