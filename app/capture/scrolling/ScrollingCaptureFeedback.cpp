/*
 * Counts consecutive unmatched steps and times how long their thumbnails stay alike; the hint is
 * due once all three thresholds hold together.
 */
#include "app/capture/scrolling/ScrollingCaptureFeedback.h"

#include <cstdlib>

namespace brovik {

bool ScrollingCaptureFeedback::update(ScrollingImageAssembler::Result result,
                                      const std::optional<std::vector<std::uint8_t>>& signature, double now) {
    if (result != ScrollingImageAssembler::Result::unmatched) {
        *this = ScrollingCaptureFeedback{};
        return false;
    }
    ++misses;
    if (!firstMiss)
        firstMiss = now;
    if (!signature || signature->empty()) {
        stableSince.reset();
        stableSignature.reset();
        return false;
    }
    bool still = false;
    if (stableSignature && stableSignature->size() == signature->size()) {
        std::int64_t difference = 0;
        for (std::size_t i = 0; i < signature->size(); ++i)
            difference += std::abs(int((*stableSignature)[i]) - int((*signature)[i]));
        // Multiplying avoids a division: for 1024 grey values the summed difference may reach
        // 2048.
        still = difference <= stillMeanDifference * std::int64_t(signature->size());
    }
    // While still, the old reference is kept, so a slow drift adds up against it and in the end
    // restarts the clock.
    if (!still) {
        stableSignature = signature;
        stableSince = now;
    }
    return misses >= hintMisses && now - *firstMiss >= hintAfterFirstMiss &&
           now - *stableSince >= hintAfterStill;
}

} // namespace brovik
