/*
 * Reads typed fields out of a parsed JSON value and reports a mismatch as an error that says where
 * in the document it happened. Callers parse a document, keep the resulting value alive, and wrap
 * it in a JsonReader. Descending with member, memberIfPresent or elements gives new readers that
 * point into the same value and carry a longer coding path. The typed getters check the stored
 * type before they convert, and their failures pass through fail, which adds the path to the
 * error.
 */
#include "core/support/JsonReader.h"

#include <cmath>
#include <limits>

namespace brovik {

namespace DecodingError {

// The two kinds for something missing share code 4865 and the other two share 4864, so the exact
// kind is also stored in userInfo, where kindOf finds it.
Error make(Kind kind, const QStringList& codingPath, const QString& debugDescription) {
    const bool missing = kind == Kind::keyNotFound || kind == Kind::valueNotFound;
    Error error(CocoaError::domain, missing ? valueNotFoundCode : readCorruptCode,
                missing
                    ? QStringLiteral("The data couldn’t be read because it is missing.")
                    : QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
    error.userInfo.insert(debugDescriptionKey, debugDescription);
    error.userInfo.insert(codingPathKey, codingPath);
    error.userInfo.insert(kindKey, int(kind));
    return error;
}

// Answers nothing for errors without the kind entry, such as those made by
// EncodingError::invalidValue, although they share the Cocoa domain.
std::optional<Kind> kindOf(const Error& error) {
    if (error.domain != CocoaError::domain || !error.userInfo.contains(kindKey))
        return std::nullopt;
    return Kind(error.userInfo.value(kindKey).toInt());
}

QString debugDescription(const Error& error) {
    return error.userInfo.value(debugDescriptionKey).toString();
}

} // namespace DecodingError

// Uses the same debug description key as decoding errors, so DecodingError::debugDescription reads
// this text too.
Error EncodingError::invalidValue(const QString& debugDescription) {
    Error error(CocoaError::domain, invalidValueCode,
                QStringLiteral("The data couldn’t be written because it isn’t in the correct format."));
    error.userInfo.insert(DecodingError::debugDescriptionKey, debugDescription);
    return error;
}

namespace {

const char* typeName(const json::Value& value) {
    switch (value.type()) {
    case json::Value::value_t::null:
        return "null";
    case json::Value::value_t::boolean:
        return "bool";
    case json::Value::value_t::string:
        return "a string";
    case json::Value::value_t::array:
        return "an array";
    case json::Value::value_t::object:
        return "a dictionary";
    // The integer, unsigned and floating-point types all read as "a number" in messages.
    default:
        return "a number";
    }
}

} // namespace

JsonReader::JsonReader(const json::Value& value, QStringList codingPath)
    : value_(&value)
    , path_(std::move(codingPath)) {}

json::Value JsonReader::parse(const QByteArray& text) {
    try {
        return json::decode(text);
    } catch (const Error& parseError) {
        // The coding path is empty because the failure concerns the whole document. The
        // json::decode error stays underneath, and that one has the parser's own message
        // underneath it.
        Error error = DecodingError::make(DecodingError::Kind::dataCorrupted, {},
                                          QStringLiteral("The given data was not valid JSON."));
        error.setUnderlying(parseError);
        throw error;
    }
}

// The returned readers point at the elements inside this array, so changing the array can leave
// them dangling. An empty array gives an empty vector.
std::vector<JsonReader> JsonReader::elements() const {
    if (!value_->is_array())
        typeMismatch("Array<Any>");
    std::vector<JsonReader> result;
    result.reserve(value_->size());
    for (std::size_t i = 0; i < value_->size(); ++i)
        result.emplace_back((*value_)[i], path_ + QStringList{QStringLiteral("Index %1").arg(i)});
    return result;
}

void JsonReader::fail(DecodingError::Kind kind, const QString& debugDescription) const {
    throw DecodingError::make(kind, path_, debugDescription);
}

// A null is reported as a missing value (4865), not as a wrong type (4864), so callers can tell
// the two apart. The helper never returns, which lets the getters read the value right after their
// check.
void JsonReader::typeMismatch(const char* expected) const {
    if (value_->is_null())
        fail(DecodingError::Kind::valueNotFound,
             QStringLiteral("Expected %1 value but found null instead.").arg(QLatin1String(expected)));
    fail(DecodingError::Kind::typeMismatch,
         QStringLiteral("Expected to decode %1 but found %2 instead.")
             .arg(QLatin1String(expected), QLatin1String(typeName(*value_))));
}

void JsonReader::requireObject() const {
    if (!value_->is_object())
        typeMismatch("Dictionary<String, Any>");
}

// A key that is present with null still yields a reader; a typed getter such as string() then
// fails on it with valueNotFound. Use memberIfPresent where null should count as absent.
JsonReader JsonReader::member(std::string_view key) const {
    requireObject();
    const auto it = value_->find(key);
    const QString name = text::fromUtf8(QByteArrayView(key.data(), qsizetype(key.size())));
    if (it == value_->end())
        fail(DecodingError::Kind::keyNotFound,
             QStringLiteral("No value associated with key \"%1\".").arg(name));
    return JsonReader(*it, path_ + QStringList{name});
}

std::optional<JsonReader> JsonReader::memberIfPresent(std::string_view key) const {
    requireObject();
    const auto it = value_->find(key);
    if (it == value_->end() || it->is_null())
        return std::nullopt;
    return JsonReader(*it,
                      path_ + QStringList{text::fromUtf8(QByteArrayView(key.data(), qsizetype(key.size())))});
}

QString JsonReader::string() const {
    if (!value_->is_string())
        typeMismatch("String");
    return json::qstr(value_->get_ref<const std::string&>());
}

// The parser stores non-negative integers as unsigned and negative ones as signed, so 5 takes the
// second branch and -5 the first. Numbers that are fractional or out of range, such as 1.5 or
// 9223372036854775808, fall through to the dataCorrupted failure at the end, while other types
// fail in typeMismatch.
qint64 JsonReader::int64() const {
    if (value_->is_number_integer() && !value_->is_number_unsigned())
        return value_->get<std::int64_t>();
    if (value_->is_number_unsigned()) {
        const auto v = value_->get<std::uint64_t>();
        if (v <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(v);
    } else if (value_->is_number_float()) {
        // The upper bound is strict because 2^63 itself does not fit, and the largest qint64 has
        // no exact double. 3.0 and 3e0 both read as 3; a NaN fails the trunc comparison.
        const double d = value_->get<double>();
        // Whole numbers written with a fraction or exponent read as integers,
        // as long as they fit exactly.
        if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return qint64(d);
    } else {
        typeMismatch("Int64");
    }
    fail(DecodingError::Kind::dataCorrupted, QStringLiteral("Parsed JSON number <%1> does not fit in Int64.")
                                                 .arg(QString::fromStdString(value_->dump())));
}

// A negative integer such as -1 is a number of the right kind but outside the range, so it skips
// typeMismatch and ends in the dataCorrupted failure.
quint64 JsonReader::uint64() const {
    if (value_->is_number_unsigned())
        return value_->get<std::uint64_t>();
    if (value_->is_number_float()) {
        const double d = value_->get<double>();
        if (std::trunc(d) == d && d >= 0 && d < 18446744073709551616.0)
            return quint64(d);
    } else if (!value_->is_number_integer()) {
        typeMismatch("UInt64");
    }
    fail(DecodingError::Kind::dataCorrupted, QStringLiteral("Parsed JSON number <%1> does not fit in UInt64.")
                                                 .arg(QString::fromStdString(value_->dump())));
}

// Accepts integers as well; those beyond 2^53 may be rounded to the nearest double.
double JsonReader::number() const {
    if (!value_->is_number())
        typeMismatch("Double");
    return value_->get<double>();
}

bool JsonReader::boolean() const {
    if (!value_->is_boolean())
        typeMismatch("Bool");
    return value_->get<bool>();
}

// Distinguishes two failures: a value that is not a string is a type mismatch, and a string that
// does not decode is corrupted data.
QByteArray JsonReader::base64Data() const {
    if (!value_->is_string())
        typeMismatch("Data");
    const auto bytes = json::fromBase64(value_->get_ref<const std::string&>());
    if (!bytes)
        fail(DecodingError::Kind::dataCorrupted, QStringLiteral("Encountered Data is not valid Base64."));
    return *bytes;
}

} // namespace brovik
