#pragma once

#include "core/support/Error.h"
#include "core/support/Text.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace brovik::json {

// A JSON value whose objects keep their keys sorted by Unicode code point
// (std::map over UTF-8 keys orders bytes unsigned, which is code-point order).
// Integers keep their full range: unsigned 64-bit values up to 2^64-1 are exact.
using Value = nlohmann::json;
// A JSON value whose objects keep insertion order, for formats that fix no order.
using OrderedValue = nlohmann::ordered_json;

// The deepest nesting of arrays and objects that any JSON of ours may have, in
// text we read and in values we write. Real documents stay within a few levels;
// a deeper one is malformed, so no file from outside can exhaust the stack of
// code that walks a value recursively.
inline constexpr int maximumNestingDepth = 256;

// Whether the arrays and objects of a JSON text nest at most `limit` deep
// (brackets inside strings do not count). Reads the text once, in constant space.
bool nestsWithin(QByteArrayView text, int limit = maximumNestingDepth);

// Compact text in the platform encoder's style: no white space, doubles in their
// shortest round-trip form (a whole number without a fraction, "1e-07" style
// exponents), the solidus written as "\/", other characters as UTF-8. Throws
// Error (NSCocoaErrorDomain 4866) for a value nested deeper than
// maximumNestingDepth.
QByteArray encode(const Value& value);
QByteArray encode(const OrderedValue& value);

// Appends UTF-8 text as a JSON string written as encode() writes strings: quotes,
// backslashes, the solidus and control characters escaped, everything else as
// it is. Throws (a std::exception) on malformed UTF-8. For writers of large
// documents that need no JSON value in between.
void appendString(std::string& out, std::string_view utf8);

// Strict parse of a whole document; throws Error (NSCocoaErrorDomain 3840) on
// malformed text, trailing garbage, invalid UTF-8 or nesting deeper than
// maximumNestingDepth.
Value decode(const QByteArray& text);
OrderedValue decodeOrdered(const QByteArray& text);

inline constexpr qint64 invalidJsonCode = 3840;
inline constexpr qint64 invalidValueCode = 4866;

// Conversions between Qt text and JSON strings, exact both ways (a leading
// U+FEFF of a string stays).
inline std::string str(const QString& s) {
    return s.toStdString();
}
inline QString qstr(const std::string& s) {
    return text::fromUtf8(QByteArrayView(s.data(), qsizetype(s.size())));
}

// Bytes as Base64 text with padding, and back (strict: nullopt for bad input).
std::string base64(const QByteArray& bytes);
std::optional<QByteArray> fromBase64(const std::string& text);

// Shortest text that reads back as the same double (the number format above).
std::string formatDouble(double value);

} // namespace brovik::json

namespace brovik {

// Dates in stored JSON are seconds since the reference date 2001-01-01 00:00:00 UTC.
namespace ReferenceDate {
inline constexpr qint64 unixOffsetSeconds = 978307200;
double secondsSinceReference(const QDateTime& date);
QDateTime fromSecondsSinceReference(double seconds);
} // namespace ReferenceDate

} // namespace brovik
