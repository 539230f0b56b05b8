#pragma once

#include "core/model/ClipColor.h"
#include "core/model/PickedColor.h"

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace brovik {

// The seven text forms in which a picked colour is copied. The raw value is the
// format's title, shown in menus and stored as the "colorPickerFormat" setting.
class ColorFormat {
public:
    enum Value { hex, hexLowercase, hexPlain, rgb, rgba, hsl, swiftUI };

    constexpr ColorFormat(Value value = hex)
        : value_(value) {}
    constexpr operator Value() const { return value_; }

    static const std::array<ColorFormat, 7>& allCases();
    // Exactly one of the seven titles, or nothing.
    static std::optional<ColorFormat> fromRawValue(QStringView title);
    QString rawValue() const;
    QString id() const { return rawValue(); }

    // The colour in this format ("#FF8000", "rgba(255, 128, 0, 1.00)", ...),
    // with "." as decimal point whatever the user's locale.
    QString string(const PickedColor& color) const;

    // Whether a text is a colour code: one that ClipColor reads, a bare six-digit
    // hex code, or an rgba(), hsl() or Color(red:green:blue:) text.
    static bool isColourCode(QStringView text);
    // The colour a colour code names, for every text isColourCode accepts: the
    // alpha of rgba() is left out, numbers above the range are taken as its top.
    static std::optional<ClipColor> colourOf(QStringView text);
    // Whether the text, trimmed, is six hex digits without a leading "#", a form
    // that words such as "facade" also have.
    static bool isBareHexCode(QStringView text);

private:
    Value value_;
};

inline size_t qHash(ColorFormat format, size_t seed = 0) noexcept {
    return ::qHash(int(format), seed);
}

} // namespace brovik
