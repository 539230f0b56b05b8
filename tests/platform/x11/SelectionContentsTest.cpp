// What is read of a selection, given the targets its owner offers and how it
// answers each conversion: the rules that need no X11 server.
#include "platform/x11/SelectionContents.h"

#include <QBuffer>
#include <QHash>
#include <QImage>

#include <gtest/gtest.h>

using namespace brovik;
using namespace brovik::x11;
using Transfer = SelectionContents::Transfer;

namespace {

// An owner that answers from a table and counts what it was asked for. A target
// listed in `hung` is never answered.
struct ScriptedOwner {
    // Order matters: targets() announces the entries in this order, so a test can put a poorer
    // format first and show that the reader goes by its own preference.
    QList<std::pair<QString, QByteArray>> offered = {};
    // Checked before `tooLarge` and before the table, so a name in here goes unanswered even when
    // `offered` has data for it. Hanging does not announce a target; it must stand in `offered` as
    // well.
    QStringList hung = {};
    QHash<QString, QString> answeredAs = {}; // TEXT: the type the owner picks
    QStringList tooLarge = {};               // refused by the reader for their size
    // Filled by read() in the order of the requests and not cleared between reads, so it is
    // meaningful after a read and holds both lists after two.
    QStringList asked = {};

    // The names handed to the reader as the owner's offer. TARGETS comes first whatever the table
    // holds, so an owner with an empty table still offers one name, and the reader has to leave it
    // out of the types.
    QStringList targets() const {
        QStringList names{QStringLiteral("TARGETS")};
        for (const auto& [target, data] : offered)
            names << target;
        return names;
    }

