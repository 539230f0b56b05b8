/*
 * Writes a picked colour in one of seven text formats, and recognises and reads colour codes in
 * text. The hsl text gets its numbers from a conversion out of RGB, and reading an hsl code does
 * the reverse arithmetic. Recognition and reading try the same forms in the same order: what
 * ClipColor parses, then six bare hex digits, then the three shared patterns. A form added to one
 * of the two must be added to the other, or a text could count as a colour code yet give no
 * colour.
 */
#include "core/model/ColorFormat.h"

#include "core/model/ClipColor.h"
#include "core/support/Numbers.h"
#include "core/support/Text.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace brovik {

namespace {

// Hue is in degrees from 0 up to 360; saturation and lightness are fractions from 0 to 1, which
// string() scales to percent.
struct Hsl {
    double hue = 0;
    double saturation = 0;
    double lightness = 0;
};

// Takes hue from the strongest channel and the spread between strongest and weakest. For 255, 128,
// 0 the spread is 1 and lightness 0.5, so saturation is 1 and hue about 30.
Hsl hslOf(const PickedColor& color) {
    const double r = color.red / 255.0;
    const double g = color.green / 255.0;
    const double b = color.blue / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double delta = max - min;
    const double lightness = (max + min) / 2;
    // Greys have no spread. Returning here keeps delta out of the divisions below, and also rules
    // out black and white, whose lightness would make the saturation divisor zero.
    if (!(delta > 0))
        return {0, 0, lightness};
    const double saturation = delta / (1 - std::fabs(2 * lightness - 1));
    double h = 0;
    // Exact comparison works because max is a copy of one of the three. On a tie the earlier
    // branch wins: yellow (255, 255, 0) goes through red and gets 1, thus 60 degrees.
    if (max == r)
        h = std::fmod((g - b) / delta, 6.0);
    else if (max == g)
        h = (b - r) / delta + 2;
    else
        h = (r - g) / delta + 4;
    double hue = h * 60;
    // The red branch goes negative when blue exceeds green: 255, 0, 128 gives about -30, which
    // becomes 330.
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

// The value of a hex digit that isHexDigit accepts.
int hexValue(QChar c) {
    char16_t u = c.unicode();
    // Folding to ASCII has to come first, since the tests below know ASCII alone: 0xFF21 becomes
    // 0x41, the letter A.
    if (u >= 0xFF01)
        u = char16_t(u - 0xFEE0); // the fullwidth forms
    if (u >= '0' && u <= '9')
        return u - '0';
    // Setting bit 0x20 lowers an ASCII letter's case, so A and a both give 10.
    return (u | 0x20) - 'a' + 10;
}

// The colour-code patterns, with "\s" and "\d" spelled out as the classes they
// stand for in ICU patterns: white space [\t\n\f\r\p{Z}] and any decimal digit.
const std::array<QRegularExpression, 3>& colourCodePatterns() {
    // Built once, on the first call. colourOf picks patterns by index, so their order must stay
    // rgba, hsl, Color.
    static const std::array<QRegularExpression, 3> patterns = [] {
        const char* sources[3] = {
            R"(^rgba\(\s*\d{1,3}\s*,\s*\d{1,3}\s*,\s*\d{1,3}\s*,\s*(?:0(?:\.\d+)?|1(?:\.0+)?)\s*\)$)",
            R"(^hsl\(\s*\d{1,3}\s*,\s*\d{1,3}%\s*,\s*\d{1,3}%\s*\)$)",
            R"(^Color\(red:\s*(?:0(?:\.\d+)?|1(?:\.0+)?),\s*green:\s*(?:0(?:\.\d+)?|1(?:\.0+)?),\s*blue:\s*(?:0(?:\.\d+)?|1(?:\.0+)?)\)$)",
        };
        std::array<QRegularExpression, 3> compiled;
        for (int i = 0; i < 3; ++i) {
            QString source = QString::fromLatin1(sources[i]);
            // The replacement is itself a bracketed class, so a source pattern must not use the
            // shorthand inside brackets of its own.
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

// fromRawValue compares against these titles, so a reworded title no longer matches a setting
// stored under the old one.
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

// The match is exact, including case and spaces.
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
        // Two-digit padding keeps the code at six digits: a channel of 5 becomes 05.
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
    // Whole numbers lose precision, so reading the text back may give a slightly different colour.
    // The percent sign after the second and third markers is literal.
    case hsl: {
        const Hsl value = hslOf(color);
        return QStringLiteral("hsl(%1, %2%, %3%)")
            .arg(numbers::fixed(value.hue, 0), numbers::fixed(value.saturation * 100, 0),
                 numbers::fixed(value.lightness * 100, 0));
    }
    // Three decimals are enough to restore a channel: 128 is written as 0.502, and 0.502 * 255 is
    // 128.01, which colourOf rounds to 128.
    case swiftUI:
        return QStringLiteral("Color(red: %1, green: %2, blue: %3)")
            .arg(numbers::fixed(color.red / 255.0, 3), numbers::fixed(color.green / 255.0, 3),
                 numbers::fixed(color.blue / 255.0, 3));
    }
    return {};
}

// Trims once up front, because the patterns are anchored at both ends and would reject surrounding
// white space.
bool ColorFormat::isColourCode(QStringView text) {
    const QString trimmedText = text::trimmed(text);
    if (ClipColor::parse(trimmedText))
        return true;
    if (isBareHexCode(trimmedText))
        return true;
    for (const QRegularExpression& pattern : colourCodePatterns()) {
        if (pattern.match(trimmedText).hasMatch())
            return true;
    }
    return false;
}

bool ColorFormat::isBareHexCode(QStringView text) {
    const QString trimmedText = text::trimmed(text);
    // Hex digits are single code points of the BMP, so six of them are six UTF-16
    // units; anything else in the text fails the digit test.
    return trimmedText.size() == 6 && std::all_of(trimmedText.begin(), trimmedText.end(), isHexDigit);
}

std::optional<ClipColor> ColorFormat::colourOf(QStringView text) {
    const QString trimmedText = text::trimmed(text);
    if (const auto colour = ClipColor::parse(trimmedText))
        return colour;
    if (isBareHexCode(trimmedText)) {
        int channels[3] = {};
        // Each pair of digits fills one channel, high digit first: "facade" gives 250, 202 and
        // 222.
        for (int i = 0; i < 6; ++i)
            channels[i / 2] = channels[i / 2] * 16 + hexValue(trimmedText[i]);
        return ClipColor{std::uint8_t(channels[0]), std::uint8_t(channels[1]), std::uint8_t(channels[2])};
    }
    const auto& patterns = colourCodePatterns();
    // The numbers of a matched code, in order, in any script's decimal digits.
    const auto numbersIn = [&trimmedText] {
        QList<double> values;
        QString number;
        const auto flush = [&] {
            if (!number.isEmpty())
                values.append(number.toDouble());
            number.clear();
        };
        for (const QChar c : trimmedText) {
            if (c.isDigit())
                number.append(QChar(u'0' + c.digitValue()));
            else if (c == u'.' && !number.isEmpty())
                number.append(c);
            else
                flush();
        }
        flush();
        return values;
    };
    // Clamping before the narrowing cast matters: the patterns admit up to 999, which would
    // otherwise wrap around instead of becoming 255.
    const auto channel = [](double value) { return std::uint8_t(std::clamp(std::lround(value), 0L, 255L)); };
    if (patterns[0].match(trimmedText).hasMatch()) { // rgba(r, g, b, a)
        const QList<double> n = numbersIn();
        return ClipColor{channel(n[0]), channel(n[1]), channel(n[2])};
    }
    if (patterns[1].match(trimmedText).hasMatch()) { // hsl(h, s%, l%)
        const QList<double> n = numbersIn();
        // Hue wraps rather than being capped, so 400 means 40 and 360 means 0.
        const double hue = std::fmod(n[0], 360.0);
        const double saturation = std::min(n[1], 100.0) / 100;
        const double lightness = std::min(n[2], 100.0) / 100;
        const double chroma = (1 - std::fabs(2 * lightness - 1)) * saturation;
        // For hsl(30, 100%, 50%) chroma is 1, x is 0.5 and m is 0; the first sextant then gives
        // 255, 128, 0.
        const double x = chroma * (1 - std::fabs(std::fmod(hue / 60, 2.0) - 1));
        const double m = lightness - chroma / 2;
        // The hue's sixth of the circle gives which channel is strongest, next and off.
        const double sextants[6][3] = {{chroma, x, 0}, {x, chroma, 0}, {0, chroma, x},
                                       {0, x, chroma}, {x, 0, chroma}, {chroma, 0, x}};
        const auto& [r, g, b] = sextants[std::clamp(int(hue / 60), 0, 5)];
        return ClipColor{channel((r + m) * 255), channel((g + m) * 255), channel((b + m) * 255)};
    }
    if (patterns[2].match(trimmedText).hasMatch()) { // Color(red: r, green: g, blue: b)
        const QList<double> n = numbersIn();
        return ClipColor{channel(n[0] * 255), channel(n[1] * 255), channel(n[2] * 255)};
    }
    return std::nullopt;
}

} // namespace brovik
