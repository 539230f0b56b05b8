#pragma once

#include "core/support/Json.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <optional>

namespace brovik {

// One colour taken from the screen by the colour picker, with the moment it was
// picked.
struct PickedColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
    QDateTime pickedAt;

    // The source-app name of the clippings the colour picker records.
    static const QString sourceAppName;

    // "red-green-blue-alpha-" followed by the seconds since 1970 in their shortest
    // round-trip form with at least one fractional digit: "255-128-0-255-1.5".
    QString id() const;

    // {"red", "green", "blue", "alpha": 0...255, "pickedAt": seconds since 2001}.
    json::Value toJson() const;
    // Nothing for a value that is not such an object (a component outside
    // 0...255 or not a whole number, a missing key, a time that is not a number).
    static std::optional<PickedColor> fromJson(const json::Value& value);

    friend bool operator==(const PickedColor&, const PickedColor&) = default;
};

size_t qHash(const PickedColor& color, size_t seed = 0) noexcept;

} // namespace brovik
