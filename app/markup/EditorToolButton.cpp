/*
 * Draws a tool button entirely by itself, from a theme icon or, when the theme has none, a text
 * glyph. The constructor makes that choice once: it sets the text only if the icon is null, and
 * paintEvent tests the same condition to decide what to draw. setSelected keeps its own flag,
 * which drives the colours, and mirrors it into the checked state.
 */
#include "app/markup/EditorToolButton.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionToolButton>

namespace brovik {

QIcon EditorToolButton::iconFor(const QString& symbol) {
    static const QHash<QString, QString> themeNames{
        {QStringLiteral("cursorarrow"), QStringLiteral("edit-select")},
        {QStringLiteral("crop"), QStringLiteral("transform-crop")},
        {QStringLiteral("pencil.tip"), QStringLiteral("draw-freehand")},
        {QStringLiteral("highlighter"), QStringLiteral("draw-highlight")},
        {QStringLiteral("line.diagonal"), QStringLiteral("draw-line")},
        {QStringLiteral("arrow.up.right"), QStringLiteral("draw-arrow")},
        {QStringLiteral("rectangle"), QStringLiteral("draw-rectangle")},
        {QStringLiteral("circle"), QStringLiteral("draw-ellipse")},
        {QStringLiteral("textformat"), QStringLiteral("draw-text")},
        {QStringLiteral("rectangle.fill"), QStringLiteral("draw-rectangle")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("edit-undo")},
        {QStringLiteral("arrow.uturn.forward"), QStringLiteral("edit-redo")},
        {QStringLiteral("minus.magnifyingglass"), QStringLiteral("zoom-out")},
        {QStringLiteral("arrow.down.right.and.arrow.up.left"), QStringLiteral("zoom-fit-best")},
        {QStringLiteral("circle.lefthalf.filled"), QStringLiteral("contrast")},
    };
    // A symbol missing from the table is tried as a theme name itself; a null icon results when
    // the theme has no match, which callers test for.
    return QIcon::fromTheme(themeNames.value(symbol, symbol));
}

// Without an icon theme (a bare session), a glyph that tells the tools apart.
QString EditorToolButton::fallbackGlyph(const QString& symbol, const QString& label) {
    static const QHash<QString, QString> glyphs{
        {QStringLiteral("cursorarrow"), QStringLiteral("\u2196")},
        {QStringLiteral("crop"), QStringLiteral("\u2702")},
        {QStringLiteral("pencil.tip"), QStringLiteral("\u270E")},
        {QStringLiteral("highlighter"), QStringLiteral("\u2590")},
        {QStringLiteral("line.diagonal"), QStringLiteral("\u2571")},
        {QStringLiteral("arrow.up.right"), QStringLiteral("\u2197")},
        {QStringLiteral("rectangle"), QStringLiteral("\u25AD")},
        {QStringLiteral("circle"), QStringLiteral("\u25EF")},
        {QStringLiteral("textformat"), QStringLiteral("T")},
        {QStringLiteral("rectangle.fill"), QStringLiteral("\u25A0")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("\u21B6")},
        {QStringLiteral("arrow.uturn.forward"), QStringLiteral("\u21B7")},
    };
    // A symbol without a glyph gives the first letter of its label, so a label "Zoom" gives "Z";
    // an empty label gives empty text.
    return glyphs.value(symbol, label.left(1));
}

EditorToolButton::EditorToolButton(const QString& symbol, const QString& label, const QString& help,
                                   QWidget* parent)
    : QToolButton(parent)
    , symbol_(symbol) {
    setFixedSize(28, 34);
    setAutoRaise(true);
    setIcon(iconFor(symbol));
    setIconSize(QSize(16, 16));
    if (icon().isNull())
        setText(fallbackGlyph(symbol, label));
    setToolTip(help);
    setAccessibleName(label);
    // Requests a repaint when the pointer enters or leaves, because paintEvent reads underMouse().
    setAttribute(Qt::WA_Hover);
}

void EditorToolButton::setSelected(bool selected) {
    if (selected_ == selected)
        return;
    selected_ = selected;
    // Qt ignores setChecked on a button that is not checkable, so this has to come first.
    setCheckable(true);
    setChecked(selected);
    update();
}

void EditorToolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    QColor primary = palette().color(QPalette::WindowText);
    QColor background = Qt::transparent;
    QColor foreground = primary;
    // Selection is tested before the enabled state, so the accent colours win over the hover and
    // disabled ones. The alpha set on the foreground here is applied later, through the painter's
    // opacity for an icon or through the pen for a glyph.
    if (selected_) {
        background = accent;
        background.setAlphaF(0.13f);
        foreground = accent;
    } else if (isEnabled()) {
        foreground.setAlphaF(0.75f);
        if (underMouse()) {
            background = primary;
            background.setAlphaF(0.07f);
        }
    } else {
        foreground.setAlphaF(0.22f);
    }
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(shape, background);
    // Centres a 16 × 16 box: in the 28 × 34 button it starts at (6, 9).
    const QRect box((width() - 16) / 2, (height() - 16) / 2, 16, 16);
    if (!icon().isNull()) {
        // The symbol's shape in the button's own colour: a theme's icons may be
        // drawn dark whatever the window's colours, unreadable on a dark one.
        QImage symbol = icon()
                            .pixmap(box.size(), devicePixelRatioF())
                            .toImage()
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            // SourceIn keeps the icon's alpha and replaces its colour. The inner scope ends this
            // painter before the image is drawn. The fill is opaque because the foreground's alpha
            // follows as opacity below; using it in both places would turn 0.75 into about 0.56.
            QPainter tint(&symbol);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            QColor opaque = foreground;
            opaque.setAlphaF(1);
            tint.fillRect(symbol.rect(), opaque);
        }
        // Set only after the background is filled, so that it fades the symbol alone.
        painter.setOpacity(foreground.alphaF());
        painter.drawImage(box, symbol);
    } else {
        painter.setPen(foreground);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
}

} // namespace brovik
