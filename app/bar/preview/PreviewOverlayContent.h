#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace brovik {

class Clipping;

// What the bar's preview overlay shows of one clipping, without widgets: its
// title and either its image, a file's thumbnail, or its full text.
namespace PreviewOverlayContent {

// The overlay's largest size, its padding and the gap between header and content.
inline constexpr QSize maximumSize{700, 300};
inline constexpr int padding = 16;
inline constexpr int spacing = 8;
// The longer side an image is decoded at, at most: enough for the overlay on a
// display of twice the usual density, far below a screenshot's full size.
inline constexpr int imagePixels = 1400;

struct Model {
    QString title;
    // Set for an image clipping: its data, decoded (scaled) when shown; data
    // that does not decode falls back to the text.
    std::optional<QByteArray> imageData;
    // Set for a file clipping whose thumbnail the card image cache has.
    std::optional<QImage> thumbnail;
    QString text;
};

// The clipping's title, or the name of its kind ("Link", "Image", "File", else "Text").
QString title(const std::optional<QString>& title, qint16 typeRaw);
// The model of a clipping; the thumbnail comes from the card image cache.
Model of(const Clipping& clipping);
// Image data decoded at most imagePixels on its longer side; none when it is
// not a readable image.
std::optional<QImage> decodeImage(const QByteArray& data);

} // namespace PreviewOverlayContent

} // namespace brovik
