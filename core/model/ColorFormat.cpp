#include "core/model/ColorFormat.h"

#include "core/model/ClipColor.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace brovik {

namespace {

struct Hsl {
    double hue = 0;
    double saturation = 0;
    double lightness = 0;
};

Hsl hslOf(const PickedColor& color) {
    const double r = color.red / 255.0;
    const double g = color.green / 255.0;
    const double b = color.blue / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double delta = max - min;
    const double lightness = (max + min) / 2;
    if (!(delta > 0))
        return {0, 0, lightness};
    const double saturation = delta / (1 - std::fabs(2 * lightness - 1));
    double h = 0;
    if (max == r)
        h = std::fmod((g - b) / delta, 6.0);
    else if (max == g)
        h = (b - r) / delta + 2;
    else
        h = (r - g) / delta + 4;
    double hue = h * 60;
    if (hue < 0)
        hue += 360;
    return {hue, saturation, lightness};
}

// The hex digits of ASCII and their fullwidth forms.
bool isHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F') ||
           (u >= 0xFF10 && u <= 0xFF19) || (u >= 0xFF21 && u <= 0xFF26) || (u >= 0xFF41 && u <= 0xFF46);
}

// The colour-code patterns, with "\s" and "\d" spelled out as the classes they
// stand for in ICU patterns: white space [\t\n\f\r\p{Z}] and any decimal digit.
const std::array<QRegularExpression, 3>& colourCodePatterns() {
    static const std::array<QRegularExpression, 3> patterns = [] {
        const char* sources[3] = {
            R"(^rgba\(\s*\d{1,3}\s*,\s*\d{1,3}\s*,\s*\d{1,3}\s*,\s*(?:0(?:\.\d+)?|1(?:\.0+)?)\s*\)$)",
            R"(^hsl\(\s*\d{1,3}\s*,\s*\d{1,3}%\s*,\s*\d{1,3}%\s*\)$)",
            R"(^Color\(red:\s*(?:0(?:\.\d+)?|1(?:\.0+)?),\s*green:\s*(?:0(?:\.\d+)?|1(?:\.0+)?),\s*blue:\s*(?:0(?:\.\d+)?|1(?:\.0+)?)\)$)",
        };
        std::array<QRegularExpression, 3> compiled;
        for (int i = 0; i < 3; ++i) {
            QString source = QString::fromLatin1(sources[i]);
            source.replace(QLatin1String(R"(\s)"), QLatin1String(R"([\t\n\f\r\p{Z}])"));
            source.replace(QLatin1String(R"(\d)"), QLatin1String(R"(\p{Nd})"));
            compiled[i] = QRegularExpression(source);
            compiled[i].optimize();
        }
        return compiled;
    }();
    return patterns;
}

} // namespace

const std::array<ColorFormat, 7>& ColorFormat::allCases() {
    static const std::array<ColorFormat, 7> cases = {hex, hexLowercase, hexPlain, rgb, rgba, hsl, swiftUI};
    return cases;
}

QString ColorFormat::rawValue() const {
    switch (value_) {
    case hex:
        return QStringLiteral("HEX (#FFFFFF)");
    case hexLowercase:
        return QStringLiteral("HEX lowercase (#ffffff)");
    case hexPlain:
        return QStringLiteral("HEX without # (FFFFFF)");
    case rgb:
        return QStringLiteral("RGB (255, 255, 255)");
    case rgba:
        return QStringLiteral("RGBA (255, 255, 255, 1.00)");
    case hsl:
        return QStringLiteral("HSL (0, 0%, 100%)");
    case swiftUI:
        return QStringLiteral("SwiftUI Color");
    }
    return {};
}

std::optional<ColorFormat> ColorFormat::fromRawValue(QStringView title) {
    for (ColorFormat format : allCases()) {
        if (format.rawValue() == title)
            return format;
    }
    return std::nullopt;
}

QString ColorFormat::string(const PickedColor& color) const {
    switch (value_) {
    case hex:
        return QString::asprintf("#%02X%02X%02X", color.red, color.green, color.blue);
    case hexLowercase:
        return QString::asprintf("#%02x%02x%02x", color.red, color.green, color.blue);
    case hexPlain:
        return QString::asprintf("%02X%02X%02X", color.red, color.green, color.blue);
    case rgb:
        return QStringLiteral("rgb(%1, %2, %3)").arg(color.red).arg(color.green).arg(color.blue);
    case rgba:
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(color.red)
            .arg(color.green)
            .arg(color.blue)
            .arg(numbers::fixed(color.alpha / 255.0, 2));
    case hsl: {
        const Hsl value = hslOf(color);
        return QStringLiteral("hsl(%1, %2%, %3%)")
            .arg(numbers::fixed(value.hue, 0), numbers::fixed(value.saturation * 100, 0),
                 numbers::fixed(value.lightness * 100, 0));
    }
    case swiftUI:
        return QStringLiteral("Color(red: %1, green: %2, blue: %3)")
            .arg(numbers::fixed(color.red / 255.0, 3), numbers::fixed(color.green / 255.0, 3),
                 numbers::fixed(color.blue / 255.0, 3));
    }
    return {};
}

bool ColorFormat::isColourCode(QStringView text) {
    const QString trimmedText = text::trimmed(text);
    if (ClipColor::parse(trimmedText))
        return true;
    // Hex digits are single code points of the BMP, so six of them are six UTF-16
    // units; anything else in the text fails the digit test.
    if (trimmedText.size() == 6 && std::all_of(trimmedText.begin(), trimmedText.end(), isHexDigit))
        return true;
    for (const QRegularExpression& pattern : colourCodePatterns()) {
        if (pattern.match(trimmedText).hasMatch())
            return true;
    }
    return false;
}

} // namespace brovik
