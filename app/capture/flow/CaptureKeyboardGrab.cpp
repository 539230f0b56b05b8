/*
 * Takes the keyboard in two layers, first within the toolkit and then from the display server, and
 * repeats the second on a timer until it succeeds, the window goes or the tries run out.
 */
#include "app/capture/flow/CaptureKeyboardGrab.h"

#include <QWindow>

namespace brovik {

namespace {

constexpr int retryInterval = 10; // milliseconds
// One try at once and 200 more at 10 ms make the 2 s.
constexpr int maxAttempts = 200;

} // namespace

CaptureKeyboardGrab::CaptureKeyboardGrab() {
    retry_.setInterval(retryInterval);
    QObject::connect(&retry_, &QTimer::timeout, [this] { retry(); });
}

CaptureKeyboardGrab::~CaptureKeyboardGrab() {
    release();
}

void CaptureKeyboardGrab::grab(QWidget* window) {
    // A repeated grab by the same window only restarts the count of tries.
    if (holder_ && holder_ != window)
        release();
    holder_ = window;
    attempts_ = 0;
    if (!window)
        return;
    window->grabKeyboard(); // the toolkit sends every key to this window from now on
    retry();
}

void CaptureKeyboardGrab::retry() {
    QWindow* handle = holder_ ? holder_->windowHandle() : nullptr;
    if (!holder_ || !holder_->isVisible() || (handle && handle->setKeyboardGrabEnabled(true)) ||
        ++attempts_ > maxAttempts) {
        retry_.stop();
        return;
    }
    if (!retry_.isActive())
        retry_.start();
}

void CaptureKeyboardGrab::release() {
    retry_.stop();
    if (holder_) {
        holder_->releaseKeyboard();
        if (QWindow* handle = holder_->windowHandle())
            handle->setKeyboardGrabEnabled(false);
    }
    holder_ = nullptr;
}

} // namespace brovik
