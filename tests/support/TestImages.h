#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>

namespace brovik::testimages {

// Encodes an image in a format ("PNG", "JPEG").
QByteArray encoded(const QImage& image, const char* format = "PNG");
// A JPEG whose stored pixels are `image` and whose orientation tag says to turn
// it a quarter clockwise for display (tag value 6), as cameras write portraits.
QByteArray jpegTurnedClockwise(const QImage& image);
// A PNG whose header claims the size, with no picture data behind it.
QByteArray pngHeaderOnly(quint32 width, quint32 height);
// Whether two colours are within `tolerance` in every channel.
bool closeTo(const QColor& a, const QColor& b, int tolerance);

} // namespace brovik::testimages
