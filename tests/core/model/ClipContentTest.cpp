/*
 * Checks how clipboard data becomes a ClipContent and what is then derived from it. Input goes
 * through classify or one of the direct factories, and the tests read back the type, preview,
 * plain text, byte count and checksum. They keep three comparisons apart: the checksum over the
 * raw bytes, operator== over type and payload, and isEquivalent, which also accepts other line
 * endings and other encodings of the same pixels. Helpers at the top build small images in memory,
 * so no picture files are needed.
 */
#include "core/model/ClipContent.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// Gives the encoded bytes of an image without touching the disk. A quality of -1 leaves the choice
// to the format's writer, and the transformation is passed to the writer instead of being applied
// to the pixels here.
QByteArray encode(const QImage& image, const char* format, int quality = -1,
                  QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The writer needs a device open for writing, and the buffer writes straight into bytes, which
    // is what gets returned.
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setTransformation(transformation);
    EXPECT_TRUE(writer.write(image)) << qPrintable(writer.errorString());
    return bytes;
}

// A small picture with distinct, partly transparent pixels, so a decoder that
// drops alpha, swaps channels or mirrors rows changes the digest.
QImage samplePicture() {
    QImage image(7, 5, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        // The factors keep each channel within 0 to 255 for the 7 by 5 size: at x = 6, y = 4 the
        // color is 180, 200, 80 with alpha 155. A larger picture would need smaller factors.
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor(x * 30, y * 50, 200 - x * 20, 255 - (x + y) * 10));
    }
    return image;
}

