/*
 * Draws the bar's small symbols and the colour dots as vector shapes, so they need no image files
 * and take whatever colour the caller passes. paintBarSymbol maps a 24 by 24 grid onto the target
 * rectangle and then runs the strokes of one symbol in grid coordinates. colourDotIcon paints into
 * a pixmap of its own instead, and primaryColour derives a colour from a widget's palette.
 */
#include "app/bar/panel/BarSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

namespace brovik {

QColor primaryColour(const QWidget* widget, double opacity) {
    // Read from the palette on each call, so a changed theme shows at the next paint. The opacity
    // replaces the colour's own alpha and isn't multiplied with it.
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(float(opacity));
    return colour;
}

void paintBarSymbol(QPainter& painter, BarSymbol symbol, const QRectF& rect, const QColor& colour) {
    // Paired with the restore at the end, so the caller's pen, brush and transform survive. A case
    // must leave by break, not return.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Fits the largest centred square. A 30 by 20 rectangle at the origin gives side 20, an offset
    // of (5, 0) and a scale of 20/24, so the 2.2 pen comes out about 1.8 wide.
    const double side = std::min(rect.width(), rect.height());
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / 24, side / 24);
    QPen pen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (symbol) {
    case BarSymbol::magnifyingGlass:
        painter.drawEllipse(QPointF(10, 10), 6.5, 6.5);
        painter.drawLine(QPointF(15, 15), QPointF(21, 21));
        break;
    case BarSymbol::clearCircle: {
        QPainterPath circle;
        circle.addEllipse(QPointF(12, 12), 10, 10);
        painter.fillPath(circle, colour);
        // The cross lies on a disc filled with the colour, so it takes black or white by contrast:
        // a lightness of 0.7 gets black, 0.3 gets white.
        QColor cross = colour.lightnessF() > 0.5 ? Qt::black : Qt::white;
        painter.setPen(QPen(cross, 2.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
        painter.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
        break;
    }
    case BarSymbol::chevronDown:
        // The painter holds a copy of the pen, so the new width counts only once the pen is set
        // again.
        pen.setWidthF(3);
        painter.setPen(pen);
        painter.drawPolyline(QPolygonF{{5, 9}, {12, 16}, {19, 9}});
        break;
    case BarSymbol::clockArrow:
        // Qt measures arcs in sixteenths of a degree, anticlockwise from three o'clock. Starting
        // at 150 and running 300 degrees ends at the top, which leaves a gap of 60 degrees at the
        // upper left beside the arrowhead.
        painter.drawArc(QRectF(3, 3, 18, 18), 150 * 16, 300 * 16);
        painter.drawPolyline(QPolygonF{{3, 6}, {4.2, 10.5}, {8.5, 9.5}});
        painter.drawPolyline(QPolygonF{{12, 7.5}, {12, 12}, {15, 14}});
        break;
    case BarSymbol::squareAndPencil: {
        // The outline runs from (12, 4) round to (20, 12) and isn't closed, which leaves the upper
        // right corner open for the pencil.
        QPainterPath box;
        box.moveTo(12, 4);
        box.lineTo(6, 4);
        box.quadTo(3, 4, 3, 7);
        box.lineTo(3, 18);
        box.quadTo(3, 21, 6, 21);
        box.lineTo(17, 21);
        box.quadTo(20, 21, 20, 18);
        box.lineTo(20, 12);
        painter.drawPath(box);
        painter.drawLine(QPointF(10, 14), QPointF(20, 4));
        painter.drawLine(QPointF(18.5, 2.5), QPointF(21.5, 5.5));
        break;
    }
    case BarSymbol::checkmark:
        pen.setWidthF(3);
        painter.setPen(pen);
        painter.drawPolyline(QPolygonF{{4, 12.5}, {9.5, 18}, {20, 6}});
        break;
    case BarSymbol::plusCircleFill: {
        QPainterPath circle;
        circle.addEllipse(QPointF(12, 12), 10, 10);
        painter.fillPath(circle, colour);
        // The limit here is 0.6, not the 0.5 of the clear button: at a lightness of 0.55 the plus
        // is white while that cross is black.
        const QColor plus = colour.lightnessF() > 0.6 ? Qt::black : Qt::white;
        painter.setPen(QPen(plus, 2.4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(12, 7), QPointF(12, 17));
        painter.drawLine(QPointF(7, 12), QPointF(17, 12));
        break;
    }
    case BarSymbol::folderBadgePlus: {
        QPainterPath folder;
        // The folder stays open on its right, where the plus centred on (18, 16) stands.
        folder.moveTo(2, 19);
        folder.lineTo(2, 5);
        folder.lineTo(9, 5);
        folder.lineTo(11, 7.5);
        folder.lineTo(15, 7.5);
        painter.drawPath(folder);
        painter.drawLine(QPointF(2, 19), QPointF(13, 19));
        painter.drawLine(QPointF(2, 10.5), QPointF(13, 10.5));
        painter.drawLine(QPointF(18, 11), QPointF(18, 21));
        painter.drawLine(QPointF(13, 16), QPointF(23, 16));
        break;
    }
    case BarSymbol::pencilTipCrop:
        painter.drawEllipse(QPointF(12, 12), 10, 10);
        painter.drawPolyline(QPolygonF{{8, 16}, {9, 12.5}, {15, 6.5}, {17.5, 9}, {11.5, 15}, {8, 16}});
        break;
    case BarSymbol::pencil:
        painter.drawPolygon(QPolygonF{{4, 20}, {5, 15.5}, {16, 4.5}, {19.5, 8}, {8.5, 19}});
        painter.drawLine(QPointF(13.5, 7), QPointF(17, 10.5));
        break;
    case BarSymbol::trash:
        painter.drawLine(QPointF(3.5, 6), QPointF(20.5, 6));
        painter.drawPolyline(QPolygonF{{9, 6}, {9, 3.5}, {15, 3.5}, {15, 6}});
        painter.drawPolyline(QPolygonF{{5.5, 6}, {6.8, 20.5}, {17.2, 20.5}, {18.5, 6}});
        painter.drawLine(QPointF(10, 10), QPointF(10, 16.5));
        painter.drawLine(QPointF(14, 10), QPointF(14, 16.5));
        break;
    case BarSymbol::plusCircle:
        painter.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        painter.drawLine(QPointF(12, 7.5), QPointF(12, 16.5));
        painter.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
        break;
    }
    painter.restore();
}

QIcon colourDotIcon(const QColor& colour, bool checked) {
    QPixmap pixmap(32, 32);
    // At ratio 2 the 32 pixels make a 16 by 16 drawing area. The ratio is set before the painter
    // opens, so the coordinates below are in those 16 units.
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(1, 1, 14, 14));
    if (checked) {
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(QPolygonF{{4.5, 8.2}, {7, 10.7}, {11.5, 5.5}});
    }
    // Painting must end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

} // namespace brovik
