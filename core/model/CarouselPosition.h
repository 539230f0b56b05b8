#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace brovik {

// Where the bar appears on screen; stored as its raw string.
class CarouselPosition {
public:
    enum Value { bottom, left, right };

    constexpr CarouselPosition(Value value = bottom)
        : value_(value) {}
    constexpr operator Value() const { return value_; }

    static const std::array<CarouselPosition, 3>& allCases();
    // Exactly "bottom", "left" or "right" (case-sensitive), or nothing.
    static std::optional<CarouselPosition> fromRawValue(QStringView rawValue);
    QString rawValue() const;
    QString id() const { return rawValue(); }
    // The raw value with its first letter capitalised: "Bottom".
    QString title() const;
    bool isVertical() const { return value_ != bottom; }

private:
    Value value_;
};

inline size_t qHash(CarouselPosition position, size_t seed = 0) noexcept {
    return ::qHash(position.rawValue(), seed);
}

} // namespace brovik
