/*
 * Turns a clipping into a model that can be shown without going back to the clipping. The text is
 * filled in for every kind, so an image that does not decode has something to fall back on.
 * Decoding is left to decodeImage, which needs just the bytes and so can run on a worker.
 */
#include "app/bar/preview/PreviewOverlayContent.h"

#include "app/cards/CardImageCache.h"
#include "core/model/Clipping.h"
#include "core/model/ClipType.h"

namespace brovik::PreviewOverlayContent {

QString title(const std::optional<QString>& title, qint16 typeRaw) {
    // An empty title counts as none: a link titled "" is shown as "Link".
    if (title && !title->isEmpty())
        return *title;
    switch (typeRaw) {
    case qint16(ClipType::link):
        return QStringLiteral("Link");
    case qint16(ClipType::image):
        return QStringLiteral("Image");
    case qint16(ClipType::file):
        return QStringLiteral("File");
    default:
        return QStringLiteral("Text");
    }
}

Model of(const Clipping& clipping) {
    Model model;
    model.title = title(clipping.title(), clipping.typeRaw());
    if (clipping.typeRaw() == qint16(ClipType::image))
        model.imageData = clipping.binaryContent();
    else if (clipping.typeRaw() == qint16(ClipType::file))
        model.thumbnail = CardImageCache::shared().cachedClippingThumbnail(clipping);
    const std::optional<ClipContent> content = clipping.content();
    const std::optional<QString> plainText = content ? content->plainText() : std::nullopt;
    // Content without plain text falls back to the stored preview, and a clipping with neither
    // gets an empty text.
    model.text = plainText ? *plainText : clipping.preview().value_or(QString());
    return model;
}

std::optional<QImage> decodeImage(const QByteArray& data) {
    return CardImageCache::decodeClippingImage(data, imagePixels);
}

} // namespace brovik::PreviewOverlayContent
