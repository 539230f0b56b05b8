#pragma once

#include "core/objectstore/ObjectID.h"

#include <QHash>
#include <QPointF>
#include <QRectF>

namespace brovik {

// A place of the bar that a dragged card can be dropped on, or one that
// contains or triggers such places. Frames and points are in the bar content's
// coordinates: points, origin at the top left, y growing downward.
struct ClippingDropZone {
    enum class Kind {
        group,     // a clip group's tab (bottom layout) or its row in the drop picker
        history,   // the "Clipboard History" tab or row
        selector,  // the clip-group selector of the side layouts (opens the picker)
        tabStrip,  // the visible area of the bottom layout's tab strip
        groupMenu, // the visible area of the drop picker
    };

    Kind kind = Kind::history;
    ObjectID group; // for group only

    static ClippingDropZone forGroup(const ObjectID& group) { return {Kind::group, group}; }
    static ClippingDropZone history() { return {Kind::history, {}}; }
    static ClippingDropZone selector() { return {Kind::selector, {}}; }
    static ClippingDropZone tabStrip() { return {Kind::tabStrip, {}}; }
    static ClippingDropZone groupMenu() { return {Kind::groupMenu, {}}; }
    // Groups and the history take drops; the other kinds only contain or trigger them.
    bool isTarget() const { return kind == Kind::group || kind == Kind::history; }

    friend bool operator==(const ClippingDropZone& a, const ClippingDropZone& b) {
        return a.kind == b.kind && (a.kind != Kind::group || a.group == b.group);
    }
};

inline size_t qHash(const ClippingDropZone& zone, size_t seed = 0) noexcept {
    return zone.kind == ClippingDropZone::Kind::group ? qHashMulti(seed, int(zone.kind), zone.group.hash())
                                                      : qHashMulti(seed, int(zone.kind));
}

// The frames the drop targets report.
using ClippingDropFrames = QHash<ClippingDropZone, QRectF>;

namespace DropFrames {
// Two reports merged into one: the later wins for a zone in both.
ClippingDropFrames merged(ClippingDropFrames earlier, const ClippingDropFrames& later);
// Whether a frame holds a point: its left and top edges belong to it, its right
// and bottom edges to the frame beyond, so neighbouring frames never both hold
// a point on their shared edge.
bool contains(const QRectF& frame, const QPointF& point);
} // namespace DropFrames

// What releasing a dragged card means.
struct ClippingDropOutcome {
    enum class Kind {
        none,
        pinToScreen, // open the clipping pinned at the drop point
        history,     // return the clipping to the top of the history
        group,       // add a copy of the clipping to the group
    };

    Kind kind = Kind::none;
    ObjectID group; // for group only

    friend bool operator==(const ClippingDropOutcome& a, const ClippingDropOutcome& b) {
        return a.kind == b.kind && (a.kind != Kind::group || a.group == b.group);
    }
};

} // namespace brovik
