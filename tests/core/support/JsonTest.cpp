/*
 * Pins down the exact text the JSON encoder writes and what the decoder accepts. Most tests go
 * through encode() and decode() together, so a change to number formatting, key order, string
 * escaping or the nesting limit shows up as a difference in bytes or as a lost value. Failures are
 * expected as Error with one code for unreadable text and another for values that cannot be
 * written.
 */
#include "core/support/Json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brovik;

TEST(Json, UnsignedSixtyFourBitValuesRoundTripExactly) {
    // The first two values lie above the signed 64-bit maximum, and the last is its minimum. Going
    // through a double would turn 18446744073709551615 into 18446744073709551616.
    for (const char* text : {"18446744073709551615", "9223372036854775808", "0", "-9223372036854775808"}) {
        const auto value = json::decode(text);
        EXPECT_EQ(json::encode(value), QByteArray(text)) << text;
    }
    json::Value v = std::uint64_t(18446744073709551615ULL);
    EXPECT_EQ(json::decode(json::encode(v)).get<std::uint64_t>(), 18446744073709551615ULL);
}

TEST(Json, ObjectKeysSortByCodePoint) {
    json::Value v = json::Value::object();
    v["b"] = 1;
    v["a"] = 2;
    v["B"] = 3;
    v["é"] = 4;
    // "B" is 0x42, "a" 0x61 and "é" U+00E9, so capitals come before small letters and accented
    // letters after both, whatever the locale's own order.
    EXPECT_EQ(json::encode(v), QByteArray("{\"B\":3,\"a\":2,\"b\":1,\"é\":4}"));
}

TEST(Json, OrderedObjectsKeepInsertionOrder) {
    json::OrderedValue v = json::OrderedValue::object();
    v["b"] = 1;
    v["a"] = 2;
    EXPECT_EQ(json::encode(v), QByteArray("{\"b\":1,\"a\":2}"));
}

TEST(Json, DoublesPrintInShortestRoundTripForm) {
    struct Case {
        double value;
        const char* text;
    };
    for (const Case& c : {Case{0.1, "0.1"}, Case{1e-7, "1e-07"}, Case{100.0, "100"}, Case{-2.5, "-2.5"},
                          Case{786000000.25, "786000000.25"}, Case{1.0 / 3.0, "0.3333333333333333"}}) {
        EXPECT_EQ(json::formatDouble(c.value), c.text);
        // get<double>() also converts from an integer, so the comparison holds for text without a
        // fraction, such as 100.
        EXPECT_EQ(json::decode(json::encode(json::Value(c.value))).get<double>(), c.value);
    }
}

TEST(Json, StringsEscapeTheSolidusAndKeepUnicode) {
    json::Value v = "a/b \"q\" \n é 🇩🇪";
    EXPECT_EQ(json::encode(v), QByteArray("\"a\\/b \\\"q\\\" \\n é 🇩🇪\""));
    EXPECT_EQ(json::decode(json::encode(v)).get<std::string>(), v.get<std::string>());
}

// The encoder's own escaping writes what the JSON library writes (with the
// solidus escaped as well), for every ASCII character and for text in several
// scripts; malformed UTF-8 is refused either way.
TEST(Json, StringEscapingMatchesTheLibraryAndRefusesMalformedText) {
    // The library leaves the solidus as it is, so replacing each one in its output gives the
    // expected text. The strict handler makes it throw on malformed UTF-8 instead of substituting
    // characters.
    auto reference = [](const std::string& s) {
        std::string text = nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        std::string out;
        for (char c : text)
            out += c == '/' ? std::string("\\/") : std::string(1, c);
        return QByteArray::fromStdString(out);
    };
    std::vector<std::string> samples;
    // Covers the control characters, the quote and the backslash; the letters on both sides show
    // that the escape leaves its neighbours alone.
    for (int c = 0; c < 0x80; ++c)
        samples.push_back(std::string("a") + char(c) + "z");
    // The length is given because the text begins with a zero byte, where a plain C string would
    // end.
    samples.push_back(std::string("\0\x1f\x7f", 3));
    // The escaped bytes are boundary characters: U+FEFF, the highest code point U+10FFFF, and
    // U+D7FF and U+E000 on either side of the surrogates.
    samples.push_back("é ß 中文 🇩🇪 \xef\xbb\xbf \xf4\x8f\xbf\xbf \xed\x9f\xbf \xee\x80\x80");
    samples.push_back("");
    for (const std::string& s : samples)
        EXPECT_EQ(json::encode(json::Value(s)), reference(s)) << s;

    // In turn: a lone continuation byte, overlong forms, the surrogate U+D800, another overlong
    // form, values above U+10FFFF, sequences cut short, and a wrong second byte.
    for (const char* bad :
         {"\x80", "a\xc0\x80", "\xc1\xbf", "\xe0\x80\x80", "\xed\xa0\x80", "\xf0\x80\x80\x80",
          "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xe2\x82", "\xc3", "\xe2\x28\xa1"}) {
        EXPECT_ANY_THROW(json::encode(json::Value(std::string(bad)))) << bad;
        EXPECT_ANY_THROW(reference(bad)) << bad;
    }
}

