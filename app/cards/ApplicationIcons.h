#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QPainter;
class QPalette;
class QRectF;

namespace brovik {

// Where application icons come from: the icon of the application a clipping
// names by its identifier (a desktop entry ID, GTK application ID or window
// class), at about 128 pixels; none when no application answers to it.
class ApplicationIconSource {
public:
    virtual ~ApplicationIconSource() = default;
    virtual std::optional<QImage> iconForApplication(const QString& identifier) = 0;
};

// The source-application look of cards and capture previews: each
// application's icon trimmed to its opaque bounds, and an accent colour from
// the icon's dominant hue, else from a fixed palette by a hash of the
// identifier, so an application always gets the same colour. Each is worked out
// once per application and remembered, misses included, for the life of the
// process. Main thread only.
class ApplicationIcons {
public:
    explicit ApplicationIcons(std::unique_ptr<ApplicationIconSource> source);
    ~ApplicationIcons();

    // The process's tables, over the installed applications' desktop entries
    // and the icon theme.
    static ApplicationIcons& shared();

    std::optional<QImage> applicationIcon(const QString& identifier);
    // Never fails: without an identifier (as opposed to an empty one) the default
    // accent, which is not remembered.
    QColor headerColor(const std::optional<QString>& identifier);

    // The pure steps, for tests and other callers.
    // The image drawn at 128 x 128 and cropped to the pixels that are at least
    // half opaque; unchanged when none is.
    static QImage trimToOpaqueBounds(const QImage& image);
    // The dominant saturated hue of the icon drawn at 48 x 48, made vivid; none
    // for a grey, dark, transparent or barely coloured icon.
    static std::optional<QColor> iconAccentColor(const QImage& icon);
    // h = h * 33 + u over the text's Unicode scalar values, wrapping in signed 64 bits.
    static std::int64_t djb2(std::int64_t seed, const QString& text);
    // The palette colour of an identifier.
    static QColor fallbackColor(const QString& identifier);
    static const std::array<QRgb, 10>& fallbackPalette();

private:
    std::unique_ptr<ApplicationIconSource> source_;
    QHash<QString, std::optional<QImage>> icons_;
    QHash<QString, QColor> colors_;
};

// The rainbow of colour-picker clippings, top to bottom.
QLinearGradient colourPickerGradient(const QRectF& rect);

// The tinted background of a card's header: a faint wash of the text colour, a
// diagonal gradient of the desaturated accent, and a hairline along the bottom.
void paintHeaderSurface(QPainter& painter, const QRectF& rect, const QColor& accent, const QPalette& palette);

} // namespace brovik
