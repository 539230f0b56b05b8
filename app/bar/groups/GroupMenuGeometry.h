#pragma once

#include <QList>
#include <QRectF>

#include <optional>

namespace brovik {

// Where the side layouts' clip-group menu and drop picker sit under the group
// selector, how high they are, and how their lists scroll. Frames are in the bar
// view's coordinates (top left origin, y down). No widgets.
namespace GroupMenuGeometry {

// The gap between the selector and the list below it.
inline constexpr double gap = 4;
// The drop picker scrolls by one row this often while the pointer rests near an
// edge, each step animated over scrollMilliseconds.
inline constexpr int autoScrollMilliseconds = 250;
inline constexpr int scrollMilliseconds = 150;
inline constexpr double pickerMaximumHeight = 300;

// The menu: the room below the selector less 12 points (never below 0), at
// most 30 points per row (the history and `groups` clip groups) plus 80.
double menuHeight(double barHeight, const QRectF& selector, int groups);
QRectF menuFrame(double barHeight, const QRectF& selector, int groups);
// The picker: 36 points per row plus 36, at most 300.
double pickerHeight(int groups);
QRectF pickerFrame(const QRectF& selector, int groups);

// The menu row its list scrolls to when the highlight moves to `index`: the
// manager row (index == rows) lies below the list, so the list stops at its
// last row.
int menuScrollRow(int index, int rows);

// One step of the picker's auto-scroll: the row to bring into view, with its
// top edge (scrolling up) or its bottom edge (scrolling down) aligned.
struct ScrollStep {
    int row = 0;
    bool alignTop = true;
    bool operator==(const ScrollStep&) const = default;
};
// The step for a scroll direction (-1 up, +1 down) given each row's frame (none
// for a row not laid out) and the list's visible area: one row beyond the
// first (up) or last (down) row that shows more than 1 point of itself, kept
// within the rows. None for direction 0 or when no row shows.
std::optional<ScrollStep> autoScrollStep(const QList<std::optional<QRectF>>& rowFrames,
                                         const QRectF& listArea, int direction);

} // namespace GroupMenuGeometry

} // namespace brovik
