#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

namespace brovik {

// The drag that selects an area on one screen's overlay, with its size badge. Points
// are in the overlay's own coordinates: origin at the screen's bottom-left corner, y
// upwards (the widget flips its event positions once).
class CaptureSelectionGesture {
public:
    // The smallest selection reported, in points each way (before rounding).
    static constexpr double minimumSide = 16;

    explicit CaptureSelectionGesture(QSizeF boundsSize)
        : bounds_(QPointF(0, 0), boundsSize) {}

    // The pixel size the capture of a rectangle (integral, in points) will have.
    std::function<QSizeF(const QRectF&)> measureSelection;
    // The size of the badge's text as drawn; the badge adds its padding around it.
    std::function<QSizeF(const QString&)> measureText;

    // A press starts a new selection.
    void press(QPointF point);
    // Does nothing without a press first.
    void drag(QPointF point);
    // Ends the drag at `point`: the integral rectangle of a selection at least 16 x 16
    // points, else nothing (the small rectangle stays drawn until the next press).
    std::optional<QRectF> release(QPointF point);
    // Forgets the drag and the drawn selection.
    void clear();

    bool isDragging() const { return start_.has_value(); }
    // The current selection, clipped to the bounds; empty when there is none.
    QRectF selection() const { return selection_; }
    // The size badge, present only while a drag shows a non-empty selection.
    std::optional<QString> measurementText() const { return measurementText_; }
    std::optional<QRectF> measurementFrame() const { return measurementFrame_; }
    QRectF bounds() const { return bounds_; }

    // The smallest rectangle with whole-number edges that contains `rect`.
    static QRectF integral(const QRectF& rect);
    // "1280 × 720 px" (sizes truncated towards zero).
    static QString measurementTextFor(QSizeF pixels);
    // The badge's place near the pointer: 18 points right of and below it, to its left
    // near the right edge, above it near the bottom edge, always 8 points inside.
    static QRectF badgeFrame(QSizeF badge, QPointF pointer, const QRectF& bounds);

private:
    void clearBadge();

    QRectF bounds_;
    std::optional<QPointF> start_;
    QRectF selection_;
    std::optional<QString> measurementText_;
    std::optional<QRectF> measurementFrame_;
};

} // namespace brovik
