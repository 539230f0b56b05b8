#pragma once

#include <QColor>
#include <QPalette>

namespace brovik::SemanticColors {

// The colours the application draws with besides the palette's own, made from
// the palette so that one rule serves a light and a dark theme alike: lines and
// tracks are the text colour laid thinly over the background, never a fixed
// grey nor a role (Mid, Shadow) that a dark theme may leave next to invisible.

// Whether the palette is a dark one: its window darker than its text.
bool isDark(const QPalette& palette);
// `over` laid over `base` at `amount` (0 = base, 1 = over), opaque.
QColor mix(const QColor& base, const QColor& over, double amount);
// The contrast ratio of two opaque colours (1 = none, 21 = black on white).
double contrast(const QColor& first, const QColor& second);

// Text of lesser weight: details, notes, captions.
QColor secondaryLabel(const QPalette& palette);
// A separator between rows, menu items and sections, on the base or window colour.
QColor separator(const QPalette& palette);
// The track of a switch that is off, on the base colour; and its knob.
QColor switchTrackOff(const QPalette& palette);
QColor switchKnob(const QPalette& palette);

} // namespace brovik::SemanticColors
