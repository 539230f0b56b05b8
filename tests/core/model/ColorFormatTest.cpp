/*
 * Checks that a picked colour is written correctly in each text format, and that such text is
 * recognised and read back as a colour. The tests go from fixed examples of writing, through text
 * accepted or refused from elsewhere, to sweeps that feed written text straight back into the
 * reader. Recognising and reading are held to agree: text counts as a colour code exactly when a
 * colour can be read from it. The last tests cover the picked colour as a value, with its id,
 * equality and JSON form, where malformed input gives no colour.
 */
#include "core/model/ColorFormat.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <vector>

using namespace brovik;

namespace {

// Arguments have to lie in 0 to 255, since the casts would wrap larger values: 256 would become 0.
// The fixed time of 1500 ms makes ids and JSON predictable, and is the 1.5 seen in the id test.
PickedColor color(int red, int green, int blue, int alpha = 255) {
    return PickedColor{std::uint8_t(red), std::uint8_t(green), std::uint8_t(blue), std::uint8_t(alpha),
                       QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC)};
}

// Puts the process in a German locale, whose decimal separator is a comma.
class GermanLocale {
public:
    // Qt and the C library keep separate locales, so both are switched. If the system does not
    // have the C locale, setlocale() changes nothing and just the Qt half applies.
    GermanLocale() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    }
    // Undoes both switches when the test ends, also after a failed ASSERT, so that later tests do
    // not inherit the comma.
    ~GermanLocale() {
        std::setlocale(LC_NUMERIC, "C");
        QLocale::setDefault(previous_);
    }

private:
    // A default-constructed QLocale copies the current default. Members are initialised before the
    // constructor body runs, so this holds the locale from before the switch.
    QLocale previous_;
};

} // namespace

TEST(ColorFormat, WritesEachFormatWithAPointWhateverTheLocale) {
    GermanLocale german;
    const std::vector<std::pair<ColorFormat, const char*>> expected = {
        {ColorFormat::hex, "#FF8000"},
        {ColorFormat::hexLowercase, "#ff8000"},
        {ColorFormat::hexPlain, "FF8000"},
        {ColorFormat::rgb, "rgb(255, 128, 0)"},
        {ColorFormat::rgba, "rgba(255, 128, 0, 1.00)"},
        {ColorFormat::hsl, "hsl(30, 100%, 50%)"},
        {ColorFormat::swiftUI, "Color(red: 1.000, green: 0.502, blue: 0.000)"},
    };
    // Fatal on a mismatch, as the loop indexes both lists together. A new format has to be added
    // to the table, at the same position.
    ASSERT_EQ(ColorFormat::allCases().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ColorFormat::allCases()[i], expected[i].first);
        EXPECT_EQ(expected[i].first.string(color(255, 128, 0)), QString::fromLatin1(expected[i].second));
    }
}

TEST(ColorFormat, HslRgbaAndSwiftUIDetails) {
    // For (18, 52, 86) the largest channel is 86 and the smallest 18. Lightness is 104/510, or
    // 20%, saturation 68/104, or 65%, and the hue 60 × (4 − 34/68) = 210. For (255, 0, 128) the
    // hue comes out near −30 and has to wrap to 330. Greys have no hue and are written with 0.
    const std::vector<std::pair<PickedColor, const char*>> hsl = {
        {color(18, 52, 86), "hsl(210, 65%, 20%)"},  {color(255, 0, 255), "hsl(300, 100%, 50%)"},
        {color(255, 255, 255), "hsl(0, 0%, 100%)"}, {color(128, 128, 128), "hsl(0, 0%, 50%)"},
        {color(0, 0, 0), "hsl(0, 0%, 0%)"},         {color(255, 0, 128), "hsl(330, 100%, 50%)"},
        {color(0, 255, 0), "hsl(120, 100%, 50%)"},  {color(255, 255, 0), "hsl(60, 100%, 50%)"},
    };
    for (const auto& [c, text] : hsl)
        EXPECT_EQ(ColorFormat(ColorFormat::hsl).string(c), QString::fromLatin1(text)) << text;
    // 128/255 is 0.502, which two decimals show as 0.50.
    EXPECT_TRUE(ColorFormat(ColorFormat::rgba).string(color(1, 2, 3, 128)).endsWith(QStringLiteral("0.50)")));
    EXPECT_EQ(ColorFormat(ColorFormat::rgba).string(color(1, 2, 3, 0)),
              QStringLiteral("rgba(1, 2, 3, 0.00)"));
    EXPECT_EQ(ColorFormat(ColorFormat::swiftUI).string(color(18, 52, 86)),
              QStringLiteral("Color(red: 0.071, green: 0.204, blue: 0.337)"));
}

