#pragma once

#include <QImage>

namespace brovik::testing {

// Synthetic pages a scrolling capture sees: frames are windows onto them.

// A long page of black text on white: paragraphs of lines of varied words and lengths.
QImage textPage(int width, int height, unsigned seed);
// Rows of random grey blocks: every row differs from every other.
QImage noisePage(int width, int height, unsigned seed);
// Evenly repeating horizontal stripes: `period` rows per cycle, half dark, half light.
QImage stripedPage(int width, int height, int period);

// The rows [top, top + height) of a page.
QImage frameAt(const QImage& page, int top, int height);
// A screen of `height` rows: `header` stays on top while the page scrolls under it by `top`.
QImage frameWithHeader(const QImage& header, const QImage& page, int top, int height);

// Whether two images hold the same pixels (compared as opaque RGB32).
bool samePixels(const QImage& a, const QImage& b);

} // namespace brovik::testing
