/*
 * Checks the colours derived from a palette by their contrast ratios instead of exact shades, so
 * the derivation may change as long as lines, tracks and knobs stay visible. Four sample themes go
 * through the same thresholds. A second test pins the mixing and contrast arithmetic, which the
 * theme checks rely on for their measurements.
 */
#include "app/windowing/SemanticColors.h"

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// One text colour fills both WindowText and Text, so a theme cannot disagree with itself about its
// foreground. Roles not set here keep the QPalette defaults.
QPalette palette(QColor window, QColor base, QColor text, QColor mid) {
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Mid, mid);
    return p;
}

} // namespace

// Lines and switch tracks stay visible on the light and the dark themes people
// use, including dark ones whose Mid role is as dark as their base (where a
// track or separator drawn in Mid vanished).
TEST(SemanticColors, LinesAndTracksStandOutInLightAndDarkThemes) {
    const struct {
        const char* name;
        QPalette palette;
        bool dark;
    } themes[] = {
        {"light", palette(QColor(0xef, 0xef, 0xef), Qt::white, Qt::black, QColor(0xb8, 0xb8, 0xb8)), false},
        {"light grey base",
         palette(QColor(0xf6, 0xf5, 0xf4), QColor(0xfa, 0xfa, 0xfa), QColor(0x2e, 0x34, 0x36),
                 QColor(0xd0, 0xd0, 0xd0)),
         false},
        {"dark",
         palette(QColor(0x35, 0x35, 0x35), QColor(0x2a, 0x2a, 0x2a), Qt::white, QColor(0x24, 0x24, 0x24)),
         true},
        {"dark with an even darker Mid",
         palette(QColor(0x24, 0x24, 0x24), QColor(0x1e, 0x1e, 0x1e), QColor(0xee, 0xee, 0xec), Qt::black),
         true},
    };
    for (const auto& theme : themes) {
        SCOPED_TRACE(theme.name);
        const QPalette& p = theme.palette;
        EXPECT_EQ(SemanticColors::isDark(p), theme.dark);
        const QColor separator = SemanticColors::separator(p);
        // A ratio of 1 means no visible difference. The same separator has to pass against both
        // Base and Window, because one colour serves both backgrounds.
        EXPECT_GE(SemanticColors::contrast(separator, p.color(QPalette::Base)), 1.35);
        EXPECT_GE(SemanticColors::contrast(separator, p.color(QPalette::Window)), 1.2);
        const QColor track = SemanticColors::switchTrackOff(p);
        EXPECT_GE(SemanticColors::contrast(track, p.color(QPalette::Base)), 1.6);
        EXPECT_GE(SemanticColors::contrast(track, p.color(QPalette::Window)), 1.4);
        // The knob is measured against the track it sits on, not against the page behind it.
        EXPECT_GE(SemanticColors::contrast(SemanticColors::switchKnob(p), track), 1.6);
        // Lines are quieter than text.
        EXPECT_LT(SemanticColors::contrast(separator, p.color(QPalette::Base)),
                  SemanticColors::contrast(p.color(QPalette::WindowText), p.color(QPalette::Base)) / 2);
    }
}

TEST(SemanticColors, MixAndContrast) {
    // Half of 255 is 127.5, which rounds up to 128, or 0x80.
    EXPECT_EQ(SemanticColors::mix(Qt::white, Qt::black, 0.5).name(), QStringLiteral("#808080"));
    // The amount is clamped to 1, so 2 gives plain black instead of running past it.
    EXPECT_EQ(SemanticColors::mix(Qt::white, Qt::black, 2).name(), QStringLiteral("#000000"));
    // The ratio is (1 + 0.05) / (0 + 0.05) = 21, the top of the scale; equal colours give 1, the
    // bottom.
    EXPECT_NEAR(SemanticColors::contrast(Qt::black, Qt::white), 21, 1e-9);
    EXPECT_NEAR(SemanticColors::contrast(Qt::red, Qt::red), 1, 1e-9);
}
