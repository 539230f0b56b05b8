#pragma once

#include <QImage>

namespace brovik::testing {

// Synthetic pages a scrolling capture sees: frames are windows onto them.

// A long page of black text on white: paragraphs of lines of varied words and lengths.
QImage textPage(int width, int height, unsigned seed);
// Rows of random grey blocks: every row differs from every other.
QImage noisePage(int width, int height, unsigned seed);
// A log in a monospaced font, one line every `lineHeight` rows, whose lines are all
// alike but for a counter ("... item 000001 ...", "... item 000002 ...").
QImage counterLogPage(int width, int lines, int lineHeight);
// Lines of one same text, but for one line of other text every `distinctEvery` lines.
QImage repeatedLinesPage(int width, int lines, int lineHeight, int distinctEvery);
// Evenly repeating horizontal stripes: `period` rows per cycle, half dark, half light.
QImage stripedPage(int width, int height, int period);

// The rows [top, top + height) of a page.
QImage frameAt(const QImage& page, int top, int height);
// A screen of `height` rows: `header` stays on top while the page scrolls under it by `top`.
QImage frameWithHeader(const QImage& header, const QImage& page, int top, int height);
// A screen of `height` rows with a header and a footer that stay put while the page
// scrolls between them by `top`.
QImage frameWithEdges(const QImage& header, const QImage& page, const QImage& footer, int top, int height);
// The page as it is when stitched whole: the header, all of the page, the footer.
QImage pageWithEdges(const QImage& header, const QImage& page, const QImage& footer);

// Whether two images hold the same pixels (compared as opaque RGB32).
bool samePixels(const QImage& a, const QImage& b);

} // namespace brovik::testing
