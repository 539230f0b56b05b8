/*
 * Pins down the sync document format and its merge rules, from single values up to whole
 * documents. The value tests fix the JSON shape and the decoding errors, the revision test fixes
 * the order that decides conflicts, and the document tests cover encoding, keys and the mapping
 * from stored objects to fields. The last groups exercise applying(), which stamps local changes
 * with a new revision, and merged(), which combines two copies of a record. Small helpers build
 * documents under one shared key and turn thrown errors into values that can be compared.
 */
#include "core/sync/SyncDocument.h"
#include "core/support/JsonReader.h"
#include "core/sync/SyncFailure.h"

#include <gtest/gtest.h>

#include <limits>

using namespace brovik;

namespace {

// Runs text through the JSON parser and then the value decoder, and lets the errors of either pass
// to the caller.
SyncValue decodeValue(const char* text) {
    const json::Value value = json::decode(text);
    return SyncValue::fromJson(JsonReader(value));
}

// Returns the error so that a test can inspect its kind and description. When decoding succeeds,
// it records a non-fatal failure and returns a default error, so the caller's loop goes on to its
// next input.
Error decodeValueError(const char* text) {
    try {
        decodeValue(text);
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << "decoded " << text;
    return {};
}

// Turns a thrown sync failure into a plain value. An error of another type, or no error at all, is
// reported as a test failure, and the function still has to return something: `busy` differs from
// the `invalidRecord` that the callers here expect, so their comparison fails too.
SyncFailure failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const Error& error) {
        if (auto failure = SyncFailureError::from(error))
            return *failure;
        ADD_FAILURE() << "unexpected error " << error.what();
    }
    ADD_FAILURE() << "no failure";
    return SyncFailure::busy;
}

// The identifier is in upper case, the form that recordKey() is expected to produce.
const QString clippingKey = QStringLiteral("Clipping:6BA7B810-9DAD-11D1-80B4-00C04FD430C8");

SyncField field(const QString& text, quint64 counter, const char* writer) {
    return SyncField{SyncValue::string(text), SyncRevision{counter, QString::fromLatin1(writer)}};
}

// The key is the same for each document built here, which merged() requires, since it refuses a
// document with another key.
SyncDocument documentWith(SyncFields fields, QStringList alternateText = {}) {
    SyncDocument document = SyncDocument::empty(clippingKey);
    document.fields = std::move(fields);
    document.alternateText = std::move(alternateText);
    return document;
}

} // namespace

TEST(SyncValue, DecodesExactlyOneKindMemberAndIgnoresOthers) {
    EXPECT_EQ(decodeValue(R"({"null":{}})"), SyncValue::null());
    EXPECT_EQ(decodeValue(R"({"string":{"_0":"a"},"note":1})"), SyncValue::string(QStringLiteral("a")));
    // This is the lowest 64-bit signed number. It has to arrive exactly, so the range check must
    // not reject its own lower bound.
    EXPECT_EQ(decodeValue(R"({"integer":{"_0":-9223372036854775808}})"),
              SyncValue::integer(std::numeric_limits<qint64>::min()));
    EXPECT_EQ(decodeValue(R"({"date":{"_0":86400.5}})"), SyncValue::date(86400.5));
    // The length is passed explicitly because the first byte is zero and would otherwise end the
    // string at once.
    EXPECT_EQ(decodeValue(R"({"data":{"_0":"AAEC"}})"), SyncValue::data(QByteArray("\x00\x01\x02", 3)));

    // No member, two kinds, and only an unknown member all count as a wrong number of keys. An
    // unknown name is skipped when kinds are counted, so {"note":{}} has none, while "note" beside
    // "string" above does no harm.
    for (const char* text : {R"({})", R"({"string":{"_0":"a"},"integer":{"_0":1}})", R"({"note":{}})"}) {
        const Error error = decodeValueError(text);
        EXPECT_EQ(DecodingError::kindOf(error), DecodingError::Kind::typeMismatch) << text;
        EXPECT_EQ(DecodingError::debugDescription(error),
                  QStringLiteral("Invalid number of keys found, expected one."));
    }
    // A missing or mistyped payload, and values no kind can hold.
    for (const char* text : {R"({"integer":{}})", R"({"integer":{"_0":"1"}})", R"({"integer":{"_0":1.5}})",
                             R"({"integer":{"_0":9223372036854775808}})", R"({"string":{"_0":null}})",
                             R"({"data":{"_0":"not base64!"}})", R"({"null":1})", R"([])"}) {
        const Error error = decodeValueError(text);
        // Only the fact that it is a decoding error is checked, since the kind may differ between
        // these inputs. 9223372036854775808 is one more than a signed 64-bit integer can hold, and
        // 1.5 must not be rounded.
        EXPECT_TRUE(DecodingError::kindOf(error).has_value()) << text;
    }
}

