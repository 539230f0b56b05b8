#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

namespace brovik {

// Where the "Copy" bubble of a text selection goes, in screen coordinates (y
// growing downward): beside the selection when there is room, else under it,
// else above it, always inside the screen's available area.
namespace CopyBubblePlacement {

inline constexpr double width = 98;
inline constexpr double height = 44;
inline constexpr double sideGap = 8;     // to the selection, left or right
inline constexpr double verticalGap = 6; // to the selection, below or above
inline constexpr double screenMargin = 6;
inline constexpr double bodyInset = 6;     // the drawn bubble within its panel
inline constexpr double pointerInset = 12; // the pointer's distance from the body's ends, at least

// The edge of the bubble that faces the selection, where its pointer sits.
enum class PointerEdge {
    left,   // the bubble is to the right of the selection
    right,  // to the left of it
    top,    // below it
    bottom, // above it
};

struct Placement {
    QRectF frame;
    PointerEdge pointerEdge = PointerEdge::left;
    bool operator==(const Placement&) const = default;
};

// `selection`: the union of the visible selection rectangles; `available`: the
// screen's available area.
Placement place(const QRectF& selection, const QRectF& available);

// The pointer's anchor on the bubble's body: the selection's centre in the
// bubble's own coordinates, kept 12 points inside the body's ends.
QPointF pointerAnchor(const QPointF& target, const QRectF& bounds);
// The bubble's outline, body and pointer, in its own coordinates.
QPainterPath outline(const QRectF& bounds, PointerEdge edge, const QPointF& target);

} // namespace CopyBubblePlacement

} // namespace brovik
