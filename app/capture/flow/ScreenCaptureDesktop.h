#pragma once

#include "app/capture/screens/CaptureScreen.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace brovik {

class CaptureAreaPicker;
class ScreenCaptureController;

// One of the small floating panels of a capture: the flash, the outline, the status HUD.
// Shown without activating the program; dropping the handle closes the panel.
class CapturePanel {
public:
    virtual ~CapturePanel() = default;

    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;
    // Animates the panel's opacity to 0 (the panel stays shown).
    virtual void fadeOut(std::chrono::milliseconds duration) = 0;
};

// The application that was in front when a capture began.
struct CaptureSourceApplication {
    std::optional<QString> name;
    std::optional<QString> bundleID;

    bool operator==(const CaptureSourceApplication&) const = default;
};

// What the screen-capture controller uses of the desktop, apart from the screen images:
// the screens and the pointer, the frontmost application, display identities, its
// panels, the area picker, the Escape key and the alerts. Interface thread only.
class ScreenCaptureDesktop {
public:
    virtual ~ScreenCaptureDesktop() = default;

    // The system's screens in its order (frames in global screen points).
    virtual QList<CaptureScreen> screens() = 0;
    // The main screen and its visible frame (without panels and docks).
    virtual std::optional<CaptureScreen> mainScreen() = 0;
    virtual std::optional<QRectF> mainVisibleFrame() = 0;
    // The visible frame of the first screen whose frame is exactly `screenFrame`; none
    // when no screen has that frame.
    virtual std::optional<QRectF> visibleFrame(const QRectF& screenFrame) = 0;
    // In global screen points.
    virtual QPointF pointer() = 0;
    virtual CaptureSourceApplication frontmostApplication() = 0;
    // A display's persistent UUID; none when it has none.
    virtual std::optional<QString> displayUUID(quint32 displayID) = 0;
    // Whether a window of this program shows now. Pictures of the screen include the
    // program's own windows here, so they are hidden before one is taken.
    virtual bool ownWindowsVisible() = 0;
    // Whether windows can be translucent (a compositor runs); without, a fade shows nothing.
    virtual bool canFade() = 0;

    virtual std::unique_ptr<CaptureAreaPicker> makePicker() = 0;
    // The white veil over an area, the outline just outside it, and the status HUD at
    // the top of `frame`, observing `controller`. Made hidden.
    virtual std::unique_ptr<CapturePanel> makeFlash(const QRectF& area) = 0;
    virtual std::unique_ptr<CapturePanel> makeOutline(const QRectF& area) = 0;
    virtual std::unique_ptr<CapturePanel> makeStatusHud(const QRectF& frame,
                                                        ScreenCaptureController& controller) = 0;
    // The scrolling capture panel in `frame`, observing `controller`. Made hidden.
    virtual std::unique_ptr<CapturePanel> makeScrollingPanel(const QRectF& frame,
                                                             ScreenCaptureController& controller) = 0;

    // Calls `onEscape` whenever Escape is pressed in a window of this program, until the
    // returned token is dropped. The key goes no further.
    virtual std::shared_ptr<void> monitorEscape(std::function<void()> onEscape) = 0;

    // The mouse wheel's steps turned since the last call (positive down), anywhere on
    // the desktop, counted from the call to monitorWheel() until the function is
    // dropped; an empty function where the desktop does not report the wheel.
    using WheelSteps = std::function<int()>;
    virtual WheelSteps monitorWheel() { return {}; }

    // A modal alert with the default button only.
    virtual void alert(const QString& message, const QString& informative) = 0;
};

} // namespace brovik
