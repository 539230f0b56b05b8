/*
 * Turns named SVG fragments into icons whose colour is decided when they are painted. A name is
 * looked up in a table, its fragment is rendered to a black 64 x 64 image, cropped if it is for a
 * menu, and handed to an icon engine that uses the image's alpha as a stencil and fills it from
 * the current palette. Two caches keyed by name, one for cropped and one for whole drawings, hold
 * the finished icons, so a cached name is not parsed again. Swatches skip this path: they are
 * fixed pictures with their own colour.
 */
#include "app/windowing/MenuIcons.h"

#include "app/windowing/SemanticColors.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QSvgRenderer>

#include <algorithm>
#include <map>

namespace brovik {

namespace {

// The outline of a cloud, shared by the sync symbols.
#define BROVIK_CLOUD "<path d='M7 19h10.5a4.5 4.5 0 0 0 .6-8.96A6 6 0 0 0 6.4 10.1 4.5 4.5 0 0 0 7 19z'/>"

// One symbol of the application's set. Every icon of menus, tabs, settings and
// toolbars is drawn from this one monochrome set, never from the icon theme,
// whose icons are full-colour in some themes and symbolic in others.
struct Symbol {
    // The application's drawing: the body of a 24 x 24 SVG drawn with 2-wide
    // round strokes in black (filled shapes say so).
    const char* body;
};

// Built on the first call and kept until the process ends, so iterators into it stay valid. Names
// match exactly, case included. The body of a new entry must be well formed once renderSymbolSvg
// has wrapped it; one that does not parse makes menuIcon and symbolIcon treat the name as unknown,
// although hasBundledSymbol still answers true.
const std::map<QString, Symbol>& symbols() {
    static const std::map<QString, Symbol> table = {
        {QStringLiteral("rectangle.bottomthird.inset.filled"),
         {"<rect x='3' y='4' width='18' height='16' rx='2'/>"
          "<rect x='6' y='13' width='12' height='4' rx='1' fill='black' stroke='none'/>"}},
        {QStringLiteral("rectangle.dashed"),
         {"<rect x='3' y='5' width='18' height='14' rx='1' stroke-dasharray='3 2.6'/>"}},
        {QStringLiteral("arrow.clockwise"),
         {"<path d='M19.5 12.5A7.5 7.5 0 1 1 17.3 7'/><path d='M19 3v5h-5'/>"}},
        {QStringLiteral("display"),
         {"<rect x='2' y='4' width='20' height='13' rx='2'/><path d='M12 17v4M8 21h8'/>"}},
        {QStringLiteral("arrow.down.to.line"), {"<path d='M12 3v13M6 10l6 6 6-6M5 21h14'/>"}},
        {QStringLiteral("text.viewfinder"),
         {"<path d='M3 8V5a2 2 0 0 1 2-2h3M16 3h3a2 2 0 0 1 2 2v3M21 16v3a2 2 0 0 1-2 2h-3M8 21H5a2 2 0 0 "
          "1-2-2v-3'/><path d='M8 9h8M8 12h8M8 15h5'/>"}},
        {QStringLiteral("timer"), {"<circle cx='12' cy='13' r='8'/><path d='M12 13V9M10 2h4M12 2v3'/>"}},
        {QStringLiteral("scope"),
         {"<circle cx='12' cy='12' r='7'/><path d='M12 2v5M12 17v5M2 12h5M17 12h5'/>"
          "<circle cx='12' cy='12' r='1.5' fill='black' stroke='none'/>"}},
        {QStringLiteral("ColorPickerIcon"),
         {"<path d='M14 6l4 4'/><path d='M15.5 3.5a2.1 2.1 0 0 1 3 0l2 2a2.1 2.1 0 0 1 0 3L18 "
          "11l-5-5z'/><path d='M13.5 8.5L5 17v2.5h2.5L16 11'/>"}},
        {QStringLiteral("swatchpalette"),
         {"<path d='M12 3a9 9 0 1 0 0 18c1.1 0 1.6-.9 1.6-1.7 0-.9-.7-1.4-.7-2.3 0-1 .8-1.7 1.8-1.7H17a4 4 "
          "0 0 0 4-4C21 6.6 17 3 12 3z'/><g fill='black' stroke='none'><circle cx='7.5' cy='11' r='1.4'/>"
          "<circle cx='9.5' cy='7' r='1.4'/><circle cx='14.5' cy='7' r='1.4'/><circle cx='17' cy='11' "
          "r='1.4'/></g>"}},
        {QStringLiteral("gearshape"),
         {"<circle cx='12' cy='12' r='3'/><circle cx='12' cy='12' r='6.5'/>"
          "<path d='M12 2v3.5M12 18.5V22M2 12h3.5M18.5 12H22M4.9 4.9l2.5 2.5M16.6 "
          "16.6l2.5 2.5M4.9 19.1l2.5-2.5"
          "M16.6 7.4l2.5-2.5'/>"}},
        {QStringLiteral("arrow.down.circle"),
         {"<circle cx='12' cy='12' r='9'/><path d='M12 7v9M8 12l4 4 4-4'/>"}},
        {QStringLiteral("power"), {"<path d='M12 3v9'/><path d='M6.3 6.7a8 8 0 1 0 11.4 0'/>"}},
        {QStringLiteral("doc.on.doc"),
         {"<rect x='8' y='8' width='12' height='13' rx='2'/><path d='M16 8V5a2 2 0 0 0-2-2H6a2 2 0 "
          "0 0-2 2v10a2 2 0 0 0 2 2h2'/>"}},
        {QStringLiteral("trash"),
         {"<path d='M4 6h16M9 6V4h6v2M6 6l1 14a1 1 0 0 0 1 1h8a1 1 0 0 0 1-1l1-14M10 10v7M14 "
          "10v7'/>"}},
        {QStringLiteral("square.and.arrow.down"),
         {"<path d='M12 3v11M8 10l4 4 4-4'/><path d='M5 12v7a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2v-7'/>"}},
        {QStringLiteral("pencil.tip.crop.circle"),
         {"<circle cx='12' cy='12' r='9'/><path d='M9 15l1-3 4.5-4.5 2 2L12 14z'/>"}},
        {QStringLiteral("icloud"), {BROVIK_CLOUD}},
        {QStringLiteral("icloud.slash"), {BROVIK_CLOUD "<path d='M3 3l18 18'/>"}},
        {QStringLiteral("checkmark.icloud"), {BROVIK_CLOUD "<path d='M9 14l2 2 4-4'/>"}},
        {QStringLiteral("exclamationmark.icloud"),
         {BROVIK_CLOUD "<path d='M12 10.5v3'/><circle cx='12' cy='16.3' r='0.6' fill='black'/>"}},
        {QStringLiteral("clock.arrow.circlepath"),
         {"<path d='M4 12a8 8 0 1 0 2.3-5.7'/><path d='M4 3v4h4'/><path d='M12 8v4l3 2'/>"}},
        {QStringLiteral("command"),
         {"<path d='M9 9V6a3 3 0 1 0-3 3h12a3 3 0 1 0-3-3v12a3 3 0 1 0 3-3H6a3 3 0 1 0 3 3z'/>"}},
        {QStringLiteral("eyedropper"),
         {"<path d='M14 6l4 4'/><path d='M15.5 3.5a2.1 2.1 0 0 1 3 0l2 2a2.1 2.1 0 0 1 0 "
          "3L18 11l-5-5z'/><path d='M13.5 8.5L5 17v2.5h2.5L16 11'/>"}},
        {QStringLiteral("hand.raised"),
         {"<path d='M8 13V5.5a1.5 1.5 0 0 1 3 0V12M11 11V4a1.5 1.5 0 0 1 3 0v7M14 11V5.5a1.5 1.5 0 0 1 3 "
          "0V14c0 4-2.5 7-6 7-2.5 0-3.8-1.2-5.3-3.6L4 14.2a1.5 1.5 0 0 1 2.6-1.5L8 15'/>"}},
        {QStringLiteral("externaldrive"),
         {"<rect x='3' y='7' width='18' height='10' rx='2'/><path d='M3 13h18'/>"
          "<circle cx='17' cy='15' r='0.6' fill='black'/>"}},
        {QStringLiteral("app.dashed"),
         {"<rect x='4' y='4' width='16' height='16' rx='4' stroke-dasharray='3 2.4'/>"}},
        {QStringLiteral("minus.circle"), {"<circle cx='12' cy='12' r='9'/><path d='M8 12h8'/>"}},
        {QStringLiteral("app.badge"),
         {"<rect x='4' y='4' width='16' height='16' rx='4'/><circle cx='18' cy='6' r='2.5' fill='black'/>"}},
        {QStringLiteral("rectangle.split.3x1"),
         {"<rect x='3' y='6' width='18' height='12' rx='2'/><path d='M9 6v12M15 6v12'/>"}},
        {QStringLiteral("doc.on.clipboard"),
         {"<rect x='5' y='4' width='12' height='16' rx='2'/><path d='M9 3h4v3H9z'/><path "
          "d='M9 11h4M9 15h4'/>"}},
        {QStringLiteral("viewfinder"),
         {"<path d='M4 8V5a1 1 0 0 1 1-1h3M16 4h3a1 1 0 0 1 1 1v3M20 16v3a1 1 0 0 1-1 1h-3M8 20H5a1 1 0 0 "
          "1-1-1v-3'/><circle cx='12' cy='12' r='3'/>"}},
        {QStringLiteral("folder"),
         {"<path d='M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z'/>"}},
        {QStringLiteral("arrow.triangle.2.circlepath"),
         {"<path d='M4 12a8 8 0 0 1 13.7-5.6L20 8.7'/><path d='M20 4v4.7h-4.7'/>"
          "<path d='M20 12a8 8 0 0 1-13.7 5.6L4 15.3'/><path d='M4 20v-4.7h4.7'/>"}},
        {QStringLiteral("target"),
         {"<circle cx='12' cy='12' r='9'/><circle cx='12' cy='12' r='5'/><circle cx='12' cy='12' r='1'/>"}},
        {QStringLiteral("lock.shield"),
         {"<path d='M12 3l8 3v6c0 4.5-3.4 8-8 9-4.6-1-8-4.5-8-9V6z'/><rect x='9' y='11' width='6' "
          "height='5' rx='1'/><path d='M10 11V9.5a2 2 0 0 1 4 0V11'/>"}},
        {QStringLiteral("exclamationmark.triangle"),
         {"<path d='M12 4l9 16H3z'/><path d='M12 10v4M12 17v.5'/>"}},
        {QStringLiteral("xmark"), {"<path d='M6 6l12 12M18 6L6 18'/>"}},
        {QStringLiteral("arrow.uturn.backward"),
         {"<path d='M9 14L4 9l5-5'/><path d='M4 9h10.5a5.5 5.5 0 0 1 0 11H11'/>"}},
        {QStringLiteral("camera"),
         {"<path d='M4 8h3l2-3h6l2 3h3a1 1 0 0 1 1 1v9a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V9a1 1 0 0 1 1-1z'/>"
          "<circle cx='12' cy='13' r='3.5'/>"}},
        {QStringLiteral("arrow.triangle.2.circlepath.icloud"),
         {BROVIK_CLOUD "<path d='M9.5 14.5a2.5 2.5 0 0 1 4.3-1.8M14.5 14.5a2.5 2.5 0 0 1-4.3 1.8'/>"
                       "<path d='M14 11v2h-2M10 18v-2h2'/>"}},
    };
    return table;
}

#undef BROVIK_CLOUD

// The colour of a symbol drawn in `mode`: the text colour of the application's
// palette at the time it is drawn, so that a symbol follows a light or a dark
// theme the way the text beside it does.
QColor symbolColour(QIcon::Mode mode) {
    // Read afresh on each call, because a stored palette would keep the colours of the theme the
    // icon was made under. The lookups below name the Active group, so a symbol keeps its strength
    // in a window without focus.
    const QPalette palette = QApplication::palette();
    switch (mode) {
    case QIcon::Disabled: {
        QColor colour = palette.color(QPalette::Active, QPalette::WindowText);
        // Replaces the alpha of the text colour. The fill in pixmap multiplies it with the shape's
        // own alpha, so a fully covered pixel ends at about 89 of 255 and soft edges fade in
        // proportion.
        colour.setAlphaF(0.35f);
        return colour;
    }
    case QIcon::Selected:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    // A hovered symbol looks the same as one at rest; both take the plain text colour below.
    case QIcon::Normal:
    case QIcon::Active:
        break;
    }
    return palette.color(QPalette::Active, QPalette::WindowText);
}

// Draws a symbol's shape (its alpha) in the colour of the mode, at any size.
class SymbolIconEngine : public QIconEngine {
public:
    explicit SymbolIconEngine(QImage shape)
        : shape_(std::move(shape)) {}