// Computes the CRC-32 that PNG chunks carry, bit by bit and without a table. The register starts
// with all bits set and is inverted at the end.
quint32 crc32(QByteArrayView bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : bytes) {
        crc ^= quint8(byte);
        // Subtracting the lowest bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is mixed in just when the bit shifted out is 1.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The PNG with an animation control chunk (two frames) right after its header chunk.
QByteArray withAnimationControl(const QByteArray& png) {
    // The type name comes first in this array because a PNG chunk's CRC covers the type and the
    // data but not the length, so crc32 can run over the array as it is.
    QByteArray chunk("acTL");
    char numbers[8];
    // PNG numbers are big-endian. The first is the number of frames, the second the number of
    // plays, where 0 means looping without end.
    qToBigEndian<quint32>(2, numbers);
    qToBigEndian<quint32>(0, numbers + 4);
    chunk.append(numbers, 8);
    char length[4];
    qToBigEndian<quint32>(8, length);
    char crc[4];
    qToBigEndian<quint32>(crc32(chunk), crc);
    // The parts are the signature (8), then the header chunk's length (4), type (4), data (13) and
    // CRC (4), 33 bytes in all. The new chunk must go after them, since the header has to be the
    // first chunk.
    const qsizetype afterHeader = 8 + 4 + 4 + 13 + 4;
    return png.left(afterHeader) + QByteArray(length, 4) + chunk + QByteArray(crc, 4) + png.mid(afterHeader);
}

// A 1x1 GIF with the given number of frames.
QByteArray gif(int frames) {
    QByteArray bytes = QByteArray::fromHex("474946383961010001008000000000"
                                           "00ffffff");
    // The same block is added for each frame, so gif(1) and gif(2) differ in nothing but the
    // number of frames.
    for (int i = 0; i < frames; ++i)
        bytes += QByteArray::fromHex("21f904000a0000002c000000000100010000020244010"
                                     "0");
    return bytes + QByteArray::fromHex("3b");
}

QUrl file(const char* path) {
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

} // namespace

TEST(ClipType, RawValuesZeroToThreeOnly) {
    EXPECT_EQ(clipTypeFromRaw(0), ClipType::text);
    EXPECT_EQ(clipTypeFromRaw(1), ClipType::link);
    EXPECT_EQ(clipTypeFromRaw(2), ClipType::image);
    EXPECT_EQ(clipTypeFromRaw(3), ClipType::file);
    // Values on both sides of the range give no type instead of falling back to one.
    for (qint64 raw : {-1, 4, 7, -32768})
        EXPECT_EQ(clipTypeFromRaw(raw), std::nullopt) << raw;
    EXPECT_EQ(rawValue(ClipType::file), 3);
}

TEST(ClipContent, ClassifiesByPriorityFilesThenImageThenString) {
    const QList<QUrl> files{file("/tmp/a.txt")};
    const QByteArray png = encode(samplePicture(), "png");
    const QString text = QStringLiteral("hello");

    EXPECT_EQ(ClipContent::classify(std::nullopt, std::nullopt, {}), std::nullopt);
    // An empty string and empty image bytes count as absent, just like nullopt in the line above.
    EXPECT_EQ(ClipContent::classify(QString(), QByteArray(), {}), std::nullopt);
    EXPECT_EQ(ClipContent::classify(text, png, files), ClipContent::files(files));
    EXPECT_EQ(ClipContent::classify(text, png, {}), ClipContent::image(png));
    // Empty image bytes do not win over the string: the choice moves on to the next kind that has
    // something in it.
    EXPECT_EQ(ClipContent::classify(text, QByteArray(), {}), ClipContent::text(text));
    EXPECT_EQ(ClipContent::classify(std::nullopt, QByteArray(), {}), std::nullopt);
}

TEST(ClipContent, ClassifiesLinksOnlyWithSchemeAndHostAndNoInnerWhitespace) {
    struct Case {
        QString input;
        QString link; // empty: a text content holding the input untouched
    };
    const Case cases[] = {
        {QStringLiteral("  https://example.com/a?b=1#c \n"), QStringLiteral("https://example.com/a?b=1#c")},
        {QStringLiteral("HTTP://Example.COM/Path"), QStringLiteral("HTTP://Example.COM/Path")},
        {QStringLiteral("ftp://[::1]:21/x"), QStringLiteral("ftp://[::1]:21/x")},
        {QStringLiteral("https://example.com/a b"), {}},
        {QStringLiteral("https://example.com/\u00A0b"), {}},
        {QStringLiteral("mailto:someone@example.com"), {}},
        {QStringLiteral("example.com"), {}},
        {QStringLiteral("localhost:8080"), {}},
        {QStringLiteral("http://"), {}},
        {QStringLiteral("file:///etc/hosts"), {}},
        {QStringLiteral("http://a/b{c}"), {}},
        {QStringLiteral("https://example.com:99999/"), {}},
        {QStringLiteral("   "), {}},
        {QStringLiteral("\n"), {}},
    };
    for (const Case& c : cases) {
        const auto content = ClipContent::classify(c.input, std::nullopt, {});
        // The ASSERT has to come before the content is dereferenced; classify may return no value.
        ASSERT_TRUE(content) << qPrintable(c.input);
        if (c.link.isEmpty()) {
            EXPECT_EQ(content->type(), ClipType::text) << qPrintable(c.input);
            // The comparison is with the untrimmed input, so trimming done for the link check must
            // not reach the stored text.
            EXPECT_EQ(content->textValue(), c.input);
        } else {
            EXPECT_EQ(content->type(), ClipType::link) << qPrintable(c.input);
            EXPECT_EQ(content->urlString(), c.link);
            EXPECT_FALSE(content->url().host().isEmpty());
        }
    }
}

TEST(ClipContent, ParsedLinkNeedsNoHostButMustParse) {
    // classify turns a mailto address into text for want of a host, while parseLink accepts it.
    // The two entry points differ on purpose in this test and the one before it.
    EXPECT_EQ(ClipContent::parseLink(QStringLiteral("mailto:a@b.c"))->urlString(),
              QStringLiteral("mailto:a@b.c"));
    EXPECT_EQ(ClipContent::parseLink(QStringLiteral("http://a/<x>")), std::nullopt);
    EXPECT_EQ(ClipContent::parseLink(QString()), std::nullopt);
}

TEST(ClipContent, ChecksumHashesOrdinalByteAndContentBytes) {
    // The literal digest fixes the hashed layout itself: the type's raw value as one byte, here 0,
    // followed by the UTF-8 bytes of the text. A change to either part changes the checksum of the
    // same content.
    EXPECT_EQ(ClipContent::text(QStringLiteral("abc")).checksum(),
              QStringLiteral("609f6e36d2405585188d5cfd761f407c7cc46a7d3f314c88270469dde315fcd1"));

    const auto link = ClipContent::parseLink(QStringLiteral("https://example.com"));
    const auto sameCharacters = ClipContent::text(QStringLiteral("https://example.com"));
    // The characters are the same, so the leading type byte alone makes the difference: 1 for a
    // link, 0 for a text.
    EXPECT_NE(link->checksum(), sameCharacters.checksum());
    EXPECT_EQ(link->checksum().size(), 64);

    const auto ab = ClipContent::files({file("/a"), file("/b")});
    const auto ba = ClipContent::files({file("/b"), file("/a")});
    // Order counts for files, in the checksum as well as in equality.
    EXPECT_NE(ab.checksum(), ba.checksum());
    EXPECT_FALSE(ab == ba);
    // The zero byte after each path keeps different splits apart.
    EXPECT_NE(ClipContent::files({file("/a"), file("/bc")}).checksum(),
              ClipContent::files({file("/ab"), file("/c")}).checksum());
}

TEST(ClipContent, DerivedPreviewPlainTextAndByteCount) {
    const QString accented = QStringLiteral("e\u0301"); // one character, two code units
    // Each accented character takes two code units and three UTF-8 bytes. The 1000 of them are
    // 2000 code units and 3000 bytes, and the space in front makes the expected byte count 3001.
    QString long1000;
    for (int i = 0; i < 1000; ++i)
        long1000 += accented;
    QList<QUrl> five;
    for (int i = 0; i < 5; ++i)
        five << file("/tmp/f");

    struct Case {
        ClipContent content;
        QString preview;
        std::optional<QString> plainText;
        qint64 byteCount;
    };
    // The preview is trimmed and shortened, while the plain text and byte count come from the full
    // text. The long case keeps 600 code units, which is 300 whole accented characters. For files
    // the byte count sums the UTF-8 paths without the line breaks that join them: /a and /bé give
    // 2 + 4 = 6. An image has no plain text at all, whereas an empty file list has an empty one.
    const Case cases[] = {
        {ClipContent::text(QStringLiteral("   ")), QString(), QStringLiteral("   "), 3},
        {ClipContent::text(QStringLiteral("\n  line one\nline two  \r\n")),
         QStringLiteral("line one\nline two"), QStringLiteral("\n  line one\nline two  \r\n"), 24},
        {ClipContent::text(QStringLiteral(" ") + long1000), long1000.left(600),
         QStringLiteral(" ") + long1000, 3001},
        {*ClipContent::parseLink(QStringLiteral("https://example.com/\u00E4")),
         QStringLiteral("https://example.com/\u00E4"), QStringLiteral("https://example.com/\u00E4"), 22},
        {ClipContent::image(QByteArray(10, 'x')), QStringLiteral("Image"), std::nullopt, 10},
        {ClipContent::files({}), QStringLiteral("0 files"), QString(), 0},
        {ClipContent::files({file("/home/me/Report final.pdf")}), QStringLiteral("Report final.pdf"),
         QStringLiteral("/home/me/Report final.pdf"), 25},
        {ClipContent::files({file("/home/me/folder/")}), QStringLiteral("folder"),
         QStringLiteral("/home/me/folder"), 15},
        {ClipContent::files({file("/a"), file("/b\u00E9")}), QStringLiteral("2 files"),
         QStringLiteral("/a\n/b\u00E9"), 6},
        {ClipContent::files(five), QStringLiteral("5 files"),
         QStringList(5, QStringLiteral("/tmp/f")).join('\n'), 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.preview));
        EXPECT_EQ(c.content.preview(), c.preview);
        EXPECT_EQ(c.content.plainText(), c.plainText);
        EXPECT_EQ(c.content.byteCount(), c.byteCount);
    }
}

