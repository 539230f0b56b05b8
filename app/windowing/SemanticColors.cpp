/*
 * Derives colours from a palette in two ways: luminance feeds the dark test and the contrast
 * ratio, and mix blends the text colour into the base for lines and tracks. Nothing is stored, so
 * callers ask again after the palette changes.
 */
#include "app/windowing/SemanticColors.h"

#include <algorithm>
#include <cmath>

namespace brovik::SemanticColors {

namespace {

// Relative luminance from 0 for black to 1 for white. The channels are made linear before they are
// weighted, and alpha is ignored.
double luminance(const QColor& colour) {
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

} // namespace

// Compares the two colours with each other and not with a fixed threshold; equal luminance counts
// as light.
bool isDark(const QPalette& palette) {
    return luminance(palette.color(QPalette::Window)) < luminance(palette.color(QPalette::WindowText));
}

QColor mix(const QColor& base, const QColor& over, double amount) {
    const QColor a = base.toRgb();
    const QColor b = over.toRgb();
    // Amounts outside 0 to 1 are clamped. Black over white at 0.18 gives 0.82 in each channel,
    // about 209 of 255.
    const double t = std::clamp(amount, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

double contrast(const QColor& first, const QColor& second) {
    const double a = luminance(first);
    const double b = luminance(second);
    // The lighter colour goes on top, so the order of the arguments does not matter. White and
    // black give 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor secondaryLabel(const QPalette& palette) {
    QColor colour = palette.color(QPalette::WindowText);
    // Translucent instead of mixed, so it blends with whatever background it is drawn on.
    colour.setAlphaF(0.6f);
    return colour;
}

QColor separator(const QPalette& palette) {
    // A dark theme needs a little more of the text colour for the same contrast.
    return mix(palette.color(QPalette::Base), palette.color(QPalette::WindowText),
               isDark(palette) ? 0.24 : 0.18);
}

// Takes more of the text colour than separator does, so the track stands out further from the
// base.
QColor switchTrackOff(const QPalette& palette) {
    return mix(palette.color(QPalette::Base), palette.color(QPalette::WindowText),
               isDark(palette) ? 0.32 : 0.26);
}

QColor switchKnob(const QPalette&) {
    return Qt::white;
}

} // namespace brovik::SemanticColors
