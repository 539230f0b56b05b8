/*
 * Turns an application identifier into a trimmed icon and a header colour, and paints the card
 * surfaces that use such colours. A colour request looks in its own table, then goes through the
 * icon lookup, which fills the icon table as a side effect, and falls back to a hashed palette
 * entry when the icon yields no accent. The tables have no lock and are never emptied, so an icon
 * that changes later is not picked up. The image and hash steps are static and touch neither
 * table.
 */
#include "app/cards/ApplicationIcons.h"

#include "app/cards/DesktopIconSource.h"

#include <QPainter>
#include <QPalette>
#include <QRectF>

#include <algorithm>
#include <array>
#include <cmath>

namespace brovik {

namespace {

constexpr int trimSide = 128;
constexpr int accentSide = 48;
// Each bucket spans 15 degrees of hue.
constexpr int hueBuckets = 24;
const QColor defaultAccent = QColor::fromRgb(0xFF29ABE2);

// The image drawn into a square of that side, as premultiplied RGBA pixels.
QImage drawnInto(const QImage& image, int side) {
    QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The image is stretched to fill the square, so one that is not square loses its proportions.
    painter.drawImage(QRectF(0, 0, side, side), image);
    painter.end();
    return canvas;
}

} // namespace

ApplicationIcons::ApplicationIcons(std::unique_ptr<ApplicationIconSource> source)
    : source_(std::move(source)) {}

ApplicationIcons::~ApplicationIcons() = default;

ApplicationIcons& ApplicationIcons::shared() {
    static ApplicationIcons icons(std::make_unique<DesktopIconSource>());
    return icons;
}

const std::array<QRgb, 10>& ApplicationIcons::fallbackPalette() {
    // The position matters: the hash picks an entry by index, so reordering or resizing the list
    // changes the colours of applications without a usable icon.
    static const std::array<QRgb, 10> palette = {0xFF29ABE2, 0xFFFF9500, 0xFFFF4A5C, 0xFF34C759, 0xFFAF52DE,
                                                 0xFF5856D6, 0xFFFFCC00, 0xFFFF2D55, 0xFF00C7BE, 0xFF8E8E93};
    return palette;
}

std::optional<QImage> ApplicationIcons::applicationIcon(const QString& identifier) {
    // A stored empty optional is a remembered miss, so the test is whether the key exists, not
    // whether it holds an icon.
    if (const auto found = icons_.constFind(identifier); found != icons_.cend())
        return *found;
    std::optional<QImage> icon = source_ ? source_->iconForApplication(identifier) : std::nullopt;
    if (icon && icon->isNull())
        icon.reset();
    if (icon)
        icon = trimToOpaqueBounds(*icon);
    icons_.insert(identifier, icon);
    return icon;
}

QColor ApplicationIcons::headerColor(const std::optional<QString>& identifier) {
    if (!identifier)
        return defaultAccent;
    if (const auto found = colors_.constFind(*identifier); found != colors_.cend())
        return *found;
    std::optional<QColor> color;
    if (const auto icon = applicationIcon(*identifier))
        color = iconAccentColor(*icon);
    const QColor result = color ? *color : fallbackColor(*identifier);
    colors_.insert(*identifier, result);
    return result;
}

QImage ApplicationIcons::trimToOpaqueBounds(const QImage& image) {
    if (image.isNull())
        return image;
    const QImage canvas = drawnInto(image, trimSide);
    // The bounds start inside out, so the first opaque pixel sets all four; a bottom still at -1
    // means there was none.
    int top = trimSide, bottom = -1, left = trimSide, right = -1;
    for (int y = 0; y < trimSide; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < trimSide; ++x) {
            if (qAlpha(row[x]) < 128)
                continue;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    if (bottom < 0)
        return image;
    // Both edges are inclusive, hence the + 1: columns 10 to 117 make a width of 108.
    QImage trimmed = canvas.copy(left, top, right - left + 1, bottom - top + 1);
    trimmed.setDevicePixelRatio(1);
    return trimmed;
}

std::optional<QColor> ApplicationIcons::iconAccentColor(const QImage& icon) {
    if (icon.isNull())
        return std::nullopt;
    const QImage canvas = drawnInto(icon, accentSide);
    std::array<double, hueBuckets> weight{}, red{}, green{}, blue{};
    for (int y = 0; y < accentSide; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < accentSide; ++x) {
            const QRgb pixel = row[x];
            const double a = qAlpha(pixel) / 255.0;
            // Besides dropping soft edges, this keeps the division by alpha below away from zero.
            if (a < 0.75)
                continue;
            // Undo the premultiplication.
            const double r = qRed(pixel) / (a * 255.0);
            const double g = qGreen(pixel) / (a * 255.0);
            const double b = qBlue(pixel) / (a * 255.0);
            const double v = std::max({r, g, b});
            if (v < 0.25)
                continue;
            const double c = v - std::min({r, g, b});
            // Skips greys, both by absolute spread between the channels and by saturation, since
            // their hue is mostly noise.
            if (c < 0.15 || c / v < 0.25)
                continue;
            double h = 0;
            if (v == r)
                h = (g - b) / c;
            else if (v == g)
                h = (b - r) / c + 2;
            else
                h = (r - g) / c + 4;
            // h counts sixths of the colour circle from -1 to 5, and adding a full turn makes it
            // positive. Red 1, green 0, blue 0.4 gives h = -0.4, then 0.933 of a turn, position
            // 22.4 and bucket 22; pure red lands in bucket 0.
            const double p = std::fmod(h / 6 + 1, 1.0) * hueBuckets;
            const int bucket = std::min(int(p), hueBuckets - 1);
            // The cube favours bright pixels: one at full brightness counts as much as eight at
            // half.
            const double w = a * v * v * v;
            weight[bucket] += w;
            red[bucket] += r * w;
            green[bucket] += g * w;
            blue[bucket] += b * w;
        }
    }
    // Three neighbouring buckets are judged together, wrapping around at red, so a hue lying on a
    // bucket border is not split into two weaker ones.
    const auto window = [&](int k) {
        return weight[(k + hueBuckets - 1) % hueBuckets] + weight[k] + weight[(k + 1) % hueBuckets];
    };
    int best = 0;
    for (int k = 1; k < hueBuckets; ++k) {
        // On a tie the lower bucket stays, which keeps the result repeatable.
        if (window(k) > window(best))
            best = k;
    }
    const int buckets[] = {(best + hueBuckets - 1) % hueBuckets, best, (best + 1) % hueBuckets};
    double total = 0, sumR = 0, sumG = 0, sumB = 0;
    for (int k : buckets) {
        total += weight[k];
        sumR += red[k];
        sumG += green[k];
        sumB += blue[k];
    }
    // Too little colour to speak for the icon: of its 2304 pixels, at least two fully opaque and
    // bright ones, or sixteen at half brightness, must fall in the window.
    if (total < 2)
        return std::nullopt;
    const QColor mean =
        QColor::fromRgbF(float(std::clamp(sumR / total, 0.0, 1.0)), float(std::clamp(sumG / total, 0.0, 1.0)),
                         float(std::clamp(sumB / total, 0.0, 1.0)));
    float hue = 0, saturation = 0, brightness = 0;
    mean.getHsvF(&hue, &saturation, &brightness);
    // Only raises what is too dull: a mean with saturation 0.4 and brightness 0.5 becomes 0.65 and
    // 0.8, while a vivid one passes unchanged. Qt reports hue -1 for a colour without one, hence
    // the floor at 0.
    return QColor::fromHsvF(std::max(hue, 0.0f), std::max(saturation, 0.65f), std::max(brightness, 0.8f));
}

std::int64_t ApplicationIcons::djb2(std::int64_t seed, const QString& text) {
    // Unsigned arithmetic wraps exactly as the signed 64-bit hash is meant to.
    std::uint64_t h = std::uint64_t(seed);
    // Iterates over code points, so a character outside the basic plane counts once and not as two
    // surrogates.
    for (const char32_t scalar : text.toUcs4())
        h = h * 33 + scalar;
    return std::int64_t(h);
}

QColor ApplicationIcons::fallbackColor(const QString& identifier) {
    if (identifier.isEmpty())
        return defaultAccent;
    const std::int64_t h = djb2(5381, identifier);
    // The magnitude, also of the most negative value (which has no positive twin).
    const std::uint64_t magnitude = h < 0 ? std::uint64_t(0) - std::uint64_t(h) : std::uint64_t(h);
    // For example "b" hashes to 5381 * 33 + 98 = 177671, and the remainder 1 picks the second
    // palette entry.
    return QColor::fromRgba(fallbackPalette()[magnitude % fallbackPalette().size()]);
}

QLinearGradient colourPickerGradient(const QRectF& rect) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    const QColor stops[] = {
        QColor::fromRgbF(1.0f, 0.22f, 0.35f),
        QColor(255, 149, 0),  // orange
        QColor(255, 204, 0),  // yellow
        QColor(52, 199, 89),  // green
        QColor(50, 173, 230), // cyan
        QColor(0, 122, 255),  // blue
        QColor(175, 82, 222), // purple
    };
    const int last = int(std::size(stops)) - 1;
    // Spreads the seven stops evenly, one sixth apart, with the first at 0 and the last at exactly
    // 1.
    for (int i = 0; i <= last; ++i)
        gradient.setColorAt(double(i) / last, stops[i]);
    return gradient;
}