TEST(SyncValue, EncodesEachKindUnderItsNameWithPayloadInUnderscoreZero) {
    // Expected bytes for each kind. A slash is written as \/, and a date is the number of seconds
    // since 1 January 2001 UTC, so midnight on 2 January gives 86400, without a fraction.
    const struct {
        SyncValue value;
        const char* json;
    } cases[] = {
        {SyncValue::null(), R"({"null":{}})"},
        {SyncValue::integer(42), R"({"integer":{"_0":42}})"},
        {SyncValue::string(QStringLiteral("a/b")), R"({"string":{"_0":"a\/b"}})"},
        {SyncValue::data(QByteArray("hello")), R"({"data":{"_0":"aGVsbG8="}})"},
        {SyncValue::date(QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC)), R"({"date":{"_0":86400}})"},
    };
    // Checks both directions: the exact bytes written, and that reading them gives the value back.
    for (const auto& c : cases) {
        EXPECT_EQ(json::encode(c.value.toJson()), QByteArray(c.json));
        EXPECT_EQ(decodeValue(c.json), c.value) << c.json;
    }
    // JSON has no way to write NaN, so encoding throws. The value is built inside the same
    // expression, which means the check passes whether building or encoding it throws.
    EXPECT_THROW(SyncValue::date(std::numeric_limits<double>::quiet_NaN()).toJson(), Error);
}

TEST(SyncValue, ValuesOfDifferentKindsNeverCompareEqual) {
    EXPECT_NE(SyncValue::integer(0), SyncValue::null());
    // Both hold the number 1, yet the kind is part of the comparison.
    EXPECT_NE(SyncValue::integer(1), SyncValue::date(1));
    EXPECT_NE(SyncValue::string(QString()), SyncValue::data(QByteArray()));
    EXPECT_EQ(SyncValue::date(0.25), SyncValue::date(0.25));
}

TEST(SyncRevision, OrdersByUnsignedCounterThenWriter) {
    // The counter decides first and the writer only breaks ties: (5, B) is above (5, A), and both
    // are above (4, Z) although Z is the highest writer.
    const SyncRevision a5{5, QStringLiteral("A")}, b5{5, QStringLiteral("B")}, z4{4, QStringLiteral("Z")};
    EXPECT_GT(b5, a5);
    EXPECT_GT(a5, z4);
    EXPECT_LT(z4, b5);
    // With a signed comparison 2^63 would turn negative and lose to 2^63 - 1. The writer Z on the
    // smaller side shows that the counter alone settles it.
    EXPECT_GT((SyncRevision{quint64(1) << 63, {}}),
              (SyncRevision{(quint64(1) << 63) - 1, QStringLiteral("Z")}));
    EXPECT_EQ(a5, (SyncRevision{5, QStringLiteral("A")}));
    // Writers compare by code point: U+1F600 sorts after U+FFFD although its first UTF-16 unit does not.
    EXPECT_GT((SyncRevision{1, QStringLiteral("😀")}), (SyncRevision{1, QStringLiteral("\uFFFD")}));
}

