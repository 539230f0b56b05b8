#pragma once

#include <cstddef>
#include <optional>

namespace brovik {

// Where the cards of the bar's strip lie along its scrolling axis: cards of one
// size in a row (or column) with a gap between them, padding before the first
// and after the last. Offsets are the viewport's leading edge within the
// content, in points. Pure arithmetic, so the strip, its tests and the
// benchmarks agree on every figure.
struct StripGeometry {
    static constexpr double cardSide = 200; // at zoom 1
    static constexpr double spacing = 10;

    std::size_t count = 0;
    double extent = cardSide; // one card along the axis
    double leadingPadding = 0;
    double trailingPadding = 0;

    // The bottom layout's row: 10 after the last card; the side layouts' column:
    // 10 before the first card and 24 after the last.
    static StripGeometry forLayout(bool vertical, std::size_t count, double zoom);

    double step() const { return extent + spacing; }
    // The content's length along the axis.
    double contentLength() const;
    // The furthest the viewport can scroll.
    double maximumOffset(double viewportLength) const;
    double clampedOffset(double offset, double viewportLength) const;
    // The near edge of a card.
    double cardStart(std::size_t index) const { return leadingPadding + double(index) * step(); }
    // The offset that puts a card at the leading edge, as far as the content allows.
    double offsetFor(std::size_t index, double viewportLength) const;
    // The card at the leading edge: the first one whose far edge lies beyond the
    // offset (a card scrolled away but for its gap no longer counts); none
    // without cards.
    std::optional<std::size_t> leadingIndex(double offset) const;

    // A run of cards [first, last).
    struct Range {
        std::size_t first = 0;
        std::size_t last = 0;
        bool operator==(const Range&) const = default;
        bool empty() const { return first >= last; }
        std::size_t size() const { return last > first ? last - first : 0; }
        bool contains(std::size_t index) const { return index >= first && index < last; }
    };
    // The cards that show any part in the viewport.
    Range visible(double offset, double viewportLength) const;
    // The visible cards and `margin` more on either side: the ones the strip keeps
    // as widgets.
    Range kept(double offset, double viewportLength, std::size_t margin = 1) const;
};

} // namespace brovik
