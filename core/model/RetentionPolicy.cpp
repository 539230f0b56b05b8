/*
 * Maps stored raw values to retention periods and turns a period into the moment before which
 * clippings expire.
 */
#include "core/model/RetentionPolicy.h"

namespace brovik {

const std::array<RetentionPolicy, 6>& RetentionPolicy::allCases() {
    static const std::array<RetentionPolicy, 6> cases = {day, week, month, unlimited, year, sixMonths};
    return cases;
}

std::optional<RetentionPolicy> RetentionPolicy::fromRawValue(qint64 rawValue) {
    // The raw value doubles as the index into allCases(), so that array must stay in raw-value
    // order; 4 gives year, while -1 and 6 give nothing.
    if (rawValue < 0 || rawValue >= qint64(allCases().size()))
        return std::nullopt;
    return allCases()[size_t(rawValue)];
}

std::optional<qint64> RetentionPolicy::maximumAge() const {
    constexpr qint64 daySeconds = 86400;
    switch (value_) {
    case day:
        return daySeconds;
    case week:
        return 7 * daySeconds;
    case month:
        return 31 * daySeconds;
    case unlimited:
        return std::nullopt;
    case year:
        return 365 * daySeconds;
    case sixMonths:
        return 182 * daySeconds;
    }
    return std::nullopt;
}

std::optional<QDateTime> RetentionPolicy::cutoff(const QDateTime& from) const {
    const auto age = maximumAge();
    if (!age)
        return std::nullopt;
    // A week subtracts 604800 seconds: noon UTC on 15 March gives noon UTC on 8 March.
    return from.addSecs(-*age);
}

} // namespace brovik
