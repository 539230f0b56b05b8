#pragma once

#include "app/capture/picker/CaptureToolbarState.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QAbstractButton;
class QLabel;
class QToolButton;

namespace brovik {

// The floating capture toolbar: a grip to move it, the Area, Full Screen, Scrolling and
// OCR buttons, the timer, and Cancel; while a text capture is read, a status pill over
// the dimmed controls. Everything it shows comes from the shared state.
class CaptureSelectionToolbar : public QWidget {
    Q_OBJECT
public:
    // The radius of the bar's rounded corners.
    static constexpr double cornerRadius = 14;

    explicit CaptureSelectionToolbar(std::shared_ptr<CaptureToolbarState> state);

    std::function<void()> captureFullScreen;
    std::function<void()> cancel;
    // Where the window may be dropped after a drag by the grip: the given window
    // geometry pulled back onto the screen.
    std::function<QRect(const QRect&)> keepOnScreen;
    std::function<void()> onRefreshCursor;

    // For tests: the buttons by name ("Area", "Full Screen", "Scrolling", "OCR",
    // "Cancel", and the timer titles "Off", "3s", ...).
    QAbstractButton* button(const QString& name) const;
    QLabel* statusPill() const { return status_; }
    QWidget* grip() const { return grip_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    QToolButton* modeButton(const QString& title, const QString& symbol);

    std::shared_ptr<CaptureToolbarState> state_;
    std::map<QString, QAbstractButton*> buttons_;
    QWidget* grip_ = nullptr;
    QWidget* modes_ = nullptr;
    QWidget* modeRow_ = nullptr;
    QWidget* timer_ = nullptr;
    QLabel* status_ = nullptr;
    QPoint dragOffset_;
    bool dragging_ = false;
};

} // namespace brovik
