#pragma once

#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include <functional>

namespace brovik {

// The bar's window: a frameless tool window that stays on top of other windows
// and on every virtual desktop, takes the keyboard while shown and has no
// taskbar entry. It holds the bar's view, which slides in and out inside it:
// window managers differ in whether a window may start off the screen, so the
// window stays where it belongs and its content moves.
class BarPanel : public QWidget {
    Q_OBJECT
public:
    explicit BarPanel(QWidget* content);
    ~BarPanel() override;

    QWidget* content() const { return content_; }
    // Shows at `frame` and takes the keyboard; the content slides in from
    // `offset` (relative to its resting place) over `milliseconds`, eased out. A
    // panel that is still sliding out slides back from where its content is.
    void slideIn(const QRect& frame, QPoint offset, int milliseconds);
    // Slides the content out to `offset`; `finished` runs when the slide ends.
    void slideOut(QPoint offset, int milliseconds, std::function<void()> finished);
    // Sets the frame at once, the content at rest.
    void place(const QRect& frame);
    bool sliding() const { return animation_.state() == QAbstractAnimation::Running; }

signals:
    // The window lost the keyboard to another application's window.
    void deactivated();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QWidget* content_;
    QPropertyAnimation animation_;
    std::function<void()> finished_;
    bool stickyRequested_ = false;
};

} // namespace brovik
