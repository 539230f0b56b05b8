/*
 * Converts numbers to and from text through one shared C-locale object, with std::to_chars doing
 * the finite fixed-point output. The parsers return a value only when the whole text is a number.
 */
#include "core/support/Numbers.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace brovik::numbers {

namespace {
const QLocale& cLocale() {
    static const QLocale locale = [] {
        QLocale c = QLocale::c();
        // One option drops separators on output, the other makes parsing refuse "1,234".
        c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
        return c;
    }();
    return locale;
}
} // namespace

QString fixed(double value, int decimals) {
    // std::to_chars rounds the exact binary value like printf's "%.*f" in the C
    // locale (ties to even), which QLocale does not.
    if (!std::isfinite(value))
        return cLocale().toString(value, 'f', decimals);
    // The largest double has 309 digits before the point, so with a sign and the point 89 decimals
    // still fit; when the buffer is too short, QLocale formats instead.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, std::max(decimals, 0));
    if (result.ec != std::errc())
        return cLocale().toString(value, 'f', decimals);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString shortest(double value) {
    return cLocale().toString(value, 'g', QLocale::FloatingPointShortest);
}

QString integer(qint64 value) {
    return QString::number(value);
}

std::optional<double> parseDouble(QStringView text) {
    bool ok = false;
    const double value = cLocale().toDouble(text, &ok);
    // QLocale tolerates surrounding space, so it is refused here; isEmpty() keeps front() and
    // back() off an empty view.
    if (!ok || text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    return value;
}

std::optional<qint64> parseInteger(QStringView text) {
    bool ok = false;
    const qint64 value = cLocale().toLongLong(text, &ok);
    if (!ok || text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    return value;
}

} // namespace brovik::numbers