TEST(ColorFormat, TitlesAreTheRawValues) {
    for (ColorFormat format : ColorFormat::allCases()) {
        // The raw value has to lead back to its format, since it serves as the id as well.
        EXPECT_EQ(ColorFormat::fromRawValue(format.rawValue()), format);
        EXPECT_EQ(format.id(), format.rawValue());
    }
    EXPECT_EQ(ColorFormat(ColorFormat::rgba).rawValue(), QStringLiteral("RGBA (255, 255, 255, 1.00)"));
    // The lookup wants the whole raw value; a bare format name finds nothing.
    EXPECT_EQ(ColorFormat::fromRawValue(u"rgb"), std::nullopt);
    EXPECT_EQ(ColorFormat::fromRawValue(u"hex (#FFFFFF)"), std::nullopt);
}

TEST(ColorFormat, RecognisesColourCodes) {
    // Spaces around the text and between the numbers are allowed, as are fullwidth digits. The
    // function name rgb may be in capitals. Numbers in rgba() may go up to 999, although a channel
    // ends at 255.
    for (const char16_t* text : {
             u"#abc",
             u"ABCDEF",
             u"rgba(255, 128, 0, 0.50)",
             u"hsl(210, 65%, 20%)",
             u"Color(red: 0.071, green: 0.204, blue: 0.337)",
             u"  RGB( 10 , 20 , 30 )\n",
             u"\uff21\uff22\uff23\uff24\uff25\uff26", // fullwidth hex digits
             u"rgba(\uff12\uff15\uff15, 0, 0, 1)",    // fullwidth decimal digits
             u"hsl(\u00a0210, 65%,\u200320%)",        // no-break and em spaces
             u"rgba(999, 999, 999, 1.000)",
             u"Color(red: 1, green: 0, blue: 0.5)",
         }) {
        EXPECT_TRUE(ColorFormat::isColourCode(QString::fromUtf16(text)))
            << QString::fromUtf16(text).toStdString();
    }
    // Near misses, with one thing off in each: percent signs left out, an alpha or channel above
    // 1, five digits in place of six, text after the bracket. rgb() stops at 255, unlike rgba(),
    // and a vertical tab does not count as a space.
    for (const char16_t* text : {
             u"rgba(255, 128, 0, 1.5)",
             u"hsl(210, 65, 20)",
             u"color(red: 1, green: 1, blue: 1)",
             u"ABCDE",
             u"#12345",
             u"#GG0000",
             u"rgb(256, 0, 0)",
             u"ABCDEG",
             u"rgba(1,\u000b2, 3, 1)",
             u"rgba(1000, 0, 0, 1)",
             u"hsl(1, 2%, 3%)x",
             u"Color(red: 1.1, green: 0, blue: 0)",
             u"",
         }) {
        EXPECT_FALSE(ColorFormat::isColourCode(QString::fromUtf16(text)))
            << QString::fromUtf16(text).toStdString();
    }
}

TEST(ColorFormat, EveryWrittenColourIsAColourCode) {
    for (ColorFormat format : ColorFormat::allCases()) {
        // The steps 15, 17 and 51 all divide 255, so each channel reaches both 0 and 255. That
        // makes 18 × 16 × 6 = 1,728 colours for each format.
        for (int r = 0; r < 256; r += 15) {
            for (int g = 0; g < 256; g += 17) {
                for (int b = 0; b < 256; b += 51) {
                    // The alpha varies with the colour, and the remainder keeps it within 0 to
                    // 255.
                    const QString text = format.string(color(r, g, b, (r + g) % 256));
                    ASSERT_TRUE(ColorFormat::isColourCode(text)) << text.toStdString();
                }
            }
        }
    }
}

TEST(ColorFormat, EveryWrittenColourReadsBackAsItsColour) {
    for (ColorFormat format : ColorFormat::allCases()) {
        // hsl() keeps whole degrees and percents: a channel may move a little.
        const int tolerance = format == ColorFormat::hsl ? 3 : 0;
        for (int r = 0; r < 256; r += 15) {
            for (int g = 0; g < 256; g += 17) {
                for (int b = 0; b < 256; b += 51) {
                    const QString text = format.string(color(r, g, b, 128));
                    // The other formats lose nothing: three decimals are off by at most 0.0005,
                    // which is about 0.13 of a channel step, so rounding finds the original value.
                    // Alpha is not compared, as most formats do not write it.
                    const std::optional<ClipColor> read = ColorFormat::colourOf(text);
                    ASSERT_TRUE(read) << text.toStdString();
                    EXPECT_LE(std::abs(read->red - r), tolerance) << text.toStdString();
                    EXPECT_LE(std::abs(read->green - g), tolerance) << text.toStdString();
                    EXPECT_LE(std::abs(read->blue - b), tolerance) << text.toStdString();
                }
            }
        }
    }
}

