/*
 * Pins down how ClipColor reads a color out of a text, writes it as hex and picks a foreground for
 * it. The first two tests send tables of texts through parse, which gives either a color or no
 * value, and the second table holds many near misses of the notations in the first. The last test
 * builds its colors directly, so its results do not depend on parsing.
 */
#include "core/model/ClipColor.h"

#include <gtest/gtest.h>

#include <vector>

using namespace brovik;

TEST(ClipColor, ParsesHexAndRgbNotations) {
    // Short hex doubles each digit, so #f0a is FF, 00, AA, which is 255, 0, 170. Letter case and
    // outer whitespace do not matter, and a component may carry a sign or leading zeros as long as
    // its value is in range: -0 is 0 and 007 is 7. Unicode spaces count as whitespace too.
    const std::vector<std::pair<const char16_t*, ClipColor>> readable = {
        {u"  #fff\n", {255, 255, 255}}, {u"#FfA500", {255, 165, 0}},
        {u"#f0a", {255, 0, 170}},       {u"RGB( 10 , 20 , 30 )", {10, 20, 30}},
        {u"rgb(+5,-0,007)", {5, 0, 7}}, {u"\u00a0rgb(1,\u20032,3)\u2029", {1, 2, 3}},
    };
    for (const auto& [text, color] : readable)
        EXPECT_EQ(ClipColor::parse(QString::fromUtf16(text)), color)
            << QString::fromUtf16(text).toStdString();
}

TEST(ClipColor, RejectsEverythingElse) {
    // Hex takes three or six ASCII digits, so a sign, a full-width digit or a letter with a
    // combining accent fails even where the length seems right. A component of 256 or one too
    // large for an integer is refused and not clamped.
    for (const char16_t* text : {u"#12345",
                                 u"#1234567",
                                 u"#",
                                 u"#GG0000",
                                 u"#+12345",
                                 u"ff0000",
                                 u"#\uff10\uff10\uff10",
                                 u"#ab\u0301c",
                                 u"rgb(256, 0, 0)",
                                 u"rgb(1, 2)",
                                 u"rgb(1, 2, 3, 4)",
                                 u"rgb(1,,3)",
                                 u"rgb(1, 2, 3",
                                 u"rgba(1, 2, 3, 1)",
                                 u"rgb(-1, 0, 0)",
                                 u"rgb(1 2, 0, 0)",
                                 u"rgb(99999999999999999999, 0, 0)",
                                 u"rgb(\uff11, 0, 0)",
                                 u"hsl(0, 0%, 0%)",
                                 u"red",
                                 u"",
                                 u"rgb()"}) {
        EXPECT_EQ(ClipColor::parse(QString::fromUtf16(text)), std::nullopt)
            << QString::fromUtf16(text).toStdString();
    }
    EXPECT_EQ(ClipColor::parse(std::nullopt), std::nullopt);
}

TEST(ClipColor, HexStringAndForeground) {
    EXPECT_EQ((ClipColor{255, 128, 0}.hexString()), QStringLiteral("#FF8000"));
    EXPECT_EQ((ClipColor{0, 0, 0}.hexString()), QStringLiteral("#000000"));
    EXPECT_TRUE((ClipColor{0, 0, 0}.prefersLightForeground()));
    // Brightness is weighted by channel: full blue alone still counts as dark, while red and green
    // together make yellow count as light.
    EXPECT_TRUE((ClipColor{0, 0, 255}.prefersLightForeground()));
    EXPECT_FALSE((ClipColor{255, 255, 255}.prefersLightForeground()));
    EXPECT_FALSE((ClipColor{255, 255, 0}.prefersLightForeground()));
    // Around the threshold: grey 117 has a luminance just below 0.179, grey 118 just above.
    EXPECT_TRUE((ClipColor{117, 117, 117}.prefersLightForeground()));
    EXPECT_FALSE((ClipColor{118, 118, 118}.prefersLightForeground()));
}
