/*
 * Converts a bar position to its raw string and back; the strings are spelled only in rawValue(),
 * which fromRawValue() compares with and title() capitalises.
 */
#include "core/model/CarouselPosition.h"

namespace brovik {

const std::array<CarouselPosition, 3>& CarouselPosition::allCases() {
    static const std::array<CarouselPosition, 3> cases = {bottom, left, right};
    return cases;
}

std::optional<CarouselPosition> CarouselPosition::fromRawValue(QStringView rawValue) {
    for (CarouselPosition position : allCases()) {
        if (position.rawValue() == rawValue)
            return position;
    }
    return std::nullopt;
}

QString CarouselPosition::rawValue() const {
    switch (value_) {
    case bottom:
        return QStringLiteral("bottom");
    case left:
        return QStringLiteral("left");
    case right:
        return QStringLiteral("right");
    }
    return {};
}

QString CarouselPosition::title() const {
    QString text = rawValue();
    // Writing the first character needs a non-empty string, which rawValue() gives for each of the
    // three positions.
    text[0] = text[0].toUpper();
    return text;
}

} // namespace brovik
