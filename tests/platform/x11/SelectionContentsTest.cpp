// What is read of a selection, given the targets its owner offers and how it
// answers each conversion: the rules that need no X11 server.
#include "platform/x11/SelectionContents.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace brovik;
using namespace brovik::x11;
using Transfer = SelectionContents::Transfer;

namespace {

// An owner that answers from a table and counts what it was asked for. A target
// listed in `hung` is never answered.
struct ScriptedOwner {
    QList<std::pair<QString, QByteArray>> offered = {};
    QStringList hung = {};
    QHash<QString, QString> answeredAs = {}; // TEXT: the type the owner picks
    QStringList asked = {};

    QStringList targets() const {
        QStringList names{QStringLiteral("TARGETS")};
        for (const auto& [target, data] : offered)
            names << target;
        return names;
    }

    SelectionContents read() {
        return SelectionContents::read(targets(), [this](const QString& target) {
            asked << target;
            Transfer transfer;
            if (hung.contains(target)) {
                transfer.outcome = Transfer::Outcome::unanswered;
                return transfer;
            }
            for (const auto& [name, data] : offered) {
                if (name == target) {
                    transfer.outcome = Transfer::Outcome::delivered;
                    transfer.data = data;
                    transfer.type = answeredAs.value(target, target);
                }
            }
            return transfer;
        });
    }
};

} // namespace

TEST(SelectionContents, ReadsTheTextExactlyFromTheBestOfferedTarget) {
    const QString withBom = QStringLiteral("\uFEFFfirst\nsecond");
    struct Case {
        const char* what;
        ScriptedOwner owner;
        std::optional<QString> text;
    };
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
        {"HTML next to text",
         {{{"text/html", "<p>markup</p>"}, {"UTF8_STRING", "plain"}}},
         QStringLiteral("plain")},
    };
    for (Case& c : cases) {
        const SelectionContents contents = c.owner.read();
        EXPECT_EQ(contents.string, c.text) << c.what;
    }
    EXPECT_EQ(cases[0].owner.asked, QStringList({"UTF8_STRING"})) << "the exact text is taken first";
}

TEST(SelectionContents, ReadsImagesFilesRichTextAndTheSource) {
    ScriptedOwner both{{{"image/tiff", "TIFF"},
                        {"image/png", "PNG"},
                        {"org.nspasteboard.source", QByteArray("app.tindrell\0", 13)}}};
    SelectionContents contents = both.read();
    EXPECT_EQ(contents.imageData, QByteArray("PNG"));
    EXPECT_EQ(contents.sourceBundleIdentifier, QStringLiteral("app.tindrell"));
    EXPECT_FALSE(both.asked.contains("image/tiff"));

    ScriptedOwner tiff{{{"image/tiff", "TIFF"}, {"image/jpeg", "JPEG"}}};
    EXPECT_EQ(tiff.read().imageData, QByteArray("TIFF"));
    ScriptedOwner jpeg{{{"image/jpeg", "JPEG"}}};
    EXPECT_EQ(jpeg.read().imageData, std::nullopt);

    // The local files among the entries, in order.
    ScriptedOwner files{
        {{"text/uri-list", "# copied\r\nfile:///tmp/a\r\nhttps://example.com/\r\nfile:///tmp/b%20c\r\n"
                           "sftp://host/x\r\nfile:///tmp/d\r\n"}}};
    EXPECT_EQ(files.read().fileURLs,
              (QList<QUrl>{QUrl("file:///tmp/a"), QUrl::fromLocalFile("/tmp/b c"), QUrl("file:///tmp/d")}));
    ScriptedOwner web{{{"text/uri-list", "https://example.com/\r\n"}}};
    EXPECT_TRUE(web.read().fileURLs.isEmpty());

    // Rich text is read for a text alone, never for an image.
    ScriptedOwner rich{{{"UTF8_STRING", "x"}, {"text/rtf", "{\\rtf1 x}"}}};
    EXPECT_EQ(rich.read().rtfData, QByteArray("{\\rtf1 x}"));
    ScriptedOwner picture{{{"UTF8_STRING", "x"}, {"image/png", "PNG"}, {"text/rtf", "{\\rtf1 x}"}}};
    EXPECT_EQ(picture.read().rtfData, std::nullopt);
    EXPECT_FALSE(picture.asked.contains("text/rtf"));

    const SelectionContents empty = ScriptedOwner{}.read();
    EXPECT_TRUE(empty.types.isEmpty());
    EXPECT_EQ(empty.string, std::nullopt);
    EXPECT_EQ(empty.imageData, std::nullopt);
    EXPECT_TRUE(empty.fileURLs.isEmpty());
    EXPECT_EQ(empty.rtfData, std::nullopt);
    EXPECT_EQ(empty.sourceBundleIdentifier, std::nullopt);
}

TEST(SelectionContents, MarkedContentsAreNeverRead) {
    ScriptedOwner secret{{{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "secret\n"}}};
    SelectionContents contents = secret.read();
    EXPECT_TRUE(contents.types.contains("org.nspasteboard.ConcealedType"));
    EXPECT_EQ(contents.string, std::nullopt);
    EXPECT_EQ(secret.asked, QStringList({"x-kde-passwordManagerHint"}));

    ScriptedOwner visible{{{"UTF8_STRING", "visible"}, {"x-kde-passwordManagerHint", "public"}}};
    contents = visible.read();
    EXPECT_FALSE(contents.types.contains("org.nspasteboard.ConcealedType"));
    EXPECT_EQ(contents.string, QStringLiteral("visible"));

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
    EXPECT_EQ(contents.types, QStringList({"text/plain", "image/png", "text/uri-list"}));
}

TEST(SelectionContents, MapsSelectionTargetsToTypeIdentifiers) {
    EXPECT_EQ(
        SelectionContents::typeIdentifiersForTargets({"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS",
                                                      "UTF8_STRING", "STRING", "TEXT",
                                                      "text/plain;charset=utf-8", "image/png", "text/html",
                                                      "org.nspasteboard.source", "text/uri-list"}),
        QStringList({"text/plain", "image/png", "text/html", "org.nspasteboard.source", "text/uri-list"}));
    EXPECT_TRUE(SelectionContents::typeIdentifiersForTargets({}).isEmpty());
}
