/*
 * Turns the timeline's days into pairs of ruler fraction and scroll offset, and interpolates over
 * those pairs in both directions. The constructors that take a timeline go through build, which
 * fills anchors_; offsetFor and fractionAt then only read it, each stopping at the first segment
 * whose far end reaches the input. Those scans rely on fractions and offsets not falling from one
 * anchor to the next. visibleIndex uses no anchors and works from the card step alone.
 */
#include "app/cards/CarouselAnchors.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace brovik {

namespace {

// NaN fails both comparisons inside std::clamp and would come back unchanged, so it is turned into
// 0 first.
double clampedFraction(double fraction) {
    return std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
}

} // namespace

CarouselAnchors::CarouselAnchors(const CarouselTimeline& timeline, const std::vector<ObjectID>& ids,
                                 double cardSize) {
    build(
        timeline, ids.size(), [&](std::size_t i) -> const ObjectID& { return ids[i]; }, cardSize);
}

CarouselAnchors::CarouselAnchors(const CarouselTimeline& timeline, const ClippingListing& cards,
                                 double cardSize) {
    build(
        timeline, cards.size(), [&](std::size_t i) -> const ObjectID& { return cards[i].objectID; },
        cardSize);
}

template <typename IdAt>
void CarouselAnchors::build(const CarouselTimeline& timeline, std::size_t count, IdAt idAt, double cardSize) {
    // Each day's first card is where the timeline saw it, when the timeline was
    // made from these cards; the index of every card is made only for a day
    // that is not.
    std::unordered_map<ObjectID, std::size_t> indices;
    bool indexed = false;
    const auto indexOf = [&](const CarouselTimeline::Day& day) -> std::optional<std::size_t> {
        if (day.firstIndex < count && idAt(day.firstIndex) == day.firstID)
            return day.firstIndex;
        if (!indexed) {
            indexed = true;
            indices.reserve(count);
            // try_emplace keeps the first index if an id repeats, so the day is anchored at the
            // earliest such card.
            for (std::size_t i = 0; i < count; ++i)
                indices.try_emplace(idAt(i), i);
        }
        const auto found = indices.find(day.firstID);
        return found == indices.end() ? std::nullopt : std::optional(found->second);
    };
    for (const CarouselTimeline::Day& day : timeline.days()) {
        // A day whose first card is not found gets no anchor, and interpolation simply runs across
        // it. With cardSize 200, a first card at index 3 is anchored at 3 × 210 = 630.
        if (const auto index = indexOf(day))
            anchors_.push_back({timeline.fraction(day), double(*index) * (cardSize + gap)});
    }
}

std::optional<double> CarouselAnchors::offsetFor(double fraction, bool vertical, double maxOffset) const {
    if (anchors_.empty())
        return std::nullopt;
    const double f = clampedFraction(fraction);
    // The last anchor stands when no segment matches: with a single anchor, or for a fraction
    // beyond the last day.
    double offset = anchors_.back().offset;
    for (std::size_t i = 0; i + 1 < anchors_.size(); ++i) {
        const Anchor& a = anchors_[i];
        const Anchor& b = anchors_[i + 1];
        if (f > b.fraction)
            continue;
        // Two days at one position (a timeline of other days than the cards') share it.
        const double t = std::max(0.0, (f - a.fraction) / std::max(b.fraction - a.fraction, 0.000001));
        // With anchors (0, 0) and (0.5, 630), f = 0.25 gives t = 0.5 and offset 315. A fraction
        // before the first anchor gives t = 0 and so its offset.
        offset = a.offset + (b.offset - a.offset) * t;
        break;
    }
    // Position 0 stays at the origin, so the newest end shows the leading gap too; fractionAt
    // takes the gap off again.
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
        // A segment shorter than one point is not divided by its length, which could be zero; the
        // clamp below still bounds t.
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
    // Compared as a double before the cast, so a huge position yields the last card instead of
    // overflowing. With cardSize 200, vertical position 430 gives 420 / 210, index 2.
    return index >= double(count - 1) ? count - 1 : std::size_t(index);
}

} // namespace brovik
