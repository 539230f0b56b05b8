/*
 * Works out where a mark lies, where its handles sit, whether a point hits it and how it is
 * painted. The points are stored unrotated; the rotation turns about the centre of bounds() and is
 * applied forwards for drawing and handles and backwards for hit testing, so the three agree. Hit
 * testing repeats the measures that draw uses, such as the arrow barbs, the dot for a single point
 * and the fivefold highlighter width, so a change to one needs the same change in the other.
 * Dragging a handle returns a changed copy and leaves the mark as it was.
 */
#include "app/markup/PinnedImageAnnotation.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace brovik {

namespace {

double distance(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Distance from p to the segment a–b (a point when a equals b).
double distanceToSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF ab = b - a;
    const double lengthSquared = QPointF::dotProduct(ab, ab);
    // t is how far along the segment the nearest point lies, 0 at a and 1 at b, and the clamp
    // stops it at the ends. For a = (0, 0), b = (10, 0) and p = (13, 4), t is 1.3, cut to 1, and
    // the distance is 5. The length test avoids dividing by zero.
    double t = lengthSquared > 0 ? QPointF::dotProduct(p - a, ab) / lengthSquared : 0;
    t = std::clamp(t, 0.0, 1.0);
    return distance(p, a + ab * t);
}

// The rectangle spanned by the first and last point.
QRectF spannedRect(const QList<QPointF>& points) {
    // Needs at least one point. The drag may have gone in any direction: from (10, 8) to (4, 2)
    // gives a 6 by 6 rectangle at (4, 2).
    const QPointF first = points.first();
    const QPointF last = points.last();
    return QRectF(std::min(first.x(), last.x()), std::min(first.y(), last.y()),
                  std::abs(last.x() - first.x()), std::abs(last.y() - first.y()));
}

struct Barbs {
    QPointF left, right, tip;
    double length = 0;
};

// The two strokes of an arrow head at the last point, 30 degrees either side of
// the shaft, no longer than 45 % of the shaft.
Barbs arrowBarbs(const QList<QPointF>& points, double width) {
    const QPointF first = points.first();
    const QPointF last = points.last();
    const double theta = std::atan2(last.y() - first.y(), last.x() - first.x());
    // For a width of 2 and a shaft of 100 the barbs are 12 long, for a width of 5 they are 20, and
    // a shaft of 20 cuts them to 9. A shaft of no length gives barbs of length 0.
    const double length = std::min(0.45 * distance(first, last), std::max(12.0, 4 * width));
    const double spread = std::numbers::pi / 6;
    auto barb = [&](double phi) { return last - length * QPointF(std::cos(phi), std::sin(phi)); };
    return {barb(theta - spread), barb(theta + spread), last, length};
}

// The polyline of a stroke; a single point becomes a tiny segment so it shows
// (and hits) as a dot.
QPainterPath polylinePath(const QList<QPointF>& points) {
    QPainterPath path(points.first());
    if (points.size() == 1) {
        path.lineTo(points.first() + QPointF(0.1, 0));
        return path;
    }
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    return path;
}

QPen strokePen(const QColor& color, double width) {
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    return pen;
}

} // namespace

// Counts characters as a reader sees them, so a letter with a combining accent counts once. Empty
// text gives 0.
int PinnedImageAnnotation::graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// A text mark has no size of its own: its stroke width sets it, 18 pixels for a width of 3, and 12
// for widths of 2 or less.
double PinnedImageAnnotation::fontSize() const {
    return std::max(12.0, 6 * width);
}

