/*
 * Converts a transcript record to and from JSON. Decoding checks each required member's presence
 * and type before reading it, and turns both parse errors and JSON library exceptions into none,
 * so a caller has a single failure case to handle.
 */
#include "core/services/TindrellCapture.h"

#include "core/support/Json.h"

namespace brovik {

std::optional<TindrellCapture> TindrellCapture::decode(const QByteArray& json) {
    try {
        const json::Value value = json::decode(json);
        if (!value.is_object())
            return std::nullopt;
        const auto text = value.find("text");
        const auto count = value.find("pasteboardChangeCount");
        const auto capturedAt = value.find("capturedAt");
        if (text == value.end() || !text->is_string())
            return std::nullopt;
        if (count == value.end() || !count->is_number_integer())
            return std::nullopt;
        // An unsigned number also passes the integer test. One above the signed maximum, such as
        // 9223372036854775808, would turn negative in the conversion to qint64, so it is refused.
        if (count->is_number_unsigned() &&
            count->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        // Whole numbers are accepted too: 12 is read as 12.0.
        if (capturedAt == value.end() || !capturedAt->is_number())
            return std::nullopt;
        return TindrellCapture{json::qstr(text->get<std::string>()), count->get<qint64>(),
                               capturedAt->get<double>()};
    } catch (const Error&) {
        return std::nullopt;
    } catch (const json::Value::exception&) {
        return std::nullopt;
    }
}

QByteArray TindrellCapture::encode() const {
    json::Value value = json::Value::object();
    value["text"] = json::str(text);
    value["pasteboardChangeCount"] = pasteboardChangeCount;
    value["capturedAt"] = capturedAt;
    return json::encode(value);
}

} // namespace brovik
