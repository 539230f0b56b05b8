#pragma once

#include "app/markup/AnnotationHandle.h"
#include "app/markup/PinnedImageTool.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <optional>

class QPainter;

namespace brovik {

// One mark on a pinned image. Everything is in pixels of the full, uncropped
// image: origin at its top-left corner, y growing downward. `scale` arguments
// are the canvas scale (view points per image pixel), so 12 / scale is a length
// of 12 view points in image pixels.
//
// What `points` holds depends on the tool: the polyline of a pen or highlighter
// stroke; start and end of a line or arrow (the head at the end); opposite
// corners of a rectangle, ellipse, redaction or crop preview; the top-left corner
// of a text label.
struct PinnedImageAnnotation {
    PinnedImageTool tool = PinnedImageTool::pen;
    QList<QPointF> points;
    QColor color;
    // Stroke width in image pixels; for text it sets the font size.
    double width = 4;
    // Degrees about the centre of the bounds, clockwise on screen.
    double rotation = 0;
    // The label of a text mark; empty for every other tool.
    QString text;

    bool operator==(const PinnedImageAnnotation&) const = default;

    // The mark's extent before rotation: the box of its points, or for text an
    // estimate from the font size and the number of user-perceived characters.
    QRectF bounds() const;
    // Maps the mark's own space to the image: turned by `rotation` about the
    // centre of the bounds.
    QTransform rotationTransform() const;
    // The text font size in pixels: max(12, 6 × width).
    double fontSize() const;

    QPointF handlePosition(AnnotationHandle handle, double scale) const;
    // The handle within 12 view points of the point, the rotation knob first,
    // then bottom-left, bottom-right, top-right and top-left.
    std::optional<AnnotationHandle> handleAt(QPointF point, double scale) const;
    // The mark after dragging a handle from `start` to `current`; this is the
    // mark as it was when the drag began. Corners scale uniformly about the
    // centre by a factor kept within 0.05 and 20; the knob adds the turned angle.
    PinnedImageAnnotation draggingHandle(AnnotationHandle handle, QPointF start, QPointF current) const;
    // Whether the point hits the mark: inside a text label or redaction (or a
    // rectangle or ellipse when `fillsShapes`), else on its stroke as drawn with
    // round caps and joins, widened to at least 2 × tolerance.
    bool contains(QPointF point, double tolerance, bool fillsShapes) const;
    // Draws the mark; the painter's coordinates are image pixels.
    void draw(QPainter& painter) const;

    // The number of user-perceived characters of a text.
    static int graphemeCount(const QString& text);
};

} // namespace brovik