// The box before rotation and without the stroke's thickness; callers add the margin they need. No
// points give an empty rectangle.
QRectF PinnedImageAnnotation::bounds() const {
    if (points.isEmpty())
        return QRectF();
    if (tool == PinnedImageTool::text) {
        const double size = fontSize();
        // An estimate from the character count, not a font measurement: three characters at size
        // 12 give 23.4 by 15.6. Empty text counts as one character so that the box keeps some
        // width.
        return QRectF(points.first(), QSizeF(std::max(1, graphemeCount(text)) * size * 0.65, size * 1.3));
    }
    double minX = points.first().x(), maxX = minX;
    double minY = points.first().y(), maxY = minY;
    for (const QPointF& point : points) {
        minX = std::min(minX, point.x());
        maxX = std::max(maxX, point.x());
        minY = std::min(minY, point.y());
        maxY = std::max(maxY, point.y());
    }
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

QTransform PinnedImageAnnotation::rotationTransform() const {
    const QPointF centre = bounds().center();
    QTransform transform;
    // The calls apply to a point in reverse order: it is moved so that the centre is the origin,
    // rotated in degrees and moved back.
    transform.translate(centre.x(), centre.y());
    transform.rotate(rotation);
    transform.translate(-centre.x(), -centre.y());
    return transform;
}

QPointF PinnedImageAnnotation::handlePosition(AnnotationHandle handle, double scale) const {
    // The handles stand 6 view points outside the stroke at any zoom: at scale 0.5 and width 4 the
    // box grows by 12 + 2 = 14 image pixels. The scale must be above zero.
    const double grow = 6 / scale + width / 2;
    const QRectF r = bounds().adjusted(-grow, -grow, grow, grow);
    QPointF point;
    switch (handle) {
    case AnnotationHandle::topLeft:
        point = r.topLeft();
        break;
    case AnnotationHandle::topRight:
        point = QPointF(r.right(), r.top());
        break;
    case AnnotationHandle::bottomRight:
        point = r.bottomRight();
        break;
    case AnnotationHandle::bottomLeft:
        point = QPointF(r.left(), r.bottom());
        break;
    case AnnotationHandle::rotation:
        point = QPointF(r.center().x(), r.top() - 26 / scale);
        break;
    }
    return rotationTransform().map(point);
}

std::optional<AnnotationHandle> PinnedImageAnnotation::handleAt(QPointF point, double scale) const {
    // The first handle within reach wins. On a small mark the reaches overlap, and this order then
    // favours rotation over the corners.
    static constexpr std::array order{AnnotationHandle::rotation, AnnotationHandle::bottomLeft,
                                      AnnotationHandle::bottomRight, AnnotationHandle::topRight,
                                      AnnotationHandle::topLeft};
    for (const AnnotationHandle handle : order) {
        if (distance(handlePosition(handle, scale), point) <= 12 / scale)
            return handle;
    }
    return std::nullopt;
}

// Takes the whole drag from start to current, so it has to be called on the mark as it was when
// the drag began; calling it on its own result would apply the movement twice.
PinnedImageAnnotation PinnedImageAnnotation::draggingHandle(AnnotationHandle handle, QPointF start,
                                                            QPointF current) const {
    const QPointF centre = bounds().center();
    PinnedImageAnnotation result = *this;
    if (handle == AnnotationHandle::rotation) {
        // The difference of two angles can be a full turn off: from 170 to -170 degrees gives -340
        // instead of 20, which draws the same.
        const double turned = std::atan2(current.y() - centre.y(), current.x() - centre.x()) -
                              std::atan2(start.y() - centre.y(), start.x() - centre.x());
        result.rotation = rotation + turned * 180 / std::numbers::pi;
        return result;
    }
    // The size follows the distance from the centre: from 50 to 75 scales by 1.5, equally in both
    // directions. The lower bound on the start distance prevents a division by zero, and the clamp
    // keeps one drag between a twentieth and twenty times the size.
    const double factor =
        std::clamp(distance(current, centre) / std::max(distance(start, centre), 0.001), 0.05, 20.0);
    for (QPointF& point : result.points)
        point = centre + (point - centre) * factor;
    // The font size comes from the width, so text has to scale it; other marks keep their stroke
    // width.
    if (tool == PinnedImageTool::text)
        result.width = width * factor;
    return result;
}

namespace {

// A rectangle holds its left and top edges, not its right and bottom ones, as
// pixels do: a point on the far edge belongs to what lies beyond it.
bool holds(const QRectF& rect, QPointF point) {
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() &&
           point.y() < rect.bottom();
}

} // namespace

bool PinnedImageAnnotation::contains(QPointF point, double tolerance, bool fillsShapes) const {
    // Turning the point back is simpler than turning the mark, and lets the tests below work with
    // upright boxes.
    const QPointF p = rotationTransform().inverted().map(point);
    const bool filled =
        tool == PinnedImageTool::text || tool == PinnedImageTool::redact ||
        (fillsShapes && (tool == PinnedImageTool::rectangle || tool == PinnedImageTool::ellipse));
    if (filled)
        return holds(bounds().adjusted(-tolerance, -tolerance, tolerance, tolerance), p);
    if (points.isEmpty())
        return false;

    const bool shape = tool == PinnedImageTool::rectangle || tool == PinnedImageTool::ellipse;
    const double factor = tool == PinnedImageTool::highlighter ? 5 : 1;
    // Thin strokes are widened to twice the tolerance so that they can be hit: width 2 with
    // tolerance 8 is tested as 16, a radius of 8. A highlighter of width 4 already covers 20 and
    // keeps its radius of 10.
    const double strokeWidth =
        shape ? std::max(width, 2 * tolerance) : std::max(width * factor, 2 * tolerance);
    const double radius = strokeWidth / 2;
    const QRectF box = bounds();

    // The outline of a path stroked with round caps and round joins is every point
    // within half the stroke width of the path, so the polyline and rectangle
    // cases measure that distance directly; the ellipse goes through the stroker.
    if (tool == PinnedImageTool::rectangle) {
        if (!holds(box.adjusted(-radius, -radius, radius, radius), p))
            return false;
        const std::array corners{box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()};
        for (size_t i = 0; i < corners.size(); ++i) {
            // The remainder closes the outline by joining the last corner to the first.
            if (distanceToSegment(p, corners[i], corners[(i + 1) % corners.size()]) <= radius)
                return true;
        }
        return false;
    }
    if (tool == PinnedImageTool::ellipse) {
        if (!holds(box.adjusted(-radius, -radius, radius, radius), p))
            return false;
        QPainterPath path;
        path.addEllipse(box);
        QPainterPathStroker stroker;
        stroker.setWidth(strokeWidth);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        stroker.setMiterLimit(10);
        QPainterPath outline = stroker.createStroke(path);
        // Where parts of the outline overlap, the odd-even rule would leave holes that do not
        // count as hits.
        outline.setFillRule(Qt::WindingFill);
        return outline.contains(p);
    }

    std::optional<Barbs> barbs;
    double reach = radius;
    if (tool == PinnedImageTool::arrow) {
        barbs = arrowBarbs(points, width);
        // Barbs can stick out of the box, which has no height at all for a horizontal arrow.
        // Without the extra reach the quick test below would reject hits on them.
        reach += barbs->length;
    }
    if (!holds(box.adjusted(-reach, -reach, reach, reach), p))
        return false;
    // A single point has no segments for the loop below, so the same short dash that polylinePath
    // draws is tested.
    if (points.size() == 1)
        return distanceToSegment(p, points.first(), points.first() + QPointF(0.1, 0)) <= radius;
    for (qsizetype i = 1; i < points.size(); ++i) {
        if (distanceToSegment(p, points[i - 1], points[i]) <= radius)
            return true;
    }
    return barbs && (distanceToSegment(p, barbs->left, barbs->tip) <= radius ||
                     distanceToSegment(p, barbs->right, barbs->tip) <= radius);
}

void PinnedImageAnnotation::draw(QPainter& painter) const {
    if (points.isEmpty() || !painter.isActive())
        return;
    painter.save();
    // The true argument adds the rotation to the transform already on the painter, so the caller's
    // zoom and offset stay in effect.
    painter.setTransform(rotationTransform(), true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(strokePen(color, width));

    switch (tool) {
    case PinnedImageTool::select:
        break;
    case PinnedImageTool::pen:
        painter.drawPath(polylinePath(points));
        break;
    case PinnedImageTool::highlighter: {
        QColor translucent = color;
        // Replaces the colour's own alpha rather than multiplying it, so highlighters are equally
        // strong whatever colour was chosen.
        translucent.setAlphaF(0.3f);
        painter.setPen(strokePen(translucent, 5 * width));
        painter.drawPath(polylinePath(points));
        break;
    }
    case PinnedImageTool::line:
        painter.drawLine(points.first(), points.last());
        break;
    case PinnedImageTool::arrow: {
        // One path, so a translucent colour does not darken where the strokes meet.
        const Barbs barbs = arrowBarbs(points, width);
        QPainterPath path(points.first());
        path.lineTo(points.last());
        path.moveTo(barbs.left);
        path.lineTo(barbs.tip);
        path.moveTo(barbs.right);
        path.lineTo(barbs.tip);
        painter.drawPath(path);
        break;
    }
    case PinnedImageTool::rectangle:
    case PinnedImageTool::crop:
        painter.drawRect(spannedRect(points));
        break;
    case PinnedImageTool::ellipse:
        painter.drawEllipse(spannedRect(points));
        break;
    case PinnedImageTool::text: {
        QFont font;
        font.setPixelSize(std::max(1, int(std::lround(fontSize()))));
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(color);
        // The huge rectangle keeps the text from being wrapped or cut at the estimated width of
        // bounds().
        painter.drawText(QRectF(points.first(), QSizeF(1e6, 1e6)), Qt::AlignLeft | Qt::AlignTop, text);
        break;
    }
    case PinnedImageTool::redact:
        // Replaces the pixels rather than blending, so the block is opaque even
        // over transparent parts of the image.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(bounds(), Qt::black);
        break;
    }
    // Also puts back the composition mode; otherwise marks painted after a redaction would replace
    // pixels instead of blending.
    painter.restore();
}

} // namespace brovik
