/*
 * Pure arithmetic: the selector's frame, the bar's height and the group count become frames for
 * the menu and the picker, and row frames become a scroll target. Nothing is stored, so a result
 * holds only for the inputs passed.
 */
#include "app/bar/groups/GroupMenuGeometry.h"

#include <algorithm>

namespace brovik::GroupMenuGeometry {

// With a bar height of 600, a selector bottom of 40 and 3 groups, the room is 548 and the rows
// need 200, so the result is 200.
double menuHeight(double barHeight, const QRectF& selector, int groups) {
    const double room = std::max(barHeight - selector.bottom() - 12, 0.0);
    return std::min(room, 30.0 * (groups + 1) + 80);
}

QRectF menuFrame(double barHeight, const QRectF& selector, int groups) {
    return {selector.left(), selector.bottom() + gap, selector.width(),
            menuHeight(barHeight, selector, groups)};
}

double pickerHeight(int groups) {
    return std::min(36.0 * (groups + 1) + 36, pickerMaximumHeight);
}

QRectF pickerFrame(const QRectF& selector, int groups) {
    return {selector.left(), selector.bottom() + gap, selector.width(), pickerHeight(groups)};
}

int menuScrollRow(int index, int rows) {
    return std::max(0, std::min(index, rows - 1));
}

std::optional<ScrollStep> autoScrollStep(const QList<std::optional<QRectF>>& rowFrames,
                                         const QRectF& listArea, int direction) {
    if (direction == 0)
        return std::nullopt;
    std::optional<int> first;
    std::optional<int> last;
    for (int row = 0; row < rowFrames.size(); ++row) {
        const auto& frame = rowFrames[row];
        if (!frame)
            continue;
        const QRectF shown = frame->normalized().intersected(listArea.normalized());
        if (shown.isEmpty() || shown.height() <= 1)
            continue;
        if (!first)
            first = row;
        last = row;
    }
    if (!first)
        return std::nullopt;
    // With rows 2 to 5 of 10 showing, +1 gives row 6 and -1 gives row 1; the clamp repeats the end
    // row at either end.
    const int anchor = direction < 1 ? *first : *last;
    const int target = std::clamp(anchor + direction, 0, int(rowFrames.size()) - 1);
    return ScrollStep{target, direction <= 0};
}

} // namespace brovik::GroupMenuGeometry
