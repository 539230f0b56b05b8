#pragma once

#include "app/capture/picker/CapturePickerGeometry.h"
#include "app/capture/screens/CaptureScreen.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace brovik {

class CaptureToolbarState;

// One screen as the area picker sees it; frames in global screen points.
struct CapturePickerScreen {
    CaptureScreen screen;
    QRectF visibleFrame; // without panels and docks
};

// The panel that covers one screen with its frozen picture while an area is chosen.
class CaptureOverlayPanel {
public:
    virtual ~CaptureOverlayPanel() = default;

    // Escape or the cancel command.
    std::function<void()> onCancel;
    // After every event the panel handles, so that the picker can set the cursor.
    std::function<void()> onRefreshCursor;
    // The pixel size of the capture of a rectangle in the screen's own points.
    std::function<QSizeF(const QRectF&)> measureSelection;
    // A finished selection: its integral rectangle in the screen's own points.
    std::function<void(const QRectF&)> onSelect;

    virtual QRectF frame() const = 0;
    virtual void show() = 0;
    virtual void close() = 0;
    // Makes this the panel that gets the keyboard, in front of the others.
    virtual void focus() = 0;
    // Forgets the drawn rectangle and its badge.
    virtual void clearSelection() = 0;
    // Lets the mouse through, while the capture is cut out of the picture it shows.
    virtual void setIgnoresMouse(bool ignores) = 0;
    // Animates the window's opacity to 0 (it stays shown), with the capture's flash.
    virtual void fadeOut(std::chrono::milliseconds duration) { (void)duration; }
};

// The floating capture toolbar's window.
class CaptureToolbarPanel {
public:
    virtual ~CaptureToolbarPanel() = default;

    // The Cancel button, and Escape while the toolbar has the keyboard.
    std::function<void()> onCancel;
    std::function<void()> onRefreshCursor;
    // The Full Screen button.
    std::function<void()> captureFullScreen;

    virtual QRectF frame() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
    // Gives the toolbar the keyboard.
    virtual void focus() = 0;
    // Animates the window's opacity to 0 (it stays shown).
    virtual void fadeOut(std::chrono::milliseconds duration) = 0;
};

// What the area picker uses of the desktop: the screens, the pointer and the cursor, its
// windows, the keyboard and the window that was active before.
class CapturePickerDesktop {
public:
    virtual ~CapturePickerDesktop() = default;

    // The system's screens in its order.
    virtual QList<CapturePickerScreen> screens() = 0;
    virtual std::optional<CapturePickerScreen> mainScreen() = 0;
    // In global screen points.
    virtual QPointF pointer() = 0;
    virtual bool leftButtonDown() = 0;
    virtual void setCursor(CaptureCursor cursor) = 0;

    virtual std::unique_ptr<CaptureOverlayPanel> makeOverlay(const CapturePickerScreen& screen,
                                                             const QImage& frozenImage) = 0;
    virtual std::unique_ptr<CaptureToolbarPanel> makeToolbar(std::shared_ptr<CaptureToolbarState> state,
                                                             const QRectF& frame) = 0;
    // Ends any keyboard grab of the picker's windows.
    virtual void releaseKeyboard() = 0;

    // The active window when it belongs to another program, else 0.
    virtual quint64 activeForeignWindow() = 0;
    // Gives the focus back to a window, when it still exists and is not active.
    virtual void activate(quint64 window) = 0;
};

} // namespace brovik
