#pragma once

#include "app/capture/flow/CaptureKeyboardGrab.h"
#include "app/capture/picker/CapturePickerDesktop.h"
#include "app/capture/screens/DesktopScreenCapture.h"
#include "platform/x11/X11ActiveWindow.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace brovik {

class CaptureSelectionPanel;

// The area picker's windows on this desktop: overlays and the toolbar as borderless
// windows that bypass the window manager. Such windows get no keyboard focus from it, so
// the window that should have the keyboard grabs it; the grab ends when the picker
// releases it, when that window hides or goes away, and with this object, so that no
// ending path can leave the desktop's keyboard locked. Interface thread only.
class CapturePickerWindows : public CapturePickerDesktop {
public:
    // `screens` gives the capture screens of DesktopScreenCapture::orderedScreens().
    explicit CapturePickerWindows(std::function<QList<CaptureScreen>()> screens);
    ~CapturePickerWindows() override;

    QList<CapturePickerScreen> screens() override;
    std::optional<CapturePickerScreen> mainScreen() override;
    QPointF pointer() override;
    bool leftButtonDown() override;
    void setCursor(CaptureCursor cursor) override;
    std::unique_ptr<CaptureOverlayPanel> makeOverlay(const CapturePickerScreen& screen,
                                                     const QImage& frozenImage) override;
    std::unique_ptr<CaptureToolbarPanel> makeToolbar(std::shared_ptr<CaptureToolbarState> state,
                                                     const QRectF& frame) override;
    void releaseKeyboard() override;
    quint64 activeForeignWindow() override;
    void activate(quint64 window) override;

    // Takes the keyboard for `window` (retrying until the window is viewable).
    void grabKeyboard(QWidget* window);
    // The window holding the keyboard, if any.
    QWidget* keyboardHolder() const { return keyboard_.holder(); }
    // The live windows, for the cursor and for tests.
    QList<CaptureSelectionPanel*> windows() const;
    void forget(QWidget* window);
    // Expires with this object: windows that outlive it (a fading text result) stop
    // reporting to it.
    std::weak_ptr<void> lifetime() const { return lifetime_; }

private:
    std::function<QList<CaptureScreen>()> captureScreens_;
    QList<QPointer<CaptureSelectionPanel>> windows_;
    CaptureKeyboardGrab keyboard_;
    Qt::CursorShape cursor_ = Qt::ArrowCursor;
    x11::X11ActiveWindow activeWindow_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

} // namespace brovik
