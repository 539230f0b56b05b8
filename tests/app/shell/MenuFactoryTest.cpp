/*
 * Checks how menus are built from descriptions and how their symbols are drawn. The factory tests
 * fill a real QMenu, compare its entries as plain text, then trigger actions and look at what
 * reached the handler. The icon tests render symbols to images and measure pixels, as an icon that
 * exists may still be blank or wrongly coloured. They need a running QApplication, whose palette
 * one of them changes.
 */
#include "app/windowing/MenuFactory.h"
#include "app/shell/StatusMenuContent.h"
#include "app/windowing/MenuIcons.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

using namespace brovik;

namespace {

// Separators become "-", so one list comparison covers the order, the wording and the places of
// the separators.
QStringList texts(const QMenu& menu) {
    QStringList result;
    for (const QAction* action : menu.actions())
        result << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return result;
}

// The smallest rectangle of pixels with alpha above 0.05, in device pixels.
QRect visibleBounds(const QImage& image) {
    // Starts as a null rectangle, and uniting that with a pixel gives just the pixel. An image
    // with nothing visible therefore returns an empty rectangle, which callers test for. Full
    // alpha is 255, and 0.05 of it is 12.75, hence the 13 below.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 13)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

} // namespace

TEST(MenuFactory, BuildsTheMenuFromItsDescriptionAndSendsTheChosenItemsActionAndData) {
    const MenuDescription description = {
        {.title = QStringLiteral("Open Clipboard Bar"), .action = QStringLiteral("openBar")},
        MenuItemDescription::separator(),
        {.title = QStringLiteral("Pick Colour"),
         .shortcut = QStringLiteral("Super+Alt+C"),
         .toolTip = QStringLiteral("Pick a colour anywhere on screen."),
         .symbol = QStringLiteral("scope"),
         .action = QStringLiteral("pickColor")},
        {.title = QStringLiteral("Sync"), .enabled = false, .action = QStringLiteral("syncNow")},
        {.title = QStringLiteral("Self-Timer"),
         .submenu = {{.title = QStringLiteral("Area in 3 Seconds…"),
                      .action = QStringLiteral("captureWithTimer"),
                      .data = 3}}},
        {.title = QStringLiteral("R&D"), .swatch = QColor(Qt::red)},
    };
    QMenu menu;
    QStringList chosen;
    QVariantList values;
    // Records into the two lists by reference, one entry in each per call, so equal indexes belong
    // to the same trigger.
    const MenuFactory::Handler handler = [&](const QString& action, const QVariant& data) {
        chosen << action;
        values << data;
    };
    MenuFactory::fill(menu, description, handler);

    // Qt shows what follows a tab in the shortcut column, and a doubled ampersand as a literal
    // one; a single one would turn the D into a mnemonic.
    EXPECT_EQ(texts(menu), (QStringList{"Open Clipboard Bar", "-", "Pick Colour\tSuper+Alt+C", "Sync",
                                        "Self-Timer", "R&&D"}));
    // The separator is an action too and takes index 1, so "Pick Colour" is at 2 and "R&D" at 5.
    const QList<QAction*> actions = menu.actions();
    EXPECT_EQ(actions[2]->toolTip(), QStringLiteral("Pick a colour anywhere on screen."));
    EXPECT_FALSE(actions[2]->icon().isNull());
    // This item names no symbol; its icon comes from the swatch colour.
    EXPECT_FALSE(actions[5]->icon().isNull());
    EXPECT_FALSE(actions[3]->isEnabled());
    // Shown, never bound: the menu holds no key of its own.
    EXPECT_TRUE(actions[2]->shortcut().isEmpty());
    ASSERT_NE(actions[4]->menu(), nullptr);

    actions[0]->trigger();
    actions[4]->menu()->actions()[0]->trigger();
    actions[5]->trigger(); // no action: nothing sent
    EXPECT_EQ(chosen, (QStringList{"openBar", "captureWithTimer"}));
    // Index 1 is the submenu item, whose number must arrive through the QVariant unchanged.
    EXPECT_EQ(values[1].toInt(), 3);

    // Filling again replaces everything.
    MenuFactory::fill(menu, StatusMenuContent::provisionalMenu(), handler);
    // The earlier six entries must be gone, not merely followed by the new ones.
    EXPECT_EQ(texts(menu), (QStringList{"Opening Pandelworth…", "Try Again", "Quit Pandelworth"}));
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
    // A key Qt knows is bound, so that it works while the menu is open.
    EXPECT_EQ(menu.actions()[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

TEST(MenuIcons, EverySymbolTheMenusUseHasAnIconAndAnUnknownOneHasNone) {
    for (const char* symbol : {"rectangle.bottomthird.inset.filled",
                               "rectangle.dashed",
                               "arrow.clockwise",
                               "display",
                               "arrow.down.to.line",
                               "text.viewfinder",
                               "timer",
                               "scope",
                               "ColorPickerIcon",
                               "swatchpalette",
                               "gearshape",
                               "arrow.down.circle",
                               "power",
                               "doc.on.doc",
                               "trash",
                               "icloud",
                               "icloud.slash",
                               "checkmark.icloud",
                               "exclamationmark.icloud",
                               "arrow.triangle.2.circlepath.icloud"}) {
        const std::optional<QIcon> icon = menuIcon(QString::fromLatin1(symbol));
        ASSERT_TRUE(icon.has_value()) << symbol;
        // 16 points at a ratio of 2 asks for up to 32 x 32 device pixels.
        const QImage image = icon->pixmap(QSize(16, 16), 2.0).toImage();
        EXPECT_FALSE(visibleBounds(image).isEmpty()) << symbol;
    }
    EXPECT_EQ(menuIcon(QStringLiteral("no.such.symbol")), std::nullopt);
    // Asked a second time, since a repeated lookup of an unknown name must still give no icon.
    EXPECT_EQ(menuIcon(QStringLiteral("no.such.symbol")), std::nullopt);
}

// Every symbol is the application's own monochrome drawing in the theme's text
// colour when it is drawn: a dark theme's light text gives light symbols, and a
// symbol made under one palette follows the next.
TEST(MenuIcons, SymbolsAreMonochromeInTheTextColourOfTheTheme) {
    const QPalette saved = QApplication::palette();
    // How many pixels are inked (nearly opaque), and how far the farthest one is from `colour`.
    const auto ink = [](const QIcon& icon, QIcon::Mode mode, const QColor& colour) {
        int inked = 0;
        int farthest = 0;
        const QImage image =
            icon.pixmap(QSize(24, 24), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // Soft edges and faint strokes are left out, so only nearly opaque pixels are
                // judged for colour.
                if (qAlpha(pixel) <= 200)
                    continue;
                ++inked;
                // The distance is the largest difference in any one channel: a pixel of (32, 29,
                // 31) against (29, 29, 31) counts as 3, the most the checks below allow.
                farthest = std::max({farthest, std::abs(qRed(pixel) - colour.red()),
                                     std::abs(qGreen(pixel) - colour.green()),
                                     std::abs(qBlue(pixel) - colour.blue())});
            }
        }
        return std::pair(inked, farthest);
    };
    // One nearly black and one nearly white text colour: a symbol drawn in a fixed colour could
    // not pass both rounds.
    for (const QColor text : {QColor(0x1d, 0x1d, 0x1f), QColor(0xee, 0xee, 0xec)}) {
        QPalette palette = saved;
        palette.setColor(QPalette::WindowText, text);
        // Selected items are drawn in this colour, which the QIcon::Selected check below relies
        // on.
        palette.setColor(QPalette::HighlightedText, Qt::white);
        QApplication::setPalette(palette);
        // Settings tabs and menus alike, including names an icon theme also has.
        for (const char* symbol :
             {"gearshape", "doc.on.doc", "trash", "folder", "clock.arrow.circlepath", "xmark"}) {
            SCOPED_TRACE(symbol);
            const QIcon whole = symbolIcon(QString::fromLatin1(symbol));
            ASSERT_FALSE(whole.isNull());
            const auto [inked, farthest] = ink(whole, QIcon::Normal, text);
            // Needed beside the colour check: with no inked pixel the distance stays 0, and a
            // blank symbol would pass.
            EXPECT_GT(inked, 10);
            EXPECT_LE(farthest, 3);
            const auto [menuInked, menuFarthest] =
                ink(*menuIcon(QString::fromLatin1(symbol)), QIcon::Normal, text);
            EXPECT_GT(menuInked, 10);
            EXPECT_LE(menuFarthest, 3);
            EXPECT_LE(ink(whole, QIcon::Selected, Qt::white).second, 3);
            // No pixel of a disabled symbol may have an alpha above 200.
            EXPECT_EQ(ink(whole, QIcon::Disabled, text).first, 0); // faint
        }
    }
    QApplication::setPalette(saved);
    EXPECT_TRUE(symbolIcon(QStringLiteral("no.such.symbol")).isNull());
}

TEST(MenuIcons, FitMenuIconCentresTheVisiblePartAtFourteenPointsOnItsLongerSide) {
    // A 20 x 10 block off-centre in a 64 x 64 image with a faint (ignored) pixel.
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.fillRect(QRect(5, 40, 20, 10), Qt::black);
    }
    // Were this pixel counted, the visible part would span 56 x 48 instead of 20 x 10, and the
    // fitted height would be 24 rather than 14.
    image.setPixel(60, 2, qRgba(0, 0, 0, 10));
    const QImage fitted = fitMenuIcon(image, 2);
    // The canvas is 16 points square, so 32 pixels at a scale of 2.
    EXPECT_EQ(fitted.size(), QSize(32, 32));
    EXPECT_EQ(fitted.devicePixelRatio(), 2.0);
    const QRect bounds = visibleBounds(fitted);
    // Fourteen points at a scale of 2 are 28 pixels for the longer side; the block grows by 28 /
    // 20 = 1.4, which makes its height 10 * 1.4 = 14. The tolerance of one pixel leaves room for
    // smoothed edges.
    EXPECT_NEAR(bounds.width(), 28, 1);
    EXPECT_NEAR(bounds.height(), 14, 1);
    // Pixels run from 0 to 31, so the middle is 15.5, while QRect::center gives whole numbers.
    EXPECT_NEAR(bounds.center().x(), 15.5, 1);
    EXPECT_NEAR(bounds.center().y(), 15.5, 1);

    QImage blank(8, 8, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    // Nothing visible means nothing to scale or centre, and the image comes back as it was, still
    // 8 x 8.
    EXPECT_EQ(fitMenuIcon(blank), blank);
}
