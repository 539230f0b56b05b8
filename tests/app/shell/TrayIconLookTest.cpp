/*
 * Checks how the tray icon picks its colours: the contrast measure, the light or dark glyph for a
 * panel, the tinting of one-colour icons and the reading of the panel's colour from the pixels
 * around the icon. The steps build on each other, since the panel's colour chooses the glyph
 * colour, which then tints a theme icon or draws the paperclip. Results are judged on rendered
 * pixels where possible, so a glyph that has the right colour but draws too little fails too.
 */
#include "app/shell/TrayIconLook.h"

#include "tests/support/SourceTree.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace brovik;

namespace {

// The icon at `size` pixels as the panel shows it, and how many of its pixels
// stand out from the panel by at least 3:1.
int pixelsStandingOut(const QIcon& icon, const QColor& panel, int size) {
    // The icon is painted over the panel first, so a half-transparent edge pixel is judged by the
    // blend that the user sees. Pixels left bare have a contrast of 1 and are not counted.
    QImage shown(size, size, QImage::Format_ARGB32);
    shown.fill(panel);
    QPainter painter(&shown);
    painter.drawPixmap(0, 0, icon.pixmap(size, size));
    // The painter has to finish before the image's pixels are read.
    painter.end();
    int count = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (TrayIconLook::contrastRatio(QColor(shown.pixel(x, y)), panel) >= 3.0)
                ++count;
    return count;
}

} // namespace

