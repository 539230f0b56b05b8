#pragma once

#include "core/support/Json.h"
#include "core/support/JsonReader.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <variant>

namespace brovik {

// The value of one document field: a tagged union of null, text, a signed
// 64-bit integer, a date and bytes. Values of different kinds never compare equal.
class SyncValue {
public:
    // A point in time as seconds since 2001-01-01 00:00:00 UTC, kept as the
    // double it travels as so that equality is exact.
    struct Date {
        double secondsSinceReference = 0;
        bool operator==(const Date&) const = default;
    };
    // In declaration order; the index of `payload` is the kind.
    enum class Kind { null, string, integer, date, data };
    using Payload = std::variant<std::monostate, QString, qint64, Date, QByteArray>;

    SyncValue() = default;
    explicit SyncValue(Payload payload)
        : payload(std::move(payload)) {}

    static SyncValue null() { return {}; }
    static SyncValue string(QString text) { return make<QString>(std::move(text)); }
    static SyncValue integer(qint64 value) { return make<qint64>(value); }
    static SyncValue date(double secondsSinceReference) { return make<Date>(Date{secondsSinceReference}); }
    static SyncValue date(const QDateTime& date);
    static SyncValue data(QByteArray bytes) { return make<QByteArray>(std::move(bytes)); }

    Kind kind() const { return Kind(payload.index()); }
    bool isNull() const { return kind() == Kind::null; }
    // The payload of one kind, or nullptr for a value of another kind.
    const QString* text() const { return std::get_if<QString>(&payload); }
    const qint64* integerValue() const { return std::get_if<qint64>(&payload); }
    const Date* dateValue() const { return std::get_if<Date>(&payload); }
    const QByteArray* bytes() const { return std::get_if<QByteArray>(&payload); }

    bool operator==(const SyncValue&) const = default;

    // One member named after the kind: {"null":{}}, {"string":{"_0":"abc"}},
    // {"integer":{"_0":42}}, {"date":{"_0":<seconds>}}, {"data":{"_0":"<Base64>"}}.
    json::Value toJson() const;
    // Members that name no kind are ignored; exactly one kind member must be present.
    static SyncValue fromJson(const JsonReader& reader);

    Payload payload;

private:
    template <typename T, typename Arg> static SyncValue make(Arg&& arg) {
        SyncValue value;
        value.payload.emplace<T>(std::forward<Arg>(arg));
        return value;
    }
};

} // namespace brovik
