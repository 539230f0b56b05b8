#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

#include <optional>

namespace brovik {

// The application's one set of monochrome symbols ("doc.on.doc", "trash",
// "gearshape", ...), drawn in the text colour of the application's palette when
// they are painted (the highlighted text colour for a selected item, a faint one
// when disabled), so that they read in a light and a dark theme alike. Icon
// themes are not asked: their icons mix full colour with symbols.

// The icon of a menu item for a symbol name, made uniform by fitMenuIcon. Made
// once per name and kept for the process; an unknown name gives none and is not
// remembered, so it is tried again. Main thread only.
std::optional<QIcon> menuIcon(const QString& symbol);
// The whole 24-point drawing of a symbol, for tabs, toolbars and labels; a null
// icon for an unknown name. Main thread only.
QIcon symbolIcon(const QString& symbol);

// Crops an image to its visible pixels (alpha above 0.05) and centres them,
// scaled to 14 on the longer side, in a 16 x 16 image (at `scale` device pixels
// per point). An image with no visible pixel comes back unchanged.
QImage fitMenuIcon(const QImage& image, qreal scale = 2);

// The swatch of a recent colour: a 16 x 16 rounded square of the colour, outlined.
QIcon menuSwatch(const QColor& color);

// Whether the set has this symbol.
bool hasBundledSymbol(const QString& symbol);

// One of the application's own symbols drawn from `body`, the inside of a 24 x 24
// SVG stroked 2 wide with round ends, at 64 x 64 pixels in black on transparent;
// a null image when the body does not parse.
QImage renderSymbolSvg(const char* body);

} // namespace brovik