    // QImage shares its pixels until one of the copies is changed, and the engine does not change
    // its shape after construction, so a clone copies no pixels.
    QIconEngine* clone() const override { return new SymbolIconEngine(shape_); }
    // Names the kind of engine and not the drawing, so it is the same for different symbols.
    QString key() const override { return QStringLiteral("brovik-symbol"); }
    bool isNull() override { return shape_.isNull(); }
    // The size asked for is granted as it is, since pixmap scales the shape up or down to fit. The
    // on and off states are ignored here and in pixmap, so a checked action shows the same symbol.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    // Draws the shape scaled and centred on a transparent image, then recolours what was drawn.
    // The size is in device pixels; paint multiplies by the screen's ratio before it calls this.
    // An empty size gives a null pixmap, as there is nothing to paint on.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        if (size.isEmpty())
            return {};
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        // Keeps the proportions and leaves the rest transparent: a square shape asked for at 48 x
        // 24 is drawn 24 x 24, starting at x = 12.
        const QSizeF drawn = QSizeF(shape_.size()).scaled(QSizeF(size), Qt::KeepAspectRatio);
        painter.drawImage(
            QRectF(QPointF((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2), drawn),
            shape_);
        // From here the fill keeps the alpha already in the image and replaces its colour. With
        // the default mode the rectangle would cover the whole icon instead of the symbol.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), symbolColour(mode));
        // The painter must let go of the image before its pixels are moved into the pixmap.
        painter.end();
        return QPixmap::fromImage(std::move(image));
    }

