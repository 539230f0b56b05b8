#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace brovik {

// The small symbols of the capture preview tiles ("xmark", "pin", "pin.fill",
// "doc.on.doc", "checkmark", "text.viewfinder", "checkmark.circle.fill",
// "pencil.tip.crop.circle"), drawn in a colour and fitted into a square. An unknown
// name draws nothing and answers false.
bool paintPreviewSymbol(QPainter& painter, const QString& symbol, const QRectF& rect, const QColor& colour);

} // namespace brovik