TEST(SyncDocument, PayloadSortsEveryObjectsMembers) {
    // The fields are given as title then byteCount, and the expected text has byteCount first, so
    // the order cannot come from the initializer.
    SyncDocument document =
        documentWith({{QStringLiteral("title"), field(QStringLiteral("T"), 2, "W")},
                      {QStringLiteral("byteCount"),
                       SyncField{SyncValue::integer(5), SyncRevision{1, QStringLiteral("W")}}}},
                     {QStringLiteral("x")});
    // The comparison is byte for byte: names sorted at each level, "revision" before "value", and
    // no spaces. A change in layout would make the same document encode to different bytes.
    EXPECT_EQ(
        document.encodedPayload(),
        QByteArray(
            R"({"alternateText":["x"],"deleted":false,"fields":{"byteCount":{"revision":{"counter":1,)"
            R"("writer":"W"},"value":{"integer":{"_0":5}}},"title":{"revision":{"counter":2,"writer":"W"},)"
            R"("value":{"string":{"_0":"T"}}}},"key":"Clipping:6BA7B810-9DAD-11D1-80B4-00C04FD430C8",)"
            R"("version":1})"));
    // An empty document still writes all its members, with version 1 and `deleted` false, because
    // decoding fails when one is absent.
    EXPECT_EQ(SyncDocument::empty(clippingKey).encodedPayload(),
              QByteArray(R"({"alternateText":[],"deleted":false,"fields":{},)"
                         R"("key":"Clipping:6BA7B810-9DAD-11D1-80B4-00C04FD430C8","version":1})"));
}

TEST(SyncDocument, PayloadRoundTripsFullCounterRange) {
    // Zero, 2^63 and 2^64 - 1 cover both ends and the point where a signed integer would overflow.
    // Passing through a double would round the largest one.
    for (quint64 counter : {quint64(0), quint64(1) << 63, std::numeric_limits<quint64>::max()}) {
        SyncDocument document =
            documentWith({{QStringLiteral("title"), field(QStringLiteral("T"), counter, "W")}});
        const SyncDocument decoded = SyncDocument::decodePayload(document.encodedPayload());
        EXPECT_EQ(decoded, document);
        // Checks the number itself, so the test does not rest on the equality operator alone.
        EXPECT_EQ(decoded.fields.at(QStringLiteral("title")).revision.counter, counter);
    }
    // Negative or fractional counters are no revisions.
    for (const char* counter : {"-1", "1.5", "18446744073709551616"}) {
        // The rest of this payload is well formed, which leaves the counter as the reason for the
        // error. The last value, 18446744073709551616, is 2^64, one above the unsigned range.
        const QByteArray payload =
            QByteArray(R"({"alternateText":[],"deleted":false,"fields":{"t":{"revision":)"
                       R"({"counter":)") +
            counter + R"(,"writer":"W"},"value":{"null":{}}}},"key":"k","version":1})";
        EXPECT_THROW(SyncDocument::decodePayload(payload), Error) << counter;
    }
}

TEST(SyncDocument, DecodingRequiresAllFiveMembersAndIgnoresOthers) {
    json::Value full = SyncDocument::empty(clippingKey).toJson();
    // Adds an unknown member, which must not change the decoded result. It also stays in the
    // partial copies below, so it never makes up for a missing member.
    full["extra"] = 1;
    EXPECT_EQ(SyncDocument::fromJson(JsonReader(full)), SyncDocument::empty(clippingKey));
    for (const char* member : {"version", "key", "fields", "deleted", "alternateText"}) {
        // Starts again from the full object, so exactly one required member is absent in each
        // round.
        json::Value partial = full;
        partial.erase(member);
        try {
            SyncDocument::fromJson(JsonReader(partial));
            ADD_FAILURE() << "decoded without " << member;
        } catch (const Error& error) {
            EXPECT_EQ(DecodingError::kindOf(error), DecodingError::Kind::keyNotFound) << member;
        }
    }
    // The closing brace is missing, so this is broken JSON and not merely an incomplete document.
    EXPECT_THROW(SyncDocument::decodePayload("{\"version\":1"), Error);
}