    // Renders at the resolution of the target device so that the symbol stays sharp: a 16 x 16
    // rectangle at ratio 1.5 gets a 24 x 24 pixmap, which the ratio set on it maps back to 16 x 16
    // points. A painter without a device counts as ratio 1.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }

private:
    QImage shape_;
};

// The icon of a symbol's drawing, or none for an unknown name; `fit` crops it to
// the menu's 16-point square.
std::optional<QIcon> makeSymbolIcon(const QString& symbol, bool fit) {
    const auto found = symbols().find(symbol);
    if (found == symbols().end())
        return std::nullopt;
    // Rendered at 64 pixels, well above the usual icon sizes, so that the engine mostly scales
    // down and edges stay smooth.
    QImage shape = renderSymbolSvg(found->second.body);
    if (shape.isNull())
        return std::nullopt;
    if (fit)
        shape = fitMenuIcon(shape);
    // The shape counts as plain pixels from here on, since fitMenuIcon marks its result as double
    // density and the engine applies the ratio of the device itself.
    shape.setDevicePixelRatio(1);
    // The icon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(std::move(shape)));
}

} // namespace

// Looks at the names alone and renders nothing.
bool hasBundledSymbol(const QString& symbol) {
    return symbols().contains(symbol);
}

// Finds the bounding box of the visible pixels, then scales that box into the square, so symbols
// with different margins in their drawings come out equally large. The box is measured in pixels,
// whatever device pixel ratio the input carries.
QImage fitMenuIcon(const QImage& image, qreal scale) {
    if (image.isNull())
        return image;
    // Gives four bytes a pixel, which reading a scan line as QRgb below depends on.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    // The box starts inside out, so the first visible pixel sets all four sides, and a right side
    // still at -1 after the scan means that none was found.
    int left = pixels.width(), top = pixels.height(), right = -1, bottom = -1;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            // An alpha of 13 or more out of 255 counts; fainter traces of antialiasing would widen
            // the box and shrink the symbol.
            if (qAlpha(line[x]) / 255.0 > 0.05) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0)
        return image;
    // A QRect made from two corners includes both, so columns 10 to 49 give a width of 40.
    const QImage cropped = pixels.copy(QRect(QPoint(left, top), QPoint(right, bottom)));
    // The longer side becomes 14, which leaves a margin of 1 at both ends. A crop of 40 x 28 gets
    // the factor 0.35, is drawn 14 x 9.8 and starts at (1, 3.1).
    const qreal fit = 14.0 / std::max(cropped.width(), cropped.height());
    const QSizeF drawn(cropped.width() * fit, cropped.height() * fit);
    QImage result(qRound(16 * scale), qRound(16 * scale), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    // Set before the painter is opened, so that the painter works in points from 0 to 16 while the
    // image has 32 x 32 pixels at the default scale.
    result.setDevicePixelRatio(scale);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QRectF(QPointF((16 - drawn.width()) / 2, (16 - drawn.height()) / 2), drawn), cropped);
    painter.end();
    return result;
}

