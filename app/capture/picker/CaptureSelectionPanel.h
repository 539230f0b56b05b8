#pragma once

#include <QWidget>

#include <functional>

namespace brovik {

// A borderless window of screen capture that stays above everything and bypasses the
// window manager: the overlay of one screen, or the capture toolbar. Escape calls
// onCancel (and is consumed even without one); after every event it handles it calls
// onRefreshCursor. It never keeps the keyboard once hidden.
class CaptureSelectionPanel : public QWidget {
    Q_OBJECT
public:
    explicit CaptureSelectionPanel(QWidget* content);

    std::function<void()> onCancel;
    std::function<void()> onRefreshCursor;

    QWidget* content() const { return content_; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* content_;
};

} // namespace brovik