TEST(SyncDocument, EqualityCaresAboutAlternateTextOrderNotFieldOrder) {
    // The order of alternate texts counts in equality, so code that produces such a list needs a
    // fixed order for two devices to end up equal. merged() sorts it, as tested further down.
    EXPECT_NE(documentWith({}, {QStringLiteral("a"), QStringLiteral("b")}),
              documentWith({}, {QStringLiteral("b"), QStringLiteral("a")}));
    // The input lists b before a while the document below is filled a first, and both must compare
    // equal. The key "k" has no identifier part, so decoding does not insist on one.
    SyncDocument decoded =
        SyncDocument::decodePayload(R"({"version":1,"key":"k","deleted":false,"alternateText":[],"fields":{)"
                                    R"("b":{"value":{"null":{}},"revision":{"counter":1,"writer":"W"}},)"
                                    R"("a":{"value":{"null":{}},"revision":{"counter":1,"writer":"W"}}}})");
    SyncDocument built = SyncDocument::empty(QStringLiteral("k"));
    built.fields[QStringLiteral("a")] = SyncField{SyncValue::null(), SyncRevision{1, QStringLiteral("W")}};
    built.fields[QStringLiteral("b")] = SyncField{SyncValue::null(), SyncRevision{1, QStringLiteral("W")}};
    EXPECT_EQ(decoded, built);
}

