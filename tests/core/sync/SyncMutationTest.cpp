// Journalled edits and the value forms of the sync state table.
#include "core/sync/SyncMutation.h"
#include "core/support/JsonReader.h"
#include "core/sync/SyncStateValue.h"

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// Gives nothing when the read succeeds, so a test that expects a kind fails if no error was
// thrown. Exceptions other than Error pass through.
std::optional<DecodingError::Kind> decodingKind(const std::function<void()>& read) {
    try {
        read();
    } catch (const Error& error) {
        return DecodingError::kindOf(error);
    }
    return std::nullopt;
}

} // namespace

TEST(SyncMutation, RoundTripsAndRequiresEveryMember) {
    const SyncMutation mutation{QStringLiteral("Clipping:6F1C2A8E-0B5D-4C3A-9E7F-112233445566"),
                                {{QStringLiteral("pinboard"), SyncValue::null()},
                                 {QStringLiteral("title"), SyncValue::string(QStringLiteral("a/b"))},
                                 {QStringLiteral("byteCount"), SyncValue::integer(42)}},
                                false};
    // Members and field names come out in alphabetical order, and a slash is written as \/. Each
    // value is an object named after its form with the payload under "_0", while null has an empty
    // object.
    EXPECT_EQ(mutation.encoded(),
              QByteArray(R"({"deleted":false,"key":"Clipping:6F1C2A8E-0B5D-4C3A-9E7F-112233445566",)"
                         R"("values":{"byteCount":{"integer":{"_0":42}},"pinboard":{"null":{}},)"
                         R"("title":{"string":{"_0":"a\/b"}}}})"));
    EXPECT_EQ(SyncMutation::decode(mutation.encoded()), mutation);

    const SyncMutation tombstone{QStringLiteral("Pinboard:X"), {}, true};
    // Member order does not matter and the unknown "note" is ignored, but "values" must be present
    // even for a deletion that has none.
    EXPECT_EQ(SyncMutation::decode(R"({"values":{},"key":"Pinboard:X","deleted":true,"note":[1]})"),
              tombstone);

    // The first three texts each lack one member. The others have an array for the values, a value
    // that names no form, and text that is not JSON.
    for (const char* text : {R"({"key":"K","values":{}})", R"({"key":"K","deleted":false})",
                             R"({"values":{},"deleted":false})", R"({"key":"K","values":[],"deleted":false})",
                             R"({"key":"K","values":{"a":{}},"deleted":false})", "not json"}) {
        EXPECT_TRUE(decodingKind([&] { SyncMutation::decode(text); })) << text;
    }
}

TEST(SyncStateValue, MissingPayloadIsNothingAndEachFormRoundTrips) {
    // These readers take their payload as bytes. An empty variant, or one that holds a string or a
    // bool directly, counts as no payload and gives nothing instead of an error.
    EXPECT_FALSE(SyncStateValue::integer(QVariant()));
    EXPECT_FALSE(SyncStateValue::string(QVariant(QStringLiteral("\"text\""))));
    EXPECT_FALSE(SyncStateValue::flag(QVariant(true)));

    const QDateTime date(QDate(2001, 1, 2), QTime(0, 0, 0, 250), Qt::UTC);
    const QUuid id = QUuid::createUuid();
    const SyncTransferProgress progress{7, 3, false};
    // Dates are stored as seconds since 1 January 2001 UTC: one day is 86400 seconds, and the 250
    // milliseconds add .25.
    EXPECT_EQ(SyncStateValue::encodeDate(date), QByteArray("86400.25"));
    EXPECT_EQ(SyncStateValue::date(SyncStateValue::encodeDate(date)), date);
    EXPECT_EQ(SyncStateValue::string(SyncStateValue::encodeString(QStringLiteral("ÄB"))),
              QStringLiteral("ÄB"));
    EXPECT_EQ(SyncStateValue::flag(SyncStateValue::encodeFlag(true)), true);
    EXPECT_EQ(SyncStateValue::integer(SyncStateValue::encodeInteger(-5)), -5);
    EXPECT_EQ(SyncStateValue::uuid(SyncStateValue::encodeUuid(id)), id);
    // The stored form is a JSON string, so it has quotes around the upper-case identifier and no
    // braces.
    EXPECT_EQ(SyncStateValue::encodeUuid(id),
              QByteArray("\"" + id.toString(QUuid::WithoutBraces).toUpper().toUtf8() + "\""));
    EXPECT_EQ(SyncStateValue::transferProgress(SyncStateValue::encode(progress.toJson())), progress);
    EXPECT_EQ(SyncStateValue::value(QByteArray(R"({"b":[1,2]})")), json::decode(R"({"b":[1,2]})"));
}

TEST(SyncStateValue, PayloadOfAnotherFormFailsWithTheDecodingError) {
    using Kind = DecodingError::Kind;
    struct Case {
        const char* payload;
        std::function<void(const QVariant&)> read;
        Kind kind;
    };
    // The kind tells what was wrong. Text for a date or a number for a flag is a type mismatch;
    // 1.5 is a number but not a whole one, and a malformed identifier is still text, so both are
    // corrupted data. An empty payload is present but is not JSON, so it fails where a missing
    // payload would give nothing.
    const std::vector<Case> cases{
        {R"("2001-01-02")", [](const QVariant& p) { SyncStateValue::date(p); }, Kind::typeMismatch},
        {"1", [](const QVariant& p) { SyncStateValue::flag(p); }, Kind::typeMismatch},
        {"1.5", [](const QVariant& p) { SyncStateValue::integer(p); }, Kind::dataCorrupted},
        {R"("not-a-uuid")", [](const QVariant& p) { SyncStateValue::uuid(p); }, Kind::dataCorrupted},
        {R"({"received":1})", [](const QVariant& p) { SyncStateValue::transferProgress(p); },
         Kind::keyNotFound},
        {"", [](const QVariant& p) { SyncStateValue::string(p); }, Kind::dataCorrupted},
    };
    for (const Case& c : cases) {
        const QVariant payload(QByteArray(c.payload));
        EXPECT_EQ(decodingKind([&] { c.read(payload); }), c.kind) << c.payload;
    }
}