    SelectionContents read() {
        // The lambda stands in for the X11 conversion and captures the owner by pointer. It notes
        // the name before choosing an outcome, so requests that hang or are refused are counted
        // too.
        return SelectionContents::read(targets(), [this](const QString& target) {
            asked << target;
            Transfer transfer;
            if (hung.contains(target)) {
                transfer.outcome = Transfer::Outcome::unanswered;
                return transfer;
            }
            if (tooLarge.contains(target)) {
                transfer.outcome = Transfer::Outcome::tooLarge;
                return transfer;
            }
            // The scan has no early exit, so if a name were listed twice the later entry's bytes
            // would win. A name that is not listed falls through and returns the Transfer as it
            // was constructed.
            for (const auto& [name, data] : offered) {
                if (name == target) {
                    transfer.outcome = Transfer::Outcome::delivered;
                    // Empty data still counts as delivered: a {"UTF8_STRING", ""} entry is an
                    // answer of zero bytes, not a missing one.
                    transfer.data = data;
                    // Without an entry in `answeredAs` the target's own name is the type. TEXT
                    // mapped to STRING comes back as STRING, and TEXT with no mapping comes back
                    // as TEXT.
                    transfer.type = answeredAs.value(target, target);
                }
            }
            return transfer;
        });
    }
};

// Encodes a real 3 by 2 picture, so the bytes carry a genuine header for their format. The array
// stays empty if Qt has no writer for the format, as for TIFF without its image plugin.
QByteArray imageBytes(const char* format) {
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

TEST(SelectionContents, ReadsTheTextExactlyFromTheBestOfferedTarget) {
    // The mark is expected to survive as U+FEFF at the start of the string. A decoder that strips
    // a leading byte-order mark, as many do, would fail this case.
    const QString withBom = QStringLiteral("\uFEFFfirst\nsecond");
    struct Case {
        const char* what;
        ScriptedOwner owner;
        // std::nullopt means that no text was found at all, which is different from an empty
        // string.
        std::optional<QString> text;
    };
    // The inner braces fill ScriptedOwner by position: offered, hung, answeredAs. Data with NULs
    // inside needs an explicit length, since a QByteArray made from a plain literal ends at the
    // first NUL. In the UTF-16 rows FF FE marks little-endian order, so 3D D8 00 DE is the pair
    // D83D DE00, which is U+1F600. For TEXT typed as TEXT, C3 A9 is read as UTF-8, while a lone
    // E9, invalid there, is read as Latin-1.
    Case cases[] = {
        // GTK 3 turns line feeds into CRLF in its text/plain targets only.
        {"GTK",
         {{{"TIMESTAMP", ""},
           {"text/plain;charset=utf-8", "a\r\nb"},
           {"UTF8_STRING", "a\nb"},
           {"STRING", "a\nb"},
           {"text/plain", "a\r\nb"}}},
         QStringLiteral("a\nb")},
        {"byte-order mark and NUL",
         {{{"UTF8_STRING", QByteArray("\xEF\xBB\xBF"
                                      "first\nsecond")}}},
         withBom},
        {"NUL",
         {{{"UTF8_STRING", QByteArray("a\0b", 3)}}},
         QStringLiteral("a") + QChar(0) + QStringLiteral("b")},
        {"charset in capitals",
         {{{"text/plain;charset=UTF-8", "\xF0\x9F\x98\x80"}}},
         QStringLiteral("\U0001F600")},
        {"Latin-1", {{{"STRING", "caf\xE9"}}}, QStringLiteral("caf\u00E9")},
        {"empty UTF-8 answer", {{{"UTF8_STRING", ""}, {"STRING", "fallback"}}}, QStringLiteral("fallback")},
        {"TEXT as Latin-1", {{{"TEXT", "\xE9"}}, {}, {{"TEXT", "STRING"}}}, QStringLiteral("\u00E9")},
        {"TEXT as compound text", {{{"TEXT", "\x1b%G"}}, {}, {{"TEXT", "COMPOUND_TEXT"}}}, std::nullopt},
        {"TEXT as plain compound text",
         {{{"TEXT", "caf\xE9"}}, {}, {{"TEXT", "COMPOUND_TEXT"}}},
         QStringLiteral("caf\u00E9")},
        // Owners that offer TEXT alone often answer with the target as the type.
        {"TEXT alone in UTF-8",
         {{{"TEXT", "caf\xC3\xA9 \xF0\x9F\x98\x80"}}},
         QStringLiteral("caf\u00E9 \U0001F600")},
        {"TEXT alone in Latin-1", {{{"TEXT", "caf\xE9"}}}, QStringLiteral("caf\u00E9")},
        {"HTML alone", {{{"text/html", "<p>Hello <b>world</b></p>"}}}, QStringLiteral("Hello world")},
        {"HTML showing only an image",
         {{{"text/html", "<meta charset=utf-8><img src=\"a.png\">"}}},
         std::nullopt},
        {"HTML with an image in the text",
         {{{"text/html", "<p>before <img src=\"a.png\">after</p>"}}},
         QStringLiteral("before after")},
        {"HTML in UTF-16",
         {{{"text/html", QByteArray("\xFF\xFE<\0b\0>\0\xE9\0", 10)}}},
         QStringLiteral("\u00E9")},
        // A lone high surrogate, then a lone low one.
        {"HTML in UTF-16 with unpaired surrogates",
         {{{"text/html", QByteArray("\xFF\xFE"
                                    "a\0\x00\xD8"
                                    "b\0\x00\xDC"
                                    "c\0",
                                    12)}}},
         QStringLiteral("a\uFFFDb\uFFFDc")},
        {"HTML in UTF-16 with a pair",
         {{{"text/html", QByteArray("\xFF\xFE\x3D\xD8\x00\xDE", 6)}}},
         QStringLiteral("\U0001F600")},
        {"HTML next to text",
         {{{"text/html", "<p>markup</p>"}, {"UTF8_STRING", "plain"}}},
         QStringLiteral("plain")},
    };
    // Taken by non-const reference because read() records its requests in the owner, and the check
    // after the loop looks at them.
    for (Case& c : cases) {
        const SelectionContents contents = c.owner.read();
        EXPECT_EQ(contents.string, c.text) << c.what;
    }
    // Index 0 ties this check to the GTK row, which has to stay first. That row offers
    // text/plain;charset=utf-8 ahead of UTF8_STRING, so a reader that followed the offered order
    // would ask for the wrong one.
    EXPECT_EQ(cases[0].owner.asked, QStringList({"UTF8_STRING"})) << "the exact text is taken first";
}

TEST(SelectionContents, ReadsImagesFilesRichTextAndTheSource) {
    const QByteArray png = imageBytes("PNG");
    const QByteArray tiffBytes = imageBytes("TIFF");
    // TIFF is listed first on purpose: PNG must be chosen by preference, and the TIFF never
    // requested. The source is 13 bytes, a name of 12 characters and a NUL, and the NUL must not
    // end up in the identifier.
    ScriptedOwner both{{{"image/tiff", tiffBytes},
                        {"image/png", png},
                        {"org.nspasteboard.source", QByteArray("app.tindrell\0", 13)}}};
    SelectionContents contents = both.read();
    EXPECT_EQ(contents.imageData, png);
    EXPECT_EQ(contents.sourceBundleIdentifier, QStringLiteral("app.tindrell"));
    EXPECT_FALSE(both.asked.contains("image/tiff"));

    // TIFF is accepted when there is no PNG. JPEG is not taken, neither here beside the TIFF nor
    // below where it is the sole offer.
    ScriptedOwner tiff{{{"image/tiff", tiffBytes}, {"image/jpeg", imageBytes("JPEG")}}};
    EXPECT_EQ(tiff.read().imageData, tiffBytes);
    ScriptedOwner jpeg{{{"image/jpeg", imageBytes("JPEG")}}};
    EXPECT_EQ(jpeg.read().imageData, std::nullopt);

    // Bytes offered as an image that are none: the text next to them is what was copied.
    ScriptedOwner notImage{{{"UTF8_STRING", "words"}, {"image/png", "words"}}};
    contents = notImage.read();
    EXPECT_EQ(contents.imageData, std::nullopt);
    EXPECT_EQ(contents.string, QStringLiteral("words"));
    // A PNG starts with an 8-byte signature, then the header chunk's length, type and width at 4
    // bytes each. Twenty bytes therefore stop just before the height, and the reader has to go on
    // to the TIFF.
    ScriptedOwner cutShort{{{"image/png", png.left(20)}, {"image/tiff", tiffBytes}}};
    EXPECT_EQ(cutShort.read().imageData, tiffBytes) << "a PNG without its header is none";
    // The first four bytes match the PNG signature and the rest do not, so a check of the opening
    // letters alone would let this through.
    ScriptedOwner textAsImage{{{"image/png", "\x89PNG but not really"}}};
    EXPECT_EQ(textAsImage.read().imageData, std::nullopt);

    // The local files among the entries, in order.
    ScriptedOwner files{
        {{"text/uri-list", "# copied\r\nfile:///tmp/a\r\nhttps://example.com/\r\nfile:///tmp/b%20c\r\n"
                           "sftp://host/x\r\nfile:///tmp/d\r\n"}}};
    // Six lines give three files: the comment, the https entry and the sftp entry are skipped. %20
    // is decoded, hence the comparison with a local path that contains a space.
    EXPECT_EQ(files.read().fileURLs,
              (QList<QUrl>{QUrl("file:///tmp/a"), QUrl::fromLocalFile("/tmp/b c"), QUrl("file:///tmp/d")}));
    ScriptedOwner web{{{"text/uri-list", "https://example.com/\r\n"}}};
    EXPECT_TRUE(web.read().fileURLs.isEmpty());

    // Rich text is read for a text alone, never for an image.
    ScriptedOwner rich{{{"UTF8_STRING", "x"}, {"text/rtf", "{\\rtf1 x}"}}};
    EXPECT_EQ(rich.read().rtfData, QByteArray("{\\rtf1 x}"));
    ScriptedOwner picture{{{"UTF8_STRING", "x"}, {"image/png", png}, {"text/rtf", "{\\rtf1 x}"}}};
    // The image decides this before any request for the rich text goes out, as the next check
    // shows. The data is not fetched and then dropped.
    EXPECT_EQ(picture.read().rtfData, std::nullopt);
    EXPECT_FALSE(picture.asked.contains("text/rtf"));

    // The optional fields stay unset while the lists are merely empty, so callers test the two
    // kinds differently.
    const SelectionContents empty = ScriptedOwner{}.read();
    EXPECT_TRUE(empty.types.isEmpty());
    EXPECT_EQ(empty.string, std::nullopt);
    EXPECT_EQ(empty.imageData, std::nullopt);
    EXPECT_TRUE(empty.fileURLs.isEmpty());
    EXPECT_EQ(empty.rtfData, std::nullopt);
    EXPECT_EQ(empty.sourceBundleIdentifier, std::nullopt);
}

TEST(SelectionContents, MarkedContentsAreNeverRead) {
    // The hint is offered after the text but has to be asked for first, because its value decides
    // whether the text may be requested. "secret" is recognised despite the line feed behind it,
    // and is reported as the concealed type.
    ScriptedOwner secret{{{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "secret\n"}}};
    SelectionContents contents = secret.read();
    EXPECT_TRUE(contents.types.contains("org.nspasteboard.ConcealedType"));
    EXPECT_EQ(contents.string, std::nullopt);
    EXPECT_EQ(secret.asked, QStringList({"x-kde-passwordManagerHint"}));

    // The hint's presence alone conceals nothing: with another value the text is read as usual.
    ScriptedOwner visible{{{"UTF8_STRING", "visible"}, {"x-kde-passwordManagerHint", "public"}}};
    contents = visible.read();
    EXPECT_FALSE(contents.types.contains("org.nspasteboard.ConcealedType"));
    EXPECT_EQ(contents.string, QStringLiteral("visible"));

    // Here the target's name is the whole mark, so nothing needs converting and the owner receives
    // no request at all.
    ScriptedOwner transient{{{"UTF8_STRING", "one-time code"}, {"org.nspasteboard.TransientType", ""}}};
    contents = transient.read();
    EXPECT_TRUE(contents.types.contains("org.nspasteboard.TransientType"));
    EXPECT_TRUE(transient.asked.isEmpty());
}

TEST(SelectionContents, AnOwnerThatStopsAnsweringIsAskedNothingMore) {
    ScriptedOwner halfHung{
        {{"UTF8_STRING", "never sent"}, {"image/png", "PNG"}, {"text/uri-list", "file:///a"}},
        {"UTF8_STRING"}};
    const SelectionContents contents = halfHung.read();
    EXPECT_EQ(halfHung.asked, QStringList({"UTF8_STRING"}));
    EXPECT_EQ(contents.string, std::nullopt);
    EXPECT_EQ(contents.imageData, std::nullopt);
    // The types come from the offered names, not from the transfers, so they are complete even
    // though nothing was delivered. UTF8_STRING appears as text/plain.
    EXPECT_EQ(contents.types, QStringList({"text/plain", "image/png", "text/uri-list"}));
}

TEST(SelectionContents, ReadsFileListsAsFileManagersWriteThem) {
    const QUrl a = QUrl::fromLocalFile("/home/user/a.txt");
    const QUrl bc = QUrl::fromLocalFile("/home/user/b c.png");
    const QUrl d = QUrl::fromLocalFile("/home/user/d");
    // These rows call the parser directly, without an owner. CR, LF and CRLF each end a line,
    // blank lines yield no entry, and a NUL ends the whole list. Adding the character '\0' to a
    // QByteArray appends a real NUL byte, which a plain literal could not carry.
    const struct {
        const char* what;
        QByteArray uriList;
        QList<QUrl> files;
    } lists[] = {
        {"one file ended by a NUL", QByteArray("file:///home/user/a.txt") + '\0', {a}},
        {"CRLF between, a NUL at the end",
         QByteArray("file:///home/user/a.txt\r\nfile:///home/user/b%20c.png\r\nfile:///home/user/d") + '\0',
         {a, bc, d}},
        {"CRLF after each", "file:///home/user/a.txt\r\nfile:///home/user/b%20c.png\r\n", {a, bc}},
        {"LF, no final line end", "file:///home/user/a.txt\nfile:///home/user/d", {a, d}},
        {"CR alone", "file:///home/user/a.txt\rfile:///home/user/d\r", {a, d}},
        {"comments and blank lines", "# copied\r\n\r\nfile:///home/user/a.txt\r\n#file:///x\r\n", {a}},
        {"nothing read past a NUL",
         QByteArray("file:///home/user/a.txt") + '\0' + "file:///home/user/d\r\n",
         {a}},
        {"spaces around", "  file:///home/user/a.txt \r\n", {a}},
        {"empty", "", {}},
    };
    for (const auto& list : lists)
        EXPECT_EQ(SelectionContents::fileURLsFromUriList(list.uriList), list.files) << list.what;

    // The first line has to be the action, copy or cut, and is not itself a file. Without it the
    // result is empty even when the lines that follow are valid file URLs.
    const struct {
        const char* what;
        QByteArray copiedFiles;
        QList<QUrl> files;
    } copied[] = {
        {"copy, LF between", "copy\nfile:///home/user/a.txt\nfile:///home/user/d", {a, d}},
        {"cut, CRLF after each", "cut\nfile:///home/user/a.txt\r\nfile:///home/user/b%20c.png\r\n", {a, bc}},
        {"copy, ended by a NUL", QByteArray("copy\nfile:///home/user/a.txt") + '\0', {a}},
        {"no action line", "file:///home/user/a.txt\nfile:///home/user/d", {}},
        {"action alone", "copy", {}},
    };
    for (const auto& list : copied)
        EXPECT_EQ(SelectionContents::fileURLsFromCopiedFiles(list.copiedFiles), list.files) << list.what;

    // The GNOME list stands in only where the URI list gives no file.
    ScriptedOwner gnome{
        {{"x-special/gnome-copied-files", "copy\nfile:///home/user/d"}, {"UTF8_STRING", "/home/user/d"}}};
    EXPECT_EQ(gnome.read().fileURLs, QList<QUrl>{d});
    // The two lists name different files, so the result shows that they are not merged: the URI
    // list gives a file, and the other target is not even requested.
    ScriptedOwner both{{{"text/uri-list", "file:///home/user/a.txt\r\n"},
                        {"x-special/gnome-copied-files", "copy\nfile:///home/user/d"}}};
    EXPECT_EQ(both.read().fileURLs, QList<QUrl>{a});
    EXPECT_FALSE(both.asked.contains("x-special/gnome-copied-files"));
}

TEST(SelectionContents, ATargetTooLargeToTakeEndsTheReadOfTheChange) {
    // The fourth brace group is `tooLarge`; the two empty ones skip `hung` and `answeredAs`. The
    // refusal comes from that list, not from the length of the data. STRING and text/plain are
    // offered too, yet the reader must not fall back to them.
    ScriptedOwner huge{{{"UTF8_STRING", "huge"},
                        {"STRING", "huge"},
                        {"text/plain", "huge"},
                        {"image/png", imageBytes("PNG")},
                        {"text/uri-list", "file:///a"}},
                       {},
                       {},
                       {"UTF8_STRING"}};
    const SelectionContents contents = huge.read();
    EXPECT_EQ(huge.asked, QStringList({"UTF8_STRING"}));
    EXPECT_EQ(contents.string, std::nullopt);
    EXPECT_EQ(contents.imageData, std::nullopt);
    EXPECT_TRUE(contents.types.contains("image/png"));

    // What was read before it stays.
    ScriptedOwner hugeImage{
        {{"UTF8_STRING", "caption"}, {"image/png", "huge"}, {"text/uri-list", "file:///a"}},
        {},
        {},
        {"image/png"}};
    // This read has to come before the check of `asked`, which it fills. Text is requested before
    // the image, so the caption is already in hand when the image is refused, and the URI list is
    // not requested after that.
    EXPECT_EQ(hugeImage.read().string, QStringLiteral("caption"));
    EXPECT_EQ(hugeImage.asked, QStringList({"UTF8_STRING", "image/png"}));
}

TEST(SelectionContents, MapsSelectionTargetsToTypeIdentifiers) {
    // Twelve targets become five types. The first four are protocol targets and vanish, the next
    // four are all forms of plain text and collapse into one text/plain, and the last four keep
    // their names and order.
    EXPECT_EQ(
        SelectionContents::typeIdentifiersForTargets({"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS",
                                                      "UTF8_STRING", "STRING", "TEXT",
                                                      "text/plain;charset=utf-8", "image/png", "text/html",
                                                      "org.nspasteboard.source", "text/uri-list"}),
        QStringList({"text/plain", "image/png", "text/html", "org.nspasteboard.source", "text/uri-list"}));
    EXPECT_TRUE(SelectionContents::typeIdentifiersForTargets({}).isEmpty());
}
