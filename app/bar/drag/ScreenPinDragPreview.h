#pragma once

#include "app/bar/drag/ClippingDropZone.h"
#include "app/bar/groups/GroupTabs.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace brovik {

// What the small floating preview beside a dragged card says: the card's title,
// and what releasing it now would do (open it pinned on the screen, add it to a
// clip group or the history, or nothing). No widgets.
struct ScreenPinDragPreview {
    static constexpr QSizeF size{250, 68};
    // How far right of and above the pointer the preview sits.
    static constexpr double offset = 16;

    // The dragged clipping's title, or the name of its kind.
    QString title;
    // The pointer is outside the bar: releasing opens the pinned window.
    bool canPin = false;
    // The name of the drop target under the pointer, if any.
    std::optional<QString> dropZoneTitle;

    enum class Symbol {
        folderBadgePlus,    // releasing adds to a clip group or the history
        pencilTipCropCircle // releasing opens (or would open) the pinned window
    };
    Symbol symbol() const { return dropZoneTitle ? Symbol::folderBadgePlus : Symbol::pencilTipCropCircle; }
    // The symbol is tinted with the accent colour, else the secondary one.
    bool accented() const { return canPin || dropZoneTitle.has_value(); }
    QString hint() const;

    // The title of a drop target: the history's, a clip group's name ("Clip
    // Group" when it has none or is gone); none for the containers or no target.
    static std::optional<QString> dropZoneTitleOf(const std::optional<ClippingDropZone>& target,
                                                  const QList<GroupTabs::Group>& groups);
    // The preview's frame in screen coordinates (top left origin) for a pointer
    // at `screenPoint`: its lower left corner right of and above the pointer.
    static QRectF frameAt(const QPointF& screenPoint);
};

} // namespace brovik
