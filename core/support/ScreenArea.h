#pragma once

#include <QPointF>
#include <QRectF>

namespace brovik {

// Whether a screen holds a point. A screen owns the points from its left edge up to
// its right edge, and from its top edge down to its bottom edge, each time the first
// included and the second not: the first column of a monitor on the right, or the
// first row of one below, is that monitor's.

// Frames and points in the toolkit's coordinates (origin top-left, y down).
bool screenContains(const QRectF& frame, const QPointF& point);
// Frames and points in global screen points (origin bottom-left, y up), where a
// screen's top edge is the frame's largest y: that edge is the screen's, its
// smallest y belongs to the screen below.
bool globalFrameContains(const QRectF& frame, const QPointF& point);

} // namespace brovik
