/*
 * Reads a text as a colour code, and derives from a colour its hex form and whether light text
 * suits it. parse() trims the text, then a leading # selects parseHex() and anything else goes to
 * parseRgb(). Both give nothing as soon as a character, count or number does not fit, so a partly
 * read colour never comes out.
 */
#include "core/model/ClipColor.h"

#include "core/support/Text.h"

#include <QList>

#include <cmath>
#include <limits>

namespace brovik {

namespace {

int asciiHexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Undoes the sRGB curve, because the luminance weights apply to linear light. Channels up to 10
// (10/255 = 0.039) take the straight part, 11 and above the power.
double linearised(std::uint8_t channel) {
    const double v = channel / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// An optional sign and one or more ASCII digits, within the signed 64-bit range.
std::optional<qint64> decimalInteger(QStringView piece) {
    qsizetype i = 0;
    bool negative = false;
    if (i < piece.size() && (piece[i] == u'+' || piece[i] == u'-')) {
        negative = piece[i] == u'-';
        ++i;
    }
    if (i == piece.size())
        return std::nullopt;
    // Accumulate as a negative number so that the full range, down to -2^63, fits.
    qint64 value = 0;
    for (; i < piece.size(); ++i) {
        const char16_t u = piece[i].unicode();
        if (u < '0' || u > '9')
            return std::nullopt;
        // Both steps are checked, so a long run of digits is refused instead of wrapping. "12"
        // runs 0, -1, -12.
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_sub_overflow(value, qint64(u - '0'), &value))
            return std::nullopt;
    }
    if (negative)
        return value;
    // -2^63 has no positive counterpart, so negating it would overflow; "9223372036854775808"
    // without a minus ends here.
    if (value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return -value;
}

std::optional<ClipColor> parseHex(QStringView digits) {
    QString six;
    if (digits.size() == 6) {
        six = digits.toString();
    } else if (digits.size() == 3) {
        // Each digit is doubled: "1af" becomes "11aaff".
        for (QChar c : digits)
            six += QString(2, c);
    } else {
        return std::nullopt;
    }
    std::uint32_t n = 0;
    for (QChar c : six) {
        const int v = asciiHexValue(c);
        if (v < 0)
            return std::nullopt;
        n = (n << 4) | std::uint32_t(v);
    }
    return ClipColor{std::uint8_t((n >> 16) & 0xFF), std::uint8_t((n >> 8) & 0xFF), std::uint8_t(n & 0xFF)};
}

std::optional<ClipColor> parseRgb(const QString& trimmedText) {
    const QString lower = trimmedText.toLower();
    if (!lower.startsWith(QLatin1String("rgb(")) || !lower.endsWith(u')') || lower.size() < 5)
        return std::nullopt;
    // Cuts the four characters of "rgb(" and the closing bracket: "rgb(1,2,3)" has 10, so 5
    // remain, "1,2,3".
    const QStringView inner = QStringView(lower).mid(4, lower.size() - 5);
    // Empty pieces are kept so that "1,,2,3" counts as four and is refused, not read as three.
    const auto pieces = inner.split(u',', Qt::KeepEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    std::uint8_t components[3];
    for (int i = 0; i < 3; ++i) {
        const auto value = decimalInteger(text::trimmed(pieces[i]));
        if (!value || *value < 0 || *value > 255)
            return std::nullopt;
        components[i] = std::uint8_t(*value);
    }
    return ClipColor{components[0], components[1], components[2]};
}

} // namespace

QString ClipColor::hexString() const {
    return QString::asprintf("#%02X%02X%02X", red, green, blue);
}

bool ClipColor::prefersLightForeground() const {
    const double luminance =
        0.2126 * linearised(red) + 0.7152 * linearised(green) + 0.0722 * linearised(blue);
    // Near 0.179 white and black text contrast equally. Pure blue (0.0722) gets light text, pure
    // red (0.2126) dark.
    return luminance < 0.179;
}

std::optional<ClipColor> ClipColor::parse(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const QString trimmedText = text::trimmed(*text);
    if (trimmedText.startsWith(u'#')) {
        // Any character that is not an ASCII hex digit fails below, so counting
        // UTF-16 units here agrees with counting user-perceived characters.
        return parseHex(QStringView(trimmedText).mid(1));
    }
    return parseRgb(trimmedText);
}

} // namespace brovik
