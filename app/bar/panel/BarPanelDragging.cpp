// Dragging a card out of the bar: to a clip group, or out to pin it.
#include "app/bar/panel/BarPanelController.h"

#include "app/bar/drag/DragPreviewPanel.h"
#include "app/bar/groups/GroupTabs.h"
#include "app/bar/panel/BarPanel.h"
#include "app/bar/panel/BarView.h"
#include "app/bar/panel/LiveClipping.h"
#include "app/bar/preview/PreviewOverlayContent.h"
#include "app/cards/CardImageCache.h"
#include "core/model/AppSettings.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/Pinboard.h"

#include <QCursor>
#include <QScreen>
#include <QTimer>

namespace brovik {

// Runs on each move of a dragged card. The first move creates the preview; later ones reuse it
// until endPinDragPreview drops it.
void BarPanelController::pinDragChanged(const ObjectID& clippingID, const QPointF& point) {
    if (!panel_ || !view_ || model_.cancelledPinDrag())
        return;
    // The state takes the point in view coordinates, while the preview and panelFrame() use screen
    // coordinates, so both forms are kept.
    const QPointF screenPoint = view_->mapToGlobal(point);
    state_.beginDrag(clippingID);
    state_.updateDrag(point);
    if (!dragPreview_) {
        dragPreview_ = std::make_unique<DragPreviewPanel>(state_, store_, panel_.get());
        draggedClippingID_ = clippingID;
    }
    const bool canPin = !QRectF(panelFrame()).contains(screenPoint);
    // The optional is empty at the start of a drag and so differs from either bool: the first move
    // fills the preview, and later ones refill it only when the pointer crosses the panel's edge.
    if (dragPreviewCanPin_ != canPin) {
        dragPreviewCanPin_ = canPin;
        const Clipping* clipping = liveClipping(store_, clippingID);
        dragPreview_->setContent(clipping
                                     ? PreviewOverlayContent::title(clipping->title(), clipping->typeRaw())
                                     : PreviewOverlayContent::title(std::nullopt, 0),
                                 canPin);
    }
    dragPreview_->follow(screenPoint);
    // Shown only once it has content and a position, so it does not appear empty or in the wrong
    // place.
    if (dragPreview_->isHidden()) {
        dragPreview_->show();
        dragPreview_->raise();
    }
}

// Every path through here ends the preview and clears the cancelled flag, so the next drag starts
// fresh.
void BarPanelController::pinDragEnded(const ObjectID& clippingID, const QPointF& point) {
    if (!panel_ || !view_) {
        endPinDragPreview();
        model_.setCancelledPinDrag(false);
        return;
    }
    const QPointF screenPoint = view_->mapToGlobal(point);
    // A drag that was cancelled, belongs to another clipping or never produced a move, or a
    // clipping deleted meanwhile, ends without a drop.
    if (model_.cancelledPinDrag() || draggedClippingID_ != clippingID || !liveClipping(store_, clippingID)) {
        endPinDragPreview();
        model_.setCancelledPinDrag(false);
        return;
    }
    const bool inside = QRectF(panelFrame()).contains(screenPoint);
    // Must be read before endPinDragPreview, which ends the drag in the state that answers here.
    const ClippingDropOutcome outcome = state_.dropOutcome(inside, point);
    endPinDragPreview();
    model_.setCancelledPinDrag(false);
    switch (outcome.kind) {
    case ClippingDropOutcome::Kind::pinToScreen:
        pinToScreen(clippingID, screenPoint);
        break;
    case ClippingDropOutcome::Kind::history:
        dropClipping(clippingID, std::nullopt);
        break;
    case ClippingDropOutcome::Kind::group:
        // The group has to be listed still at the moment of release; otherwise the drop does
        // nothing.
        if (listedPinboard(outcome.group))
            dropClipping(clippingID, outcome.group);
        break;
    case ClippingDropOutcome::Kind::none:
        break;
    }
}

void BarPanelController::endPinDragPreview() {
    if (dragPreview_) {
        dragPreview_->hide();
        dragPreview_.reset();
    }
    dragPreviewCanPin_.reset();
    draggedClippingID_.reset();
    state_.endDrag();
}

void BarPanelController::dropClipping(const ObjectID& clippingID, const std::optional<ObjectID>& groupID) {
    Clipping* clipping = liveClipping(store_, clippingID);
    if (!clipping)
        return;
    Pinboard* group = nullptr;
    if (groupID) {
        group = listedPinboard(*groupID);
        if (!group || group->isDeleted())
            return;
    }
    try {
        if (group)
            store_.addCopySeparately(clipping, group);
        else
            store_.touchSeparately(clipping, now(), false);
    } catch (const Error& error) {
        // Returns before the reload and the selection change, so a refused save leaves both as
        // they were.
        state_.presentSaveFailure(error);
        return;
    }
    state_.bumpReloadToken();
    const std::size_t count =
        view_ ? state_.listing(view_->barStore()).size() : state_.cachedListing().size();
    // Keeps the selection within the new listing: index 7 with 5 clippings becomes 4, and an empty
    // listing gives 0, not -1.
    state_.setSelectedIndex(std::min(state_.selectedIndex(), std::max(int(count) - 1, 0)));
}

std::optional<QString> BarPanelController::dropZoneTitle() const {
    return ScreenPinDragPreview::dropZoneTitleOf(state_.clippingDropTarget(), GroupTabs::groups(store_));
}

} // namespace brovik
