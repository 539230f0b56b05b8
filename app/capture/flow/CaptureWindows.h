#pragma once

#include <qnamespace.h>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <chrono>

class QWidget;

namespace brovik::CaptureWindows {

// What every capture window on this desktop shares: the step between global screen
// points (y up, from the primary screen's bottom-left corner) and the toolkit's
// geometry, showing a window above the others, and fading one out.

// The flags of the floating capture panels (the status HUD, the scrolling panel, the
// flash and the outline): frameless, above everything, outside the window manager's
// care, never focused.
constexpr Qt::WindowFlags panelFlags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                       Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
                                       Qt::NoDropShadowWindowHint;

// The primary screen's toolkit geometry; empty without a screen.
QRect primaryGeometry();
// A frame in global screen points as toolkit geometry, and back.
QRect toolkitGeometry(const QRectF& frame);
QRectF globalFrame(const QRect& geometry);
// The pointer in global screen points.
QPointF pointer();

// Shows the window (without activating it, when it asks for that) above the others.
void showOnTop(QWidget* window);
// Animates the window's opacity to 0; it stays shown.
void fadeOut(QWidget* window, std::chrono::milliseconds duration);

} // namespace brovik::CaptureWindows
