#pragma once

#include "app/capture/flow/ScreenCaptureDesktop.h"
#include "app/capture/picker/CapturePickerWindows.h"

#include <functional>

namespace brovik {

class DesktopScreenCapture;

// The screen-capture controller's desktop on X11: the screens and display identities of
// the desktop's screen capture, the pointer, the frontmost application, the picker's
// windows, the flash, outline and status panels as windows that bypass the window
// manager, an application-wide Escape filter and message boxes. Interface thread only.
class CaptureDesktopWindows : public ScreenCaptureDesktop {
public:
    CaptureDesktopWindows(DesktopScreenCapture& capture, std::function<CaptureSourceApplication()> frontmost);

    QList<CaptureScreen> screens() override;
    std::optional<CaptureScreen> mainScreen() override;
    std::optional<QRectF> mainVisibleFrame() override;
    std::optional<QRectF> visibleFrame(const QRectF& screenFrame) override;
    QPointF pointer() override;
    CaptureSourceApplication frontmostApplication() override;
    std::optional<QString> displayUUID(quint32 displayID) override;
    bool ownWindowsVisible() override;
    bool canFade() override;
    std::unique_ptr<CaptureAreaPicker> makePicker() override;
    std::unique_ptr<CapturePanel> makeFlash(const QRectF& area) override;
    std::unique_ptr<CapturePanel> makeOutline(const QRectF& area) override;
    std::unique_ptr<CapturePanel> makeStatusHud(const QRectF& frame,
                                                ScreenCaptureController& controller) override;
    std::unique_ptr<CapturePanel> makeScrollingPanel(const QRectF& frame,
                                                     ScreenCaptureController& controller) override;
    std::shared_ptr<void> monitorEscape(std::function<void()> onEscape) override;
    WheelSteps monitorWheel() override;
    void alert(const QString& message, const QString& informative) override;

    // Whether the screen can be read: a 1 x 1 picture of the desktop's corner.
    static bool screenReadable(DesktopScreenCapture& capture);

private:
    DesktopScreenCapture& capture_;
    std::function<CaptureSourceApplication()> frontmost_;
    CapturePickerWindows pickerWindows_;
};

} // namespace brovik