TEST(SyncDocument, KeysNameEntityAndIdentifier) {
    // The entity is the text before the first colon, or the whole key if there is no colon:
    // "A:B:C" gives "A".
    EXPECT_EQ(SyncDocument::entityName(clippingKey), QStringLiteral("Clipping"));
    EXPECT_EQ(SyncDocument::entityName(u"Pinboard"), QStringLiteral("Pinboard"));
    EXPECT_EQ(SyncDocument::entityName(u"A:B:C"), QStringLiteral("A"));
    // Parsed from lower case, yet the key built from it must be in upper case. Otherwise one
    // object would get two different record keys.
    const QUuid id = QUuid::fromString(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
    EXPECT_EQ(SyncDocument::identifier(clippingKey), id);
    EXPECT_EQ(SyncDocument::recordKey(SyncDocument::clippingEntity, id), clippingKey);
    // A malformed or absent identifier gives an empty optional, not an error, so callers have to
    // check the result.
    EXPECT_FALSE(SyncDocument::identifier(u"Clipping:not-a-uuid").has_value());
    EXPECT_FALSE(SyncDocument::identifier(u"Clipping").has_value());
}

TEST(SyncDocument, FieldsOfMapsAttributesAndTheClipGroup) {
    const QUuid groupID = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-0000000000AB"));
    // A clipping with one attribute of each type, an unset title and no group.
    SyncObjectState clipping;
    clipping.entityName = SyncDocument::clippingEntity;
    clipping.attributes = {
        {QStringLiteral("id"), SyncObjectState::AttributeType::string, QStringLiteral("ignored")},
        {QStringLiteral("title"), SyncObjectState::AttributeType::string, QVariant()},
        {QStringLiteral("textContent"), SyncObjectState::AttributeType::string, QStringLiteral("hi")},
        {QStringLiteral("createdAt"), SyncObjectState::AttributeType::date,
         QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC)},
        {QStringLiteral("binaryContent"), SyncObjectState::AttributeType::binary, QByteArray("b")},
        {QStringLiteral("typeRaw"), SyncObjectState::AttributeType::integer, QVariant::fromValue<qint16>(2)},
    };
    // The full mapping leaves out `id`, which the record key already carries. An unset attribute
    // becomes an explicit null instead of being dropped, and so does the missing group, so a
    // cleared value can be told from one that was never recorded. The 16-bit 2 becomes an ordinary
    // integer value.
    EXPECT_EQ(SyncDocument::fieldsOf(clipping, false),
              (SyncFieldValues{{QStringLiteral("title"), SyncValue::null()},
                               {QStringLiteral("textContent"), SyncValue::string(QStringLiteral("hi"))},
                               {QStringLiteral("createdAt"), SyncValue::date(86400)},
                               {QStringLiteral("binaryContent"), SyncValue::data("b")},
                               {QStringLiteral("typeRaw"), SyncValue::integer(2)},
                               {QStringLiteral("pinboard"), SyncValue::null()}}));

    // Changed-only: nothing changed gives nothing; a new group gives just the group.
    EXPECT_TRUE(SyncDocument::fieldsOf(clipping, true).empty());
    // The group is not in the attribute list. It has its own member and is reported when
    // `pinboard` is among the changed keys, written as an upper-case identifier without braces.
    clipping.pinboardID = groupID;
    clipping.changedKeys = {QStringLiteral("pinboard")};
    EXPECT_EQ(SyncDocument::fieldsOf(clipping, true),
              (SyncFieldValues{{QStringLiteral("pinboard"),
                                SyncValue::string(QStringLiteral("00000000-0000-0000-0000-0000000000AB"))}}));

    SyncObjectState group;
    group.entityName = SyncDocument::pinboardEntity;
    group.attributes = {
        {QStringLiteral("name"), SyncObjectState::AttributeType::string, QStringLiteral("Work")}};
    // `clippings` is marked as changed but must yield no field: membership is recorded on the
    // clipping's side, through its `pinboard` field. A group therefore gives only its name in both
    // modes, and no `pinboard` entry of its own.
    group.changedKeys = {QStringLiteral("name"), QStringLiteral("clippings")};
    EXPECT_EQ(SyncDocument::fieldsOf(group, false),
              (SyncFieldValues{{QStringLiteral("name"), SyncValue::string(QStringLiteral("Work"))}}));
    EXPECT_EQ(SyncDocument::fieldsOf(group, true), SyncDocument::fieldsOf(group, false));
}

TEST(SyncDocumentApplying, SetsNamedFieldsUnderTheNextCounter) {
    SyncDocument document = SyncDocument::empty(clippingKey);
    // With no fields yet, the highest counter counts as 0, so the first change gets 1.
    document.applying({{QStringLiteral("title"), SyncValue::string(QStringLiteral("A"))}},
                      QStringLiteral("W"));
    EXPECT_EQ(document.fields, (SyncFields{{QStringLiteral("title"), field(QStringLiteral("A"), 1, "W")}}));

    document = documentWith({{QStringLiteral("title"), field(QStringLiteral("A"), 3, "X")},
                             {QStringLiteral("name"), field(QStringLiteral("N"), 7, "Y")}},
                            {QStringLiteral("alt")});
    // The next counter is one above the highest in the whole document, not above that of the
    // changed field. Here title is at 3 and name at 7, so the change is stamped 8, and both fields
    // set together share it.
    document.applying({{QStringLiteral("title"), SyncValue::string(QStringLiteral("B"))},
                       {QStringLiteral("preview"), SyncValue::null()}},
                      QStringLiteral("W"));
    EXPECT_EQ(document.fields.at(QStringLiteral("title")), field(QStringLiteral("B"), 8, "W"));
    EXPECT_EQ(document.fields.at(QStringLiteral("preview")),
              (SyncField{SyncValue::null(), SyncRevision{8, QStringLiteral("W")}}));
    // A field that was not named keeps its value, counter and writer, so the change does not claim
    // an edit that never happened.
    EXPECT_EQ(document.fields.at(QStringLiteral("name")), field(QStringLiteral("N"), 7, "Y"));
    EXPECT_EQ(document.alternateText, QStringList{QStringLiteral("alt")});
}

