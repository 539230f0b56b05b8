#pragma once

#include <QtGlobal>

#include <optional>

namespace brovik {

// The stored kind of a clipping; the raw value is what the store keeps in `typeRaw`.
enum class ClipType : qint16 {
    text = 0,
    link = 1,
    image = 2,
    file = 3,
};

constexpr qint16 rawValue(ClipType type) {
    return static_cast<qint16>(type);
}

// The kind for a raw value 0 to 3; none for anything else, negative values included.
constexpr std::optional<ClipType> clipTypeFromRaw(qint64 raw) {
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<ClipType>(raw);
}

} // namespace brovik
