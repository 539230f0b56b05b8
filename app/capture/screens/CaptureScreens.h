#pragma once

#include "app/capture/screens/CaptureScreen.h"
#include "core/capture/ScreenGrabber.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace brovik {

// What the toolkit tells of one screen, in its own coordinates (top-left origin, y down,
// device-independent pixels).
struct ToolkitScreen {
    QString name;
    QRect geometry;
    double devicePixelRatio = 1;
};

namespace CaptureScreens {

// A screen's frame in global screen points (origin at the bottom-left corner of the
// primary screen, y up), from its toolkit geometry and the primary screen's.
QRectF globalFrame(const QRect& geometry, const QRect& primaryGeometry);

// The toolkit geometry of a frame in global screen points: the inverse of globalFrame.
QRectF toolkitGeometry(const QRectF& frame, const QRect& primaryGeometry);
QPointF toolkitPoint(QPointF point, const QRect& primaryGeometry);
QPointF globalPoint(QPointF position, const QRect& primaryGeometry);

// The capture screens of the toolkit's screens (the first is the primary one), each
// numbered by the monitor of the same name; a screen without one has no number.
QList<CaptureScreen> match(const QList<ToolkitScreen>& screens, const ScreenContent& content);

// A display's persistent UUID: the name-based UUID of its monitor's EDID block, in
// upper-case canonical form.
QString displayUUIDFromEdid(const QByteArray& edid);
// The UUID of a display whose monitor gives no EDID (virtual machines, many
// projectors): from its output's name and its area on the desktop, so the same
// output in the same place is the same display; none without a name.
std::optional<QString> displayUUIDFromOutput(const QString& name, const QRect& pixels);

} // namespace CaptureScreens

} // namespace brovik
