#pragma once

#include "core/support/Error.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace brovik {

// One monitor of the desktop as the display server reports it.
struct ScreenMonitor {
    // The display's number: its output's identifier.
    quint32 displayID = 0;
    // The monitor's name, which is also the name of its screen in the toolkit.
    QString name;
    // Its area in pixels of the whole desktop (top-left origin).
    QRect pixels;
    bool primary = false;

    bool operator==(const ScreenMonitor&) const = default;
};

// What can be captured at one moment: the monitors, and whether any window of this
// program was showing.
struct ScreenContent {
    QList<ScreenMonitor> monitors;
    bool ownWindowsListed = false;

    const ScreenMonitor* monitor(quint32 displayID) const {
        for (const ScreenMonitor& m : monitors) {
            if (m.displayID == displayID)
                return &m;
        }
        return nullptr;
    }
    bool operator==(const ScreenContent&) const = default;
};

// The desktop's pixels and monitors. Every member is safe to call from any thread and
// reports failures as thrown Error values.
class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;

    virtual ScreenContent content() = 0;
    // Whether a window of this program is showing now.
    virtual bool ownWindowVisible() = 0;
    // The pixels of a rectangle of the desktop, as an image that owns its memory.
    virtual QImage grab(const QRect& pixels) = 0;
    // The EDID block of a display's monitor; none when it has none (virtual screens).
    virtual std::optional<QByteArray> edid(quint32 displayID) = 0;
};

} // namespace brovik
