/*
 * Picks the preview's hint, drop target name and frame from plain values, without touching any
 * widget.
 */
#include "app/bar/drag/ScreenPinDragPreview.h"

namespace brovik {

QString ScreenPinDragPreview::hint() const {
    // A drop target wins over canPin, so the hint names the group even when both are set.
    if (dropZoneTitle)
        return QStringLiteral("Release to add to ") + *dropZoneTitle;
    if (canPin)
        return QStringLiteral("Release to open Markup");
    return QStringLiteral("Drag to a group or outside to open Markup");
}

std::optional<QString> ScreenPinDragPreview::dropZoneTitleOf(const std::optional<ClippingDropZone>& target,
                                                             const QList<GroupTabs::Group>& groups) {
    if (!target)
        return std::nullopt;
    switch (target->kind) {
    case ClippingDropZone::Kind::history:
        return GroupTabs::historyTitle();
    case ClippingDropZone::Kind::group:
        // A group missing from the list gets the same fallback as one without a name.
        for (const GroupTabs::Group& group : groups) {
            if (group.id == target->group)
                return group.name && !group.name->isEmpty() ? *group.name : QStringLiteral("Clip Group");
        }
        return QStringLiteral("Clip Group");
    default:
        return std::nullopt;
    }
}

// A pointer at (500, 400) gives left 516 and top 400 - 16 - 68 = 316, so the bottom edge at 384
// stays 16 above it.
QRectF ScreenPinDragPreview::frameAt(const QPointF& screenPoint) {
    // Lower left corner at (x + 16, y - 16) with y growing downward.
    return {QPointF(screenPoint.x() + offset, screenPoint.y() - offset - size.height()), size};
}

} // namespace brovik
