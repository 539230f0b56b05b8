#pragma once

#include "app/markup/PinnedImageAnnotation.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRectF>

#include <optional>

class QPainter;

namespace brovik {

// What a pinned image shows: the image, the crop rectangle and the marks. A
// plain value (the image and the list are shared, not copied), so a snapshot
// can be rendered on a worker thread while the document goes on changing.
struct PinnedImageScene {
    QImage image;
    QRectF cropRect;
    QList<PinnedImageAnnotation> annotations;

    // Draws the crop and the marks in list order, then the draft; the painter's
    // coordinates are crop pixels, (0, 0) the crop's top-left corner. A crop
    // draft dims everything outside the rectangle it spans. Without `withImage`
    // only the marks and the draft are drawn (the canvas paints a scaled copy of
    // the picture itself).
    void draw(QPainter& painter, const std::optional<PinnedImageAnnotation>& draft = std::nullopt,
              bool withImage = true) const;
    // The crop with its marks, exactly the crop's size, premultiplied ARGB.
    // Throws Error (fileWriteUnknown) when the bitmap cannot be made.
    QImage render() const;
    // render() encoded as an 8-bit RGBA PNG. Throws Error (fileWriteUnknown).
    QByteArray renderPNGData() const;

    // Encodes an image as PNG. Throws Error (fileWriteUnknown).
    static QByteArray encodePNG(const QImage& image);
    // Decodes rendered PNG data. Throws Error (fileReadCorruptFile).
    static QImage decodePNG(const QByteArray& data);
};

} // namespace brovik
