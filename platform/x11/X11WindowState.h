#pragma once

#include <qnamespace.h>
#include <QPoint>
#include <QtGlobal>

#include <optional>

namespace brovik::x11 {

// Asks the window manager to keep a mapped top-level window on every virtual
// desktop (_NET_WM_DESKTOP all, _NET_WM_STATE_STICKY). Does nothing off X11.
void setOnAllDesktops(quint32 window);

// Sets whether a top-level window that is not mapped yet gets a taskbar entry
// when it is: with one it is a normal window (_NET_WM_WINDOW_TYPE_NORMAL);
// without, it has the types the toolkit gave it again. Does nothing off X11.
void setTaskbarEntry(quint32 window, bool shows);

// The pointer's buttons held down right now, anywhere on the display; none off X11.
Qt::MouseButtons pointerButtons();

// Where the pointer is right now relative to a window's top-left corner, in the
// display's own pixels (not the toolkit's scaled points); none off X11 or when the
// pointer is on another screen of the display.
std::optional<QPoint> pointerInWindow(quint32 window);

} // namespace brovik::x11
