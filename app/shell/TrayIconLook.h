#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

#include <optional>

namespace brovik {

// How the tray icon looks on the panel it sits on: a one-colour (symbolic)
// paperclip, light on a dark panel and dark on a light one. The shape is the
// icon theme's symbolic icon of the application when the theme has one, else
// our own drawing; either is tinted, as symbolic icons are meant to be.
namespace TrayIconLook {

// The name looked up in the icon theme.
inline const QString symbolicIconName = QStringLiteral("app.brovik.Brovik-symbolic");
// The two tints.
QColor darkGlyph();
QColor lightGlyph();

// The contrast ratio of two opaque colours by their relative luminance
// ((lighter + 0.05) / (darker + 0.05), 1 to 21).
double contrastRatio(const QColor& a, const QColor& b);
// The tint that stands out more against `panel`.
QColor glyphFor(const QColor& panel);
// The panel's colour from pixels around the icon: the one of median
// luminance among the opaque ones; none when there are none.
std::optional<QColor> panelColourOf(const QImage& pixels);

// The paperclip drawn in `glyph`, at the usual tray sizes.
QIcon drawnIcon(const QColor& glyph);
// Whether `shape` is a symbolic icon that a tint keeps recognisable: one colour
// on a transparent ground, covering at most three quarters of its square. An
// icon theme without our symbolic icon answers with the application's
// full-colour icon instead, which a tint would fill into a block.
bool isSymbolic(const QImage& shape);
// `shape` (a symbolic icon) tinted `glyph`: every pixel takes the tint and
// keeps its opacity. The drawn paperclip when `shape` is null or not symbolic.
QIcon tinted(const QIcon& shape, const QColor& glyph);
// The tray icon for a panel of `panel`'s colour: the theme's symbolic icon, else
// the drawn one, tinted for that panel.
QIcon iconFor(const QColor& panel);

} // namespace TrayIconLook

} // namespace brovik
