#pragma once

#include "app/capture/flow/CaptureFloatingPanel.h"

#include <QPointer>
#include <QRegion>
#include <QWidget>

class QLabel;
class QPushButton;

namespace brovik {

class ScreenCaptureController;

// The button the status HUD shows before Cancel: Retry Save after a failed save (also
// when Finish would be possible), else Finish while a scrolling capture can finish.
enum class CaptureStatusAction {
    none,
    retrySave,
    finish,
};
CaptureStatusAction captureStatusAction(bool canRetrySave, bool canFinish);

// The 500 x 90 status panel of a capture: a viewfinder, the controller's message and
// detail (wrapping, never widening the panel), and Retry Save or Finish beside Cancel.
// Follows the controller's changes live; dragged anywhere by its background. Shown
// without taking the focus.
class CaptureStatusHud : public CaptureFloatingPanel {
    Q_OBJECT
public:
    explicit CaptureStatusHud(ScreenCaptureController& controller, QWidget* parent = nullptr);

    QLabel* messageLabel() const { return message_; }
    QLabel* detailLabel() const { return detail_; }
    QPushButton* actionButton() const { return action_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void refresh();

    QPointer<ScreenCaptureController> controller_;
    QLabel* message_ = nullptr;
    QLabel* detail_ = nullptr;
    QPushButton* action_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// The flash's white veil and the outline's 2-point frame: both let every click through.
// Where nothing draws the veil translucent (`translucent` false: no compositor) the
// flash is a white band along the captured area's edges instead of an opaque
// white screen.
class CaptureFlashWindow : public QWidget {
    Q_OBJECT
public:
    explicit CaptureFlashWindow(bool translucent);

    static constexpr int bandWidth = 6;
    // The part of a flash of `size` that shows.
    static QRegion shownRegion(const QSize& size, bool translucent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool translucent_;
};

class CaptureOutlineWindow : public QWidget {
    Q_OBJECT
public:
    CaptureOutlineWindow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace brovik
