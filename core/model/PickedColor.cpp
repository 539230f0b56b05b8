/*
 * Turns a picked colour into an id string and into JSON, and rebuilds one from JSON. Reading is
 * strict: component() vets each channel, then the time is bounded before a date is built from it,
 * so one bad key rejects the whole colour. The id counts seconds from 1970 while the JSON counts
 * them through ReferenceDate, so the two numbers differ for the same pick.
 */
#include "core/model/PickedColor.h"

#include <charconv>
#include <cmath>

namespace brovik {

const QString PickedColor::sourceAppName = QStringLiteral("Pandelworth Colour Picker");

namespace {

// The shortest text that reads back as `value`: plain decimals with at least one
// fractional digit from 1e-4 up to 2^53, exponent form outside that range.
QString describeDouble(double value) {
    if (!std::isfinite(value))
        return QString::fromLatin1(std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf"));
    const double magnitude = std::fabs(value);
    // The bounds also keep fixed notation short enough for the 64-character buffer, which 1e300
    // with its 301 digits would overrun.
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // Fixed form writes a whole number without a point, so 3 becomes "3.0"; exponent text such as
    // "1e+16" is left alone.
    if (plain && !text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

std::optional<std::uint8_t> component(const json::Value& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    // Whole numbers only, written with or without a fraction ("255" or "255.0").
    const double value = it->is_number_float()      ? it->get<double>()
                         : it->is_number_unsigned() ? double(it->get<std::uint64_t>())
                                                    : double(it->get<std::int64_t>());
    // The range is tested before the cast, since converting an out-of-range double to an 8-bit
    // integer is undefined. 255.0 gives 255; 254.5 and -1 give nothing.
    if (value >= 0 && value <= 255 && value == std::trunc(value))
        return std::uint8_t(value);
    return std::nullopt;
}

// Times beyond a few million years cannot be held by a date; such a value is
// unreadable, not a date.
constexpr double maximumSeconds = 1e14;

} // namespace

QString PickedColor::id() const {
    const double seconds = double(pickedAt.toMSecsSinceEpoch()) / 1000.0;
    return QStringLiteral("%1-%2-%3-%4-%5")
        .arg(red)
        .arg(green)
        .arg(blue)
        .arg(alpha)
        .arg(describeDouble(seconds));
}

json::Value PickedColor::toJson() const {
    return json::Value{{"red", red},
                       {"green", green},
                       {"blue", blue},
                       {"alpha", alpha},
                       {"pickedAt", ReferenceDate::secondsSinceReference(pickedAt)}};
}

std::optional<PickedColor> PickedColor::fromJson(const json::Value& value) {
    if (!value.is_object())
        return std::nullopt;
    const auto red = component(value, "red");
    const auto green = component(value, "green");
    const auto blue = component(value, "blue");
    const auto alpha = component(value, "alpha");
    const auto pickedAt = value.find("pickedAt");
    // The end() test must precede the dereferences. The time limit is written as a negated <= so
    // that NaN, which fails every comparison, is refused too.
    if (!red || !green || !blue || !alpha || pickedAt == value.end() || !pickedAt->is_number() ||
        !(std::fabs(pickedAt->get<double>()) <= maximumSeconds))
        return std::nullopt;
    return PickedColor{*red, *green, *blue, *alpha,
                       ReferenceDate::fromSecondsSinceReference(pickedAt->get<double>())};
}

size_t qHash(const PickedColor& color, size_t seed) noexcept {
    // Mixes the same five fields that operator== compares, so equal colours hash alike; keep the
    // two in step when adding a field.
    return qHashMulti(seed, color.red, color.green, color.blue, color.alpha, color.pickedAt);
}

} // namespace brovik
