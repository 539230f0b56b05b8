#pragma once

#include "core/support/Error.h"
#include "core/support/Json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>
#include <vector>

namespace brovik {

// Decoding failures in the shape the platform's JSON decoder reports them:
// NSCocoaErrorDomain 4864 for a type mismatch or corrupted data, 4865 for a
// missing key or value, with a debug description and the coding path.
namespace DecodingError {
enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };
inline constexpr qint64 readCorruptCode = 4864;
inline constexpr qint64 valueNotFoundCode = 4865;
inline const QString debugDescriptionKey = QStringLiteral("NSDebugDescription");
inline const QString codingPathKey = QStringLiteral("NSCodingPath");
inline const QString kindKey = QStringLiteral("BrovikDecodingErrorKind");

Error make(Kind kind, const QStringList& codingPath, const QString& debugDescription);
// The kind of a decoding error made by `make`.
std::optional<Kind> kindOf(const Error& error);
QString debugDescription(const Error& error);
} // namespace DecodingError

// Encoding failures: a value the JSON form cannot carry (a date that is not a
// finite number, say) fails with NSCocoaErrorDomain 4866.
namespace EncodingError {
inline constexpr qint64 invalidValueCode = 4866;
Error invalidValue(const QString& debugDescription);
} // namespace EncodingError

// Strict, typed reading of one decoded JSON value, the way the platform decoder
// reads a record: required members must be present and of the right type,
// members of other names are ignored, and every failure is a DecodingError that
// carries the coding path. Cheap to copy; it refers to the value, which must
// outlive it.
class JsonReader {
public:
    explicit JsonReader(const json::Value& value, QStringList codingPath = {});

    // Parses a whole document; malformed text is a dataCorrupted decoding error
    // ("The given data was not valid JSON.") over the parser's error.
    static json::Value parse(const QByteArray& text);

    const json::Value& value() const { return *value_; }
    const QStringList& codingPath() const { return path_; }
    bool isNull() const { return value_->is_null(); }

    // Members of an object; `member` fails when the key is missing (keyNotFound),
    // `memberIfPresent` answers nothing for a missing key or a null value.
    JsonReader member(std::string_view key) const;
    std::optional<JsonReader> memberIfPresent(std::string_view key) const;
    // Fails unless the value is an object (typeMismatch).
    void requireObject() const;

    QString string() const;
    qint64 int64() const;
    quint64 uint64() const;
    double number() const;
    bool boolean() const;
    // The elements of an array, each with its index on the coding path.
    std::vector<JsonReader> elements() const;
    // Standard Base64 text with padding, the platform encoder's form of bytes.
    QByteArray base64Data() const;

    [[noreturn]] void fail(DecodingError::Kind kind, const QString& debugDescription) const;

private:
    [[noreturn]] void typeMismatch(const char* expected) const;

    const json::Value* value_;
    QStringList path_;
};

} // namespace brovik
