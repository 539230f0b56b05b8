#include "app/cards/CarouselAnchors.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace brovik {

namespace {

double clampedFraction(double fraction) {
    return std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
}

} // namespace

CarouselAnchors::CarouselAnchors(const CarouselTimeline& timeline, const std::vector<ObjectID>& ids,
                                 double cardSize) {
    std::unordered_map<ObjectID, std::size_t> indices;
    indices.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        indices.try_emplace(ids[i], i);
    for (const CarouselTimeline::Day& day : timeline.days()) {
        const auto found = indices.find(day.firstID);
        if (found == indices.end())
            continue;
        anchors_.push_back({timeline.fraction(day.firstID), double(found->second) * (cardSize + gap)});
    }
}

std::optional<double> CarouselAnchors::offsetFor(double fraction, bool vertical, double maxOffset) const {
    if (anchors_.empty())
        return std::nullopt;
    const double f = clampedFraction(fraction);
    double offset = anchors_.back().offset;
    for (std::size_t i = 0; i + 1 < anchors_.size(); ++i) {
        const Anchor& a = anchors_[i];
        const Anchor& b = anchors_[i + 1];
        if (f > b.fraction)
            continue;
        // Two days at one position (a timeline of other days than the cards') share it.
        const double t = std::max(0.0, (f - a.fraction) / std::max(b.fraction - a.fraction, 0.000001));
        offset = a.offset + (b.offset - a.offset) * t;
        break;
    }
    const double target = vertical && f > 0 ? offset + gap : offset;
    return std::min(std::max(target, 0.0), std::max(maxOffset, 0.0));
}

double CarouselAnchors::fractionAt(double scrollPosition, bool vertical, double maxOffset) const {
    if (maxOffset > 0 && scrollPosition >= maxOffset - 1)
        return 1; // the oldest end, even when the last day's cards start earlier
    const double p = std::max(0.0, vertical ? scrollPosition - gap : scrollPosition);
    double fraction = anchors_.empty() ? 0.0 : anchors_.back().fraction;
    for (std::size_t i = 0; i + 1 < anchors_.size(); ++i) {
        const Anchor& a = anchors_[i];
        const Anchor& b = anchors_[i + 1];
        if (b.offset < p)
            continue;
        double t = p - a.offset;
        if (b.offset - a.offset >= 1)
            t /= b.offset - a.offset;
        t = std::clamp(t, 0.0, 1.0);
        fraction = a.fraction + (b.fraction - a.fraction) * t;
        break;
    }
    return fraction;
}

std::optional<std::size_t> CarouselAnchors::visibleIndex(double scrollPosition, bool vertical,
                                                         double cardSize, std::size_t count) {
    if (count == 0)
        return std::nullopt;
    const double p = std::max(0.0, vertical ? scrollPosition - gap : scrollPosition);
    const double step = cardSize + gap;
    const double index = step > 0 ? std::floor(p / step) : 0.0;
    return index >= double(count - 1) ? count - 1 : std::size_t(index);
}

} // namespace brovik