std::optional<QIcon> menuIcon(const QString& symbol) {
    // Process-wide, main thread only; never emptied. The icons take their colour
    // when drawn, so a cached one follows the theme.
    static QHash<QString, QIcon> cache;
    if (const auto cached = cache.constFind(symbol); cached != cache.cend())
        return *cached;
    // Rendering happens on a miss. A failure is passed on as none, and MenuFactory then gives the
    // item an empty icon.
    const std::optional<QIcon> icon = makeSymbolIcon(symbol, true);
    if (icon)
        cache.insert(symbol, *icon);
    return icon;
}

// Has a cache of its own because the same name gives a different, uncropped drawing in menuIcon.
// Unlike there, an unknown name is remembered too, as a null icon, so repeated requests for it do
// not search the table again.
QIcon symbolIcon(const QString& symbol) {
    static QHash<QString, QIcon> cache;
    if (const auto cached = cache.constFind(symbol); cached != cache.cend())
        return *cached;
    const QIcon icon = makeSymbolIcon(symbol, false).value_or(QIcon());
    cache.insert(symbol, icon);
    return icon;
}

// The picture is finished here, outline included, so a swatch made before a change of theme keeps
// its old outline; menus pick up the new one when they are filled again.
QIcon menuSwatch(const QColor& color) {
    constexpr qreal scale = 2;
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath square;
    // The 1-point outline is centred on this edge and so covers 1 to 2 and 14 to 15, which is
    // whole pixels at double density, and stays clear of the image border.
    square.addRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    painter.fillPath(square, color);
    // Drawn after the fill, so a swatch close to the menu's background still shows its edge.
    painter.setPen(QPen(SemanticColors::separator(QApplication::palette()), 1));
    painter.drawPath(square);
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

// The wrapper sets the defaults that the shapes in the body inherit: no fill and a black stroke. A
// shape that should be solid has to name its own fill, as the dots in the table do.
QImage renderSymbolSvg(const char* body) {
    const QByteArray svg = QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' "
                                             "fill='none' stroke='black' stroke-width='2' "
                                             "stroke-linecap='round' stroke-linejoin='round'>") +
                           body + QByteArrayLiteral("</svg>");
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    // The 24-unit view box is stretched over the whole image, about 2.67 pixels a unit, so a
    // 2-wide stroke is a little over 5 pixels thick.
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return image;
}

} // namespace brovik