TEST(Json, MalformedTextThrowsTheReadError) {
    // Includes text after a complete value and a raw invalid byte inside a string, not only
    // unfinished documents.
    for (const char* text : {"", "{", "{\"a\":1} x", "[1,]", "\"\xff\""}) {
        try {
            json::decode(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const Error& e) {
            EXPECT_EQ(e.domain, CocoaError::domain);
            EXPECT_EQ(e.code, json::invalidJsonCode);
        }
    }
}

TEST(Json, Base64KeepsPaddingAndRejectsGarbage) {
    EXPECT_EQ(json::base64("ab"), "YWI=");
    EXPECT_EQ(json::fromBase64("YWI=").value(), QByteArray("ab"));
    EXPECT_FALSE(json::fromBase64("Y!I=").has_value());
}

TEST(ReferenceDate, CountsSecondsSinceTwoThousandOne) {
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(ReferenceDate::secondsSinceReference(reference), 0.0);
    EXPECT_EQ(ReferenceDate::secondsSinceReference(reference.addSecs(90)), 90.0);
    // Negative seconds reach back before the reference, and the fraction survives: -1.5 is 1500 ms
    // earlier.
    EXPECT_EQ(ReferenceDate::fromSecondsSinceReference(-1.5), reference.addMSecs(-1500));
}

TEST(Json, NestingDeeperThanTheLimitIsMalformedInReadsAndWrites) {
    const int limit = json::maximumNestingDepth;
    // nested(2) gives [[]], so the argument is the exact depth.
    auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    struct Case {
        QByteArray text;
        bool accepted;
    };
    // An object counts as a level just like an array: the key around nested(limit - 1) reaches the
    // limit exactly, and around nested(limit) it is one too deep.
    for (const Case& c :
         {Case{nested(limit), true}, Case{nested(limit + 1), false},
          Case{"{\"k\":" + nested(limit - 1) + "}", true}, Case{"{\"k\":" + nested(limit) + "}", false},
          // Brackets inside strings, escaped quotes among them, do not count.
          Case{"[\"" + QByteArray(100000, '[') + "\\\"" + QByteArray(100000, '{') + "\"]", true},
          Case{QByteArray(60000, '[') + '1' + QByteArray(60000, ']'), false},
          Case{QByteArray(1'000'000, '{'), false}}) {
        const std::string label = c.text.left(40).toStdString();
        EXPECT_EQ(json::nestsWithin(c.text), c.accepted) << label;
        try {
            const json::Value value = json::decode(c.text);
            EXPECT_TRUE(c.accepted) << label;
            // The texts hold no white space, so encoding must give back the same bytes.
            EXPECT_EQ(json::encode(value), c.text) << label;
            json::decodeOrdered(c.text);
        } catch (const Error& e) {
            EXPECT_FALSE(c.accepted) << label;
            EXPECT_EQ(e.code, json::invalidJsonCode) << label;
        }
    }

    // A value built in memory deeper than the limit is refused by the encoder.
    json::Value deep = 1;
    // Runs limit + 1 times and so wraps the number in one array too many. Its element deep[0] is
    // exactly at the limit and must still encode.
    for (int i = 0; i <= limit; ++i)
        deep = json::Value::array({std::move(deep)});
    try {
        json::encode(deep);
        ADD_FAILURE() << "encoded a value nested beyond the limit";
    } catch (const Error& e) {
        EXPECT_EQ(e.code, json::invalidValueCode);
    }
    EXPECT_NO_THROW(json::encode(deep[0]));
}
