#pragma once

#include <QRectF>
#include <QString>

#include <optional>

namespace brovik {

// One screen as screen capture sees it. Frames are in global screen points: origin at
// the bottom-left corner of the primary screen, y upwards.
struct CaptureScreen {
    // The display's number; none for a screen that cannot be captured.
    std::optional<quint32> displayID;
    QRectF frame;
    // Pixels per point.
    double scale = 1;

    bool operator==(const CaptureScreen&) const = default;
};

} // namespace brovik
