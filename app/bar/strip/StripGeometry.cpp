#include "app/bar/strip/StripGeometry.h"

#include <algorithm>
#include <cmath>

namespace brovik {

StripGeometry StripGeometry::forLayout(bool vertical, std::size_t count, double zoom) {
    StripGeometry geometry;
    geometry.count = count;
    geometry.extent = cardSide * zoom;
    geometry.leadingPadding = vertical ? 10 : 0;
    geometry.trailingPadding = vertical ? 24 : 10;
    return geometry;
}

double StripGeometry::contentLength() const {
    if (count == 0)
        return leadingPadding + trailingPadding;
    return leadingPadding + double(count) * extent + double(count - 1) * spacing + trailingPadding;
}

double StripGeometry::maximumOffset(double viewportLength) const {
    return std::max(0.0, contentLength() - viewportLength);
}

double StripGeometry::clampedOffset(double offset, double viewportLength) const {
    return std::clamp(offset, 0.0, maximumOffset(viewportLength));
}

double StripGeometry::offsetFor(std::size_t index, double viewportLength) const {
    return clampedOffset(cardStart(index), viewportLength);
}

std::optional<std::size_t> StripGeometry::leadingIndex(double offset) const {
    if (count == 0)
        return std::nullopt;
    const double along = offset - leadingPadding;
    if (along <= 0)
        return 0;
    // The card whose far edge lies beyond the offset; inside a gap, the next one.
    const auto index = std::size_t(std::floor(along / step()));
    const double farEdge = cardStart(index) + extent;
    const std::size_t leading = offset < farEdge ? index : index + 1;
    return std::min(leading, count - 1);
}

StripGeometry::Range StripGeometry::visible(double offset, double viewportLength) const {
    if (count == 0 || viewportLength <= 0)
        return {};
    const std::size_t first = *leadingIndex(offset);
    const double end = offset + viewportLength;
    if (cardStart(first) >= end)
        return {first, first};
    // The last card whose near edge lies before the viewport's far edge.
    const double along = end - leadingPadding;
    std::size_t last = along <= 0 ? 0 : std::size_t(std::ceil(along / step()));
    last = std::clamp(last, first + 1, count);
    while (last > first + 1 && cardStart(last - 1) >= end)
        --last;
    return {first, last};
}

StripGeometry::Range StripGeometry::kept(double offset, double viewportLength, std::size_t margin) const {
    const Range shown = visible(offset, viewportLength);
    if (shown.empty())
        return shown;
    return {shown.first > margin ? shown.first - margin : 0, std::min(count, shown.last + margin)};
}

} // namespace brovik
