#pragma once

#include <QDateTime>
#include <QHashFunctions>

#include <array>
#include <optional>

namespace brovik {

// How long clippings outside clip groups are kept. The raw values follow the
// order in which the cases were introduced, not the length of the period.
class RetentionPolicy {
public:
    enum Value { day = 0, week = 1, month = 2, unlimited = 3, year = 4, sixMonths = 5 };

    constexpr RetentionPolicy(Value value = month)
        : value_(value) {}
    constexpr operator Value() const { return value_; }

    // In raw-value order: day, week, month, unlimited, year, sixMonths.
    static const std::array<RetentionPolicy, 6>& allCases();
    // Raw values 0 to 5, or nothing.
    static std::optional<RetentionPolicy> fromRawValue(qint64 rawValue);
    qint64 rawValue() const { return value_; }

    // `from` minus the age limit: clippings older than that are purged. Nothing
    // for unlimited.
    std::optional<QDateTime> cutoff(const QDateTime& from) const;

private:
    // The fixed age limit in seconds (a month is 31 days, six months 182 days and
    // a year 365 days); nothing for unlimited.
    std::optional<qint64> maximumAge() const;

    Value value_;
};

inline size_t qHash(RetentionPolicy policy, size_t seed = 0) noexcept {
    return ::qHash(policy.rawValue(), seed);
}

} // namespace brovik
