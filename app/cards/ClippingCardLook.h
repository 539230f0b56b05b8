#pragma once

#include <QFont>

#include <algorithm>
#include <cmath>

namespace brovik::clippingcard {

// The measures of a clipping card that its layout, its painting and its tooltips share.
inline constexpr double stripWidth = 12;
inline constexpr double itemSpacing = 4;
inline constexpr double iconFrame = 34;
inline constexpr double iconPadding = 5;
inline constexpr double footerPadding = 8;
inline constexpr double footerSpacing = 5;
inline constexpr double footerFontSize = 12;

inline QFont sizedFont(const QFont& base, double pixels, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    font.setWeight(weight);
    return font;
}

} // namespace brovik::clippingcard
