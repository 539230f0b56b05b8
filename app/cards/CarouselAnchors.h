#pragma once

#include "app/cards/CarouselTimeline.h"
#include "core/objectstore/ObjectID.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace brovik {

// Where the listed days sit in the carousel of cards: for each listed day whose
// first card is in the carousel, its position on the date ruler and the scroll
// offset at which that card begins. Between two days the mapping is linear, so
// the ruler and the carousel follow each other both ways.
//
// Cards lie at index × (cardSize + 10) along the scrolling axis; in the side
// layouts the first card begins 10 points into the content, so scroll positions
// there are measured from 10 points before the origin. Pure arithmetic.
class CarouselAnchors {
public:
    static constexpr double gap = 10;

    struct Anchor {
        double fraction = 0;
        double offset = 0;
        bool operator==(const Anchor&) const = default;
    };

    CarouselAnchors() = default;
    // One anchor per day of the timeline (newest first) whose first clipping is in `ids`.
    CarouselAnchors(const CarouselTimeline& timeline, const std::vector<ObjectID>& ids, double cardSize);
    // The same for cards in the order of `cards`. A timeline made from that
    // listing knows where each day's first card is: the anchors then cost a few
    // steps a day, whatever the number of cards; only days found elsewhere are
    // looked up.
    CarouselAnchors(const CarouselTimeline& timeline, const ClippingListing& cards, double cardSize);
    // Anchors as given, in day order (newest first).
    explicit CarouselAnchors(std::vector<Anchor> anchors)
        : anchors_(std::move(anchors)) {}

    const std::vector<Anchor>& anchors() const { return anchors_; }
    bool empty() const { return anchors_.empty(); }

    // The scroll position that shows a ruler position (clamped to 0...1),
    // between 0 and `maxOffset`; none without anchors.
    std::optional<double> offsetFor(double fraction, bool vertical, double maxOffset) const;
    // The ruler position of a scroll position; the far end of the content is 1.
    double fractionAt(double scrollPosition, bool vertical, double maxOffset) const;

    // The card at the start of the visible area; none without cards.
    static std::optional<std::size_t> visibleIndex(double scrollPosition, bool vertical, double cardSize,
                                                   std::size_t count);

private:
    template <typename IdAt>
    void build(const CarouselTimeline& timeline, std::size_t count, IdAt idAt, double cardSize);

    std::vector<Anchor> anchors_;
};

} // namespace brovik
