#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace brovik {

// Holds the desktop's keyboard for one window of ours that the window manager does not
// focus (a borderless window that bypasses it). The display server refuses the grab
// until the window is viewable, so it is asked again every 10 ms for up to 2 s. The grab
// ends on release(), when another window takes it, and with this object, so that no
// ending path can leave the keyboard locked. Interface thread only.
class CaptureKeyboardGrab {
public:
    CaptureKeyboardGrab();
    ~CaptureKeyboardGrab();
    CaptureKeyboardGrab(const CaptureKeyboardGrab&) = delete;
    CaptureKeyboardGrab& operator=(const CaptureKeyboardGrab&) = delete;

    // Takes the keyboard for `window`, from the window that held it before.
    void grab(QWidget* window);
    void release();
    // The window holding the keyboard, if any.
    QWidget* holder() const { return holder_; }

private:
    void retry();

    QPointer<QWidget> holder_;
    QTimer retry_;
    int attempts_ = 0;
};

} // namespace brovik
