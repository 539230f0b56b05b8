#pragma once

#include <QRectF>

namespace brovik {

// Where the date ruler's panel goes, in screen coordinates (y growing
// downward): beside a side bar, top edges aligned, on its right unless that
// leaves the screen's available area, else on its left; above a bottom bar,
// left edges aligned. Always inside the available area.
namespace CarouselDatePlacement {

inline constexpr double inset = 6;   // the bar's drawn body within its window
inline constexpr double gap = 12;    // between the bar's body and the panel
inline constexpr double margin = 32; // the panel is at most the available length less this
inline constexpr double verticalWidth = 144;
inline constexpr double verticalMaxHeight = 420;
inline constexpr double horizontalMaxWidth = 560;
inline constexpr double horizontalHeight = 100;

// `bar`: the bar window's frame; `available`: its screen's available area.
QRectF place(const QRectF& bar, const QRectF& available, bool vertical);

} // namespace CarouselDatePlacement

} // namespace brovik
