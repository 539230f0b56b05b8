#pragma once

#include "core/capture/ScrollingImageAssembler.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace brovik {

// Decides when the user of a scrolling capture seems stuck: frames have stopped
// matching (three or more in a row, for at least 0.45 s) and the picture has stayed
// still for at least 0.25 s. Then the user has scrolled past the point where frames
// overlap and stopped, and the panel asks to scroll up a little.
struct ScrollingCaptureFeedback {
    static constexpr std::int64_t hintMisses = 3;
    static constexpr double hintAfterFirstMiss = 0.45; // seconds
    static constexpr double hintAfterStill = 0.25;     // seconds
    // Mean grey difference per pixel up to which two signatures show a still screen.
    static constexpr std::int64_t stillMeanDifference = 2;

    // Uptime (seconds) of the first miss of the current run of misses.
    std::optional<double> firstMiss;
    // Uptime since which the screen has stayed still, and what it looked like then.
    std::optional<double> stableSince;
    std::optional<std::vector<std::uint8_t>> stableSignature;
    // Consecutive unmatched steps.
    std::int64_t misses = 0;

    // Takes one step's result with the signature of its frame (only unmatched frames
    // have one) at uptime `now`; returns whether to show the scroll-up hint.
    bool update(ScrollingImageAssembler::Result result,
                const std::optional<std::vector<std::uint8_t>>& signature, double now);

    bool operator==(const ScrollingCaptureFeedback&) const = default;
};

} // namespace brovik
