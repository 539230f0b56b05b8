/*
 * Tells which gesture runs from four members: the handle drag, the last point of a move, the pan
 * flag and the draft. A press clears them and then tries a pan in display mode, a handle of the
 * selection, a mark under the pointer and the active tool, in that order; drag and release act on
 * whichever member was set. Moves and handle drags change the document live, between
 * beginSelectionEdit and finishSelectionEdit, while a drawn mark stays here until the release
 * hands it over.
 */
#include "app/markup/MarkupGestureController.h"

#include "app/markup/PinnedImageDocument.h"

#include <algorithm>
#include <cmath>

namespace brovik {

MarkupGestureController::MarkupGestureController(PinnedImageDocument& document)
    : document_(document) {}

// Worked out from the state on each call rather than stored, so it cannot disagree with what drag
// and release will do.
MarkupGestureController::Gesture MarkupGestureController::gesture() const {
    if (handleDrag_)
        return Gesture::draggingHandle;
    if (selectionDragPoint_)
        return Gesture::moving;
    if (panning_)
        return Gesture::panning;
    if (draft_)
        return Gesture::drawing;
    return Gesture::idle;
}

bool MarkupGestureController::insideCrop(QPointF point) const {
    const QRectF crop = document_.cropRect();
    return point.x() >= crop.left() && point.x() < crop.right() && point.y() >= crop.top() &&
           point.y() < crop.bottom();
}

// Unlike insideCrop, this can return the right and bottom edges: with a crop from 0 to 100, x =
// 130 becomes 100, which insideCrop rejects. A drag can so reach the far edge of the image.
QPointF MarkupGestureController::clampedToCrop(QPointF point) const {
    const QRectF crop = document_.cropRect();
    return {std::clamp(point.x(), crop.left(), crop.right()),
            std::clamp(point.y(), crop.top(), crop.bottom())};
}

MarkupGestureController::Gesture MarkupGestureController::press(QPointF point, double scale, QSizeF viewport,
                                                                bool displayMode) {
    // Written as a negation so that NaN is refused along with zero and negative scales; the scale
    // is a divisor below.
    if (!(scale > 0))
        return Gesture::idle;
    scale_ = scale;
    // A press always starts afresh: a gesture whose release never came (the
    // pointer was grabbed away, the window lost the button) ends here.
    if (handleDrag_ || selectionDragPoint_)
        document_.finishSelectionEdit();
    handleDrag_.reset();
    selectionDragPoint_.reset();
    draft_.reset();
    panning_ = false;
    const bool inside = insideCrop(point);
    auto startPan = [&] {
        if (inside && document_.canPan(viewport.width(), viewport.height(), scale))
            panning_ = true;
        return gesture();
    };
    if (displayMode)
        return startPan();

    // A handle of the selection, even one outside the crop.
    if (const std::optional<PinnedImageAnnotation> selected = document_.selectedAnnotation()) {
        if (const std::optional<AnnotationHandle> handle = selected->handleAt(point, scale)) {
            // The mark is kept as it was at the press, because every drag step is computed from
            // this copy and not from the previous step.
            handleDrag_ = HandleDrag{*handle, point, *selected};
            document_.beginSelectionEdit();
            return gesture();
        }
    }

    const std::optional<PinnedImageTool> tool = document_.tool();
    if (tool != PinnedImageTool::crop && inside) {
        // With no tool or the select tool, a click inside a hollow shape picks it. With a drawing
        // tool only the outline counts, so a new mark can start inside an existing rectangle.
        const bool fillsShapes = !tool || *tool == PinnedImageTool::select;
        // The reach is 8 view points whatever the zoom: at scale 0.5 that is 16 image pixels.
        document_.selectAnnotationAt(fillsShapes, point, 8 / scale);
        if (document_.selectedAnnotation()) {
            selectionDragPoint_ = point;
            document_.beginSelectionEdit();
            return gesture();
        }
    }
    if (tool == PinnedImageTool::select)
        return gesture();
    if (!tool)
        return startPan();
    if (!inside)
        return gesture();
    if (*tool == PinnedImageTool::text) {
        document_.setTextDraft(QString());
        document_.setPendingTextPoint(point);
        return gesture();
    }
    PinnedImageAnnotation draft;
    draft.tool = *tool;
    draft.points = {point};
    if (*tool == PinnedImageTool::crop) {
        draft.color = Qt::white;
        // Shows as 2 view points wide at the current zoom, e.g. 4 image pixels at scale 0.5.
        draft.width = 2 / scale;
    } else {
        draft.color = document_.color();
        draft.width = document_.lineWidth();
    }
    draft_ = draft;
    return gesture();
}

void MarkupGestureController::drag(QPointF point) {
    if (handleDrag_) {
        document_.replaceSelection(
            handleDrag_->annotation.draggingHandle(handleDrag_->handle, handleDrag_->start, point));
        return;
    }
    if (selectionDragPoint_) {
        const QPointF clamped = clampedToCrop(point);
        // Moves go step by step from the last clamped point: from x = 10 to 15 and then 18 the
        // mark shifts by 5 and then 3. Once the pointer leaves the crop, the mark waits at the
        // edge until it returns.
        const QPointF delta = clamped - *selectionDragPoint_;
        document_.moveSelection(delta.x(), delta.y());
        selectionDragPoint_ = clamped;
        return;
    }
    if (panning_ || !draft_)
        return;
    const QPointF clamped = clampedToCrop(point);
    // Freehand strokes collect the whole path; other tools keep just the start and the current
    // point.
    if (draft_->tool == PinnedImageTool::pen || draft_->tool == PinnedImageTool::highlighter)
        draft_->points.append(clamped);
    else
        draft_->points = {draft_->points.first(), clamped};
}

void MarkupGestureController::release() {
    if (handleDrag_) {
        document_.finishSelectionEdit();
        handleDrag_.reset();
        return;
    }
    if (selectionDragPoint_) {
        document_.finishSelectionEdit();
        selectionDragPoint_.reset();
        return;
    }
    panning_ = false;
    if (!draft_)
        return;
    const PinnedImageAnnotation draft = *draft_;
    draft_.reset();
    if (draft.tool == PinnedImageTool::crop) {
        const QPointF first = draft.points.first();
        const QPointF last = draft.points.last();
        // A drag of 4 view points or less either way is a slip, not a crop.
        if (std::abs(last.x() - first.x()) * scale_ > 4 && std::abs(last.y() - first.y()) * scale_ > 4)
            document_.crop(QRectF(first, last).normalized());
        return;
    }
    const bool stroke = draft.tool == PinnedImageTool::pen || draft.tool == PinnedImageTool::highlighter;
    // A click with the pen or highlighter leaves a dot, while a line or shape that was never
    // dragged has one point and is dropped.
    if (stroke || draft.points.size() > 1)
        document_.addAnnotation(draft);
}

MarkupGestureController::EscapeResult MarkupGestureController::escape() {
    // The edit is closed before the selection is cleared, since it is the selection that it edits.
    document_.finishSelectionEdit();
    selectionDragPoint_.reset();
    handleDrag_.reset();
    document_.clearSelection();
    if (draft_) {
        draft_.reset();
        return EscapeResult::droppedDraft;
    }
    if (const std::optional<PinnedImageTool> tool = document_.tool()) {
        // Choosing the tool that is already active puts it down.
        document_.chooseTool(*tool);
        return EscapeResult::clearedTool;
    }
    return EscapeResult::passedOn;
}

} // namespace brovik