TEST(SyncDocumentApplying, LeavesTombstonesAloneAndRefusesAnExhaustedCounter) {
    SyncDocument tombstone = SyncDocument::empty(clippingKey);
    tombstone.deleted = true;
    const SyncDocument before = tombstone;
    // A deleted record takes no further edits, and the call returns quietly instead of failing.
    tombstone.applying({{QStringLiteral("title"), SyncValue::null()}}, QStringLiteral("W"));
    EXPECT_EQ(tombstone, before);

    // One more than the highest counter would wrap round to 0, and the new value would then lose
    // to the old one.
    SyncDocument exhausted = documentWith(
        {{QStringLiteral("title"), field(QStringLiteral("A"), std::numeric_limits<quint64>::max(), "X")}});
    const SyncDocument original = exhausted;
    // The check comes before the values are looked at, so even an empty change is refused. In both
    // cases the document must come out unchanged.
    for (const SyncFieldValues& values :
         {SyncFieldValues{},
          SyncFieldValues{{QStringLiteral("title"), SyncValue::string(QStringLiteral("B"))}}}) {
        EXPECT_EQ(failureOf([&] { exhausted.applying(values, QStringLiteral("W")); }),
                  SyncFailure::invalidRecord);
        EXPECT_EQ(exhausted, original);
    }
}

TEST(SyncDocumentMerged, HigherRevisionWinsFieldByField) {
    struct Case {
        SyncField local, incoming, expected;
    };
    // The unequal pairs appear in both directions, because two devices merging each other's copy
    // must reach the same winner whichever side is local.
    const Case cases[] = {
        {field("A", 4, "A"), field("B", 4, "B"), field("B", 4, "B")}, // same counter: writer B sorts after A
        {field("B", 4, "B"), field("A", 4, "A"), field("B", 4, "B")},
        {field("X", 9, "X"), field("Y", 5, "Y"), field("X", 9, "X")}, // counter beats writer
        {field("Y", 5, "Y"), field("X", 9, "X"), field("X", 9, "X")},
        {field("S", 3, "W"), field("S", 3, "W"), field("S", 3, "W")}, // identical
    };
    for (const Case& c : cases) {
        // Each side also has a field the other lacks. Both must survive, since absence on one side
        // does not mean removal.
        SyncDocument local = documentWith(
            {{QStringLiteral("title"), c.local}, {QStringLiteral("onlyLocal"), field("L", 1, "A")}});
        const SyncDocument incoming = documentWith(
            {{QStringLiteral("title"), c.incoming}, {QStringLiteral("onlyIncoming"), field("I", 1, "B")}});
        local.merged(incoming);
        EXPECT_EQ(local.fields, (SyncFields{{QStringLiteral("title"), c.expected},
                                            {QStringLiteral("onlyLocal"), field("L", 1, "A")},
                                            {QStringLiteral("onlyIncoming"), field("I", 1, "B")}}));
        // The title differs between the sides, but only `textContent` keeps the losing text.
        EXPECT_TRUE(local.alternateText.isEmpty());
    }

    // Merging an equal copy changes nothing, so a record that arrives twice does no harm. The text
    // "t" is not added to the alternates either, as there is no conflict.
    SyncDocument self =
        documentWith({{QStringLiteral("textContent"), field("t", 2, "A")}}, {QStringLiteral("a")});
    const SyncDocument copy = self;
    self.merged(copy);
    EXPECT_EQ(self, copy);
}