void paintHeaderSurface(QPainter& painter, const QRectF& rect, const QColor& accent,
                        const QPalette& palette) {
    painter.save();
    // Taken from the text colour, so the wash darkens a light theme and lightens a dark one.
    QColor primary = palette.color(QPalette::WindowText);
    primary.setAlphaF(0.035f);
    painter.fillRect(rect, primary);

    float hue = 0, saturation = 0, value = 0;
    accent.getHsvF(&hue, &saturation, &value);
    const auto tinted = [&](float alpha) {
        // Keeps the accent's hue and brightness but only 35 % of its saturation, so 0.8 becomes
        // 0.28. A grey accent has hue -1, raised to 0, and stays grey because its saturation is 0.
        QColor color = QColor::fromHsvF(std::max(hue, 0.0f), saturation * 0.35f, value);
        color.setAlphaF(alpha);
        return color;
    };
    QLinearGradient wash(rect.topLeft(), rect.bottomRight());
    wash.setColorAt(0, tinted(0.12f));
    wash.setColorAt(1, tinted(0.025f));
    painter.fillRect(rect, wash);

    QColor hairline = palette.color(QPalette::WindowText);
    hairline.setAlphaF(0.08f);
    // Painted last, over both washes. A QRectF's bottom() is its true edge, so one unit less keeps
    // the line inside the header.
    painter.fillRect(QRectF(rect.left(), rect.bottom() - 1, rect.width(), 1), hairline);
    painter.restore();
}

} // namespace brovik
