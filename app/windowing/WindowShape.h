#pragma once

#include <QRect>
#include <QRegion>

#include <functional>

class QPainterPath;
class QWidget;

namespace brovik::WindowShape {

// The pixels of a rounded rectangle, as painted without antialiasing.
QRegion rounded(const QRect& rect, double radius);
// The pixels inside `path`, within a window of `size`.
QRegion filled(const QPainterPath& path, const QSize& size);

// Keeps a floating window with rounded corners cut to its shape (an X shape
// mask) while no compositor draws its translucent corners, which would show
// black or grey otherwise; with a compositor the window keeps no mask. `shape`
// gives the region in the window's own coordinates; it is asked again after
// each show, resize and layout of the window. `compositing` tells whether a
// compositor runs (the X server is asked when it is not given).
void keep(QWidget* window, std::function<QRegion()> shape, std::function<bool()> compositing = {});
// The same for a window that is one rounded rectangle of `radius`.
void keepRounded(QWidget* window, double radius, std::function<bool()> compositing = {});
// Asks for the shape again at once (after the window's content moved).
void refresh(QWidget* window);

} // namespace brovik::WindowShape
