#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>
#include <vector>

namespace brovik {

// Encodes images stacked top to bottom (all of one width) as one PNG, row by row,
// so a tall stitched image is never joined into a second copy in memory. Images
// without any translucent pixel are written as RGB, others as RGBA with the alpha
// no longer premultiplied. Nothing when the strips are empty, of different widths,
// or when encoding fails.
std::optional<QByteArray> encodePngStrips(const std::vector<QImage>& strips);

} // namespace brovik
