#pragma once

#include "app/capture/flow/ScreenCaptureKind.h"
#include "app/capture/screens/CaptureRegion.h"
#include "app/capture/screens/CaptureScreen.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace brovik {

// The pointer shapes of the area picker.
enum class CaptureCursor { crosshair, arrow, openHand, closedHand };

// The area picker's placement and measuring rules, in global screen points (origin at
// the bottom-left corner of the primary screen, y upwards).
namespace CapturePickerGeometry {

// The toolbar's height and the width of its grip.
constexpr double toolbarHeight = 56;
constexpr double gripWidth = 32;

// The toolbar's frame on a screen: 700 points wide at most (12 points from each side of
// a narrower visible frame), centred, its top edge 22 points below the visible top.
QRectF toolbarFrame(const QRectF& visibleFrame);

// A window dropped after a drag, pulled back to 8 points inside the visible frame; a
// window larger than that is pinned to its left and bottom edges.
QRectF keepInside(const QRectF& window, const QRectF& visibleFrame);

// The cursor for the pointer: a hand over the toolbar's grip (closed while the left
// button is down), the arrow over the rest of the toolbar, the crosshair elsewhere.
CaptureCursor cursorAt(QPointF pointer, const std::optional<QRectF>& toolbar, bool leftButtonDown);

// The pixel size the capture of `rect` (in the screen's own points) will have: the crop
// of the frozen picture for a capture cut out of it (not scrolling, no timer), else the
// rectangle at the screen's scale.
QSizeF measureSelection(const CaptureScreen& screen, const FrozenCaptureDisplay* frozen,
                        ScreenCaptureKind kind, int delay, const QRectF& rect);

} // namespace CapturePickerGeometry

} // namespace brovik