TEST(SyncDocumentMerged, RefusesForeignDocumentsAndConflictingRevisionsUnchanged) {
    // In the conflicting document below, title has the same revision (4, A) but another value. No
    // rule can pick a winner there, so merging must fail.
    const SyncDocument local = documentWith(
        {{QStringLiteral("title"), field("A", 4, "A")}, {QStringLiteral("name"), field("N", 1, "A")}});
    SyncDocument otherVersion = local;
    otherVersion.version = 2;
    SyncDocument otherKey = local;
    otherKey.key = QStringLiteral("Clipping:00000000-0000-0000-0000-000000000001");
    // A newer field merged before the conflict must not leak into the result either.
    SyncDocument conflicting = documentWith(
        {{QStringLiteral("name"), field("M", 9, "B")}, {QStringLiteral("title"), field("other", 4, "A")}});
    for (const SyncDocument& incoming : {otherVersion, otherKey, conflicting}) {
        // Each round starts from a fresh copy, so a change left by one refused merge could not
        // hide in the next.
        SyncDocument target = local;
        EXPECT_EQ(failureOf([&] { target.merged(incoming); }), SyncFailure::invalidRecord);
        EXPECT_EQ(target, local);
    }
}

TEST(SyncDocumentMerged, ConcurrentTextEditsKeepBothTexts) {
    // Writer X wrote "one" at counter 3 and writer Y wrote "two" at 4. Y's field wins by its
    // counter, and both texts go into the alternates, the winner included.
    SyncDocument local = documentWith({{QStringLiteral("textContent"), field("one", 3, "X")}});
    local.merged(documentWith({{QStringLiteral("textContent"), field("two", 4, "Y")}}));
    EXPECT_EQ(local.fields.at(QStringLiteral("textContent")), field("two", 4, "Y"));
    EXPECT_EQ(local.alternateText, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));

    // The local text wins, yet both are kept; a null text adds nothing.
    local = documentWith({{QStringLiteral("textContent"), field("zeta", 9, "X")}});
    // The incoming null has counter 4 and loses to 9. It still comes from another writer, so this
    // does reach the conflict case, but only "zeta" is text that can be kept.
    local.merged(documentWith({{QStringLiteral("textContent"),
                                SyncField{SyncValue::null(), SyncRevision{4, QStringLiteral("Y")}}}}));
    EXPECT_EQ(local.alternateText, QStringList{QStringLiteral("zeta")});

    // One writer, equal texts, or another field: no alternate text.
    for (const auto& [name, theirs] :
         {std::pair{"textContent", field("two", 4, "X")}, std::pair{"textContent", field("one", 4, "Y")},
          std::pair{"title", field("two", 4, "Y")}}) {
        local = documentWith({{QString::fromLatin1(name), field("one", 3, "X")}});
        // Local is always "one" at (3, X). The first case is a later edit by the same writer,
        // which simply replaces its own text; the second has nothing to lose, and the third is not
        // the text field.
        local.merged(documentWith({{QString::fromLatin1(name), theirs}}));
        EXPECT_TRUE(local.alternateText.isEmpty()) << name;
    }

    local = documentWith({}, {QStringLiteral("b"), QStringLiteral("a")});
    // The lists are joined without duplicates and sorted: b, a and a, c give a, b, c. Sorting
    // makes the result the same on both devices, which equality needs because it compares order.
    local.merged(documentWith({}, {QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(local.alternateText,
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST(SyncDocumentMerged, TombstonesWinBothWays) {
    SyncDocument tombstone = SyncDocument::empty(clippingKey);
    tombstone.deleted = true;
    // The highest counter here is 99 and the tombstone has no fields at all, so deletion cannot be
    // winning by revision.
    const SyncDocument live =
        documentWith({{QStringLiteral("textContent"), field("t", 99, "Z")}}, {QStringLiteral("alt")});

    SyncDocument local = tombstone;
    // The live fields and alternate text must not be copied into the tombstone, or deleted content
    // would come back with it.
    local.merged(live);
    EXPECT_EQ(local, tombstone);

    local = live;
    // In the other direction the live document becomes equal to the tombstone, so its fields and
    // alternate text are dropped as well.
    local.merged(tombstone);
    EXPECT_EQ(local, tombstone);
}
