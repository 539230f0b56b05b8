#include "core/support/Json.h"

#include <QTimeZone>

#include <charconv>
#include <cmath>

namespace brovik::json {

std::string formatDouble(double value) {
    if (!std::isfinite(value))
        return "null"; // JSON has no text for these; callers reject them before encoding.
    if (value == 0)
        return std::signbit(value) ? "-0" : "0";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // std::to_chars writes "1e-07" and "1e+16" like the platform encoder does.
    return text;
}

namespace {

void appendString(std::string& out, const std::string& s) {
    // nlohmann escapes quotes, backslashes and control characters; the solidus
    // is added here, as the platform encoder escapes it too.
    std::string escaped = nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    out.reserve(out.size() + escaped.size());
    for (char c : escaped) {
        if (c == '/')
            out += "\\/";
        else
            out += c;
    }
}

template <typename J> void write(std::string& out, const J& value) {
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
    case nlohmann::json::value_t::number_unsigned:
        out += std::to_string(value.template get<std::uint64_t>());
        break;
    case nlohmann::json::value_t::number_float:
        out += formatDouble(value.template get<double>());
        break;
    case nlohmann::json::value_t::string:
        appendString(out, value.template get_ref<const std::string&>());
        break;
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
            write(out, element);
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
            write(out, it.value());
        }
        out += '}';
        break;
    }
    }
}

template <typename J> J parse(const QByteArray& text) {
    try {
        return J::parse(text.constData(), text.constData() + text.size());
    } catch (const nlohmann::json::exception& e) {
        throw Error(CocoaError::domain, invalidJsonCode,
                    QStringLiteral("The data couldn’t be read because it isn’t in the correct format."))
            .setUnderlying(Error(QStringLiteral("JSON"), e.id, QString::fromUtf8(e.what())));
    }
}

} // namespace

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

std::optional<QByteArray> fromBase64(const std::string& text) {
    auto result = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                 QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

} // namespace brovik::json

namespace brovik::ReferenceDate {

double secondsSinceReference(const QDateTime& date) {
    return double(date.toMSecsSinceEpoch()) / 1000.0 - double(unixOffsetSeconds);
}

QDateTime fromSecondsSinceReference(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(
        qint64(std::llround((seconds + double(unixOffsetSeconds)) * 1000.0)), Qt::UTC);
}

} // namespace brovik::ReferenceDate