TEST(ColorFormat, ColourOfCodesFromOtherPrograms) {
    // An empty hex means that no colour can be read. For hsl(210, 50%, 40%) the channels run from
    // 0.2 to 0.6 with green halfway at 0.4, giving 51, 102 and 153, or #336699. In #abc each digit
    // is doubled.
    const struct {
        const char16_t* text;
        std::optional<QString> hex;
    } cases[] = {
        {u"#abc", QStringLiteral("#AABBCC")},
        {u"  hsl(210, 50%, 40%)\n", QStringLiteral("#336699")},
        {u"hsl(0, 0%, 100%)", QStringLiteral("#FFFFFF")},
        {u"hsl(360, 100%, 50%)", QStringLiteral("#FF0000")}, // a full turn is red again
        {u"rgba(255, 128, 0, 0.50)", QStringLiteral("#FF8000")},
        {u"rgba(300, 0, 0, 1)", QStringLiteral("#FF0000")}, // past the range: its top
        {u"Color(red: 0.071, green: 0.204, blue: 0.337)", QStringLiteral("#123456")},
        {u"\uFF26\uFF26\uFF18\uFF10\uFF10\uFF10", QStringLiteral("#FF8000")}, // fullwidth digits
        {u"facade", QStringLiteral("#FACADE")}, // a code by form; the cards decide by source
        {u"hsl(210, 65, 20)", std::nullopt},
        {u"#abcd", std::nullopt},
        {u"not a colour", std::nullopt},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const std::optional<ClipColor> colour = ColorFormat::colourOf(text);
        EXPECT_EQ(colour ? std::optional<QString>(colour->hexString()) : std::nullopt, c.hex)
            << text.toStdString();
        // Keeps the two functions in step, for accepted and refused text alike.
        EXPECT_EQ(colour.has_value(), ColorFormat::isColourCode(text)) << text.toStdString();
    }
}

TEST(PickedColor, IdJsonAndEquality) {
    const PickedColor c = color(255, 128, 0);
    // The id joins the four channels and the time in seconds, so the same colour picked twice gets
    // two ids. A whole second keeps its ".0".
    EXPECT_EQ(c.id(), QStringLiteral("255-128-0-255-1.5"));
    PickedColor atOneSecond = c;
    atOneSecond.pickedAt = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
    EXPECT_EQ(atOneSecond.id(), QStringLiteral("255-128-0-255-1.0"));
    atOneSecond.pickedAt = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    EXPECT_EQ(atOneSecond.id(), QStringLiteral("255-128-0-255-1700000000.123"));
    // Only the time differs between these two, so it has to take part in equality.
    EXPECT_NE(c, atOneSecond);
    EXPECT_NE(qHash(c), qHash(atOneSecond));
    EXPECT_EQ(PickedColor::sourceAppName, QStringLiteral("Pandelworth Colour Picker"));

    const json::Value encoded = c.toJson();
    // Times in the JSON are seconds counted from 978307200 in Unix time. 1.5 is therefore written
    // as a negative number, and a stored 0 reads back as that moment.
    EXPECT_EQ(encoded.at("pickedAt").get<double>(), 1.5 - 978307200);
    EXPECT_EQ(encoded.at("alpha").get<int>(), 255);
    EXPECT_EQ(PickedColor::fromJson(encoded), c);
    // A whole number written as 1.0 is accepted for a channel, and an unknown key is ignored.
    EXPECT_EQ(PickedColor::fromJson(
                  json::decode(R"({"red":1.0,"green":2,"blue":3,"alpha":4,"pickedAt":0,"extra":true})")),
              (PickedColor{1, 2, 3, 4, QDateTime::fromSecsSinceEpoch(978307200, Qt::UTC)}));
}

TEST(PickedColor, RefusesMalformedJson) {
    // One bad or missing field refuses the whole object. Values are not clamped, rounded or
    // converted: 300, 1.5, "1" and true all fail as channels. 1e300 is a valid JSON number but far
    // too large for a date.
    for (const char* text : {
             R"({"red":1,"green":2,"blue":3,"alpha":300,"pickedAt":0})",
             R"({"red":-1,"green":2,"blue":3,"alpha":4,"pickedAt":0})",
             R"({"red":1.5,"green":2,"blue":3,"alpha":4,"pickedAt":0})",
             R"({"red":"1","green":2,"blue":3,"alpha":4,"pickedAt":0})",
             R"({"red":true,"green":2,"blue":3,"alpha":4,"pickedAt":0})",
             R"({"green":2,"blue":3,"alpha":4,"pickedAt":0})",
             R"({"red":1,"green":2,"blue":3,"alpha":4})",
             R"({"red":1,"green":2,"blue":3,"alpha":4,"pickedAt":"2024"})",
             R"({"red":1,"green":2,"blue":3,"alpha":4,"pickedAt":1e300})",
             R"([1,2,3,4,0])",
         }) {
        EXPECT_EQ(PickedColor::fromJson(json::decode(text)), std::nullopt) << text;
    }
}
