/*
 * Converts between global screen points and toolkit geometry, and shows or fades capture windows;
 * each conversion reads the primary screen anew, so a changed screen layout counts from the next
 * call.
 */
#include "app/capture/flow/CaptureWindows.h"

#include "app/capture/screens/CaptureScreens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWidget>

namespace brovik::CaptureWindows {

QRect primaryGeometry() {
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry() : QRect();
}

QRect toolkitGeometry(const QRectF& frame) {
    return CaptureScreens::toolkitGeometry(frame, primaryGeometry()).toRect();
}

QRectF globalFrame(const QRect& geometry) {
    return CaptureScreens::globalFrame(geometry, primaryGeometry());
}

QPointF pointer() {
    return CaptureScreens::globalPoint(QCursor::pos(), primaryGeometry());
}

void showOnTop(QWidget* window) {
    if (!window)
        return;
    window->show();
    window->raise();
}

void fadeOut(QWidget* window, std::chrono::milliseconds duration) {
    if (!window)
        return;
    // The animation is a child of the window, so it cannot outlive it. Without a start value it
    // begins at the window's current opacity.
    auto* fade = new QPropertyAnimation(window, "windowOpacity", window);
    fade->setDuration(int(duration.count()));
    fade->setEndValue(0.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace brovik::CaptureWindows
