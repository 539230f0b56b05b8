/*
 * Draws a named symbol by building a small SVG document and rendering it. The name selects a body
 * from a fixed table, the placeholders in a copy of it are replaced with colours, and the result
 * is wrapped in a root element that carries the stroke settings. The document is built and parsed
 * again on each call.
 */
#include "app/capture/previews/CapturePreviewSymbols.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

namespace brovik {

namespace {

// Bodies of 24 x 24 drawings with 2-wide round strokes in the colour; "FILL" stands
// for the colour where a shape is filled.
const QHash<QString, QByteArray>& drawings() {
    // Built on the first call and shared after that; returning a reference lets the caller compare
    // an iterator from one call with the end from another.
    static const QHash<QString, QByteArray> table = {
        {QStringLiteral("xmark"), "<path d='M6 6l12 12M18 6L6 18'/>"},
        {QStringLiteral("pin"), "<path d='M9 3h6l-1 6 4 4H6l4-4zM12 13v8'/>"},
        {QStringLiteral("pin.fill"), "<path fill='FILL' d='M9 3h6l-1 6 4 4H6l4-4z'/><path d='M12 13v8'/>"},
        {QStringLiteral("doc.on.doc"),
         "<rect x='8' y='8' width='12' height='13' rx='2'/>"
         "<path d='M16 8V5a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v10a2 2 0 0 0 2 2h2'/>"},
        {QStringLiteral("checkmark"), "<path d='M5 12.5l4.5 4.5L19 7'/>"},
        {QStringLiteral("text.viewfinder"), "<path d='M3 8V5a2 2 0 0 1 2-2h3M16 3h3a2 2 0 0 1 2 2v3M21 "
                                            "16v3a2 2 0 0 1-2 2h-3M8 21H5a2 2 0 0 1-2-2v-3'/>"
                                            "<path d='M8 9h8M12 9v7'/>"},
        {QStringLiteral("checkmark.circle.fill"),
         "<circle cx='12' cy='12' r='10' fill='FILL'/><path stroke='BACK' d='M7.5 12.5l3 3 6-6.5'/>"},
        {QStringLiteral("pencil.tip.crop.circle"),
         "<circle cx='12' cy='12' r='10'/><path d='M8 16l1-3 5.5-5.5 2 2L11 15z'/>"},
    };
    return table;
}

} // namespace

bool paintPreviewSymbol(QPainter& painter, const QString& symbol, const QRectF& rect, const QColor& colour) {
    const auto found = drawings().constFind(symbol);
    if (found == drawings().cend())
        return false;
    // The hex form carries no alpha, so alpha goes separately into the root's opacity:
    // half-transparent black becomes #000000 with an opacity of about 0.5.
    const QByteArray name = colour.name(QColor::HexRgb).toLatin1();
    const QByteArray opacity = QByteArray::number(colour.alphaF());
    QByteArray body = *found;
    body.replace("FILL", name);
    // What is cut out of a filled shape shows the tile's background.
    body.replace("BACK", QByteArrayLiteral("white"));
    const QByteArray svg = QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' "
                                             "fill='none' stroke='") +
                           name +
                           QByteArrayLiteral("' stroke-width='2' stroke-linecap='round' "
                                             "stroke-linejoin='round' opacity='") +
                           opacity + QByteArrayLiteral("'>") + body + QByteArrayLiteral("</svg>");
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return false;
    // The shorter side decides: a 20 x 14 rectangle gives a 14 x 14 square, 3 in from the left and
    // right.
    const double side = std::min(rect.width(), rect.height());
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    // The antialiasing hint and whatever the renderer changes must not leak into the caller's
    // later drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, square);
    painter.restore();
    return true;
}

} // namespace brovik
