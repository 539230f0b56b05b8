/*
 * Chooses a light or dark tint by contrast with the panel and builds the tray icon in it.
 * iconFor() takes the theme's icon to tinted(), which recolours it if isSymbolic() accepts its
 * shape and otherwise falls back on the drawn paperclip. panelColourOf() can supply the panel's
 * colour from sampled pixels.
 */
#include "app/shell/TrayIconLook.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace brovik::TrayIconLook {

namespace {

constexpr int traySizes[] = {16, 22, 24, 32, 48, 64};

// Undoes the sRGB transfer curve for a channel in 0 to 1, since luminance is a weighted sum of
// linear light.
double channel(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

} // namespace

QColor darkGlyph() {
    return QColor(0x2b, 0x2b, 0x2b);
}

QColor lightGlyph() {
    return QColor(0xf2, 0xf2, 0xf2);
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor glyphFor(const QColor& panel) {
    // On a white panel the dark glyph has a ratio of about 14.2 and the light one about 1.1, so
    // dark wins. A tie goes to dark.
    return contrastRatio(darkGlyph(), panel) >= contrastRatio(lightGlyph(), panel) ? darkGlyph()
                                                                                   : lightGlyph();
}

std::optional<QColor> panelColourOf(const QImage& pixels) {
    const QImage image = pixels.convertToFormat(QImage::Format_ARGB32);
    std::vector<std::pair<double, QRgb>> opaque;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QRgb pixel = image.pixel(x, y); qAlpha(pixel) == 255)
                opaque.emplace_back(luminance(QColor(pixel)), pixel);
    if (opaque.empty())
        return std::nullopt;
    // The median keeps a few odd pixels, such as a neighbouring icon's, from shifting the result
    // as a mean would. It is a colour really present in the image: of five pixels the third by
    // luminance, of four also the third.
    const auto middle = opaque.begin() + std::ptrdiff_t(opaque.size() / 2);
    std::nth_element(opaque.begin(), middle, opaque.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return QColor(middle->second);
}

QIcon drawnIcon(const QColor& glyph) {
    QIcon icon;
    for (const int size : traySizes) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The path below is in a square of 24 units. At 16 pixels the scale is 2/3, which makes
        // the 2.2 pen about 1.5 pixels wide.
        painter.scale(size / 24.0, size / 24.0);
        // Wide enough at 16 pixels for the line to reach its full colour.
        painter.setPen(QPen(glyph, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // A paperclip: one wire bent into three nested loops.
        QPainterPath wire;
        wire.moveTo(16, 6);
        wire.lineTo(16, 17);
        // Each arc starts where the line before it ended, so the wire has no extra joints. This
        // one runs clockwise from (16, 17) through the bottom (12, 21) to (8, 17); a positive
        // sweep would go over the top.
        wire.arcTo(QRectF(8, 13, 8, 8), 0, -180);
        wire.lineTo(8, 5);
        wire.arcTo(QRectF(8, 2.5, 5, 5), 180, -180);
        wire.lineTo(13, 16);
        wire.arcTo(QRectF(11, 15, 2, 2), 0, -180);
        wire.lineTo(11, 8);
        painter.drawPath(wire);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

bool isSymbolic(const QImage& shape) {
    const QImage image = shape.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return false;
    // The colour of the pixels that are mostly opaque (edges blend in the ground).
    constexpr int opaque = 128;
    constexpr int sameColour = 24;
    std::optional<QRgb> colour;
    qsizetype covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) < opaque)
                continue;
            ++covered;
            // The first mostly opaque pixel sets the reference, and later ones may differ from it
            // by up to 24 in each channel. They are not compared with one another.
            if (!colour)
                colour = pixel;
            else if (std::abs(qRed(pixel) - qRed(*colour)) > sameColour ||
                     std::abs(qGreen(pixel) - qGreen(*colour)) > sameColour ||
                     std::abs(qBlue(pixel) - qBlue(*colour)) > sameColour)
                return false;
        }
    // Compares in whole numbers: at 32 by 32, up to 768 of the 1024 pixels may be covered. An
    // empty image fails as well.
    return covered > 0 && covered * 4 <= qsizetype(image.width()) * image.height() * 3;
}

QIcon tinted(const QIcon& shape, const QColor& glyph) {
    // One rendering at 32 pixels decides for all the sizes.
    if (shape.isNull() || !isSymbolic(shape.pixmap(32, 32).toImage()))
        return drawnIcon(glyph);
    QIcon icon;
    for (const int size : traySizes) {
        QPixmap pixmap = shape.pixmap(size, size);
        if (pixmap.isNull())
            continue;
        QPainter painter(&pixmap);
        // SourceIn keeps the alpha already in the pixmap and replaces its colour with the fill.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), glyph);
        painter.end();
        icon.addPixmap(pixmap);
    }
    // Reached with an empty icon when the shape gave no pixmap at any of the sizes.
    return icon.isNull() ? drawnIcon(glyph) : icon;
}

QIcon iconFor(const QColor& panel) {
    return tinted(QIcon::fromTheme(symbolicIconName), glyphFor(panel));
}

} // namespace brovik::TrayIconLook