TEST(ClipContent, ALongTextHeldAsUtf8GivesTheSameTextSizeChecksumAndPreview) {
    // What a text's readers got before its UTF-8 form was asked for: the same
    // again afterwards, whichever form it is then held in.
    QString words;
    // Whole lines are added until the length reaches the limit, so the text is long enough
    // whatever the constant is.
    while (words.size() < ClipContent::longTextLength)
        words += QStringLiteral("Grüße, 世界 😀 line\r\n");
    // A byte-order mark is a character of the text here and must survive the round trip through
    // UTF-8. The lone surrogate cannot survive it, since UTF-8 has no form for it.
    const QChar mark(0xFEFF);
    const QChar lone(0xD800);
    struct Case {
        const char* what;
        QString text;
        bool heldAsUtf8;
    };
    // The 5000 leading spaces make the preview search far into the text for its first visible
    // character, in both forms.
    const Case cases[] = {
        {"short", QStringLiteral("  short ünïcødé\n"), false},
        {"long", words, true},
        {"long, led by spaces and a byte-order mark", QString(5000, QLatin1Char(' ')) + mark + words, true},
        {"long, a NUL inside", words + QChar(0) + words, true},
        // Its bytes would give back U+FFFD: its UTF-16 form stays.
        {"long, a lone surrogate", words + lone + words, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ClipContent content = ClipContent::text(c.text);
        // This copy is made before the text changes form, so it shows whether copies share that
        // change.
        const ClipContent earlierCopy = content;
        // The preview has to be taken before the checksum. Asking for the checksum is what moves a
        // long text to UTF-8, and this value is the reference for the preview read from that form.
        const QString preview = content.preview();
        EXPECT_FALSE(content.holdsTextAsUtf8());
        const QString checksum = content.checksum();
        EXPECT_EQ(content.holdsTextAsUtf8(), c.heldAsUtf8);
        EXPECT_EQ(earlierCopy.holdsTextAsUtf8(), c.heldAsUtf8); // one text for every copy

        EXPECT_EQ(content.textUtf8(), c.text.toUtf8());
        EXPECT_EQ(content.byteCount(), c.text.toUtf8().size());
        // The expected digest is built here from the original string, so it does not depend on
        // which form the content holds. For the lone surrogate both sides hash the bytes of the
        // replacement character.
        EXPECT_EQ(checksum,
                  QString::fromLatin1(QCryptographicHash::hash(QByteArray(1, '\0') + c.text.toUtf8(),
                                                               QCryptographicHash::Sha256)
                                          .toHex()));
        EXPECT_EQ(content.preview(), preview);
        // A fresh content has not been asked for its UTF-8 form, so this compares the two ways of
        // making a preview.
        EXPECT_EQ(content.preview(), ClipContent::text(c.text).preview());
        EXPECT_TRUE(content.textValue() == c.text); // code unit for code unit
        EXPECT_EQ(content.plainText(), c.text);
        EXPECT_EQ(content, ClipContent::text(c.text));
        EXPECT_TRUE(content.isEquivalent(earlierCopy));
    }
}

TEST(ClipContent, EqualityComparesCaseAndPayload) {
    // Equality treats the composed é and the letter e with a combining accent as the same text,
    // although their code units differ.
    EXPECT_EQ(ClipContent::text(QStringLiteral("caf\u00E9")),
              ClipContent::text(QStringLiteral("cafe\u0301")));
    EXPECT_FALSE(ClipContent::text(QStringLiteral("x")) == ClipContent::image("x"));
    // Both payloads are empty, so the type alone has to tell them apart.
    EXPECT_FALSE(ClipContent::files({}) == ClipContent::text(QString()));
    EXPECT_EQ(ClipContent::parseLink(QStringLiteral("https://a.example")),
              ClipContent::parseLink(QStringLiteral("https://a.example")));
}

TEST(ClipContent, TextsAreEquivalentUpToLineEndings) {
    const auto lf = ClipContent::text(QStringLiteral("one\ntwo\n"));
    const auto crlf = ClipContent::text(QStringLiteral("one\r\ntwo\r\n"));
    const auto cr = ClipContent::text(QStringLiteral("one\rtwo\r"));
    EXPECT_TRUE(lf.isEquivalent(crlf));
    EXPECT_TRUE(crlf.isEquivalent(cr));
    // The checksum covers the text as it stands, line endings included. Differing checksums
    // therefore do not show that two texts are not equivalent.
    EXPECT_NE(lf.checksum(), crlf.checksum());
    EXPECT_FALSE(lf == crlf);
    // "\n\r" is two line breaks, not one.
    EXPECT_FALSE(
        ClipContent::text(QStringLiteral("a\n\rb")).isEquivalent(ClipContent::text(QStringLiteral("a\nb"))));

    // Line endings are the one difference forgiven: a single space at the end already makes
    // another text.
    const auto trailingSpace = ClipContent::text(QStringLiteral("one\ntwo\n "));
    EXPECT_FALSE(lf.isEquivalent(trailingSpace));
    EXPECT_FALSE(lf == trailingSpace);
    EXPECT_FALSE(lf.isEquivalent(ClipContent::files({})));
}

TEST(ClipContent, ImagesWithTheSamePixelsAreEquivalentAcrossEncodings) {
    const QImage picture = samplePicture();
    // PNG is lossless, so the quality changes how hard the data is compressed but not the decoded
    // pixels.
    const auto png = ClipContent::image(encode(picture, "png", 0));
    const auto pngSmaller = ClipContent::image(encode(picture, "png", 100));
    const auto tiff = ClipContent::image(encode(picture, "tiff"));
    // The bytes must really differ, or the equivalence checks below would pass without comparing
    // any pixels.
    ASSERT_NE(png.imageData(), tiff.imageData());
    ASSERT_NE(png.imageData(), pngSmaller.imageData());

    EXPECT_TRUE(png.isEquivalent(tiff));
    EXPECT_TRUE(tiff.isEquivalent(pngSmaller));
    EXPECT_FALSE(png == tiff);

    QImage changed = picture;
    // One changed pixel out of 35 is enough to end the equivalence.
    changed.setPixelColor(3, 2, QColor(1, 2, 3, 4));
    EXPECT_FALSE(png.isEquivalent(ClipContent::image(encode(changed, "tiff"))));

    // The orientation counts as part of the picture: the same pixels marked as turned by 90
    // degrees are not equivalent.
    const auto rotated =
        ClipContent::image(encode(picture, "tiff", -1, QImageIOHandler::TransformationRotate90));
    EXPECT_FALSE(tiff.isEquivalent(rotated));

    // Bytes that no decoder reads are equivalent to themselves only.
    EXPECT_TRUE(ClipContent::image("garbage").isEquivalent(ClipContent::image("garbage")));
    EXPECT_FALSE(ClipContent::image("garbage").isEquivalent(ClipContent::image("garbagf")));
    EXPECT_FALSE(png.isEquivalent(ClipContent::text(QStringLiteral("Image"))));
}

TEST(ClipContent, PixelDigestRefusesAnimatedDeepAndOversizedImages) {
    const QByteArray png = encode(samplePicture(), "png");
    // The still PNG and the GIF with one frame must have a digest first. The refusals below then
    // come from the added frames and not from an unreadable helper image.
    ASSERT_TRUE(ClipContent::pixelDigest(png));
    ASSERT_TRUE(ClipContent::pixelDigest(gif(1)));

    EXPECT_FALSE(ClipContent::pixelDigest(gif(2))) << "animated GIF";
    EXPECT_FALSE(ClipContent::pixelDigest(withAnimationControl(png))) << "animated PNG";

    const QImage deep = samplePicture().convertToFormat(QImage::Format_RGBA64);
    const auto deepA = ClipContent::image(encode(deep, "png", 0));
    const auto deepB = ClipContent::image(encode(deep, "png", 100));
    EXPECT_FALSE(ClipContent::pixelDigest(deepA.imageData())) << "16 bits per component";
    // Without a digest there are no pixels to compare, so equivalence falls back to the bytes. Two
    // encodings of the same deep image differ, while the content still matches itself.
    EXPECT_FALSE(deepA.isEquivalent(deepB));
    EXPECT_TRUE(deepA.isEquivalent(deepA));

    // 8,000 by 4,001 pixels is just over the limit; the picture compresses to little.
    QImage huge(8000, 4001, QImage::Format_Grayscale8);
    // A new QImage has uninitialized pixels, so they are filled to give both encodings the same
    // defined content.
    huge.fill(0);
    const auto hugeA = ClipContent::image(encode(huge, "png", 0));
    const auto hugeB = ClipContent::image(encode(huge, "png", 100));
    EXPECT_FALSE(hugeA.isEquivalent(hugeB));
    EXPECT_FALSE(ClipContent::pixelDigest(QByteArray()));
}