TEST(TrayIconLook, ContrastRatiosAreThoseOfRelativeLuminance) {
    // White has luminance 1 and black 0, so the ratio is (1 + 0.05) / (0 + 0.05) = 21. The next
    // line swaps the colours, as the order must not matter.
    EXPECT_NEAR(TrayIconLook::contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(TrayIconLook::contrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    // Grey 0x77 has a luminance of about 0.1845, and 1.05 / 0.2345 gives 4.48.
    EXPECT_NEAR(TrayIconLook::contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
    EXPECT_NEAR(TrayIconLook::contrastRatio(Qt::red, Qt::red), 1.0, 1e-9);
}

TEST(TrayIconLook, TheIconStandsOutOnDarkAndLightPanels) {
    // Mid grey is the close case: pure white would reach about 3.9:1 on it and pure black about
    // 5.3:1, so both pass 3:1 and the darker one wins.
    const struct {
        const char* name;
        QColor panel;
        bool lightGlyph;
    } cases[] = {
        {"black", QColor(0, 0, 0), true},
        {"dark grey", QColor(0x2d, 0x2d, 0x2d), true},
        {"dark blue", QColor(0x1e, 0x3a, 0x5f), true},
        {"mid grey", QColor(0x80, 0x80, 0x80), false},
        {"light grey", QColor(0xd6, 0xd6, 0xd6), false},
        {"white", QColor(0xff, 0xff, 0xff), false},
        {"yellow", QColor(0xf5, 0xd0, 0x33), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor glyph = TrayIconLook::glyphFor(c.panel);
        EXPECT_EQ(glyph, c.lightGlyph ? TrayIconLook::lightGlyph() : TrayIconLook::darkGlyph());
        // The flat colour has to pass before the drawn pixels are counted. Their minimum grows
        // with the icon's edge, not its area: 32 pixels at size 16, 64 at size 32.
        EXPECT_GE(TrayIconLook::contrastRatio(glyph, c.panel), 3.0);
        // Measured on the pixels: the wire shows at full contrast at every tray size.
        for (const int size : {16, 22, 24, 32})
            EXPECT_GE(pixelsStandingOut(TrayIconLook::drawnIcon(glyph), c.panel, size), size * 2) << size;
    }
}

TEST(TrayIconLook, ASymbolicIconTakesTheTintAndKeepsItsShape) {
    QPixmap shape(22, 22);
    // A new pixmap's content is undefined, so it is cleared before the square is drawn.
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.fillRect(QRect(5, 5, 12, 12), QColor(0x20, 0x20, 0x20));
    }
    const QImage tinted =
        TrayIconLook::tinted(QIcon(shape), TrayIconLook::lightGlyph()).pixmap(22, 22).toImage();
    // One pixel inside the square, which covers 5 to 16 both ways, and one outside it: the first
    // takes the tint in full, the second stays transparent.
    EXPECT_EQ(QColor(tinted.pixel(10, 10)), TrayIconLook::lightGlyph());
    EXPECT_EQ(qAlpha(tinted.pixel(1, 1)), 0);
    // No theme icon: the drawn paperclip.
    EXPECT_FALSE(TrayIconLook::tinted(QIcon(), TrayIconLook::darkGlyph()).isNull());
}

TEST(TrayIconLook, ThePanelIsThePrevailingColourAroundTheIcon) {
    // The icon's 22 x 22 place leaves a border two pixels wide, 192 pixels, of which six turn
    // white. An average would give about 0x29, so only the most frequent colour passes.
    QImage ring(26, 26, QImage::Format_ARGB32);
    ring.fill(QColor(0x22, 0x22, 0x22));
    // A neighbour's bright pixels and the icon's own place (left out) do not count.
    for (int x = 0; x < 6; ++x)
        ring.setPixel(x, 0, qRgb(255, 255, 255));
    for (int y = 2; y < 24; ++y)
        for (int x = 2; x < 24; ++x)
            ring.setPixel(x, y, qRgba(0, 0, 0, 0));
    EXPECT_EQ(TrayIconLook::panelColourOf(ring), QColor(0x22, 0x22, 0x22));
    QImage empty(4, 4, QImage::Format_ARGB32);
    empty.fill(Qt::transparent);
    // With no opaque pixel there is no colour to report, and the result is empty instead of black.
    EXPECT_EQ(TrayIconLook::panelColourOf(empty), std::nullopt);
}

TEST(TrayIconLook, OnlyAOneColourGlyphIsTintedAnythingElseGivesThePaperclip) {
    const auto filled = [](const QColor& colour, const QRect& area) {
        QImage image(22, 22, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.fillRect(area, colour);
        return image;
    };
    // The two halves meet at x = 11 and are equally large, so neither colour can pass for a stray
    // edge.
    QImage twoColours = filled(QColor(0x20, 0x20, 0x20), QRect(3, 3, 8, 16));
    {
        QPainter painter(&twoColours);
        painter.fillRect(QRect(11, 3, 8, 16), QColor(0x3f, 0x8f, 0xd8));
    }
    const struct {
        const char* what;
        QImage shape;
        bool symbolic;
    } cases[] = {
        {"the symbolic icon the package installs",
         QIcon(fixtures::sourceTreePath(QStringLiteral("data/icons/app.brovik.Brovik-symbolic.svg")))
             .pixmap(22, 22)
             .toImage(),
         true},
        {"a one-colour glyph", filled(QColor(0x20, 0x20, 0x20), QRect(5, 2, 12, 18)), true},
        // What a theme without the symbolic icon answers with.
        {"the application's full-colour icon",
         QIcon(QStringLiteral(":/icons/app.brovik.Brovik.svg")).pixmap(22, 22).toImage(), false},
        {"two colours", twoColours, false},
        {"one colour over the whole square", filled(QColor(0x20, 0x20, 0x20), QRect(0, 0, 22, 22)), false},
        {"nothing drawn", filled(Qt::transparent, QRect()), false},
    };
    // Drawn in the same colour as the tint used below, so the fallback can be compared pixel by
    // pixel.
    const QImage paperclip = TrayIconLook::drawnIcon(TrayIconLook::lightGlyph()).pixmap(22, 22).toImage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An icon file that fails to load gives a null image, which would otherwise be mistaken
        // for a shape that is not symbolic.
        ASSERT_FALSE(c.shape.isNull());
        EXPECT_EQ(TrayIconLook::isSymbolic(c.shape), c.symbolic);
        const QImage tinted =
            TrayIconLook::tinted(QIcon(QPixmap::fromImage(c.shape)), TrayIconLook::lightGlyph())
                .pixmap(22, 22)
                .toImage();
        if (!c.symbolic) {
            // QImage's comparison also looks at the format, so both sides are brought to the same
            // one.
            EXPECT_EQ(tinted.convertToFormat(QImage::Format_ARGB32),
                      paperclip.convertToFormat(QImage::Format_ARGB32));
            continue;
        }
        // The glyph keeps its shape.
        int unlike = 0;
        // Compares opacity only, as the colour is meant to change. A difference of up to 2 in 255
        // passes as rounding.
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 22; ++x)
                unlike += std::abs(qAlpha(tinted.pixel(x, y)) - qAlpha(c.shape.pixel(x, y))) > 2;
        EXPECT_EQ(unlike, 0);
    }
}
