#pragma once

#include "app/markup/AnnotationHandle.h"
#include "app/markup/PinnedImageAnnotation.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace brovik {

class PinnedImageDocument;

// Turns the pointer gestures of the markup canvas into document edits: drawing
// with every tool, selecting and moving marks, dragging their handles, placing
// text and cropping. It knows no widgets: points are image pixels (before any
// clamping to the crop) and `scale` is view points per image pixel, so it is
// driven alike by the canvas and by tests.
//
// At most one gesture runs at a time: panning (the view scrolls), moving the
// selection, dragging a handle or drawing a draft.
class MarkupGestureController {
public:
    explicit MarkupGestureController(PinnedImageDocument& document);

    enum class Gesture { idle, panning, moving, draggingHandle, drawing };
    enum class EscapeResult { droppedDraft, clearedTool, passedOn };

    // A press. `viewport` is the visible size in view points (whether the image
    // can be panned). Returns the gesture it started; idle also when the press
    // only selected or deselected, or opened the text entry.
    Gesture press(QPointF point, double scale, QSizeF viewport, bool displayMode);
    // A move with the button down.
    void drag(QPointF point);
    // The release: ends the gesture, adding the draft or cropping to it.
    void release();
    // Escape: ends a move or handle drag and the selection, then drops the draft,
    // else puts the tool down, else passes on (the window closes). A pan keeps
    // running until the release.
    EscapeResult escape();

    Gesture gesture() const;
    // The mark being drawn, not yet in the document.
    const std::optional<PinnedImageAnnotation>& draft() const { return draft_; }

    // Whether a point lies in the crop (its left and top edges included, its
    // right and bottom edges not).
    bool insideCrop(QPointF point) const;
    QPointF clampedToCrop(QPointF point) const;

private:
    struct HandleDrag {
        AnnotationHandle handle;
        QPointF start;
        PinnedImageAnnotation annotation;
    };

    PinnedImageDocument& document_;
    double scale_ = 1;
    std::optional<PinnedImageAnnotation> draft_;
    std::optional<HandleDrag> handleDrag_;
    std::optional<QPointF> selectionDragPoint_;
    bool panning_ = false;
};

} // namespace brovik
