#pragma once

#include <QSize>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace brovik {

// Images are read at a bounded size: an image of more pixels than a 4K screen
// is scaled down, keeping its proportions, to at most that many, so that the
// time and memory of one recognition stay bounded whatever the image.
inline constexpr qint64 maxRecognitionPixels = qint64(3840) * 2160;

// The size an image of `size` is read at: `size` itself when it is within the
// bound, otherwise the largest size of its proportions within it (at least 1x1).
// (Inline: the recognition module uses it too.)
inline QSize recognitionSize(QSize size) {
    const qint64 pixels = qint64(size.width()) * size.height();
    if (size.isEmpty() || pixels <= maxRecognitionPixels)
        return size;
    const double scale = std::sqrt(double(maxRecognitionPixels) / double(pixels));
    // At least one pixel across; a side cut to one pixel gives the other the rest of the bound.
    const qint64 width =
        std::clamp<qint64>(qint64(std::floor(size.width() * scale)), 1, maxRecognitionPixels);
    const qint64 height =
        std::clamp<qint64>(qint64(std::floor(size.height() * scale)), 1, maxRecognitionPixels / width);
    return QSize(int(std::min<qint64>(width, maxRecognitionPixels / height)), int(height));
}

} // namespace brovik
