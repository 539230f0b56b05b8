/*
 * Sums wheel travel per time window and judges from such a sum and the carousel's geometry whether
 * to show the ruler.
 */
#include "app/cards/CarouselWheelTravel.h"

#include <algorithm>

namespace brovik {

double CarouselWheelTravel::add(double travel, double timestamp) {
    if (start_ > timestamp || timestamp - start_ > window) {
        start_ = timestamp;
        travel_ = 0;
    }
    travel_ += travel;
    return travel_;
}

void CarouselWheelTravel::reset() {
    travel_ = 0;
    start_ = 0;
}

bool CarouselWheelTravel::showsRuler(double travel, double position, double maxOffset, double visibleLength,
                                     double cardSize) {
    if (!(maxOffset > 2 * cardSize))
        return false;
    // With cardSize 200, visibleLength 900 and maxOffset 700, depth is min(max(630, 900), 700) =
    // 700.
    const double depth = std::min(std::max(3 * (cardSize + 10), visibleLength), maxOffset);
    return position >= depth && travel >= std::max(1.2 * cardSize, 240.0);
}

} // namespace brovik
