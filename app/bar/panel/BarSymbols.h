#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;
class QWidget;

namespace brovik {

// The widget's text colour at an opacity: the bar's primary colour, and its
// secondary style at 0.55.
QColor primaryColour(const QWidget* widget, double opacity);

// The small symbols of the bar's header, tabs and strip, drawn in a given colour
// so they follow the secondary and accent styles: strokes on a 24-point grid
// scaled into the rectangle.
enum class BarSymbol {
    magnifyingGlass, // the search row
    clearCircle,     // the search field's clear button (a filled circle with a cross)
    chevronDown,     // the filter menu and the group selector
    clockArrow,      // the history
    squareAndPencil, // "Edit Clip Groups"
    checkmark,       // the open tab in the clip-group menu; the clip-group manager's save
    plusCircleFill,  // the drop picker's target row
    folderBadgePlus, // a dragged card over a clip group or the history
    pencilTipCrop,   // a dragged card that would open pinned on the screen
    pencil,          // the clip-group manager's rename
    trash,           // its delete
    plusCircle,      // its "New clip group"
};
void paintBarSymbol(QPainter& painter, BarSymbol symbol, const QRectF& rect, const QColor& colour);

// A filled circle of the colour, with a check mark when `checked`, for the tab
// menu's colours.
QIcon colourDotIcon(const QColor& colour, bool checked);

} // namespace brovik
