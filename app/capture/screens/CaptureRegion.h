#pragma once

#include "app/capture/flow/ScreenCaptureKind.h"
#include "app/capture/screens/CaptureScreen.h"

#include <QImage>
#include <QRect>
#include <QRectF>

#include <map>
#include <optional>

namespace brovik {

// One area of one display. Three coordinate spaces meet here: global screen points
// (bottom-left origin, y up: screen frames), display points (origin at the display's
// top-left corner, y down: `sourceRect`) and image pixels (top-left origin).
struct CaptureRegion {
    quint32 displayID = 0;
    QRectF screenFrame; // global screen points
    QRectF sourceRect;  // display points
    double scale = 1;   // pixels per point

    // The region of a rectangle given in the screen's own coordinates (points, origin at
    // the screen's bottom-left corner, y up); the whole screen without one. Nothing for a
    // screen without a display number.
    static std::optional<CaptureRegion> make(const CaptureScreen& screen, std::optional<QRectF> rect = {});

    // The captured area in global screen points.
    QRectF areaRect() const;

    bool operator==(const CaptureRegion&) const = default;
};

// What the area picker hands back.
struct CaptureSelection {
    CaptureRegion region;
    ScreenCaptureKind kind = ScreenCaptureKind::area;
    int delay = 0; // seconds of timer before the picture; 0 means none

    bool operator==(const CaptureSelection&) const = default;
};

// The still picture of one whole display, taken before the picker opens.
struct FrozenCaptureDisplay {
    CaptureRegion region; // the whole display
    QImage image;         // its full picture (implicitly shared)

    // The pixels of `image` that show `selection`: made integral (origin down, far edges
    // up) and clipped to the image. Nothing for another display, a screen whose frame
    // changed, an empty selection or one outside the frozen area.
    std::optional<QRect> cropRect(const CaptureRegion& selection) const;
};

// The frozen set: at most one picture per display.
using FrozenDisplays = std::map<quint32, FrozenCaptureDisplay>;

// The size in pixels of `points` at `scale`: rounded, halves away from zero, at least 1.
int pixelLength(double points, double scale);

} // namespace brovik
