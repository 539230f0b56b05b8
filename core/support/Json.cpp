/*
 * Writes JSON values as compact text, parses text back into values, and converts Base64 and
 * reference-date numbers. Encoding walks the value recursively into one std::string, with strings
 * and object keys going through appendString and doubles through formatDouble. Decoding scans the
 * nesting depth first and only then hands the text to the library's parser, whose exceptions
 * become Cocoa errors. Both directions share one depth limit, so text that encode writes is never
 * refused by decode for its nesting.
 */
#include "core/support/Json.h"

#include <QTimeZone>

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace brovik::json {

std::string formatDouble(double value) {
    if (!std::isfinite(value))
        return "null"; // JSON has no text for these; callers reject them before encoding.
    if (value == 0)
        return std::signbit(value) ? "-0" : "0";
    // The shortest form of a double takes at most 24 characters, as in "-2.2250738585072014e-308",
    // so the buffer cannot run out.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // std::to_chars writes "1e-07" and "1e+16" like the platform encoder does.
    return text;
}

namespace {

// Whether the bytes are well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        // The lead bytes E0, ED, F0 and F4 narrow this range. E0 80 80 would be an overlong form,
        // ED A0 80 a surrogate, F0 80 80 80 overlong again, and F4 90 80 80 lies above U+10FFFF.
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        // C0 and C1 are left out because they could only start overlong forms of ASCII.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // The length test must come first: it keeps p[1] and the loop below from reading past the
        // end of a cut-off sequence.
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i < length; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        }
        p += length;
    }
    return true;
}

} // namespace

void appendString(std::string& out, std::string_view s) {
    if (!isUtf8(s)) {
        // The library's strict check gives its usual error for malformed text.
        (void)nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        // Reached only if the library accepts text that isUtf8 refused; malformed text is never
        // appended to out.
        throw std::invalid_argument("malformed UTF-8 in a JSON string");
    }
    out += '"';
    // Unescaped characters are appended in runs, not one by one. For "a/b" the loop stops at i =
    // 1, appends "a", moves plain to 2 and writes "\/"; the append after the loop adds the
    // remaining "b". Bytes of multi-byte characters are 0x80 or more, so they stay within a run.
    std::size_t plain = 0; // start of the run of characters copied as they are
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/')
            continue;
        out.append(s.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
        }
    }
    out.append(s.substr(plain));
    out += '"';
}

namespace {

// Builds the error for text refused before the library sees it; the underlying code is 0 because
// there is no library error id to carry.
Error malformed(const QString& reason) {
    return Error(CocoaError::domain, invalidJsonCode,
                 QStringLiteral("The data couldn’t be read because it isn’t in the correct format."))
        .setUnderlying(Error(QStringLiteral("JSON"), 0, reason));
}

// Appends one value and recurses into its children with depth + 1. The outermost array or object
// has depth 0, so 256 nested levels occupy depths 0 to 255 and the 257th throws, which matches
// what nestsWithin accepts. Scalars are not counted, so a number inside the 256th level is still
// written.
template <typename J> void write(std::string& out, const J& value, int depth = 0) {
    if ((value.is_array() || value.is_object()) && depth >= maximumNestingDepth) {
        Error error(CocoaError::domain, invalidValueCode,
                    QStringLiteral("The data couldn’t be written because it isn’t in the correct format."));
        error.userInfo.insert(
            QStringLiteral("NSDebugDescription"),
            QStringLiteral("Arrays and objects nest more than %1 levels deep.").arg(maximumNestingDepth));
        throw error;
    }
    switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
        out += "null";
        break;
    case nlohmann::json::value_t::boolean:
        out += value.template get<bool>() ? "true" : "false";
        break;
    case nlohmann::json::value_t::number_integer:
        out += std::to_string(value.template get<std::int64_t>());
        break;
    // Kept apart from the signed case so that values above 2^63-1, up to 18446744073709551615, are
    // not forced through a signed type.
    case nlohmann::json::value_t::number_unsigned:
        out += std::to_string(value.template get<std::uint64_t>());
        break;
    case nlohmann::json::value_t::number_float:
        out += formatDouble(value.template get<double>());
        break;
    case nlohmann::json::value_t::string:
        appendString(out, value.template get_ref<const std::string&>());
        break;
    // JSON has no type for bytes, so they become a Base64 string; its "/" characters are escaped
    // as in other strings.
    case nlohmann::json::value_t::binary:
        appendString(out, base64(QByteArray(reinterpret_cast<const char*>(value.get_binary().data()),
                                            qsizetype(value.get_binary().size()))));
        break;
    case nlohmann::json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ',';
            first = false;
            write(out, element, depth + 1);
        }
        out += ']';
        break;
    }
    case nlohmann::json::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            appendString(out, it.key());
            out += ':';
            write(out, it.value(), depth + 1);
        }
        out += '}';
        break;
    }
    }
}

// The depth scan has to run before J::parse, so that deeply nested text is refused without
// building a value from it. J decides whether object keys end up sorted or in the order of the
// text.
template <typename J> J parse(const QByteArray& text) {
    if (!nestsWithin(text))
        throw malformed(
            QStringLiteral("Arrays and objects nest more than %1 levels deep.").arg(maximumNestingDepth));
    try {
        return J::parse(text.constData(), text.constData() + text.size());
    } catch (const nlohmann::json::exception& e) {
        // The library's error id and message go into the underlying error; callers see the same
        // outer domain and code as for text that nests too deep.
        throw Error(CocoaError::domain, invalidJsonCode,
                    QStringLiteral("The data couldn’t be read because it isn’t in the correct format."))
            .setUnderlying(Error(QStringLiteral("JSON"), e.id, QString::fromUtf8(e.what())));
    }
}

} // namespace

// Tracks just the bracket depth and whether the scan is inside a string, so "[[" within quotes
// adds nothing. It does not check that brackets match: a stray closing one merely lowers the
// depth, and rejecting such text is left to the parser.
bool nestsWithin(QByteArrayView text, int limit) {
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i; // the escaped character, a quote or backslash among them
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// The text is returned only when the whole value was written; if write throws, the partial output
// is discarded.
QByteArray encode(const Value& value) {
    std::string out;
    write(out, value);
    return QByteArray::fromStdString(out);
}

QByteArray encode(const OrderedValue& value) {
    std::string out;
    write(out, value);
    return QByteArray::fromStdString(out);
}

Value decode(const QByteArray& text) {
    return parse<Value>(text);
}

OrderedValue decodeOrdered(const QByteArray& text) {
    return parse<OrderedValue>(text);
}

std::string base64(const QByteArray& bytes) {
    return bytes.toBase64().toStdString();
}

// Empty text decodes to empty bytes, which differs from nullopt, the answer for invalid input.
std::optional<QByteArray> fromBase64(const std::string& text) {
    auto result = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                 QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

} // namespace brovik::json

namespace brovik::ReferenceDate {

// The start of 2001 in UTC is 978307200000 ms after the Unix epoch and gives 0; earlier dates give
// negative numbers.
double secondsSinceReference(const QDateTime& date) {
    return double(date.toMSecsSinceEpoch()) / 1000.0 - double(unixOffsetSeconds);
}

// Rounds to the nearest millisecond, since truncating could lose one when the floating-point
// product lands just below a whole number. For example, 0.25 becomes 978307200250 ms; finer
// fractions are not kept.
QDateTime fromSecondsSinceReference(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(
        qint64(std::llround((seconds + double(unixOffsetSeconds)) * 1000.0)), Qt::UTC);
}

} // namespace brovik::ReferenceDate
