#pragma once

#include "app/capture/screens/CaptureRegion.h"
#include "app/capture/screens/CaptureScreen.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

namespace brovik {

// The area of the last area capture, remembered under "capture.lastArea" so that it can
// be captured again later, also after a restart.
struct SavedCaptureArea {
    // The display's persistent UUID: 36 characters, upper-case hexadecimal digits.
    QString displayUUID;
    // The size of the screen's frame in points when the area was captured.
    QSizeF screenSize;
    // The area in the display's own points (top-left origin, y down).
    QRectF sourceRect;

    // The defaults key the record is stored under.
    static const QString defaultsKey;

    // A display's UUID, or none when the system has none for it.
    using DisplayUUIDLookup = std::function<std::optional<QString>(quint32 displayID)>;

    // The record of a capture's region; none when its display has no UUID.
    static std::optional<SavedCaptureArea> from(const CaptureRegion& region, const DisplayUUIDLookup& uuidOf);

    // Compact JSON: {"displayUUID":…,"screenSize":[w,h],"sourceRect":[[x,y],[w,h]]};
    // nothing when a number is not finite.
    std::optional<QByteArray> encoded() const;
    // Reads a stored record; extra members and extra array elements are ignored, any
    // other shape gives nothing.
    static std::optional<SavedCaptureArea> decode(const QByteArray& data);

    // The region of the first screen, in list order, the area belongs to: same UUID
    // (compared exactly), same frame size, a rectangle at least 2 points each way that
    // lies on the screen.
    std::optional<CaptureRegion> region(const QList<CaptureScreen>& screens,
                                        const DisplayUUIDLookup& uuidOf) const;

    bool operator==(const SavedCaptureArea&) const = default;
};

} // namespace brovik
