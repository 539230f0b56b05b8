/*
 * Checks how a clipping is written to a pasteboard and whether a paste keystroke follows. The
 * fixture gives PasteService lambdas for the permission check, the keystroke and the delayed call;
 * they record into shared vectors, so tests run a scheduled action by hand and no real time
 * passes. A derived fixture adds a ClipboardWatcher on a fake clipboard to see that the service's
 * own writes are not captured again. Most tests pass plain field values, while the last one uses
 * clippings from an in-memory store.
 */
#include "core/services/PasteService.h"

#include "core/model/PersistenceController.h"
#include "core/model/UserDefaults.h"
#include "tests/support/FakePasteboard.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <vector>

using namespace brovik;
using Result = PasteService::PasteResult;

namespace {

// Keeps the contents of each write and also notes "write" in a log it shares with the fixture's
// keystroke lambda, so one vector shows the order of both. The log is held by reference and must
// outlive the pasteboard.
class RecordingPasteboard : public PasteboardWriting {
public:
    explicit RecordingPasteboard(std::vector<QString>& log)
        : log_(log) {}
    void write(const PasteboardContents& contents) override {
        log_.push_back(QStringLiteral("write"));
        writes.push_back(contents);
    }
    std::vector<PasteboardContents> writes;

private:
    std::vector<QString>& log_;
};

// A delayed call that the service asked for. It runs when a test invokes action, not when the
// delay is over.
struct Scheduled {
    std::chrono::milliseconds delay;
    std::function<void()> action;
};

// Member order matters: settings is built from defaults, pasteboard refers to log, and service is
// created by makeService() from settings, so each must be declared after what it uses. GoogleTest
// builds a fresh fixture for each test, so stored defaults and logs do not carry over.
class PasteServiceTest : public ::testing::Test {
protected:
    // The lambdas read the fixture's members when they are called, so a test can change granted
    // between two pastes of the same service. They capture this, so neither the service nor a
    // scheduled action may be used after the fixture is gone.
    PasteService makeService(ClipboardWatcher* watcher = nullptr) {
        return PasteService(
            settings, watcher, [this] { return granted; },
            [this] { log.push_back(QStringLiteral("keystroke")); },
            [this](std::chrono::milliseconds delay, std::function<void()> action) {
                scheduled.push_back({delay, std::move(action)});
            });
    }
    // Uses EXPECT because ASSERT cannot return from a function with a result; the check for an
    // empty list then keeps back() from being called on it. A test that writes several times has
    // to clear writes before each call.
    PasteboardContents onlyWrite() {
        EXPECT_EQ(pasteboard.writes.size(), 1u);
        return pasteboard.writes.empty() ? PasteboardContents{} : pasteboard.writes.back();
    }

    UserDefaults defaults;
    AppSettings settings{defaults};
    bool granted = true;
    std::vector<QString> log;
    std::vector<Scheduled> scheduled;
    RecordingPasteboard pasteboard{log};
    PasteService service = makeService();

    const QByteArray rtf = QByteArrayLiteral("{\\rtf1 hello}");
    // The space in the first path shows that the text form holds the plain path and not the
    // percent-encoded URL.
    const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")),
                            QUrl::fromLocalFile(QStringLiteral("/home/u/Notes"))};
};

TEST_F(PasteServiceTest, TextKeepsItsRichTextOnlyWhenPlainTextPasteIsStoredOff) {
    struct Case {
        QVariant plainTextPaste; // invalid: not stored
        bool withRichText;
        bool expectRichText;
    };
    // Rich text needs both a stored value that reads as false and rich text to pass on. A missing
    // setting behaves like true, so the first case drops it; "NO" and 0 read as false and keep it.
    const Case cases[] = {
        {QVariant(), true, false},
        {true, true, false},
        {false, true, true},
        {false, false, false},
        {QStringLiteral("NO"), true, true}, // the Boolean reading of a stored string
        {0, true, true},
    };
    for (const Case& c : cases) {
        defaults.set(QStringLiteral("plainTextPaste"), c.plainTextPaste);
        pasteboard.writes.clear();
        service.writeToPasteboard(ClipContent::text(QStringLiteral("hello")),
                                  c.withRichText ? std::optional(rtf) : std::nullopt, pasteboard);
        PasteboardContents expected;
        expected.string = QStringLiteral("hello");
        if (c.expectRichText)
            expected.rtfData = rtf;
        EXPECT_EQ(onlyWrite(), expected) << qPrintable(c.plainTextPaste.toString());
    }
}

TEST_F(PasteServiceTest, FilesCarryTheirPathsAsTextUnlessPlainTextPasteIsStoredOff) {
    // The URLs go out in each case. With the setting missing or true, the paths are added as text,
    // one per line. The rtf argument is passed each time but must not appear, since expected
    // leaves rtfData empty.
    for (const QVariant& stored : {QVariant(), QVariant(true), QVariant(false)}) {
        defaults.set(QStringLiteral("plainTextPaste"), stored);
        pasteboard.writes.clear();
        service.writeToPasteboard(ClipContent::files(files), rtf, pasteboard);
        PasteboardContents expected;
        expected.fileURLs = files;
        if (stored != QVariant(false))
            expected.string = QStringLiteral("/tmp/a b.txt\n/home/u/Notes");
        EXPECT_EQ(onlyWrite(), expected) << qPrintable(stored.toString());
    }
}

TEST_F(PasteServiceTest, LinksGoOutAsTheirAbsoluteStringOnly) {
    // With this setting off, a text would keep its rich text, so the missing rtfData below is due
    // to the content being a link.
    defaults.set(QStringLiteral("plainTextPaste"), false);
    const ClipContent link = *ClipContent::parseLink(QStringLiteral("https://example.com/a?b=c#d"));
    service.writeToPasteboard(link, rtf, pasteboard);
    PasteboardContents expected;
    expected.string = QStringLiteral("https://example.com/a?b=c#d");
    EXPECT_EQ(onlyWrite(), expected);
}

TEST_F(PasteServiceTest, ImagesAreWrittenAsPngAndUndecodableBytesUnchanged) {
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    // One blue pixel in the lower row makes the picture uneven from top to bottom, so a conversion
    // that flips the rows fails the comparison.
    image.setPixel(1, 1, qRgb(0, 0, 255));
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "BMP"));

    service.writeToPasteboard(ClipContent::image(bmp), std::nullopt, pasteboard);
    const PasteboardContents written = onlyWrite();
    ASSERT_TRUE(written.pngData);
    EXPECT_TRUE(written.pngData->startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(QImage::fromData(*written.pngData, "PNG").convertToFormat(QImage::Format_RGB32), image);
    EXPECT_FALSE(written.string);

    // PNG goes as it is, byte for byte (never decoded and encoded again).
    QByteArray png;
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    // Quality 0 asks for a different compression from the default, so decoding and encoding again
    // with default settings could be noticed in the bytes.
    ASSERT_TRUE(image.save(&pngBuffer, "PNG", 0));
    EXPECT_EQ(PasteService::pngData(png), png);

    // The data begins like a PNG but cannot be decoded. It comes back as it is, and so do empty
    // bytes.
    const QByteArray garbage = QByteArrayLiteral("\x89PNG not really an image");
    EXPECT_EQ(PasteService::pngData(garbage), garbage);
    EXPECT_EQ(PasteService::pngData(QByteArray()), QByteArray());
}

TEST_F(PasteServiceTest, DirectPasteAndTrustDecideTheResultAfterTheWrite) {
    struct Case {
        QVariant directPaste;
        bool granted;
        Result expected;
    };
    // The directPaste setting is decided before the permission: when it is off the result is
    // copiedOnly even without permission. A missing setting counts as on, and then the permission
    // chooses between a scheduled paste and accessibilityRequired.
    const Case cases[] = {
        {QVariant(), true, Result::pasteScheduled}, {QVariant(), false, Result::accessibilityRequired},
        {true, true, Result::pasteScheduled},       {true, false, Result::accessibilityRequired},
        {false, true, Result::copiedOnly},          {false, false, Result::copiedOnly},
    };
    for (const Case& c : cases) {
        defaults.set(QStringLiteral("directPaste"), c.directPaste);
        granted = c.granted;
        log.clear();
        scheduled.clear();
        const PasteService::ClippingFields clipping{ClipContent::text(QStringLiteral("x")), 0, std::nullopt};
        EXPECT_EQ(service.paste(clipping, pasteboard), c.expected) << qPrintable(c.directPaste.toString());
        EXPECT_EQ(log, (std::vector<QString>{"write"})); // written, no keystroke yet
        if (c.expected == Result::pasteScheduled) {
            ASSERT_EQ(scheduled.size(), 1u);
            EXPECT_EQ(scheduled[0].delay, std::chrono::milliseconds(50));
            // Runs the delayed step by hand; until then the log holds just the write, which proves
            // that the pasteboard is filled before the keystroke is sent.
            scheduled[0].action();
            EXPECT_EQ(log.back(), QStringLiteral("keystroke"));
        } else {
            EXPECT_TRUE(scheduled.empty());
        }
    }
}

TEST_F(PasteServiceTest, TwoPastesScheduleTwoKeystrokesThatOutliveTheService) {
    {
        PasteService shortLived = makeService();
        const PasteService::ClippingFields clipping{ClipContent::text(QStringLiteral("x")), 0, std::nullopt};
        shortLived.paste(clipping, pasteboard);
        shortLived.paste(clipping, pasteboard);
    }
    // The service is destroyed by now, so the actions must own what they need and not refer back
    // to it. Two pastes give two entries: a pending keystroke is neither merged nor replaced.
    ASSERT_EQ(scheduled.size(), 2u);
    for (const Scheduled& s : scheduled)
        s.action();
    EXPECT_EQ(std::count(log.begin(), log.end(), QStringLiteral("keystroke")), 2);
}

TEST_F(PasteServiceTest, AClippingWithoutContentTouchesNothing) {
    // The rich text is present, but without readable content it must not be written on its own.
    const PasteService::ClippingFields unreadable{std::nullopt, 1, rtf};
    EXPECT_EQ(service.paste(unreadable, pasteboard), Result::noContent);
    service.copyWithoutLineBreaks(unreadable, pasteboard);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(scheduled.empty());
}

class PasteServiceWithWatcher : public PasteServiceTest {
protected:
    // The watcher reports a new clipboard content to the last lambda, which keeps its text and
    // ignores the other arguments. Nothing is captured until a test calls poll().
    std::unique_ptr<ClipboardWatcher> makeWatcher() {
        return std::make_unique<ClipboardWatcher>(
            clipboard, settings, [] { return ClipboardWatcher::FrontmostApp{}; }, nullptr,
            [] { return QDateTime::currentDateTimeUtc(); },
            [this](const ClipContent& content, const auto&, const auto&, const auto&, const auto&) {
                captured << content.textValue();
            });
    }

    brovik::testing::FakePasteboard clipboard;
    QStringList captured;
};

TEST_F(PasteServiceWithWatcher, ItsWritesAreNotCapturedAgainButOthersAre) {
    auto watcher = makeWatcher();
    PasteService withWatcher = makeService(watcher.get());
    withWatcher.paste({ClipContent::text(QStringLiteral("pasted")), 0, std::nullopt}, clipboard);
    // Polling after each write checks both of the service's write paths separately; a single poll
    // at the end would see just the second one.
    watcher->poll();
    withWatcher.copyWithoutLineBreaks({ClipContent::text(QStringLiteral("a\nb")), 0, std::nullopt},
                                      clipboard);
    watcher->poll();
    EXPECT_TRUE(captured.isEmpty());
    EXPECT_EQ(clipboard.lastWrite->string, QStringLiteral("a b"));

    // A change made by someone else must still be captured, so the mark left for the service's own
    // writes may not outlast them.
    clipboard.setText(QStringLiteral("copied elsewhere"));
    watcher->poll();
    EXPECT_EQ(captured, QStringList{QStringLiteral("copied elsewhere")});
}

TEST_F(PasteServiceWithWatcher, AClippingWithoutContentLeavesTheWatcherUnmarked) {
    auto watcher = makeWatcher();
    PasteService withWatcher = makeService(watcher.get());
    EXPECT_EQ(withWatcher.paste({std::nullopt, 0, std::nullopt}, clipboard), Result::noContent);
    // Had the failed paste marked the watcher anyway, this unrelated copy would be taken for the
    // service's own write and be lost.
    clipboard.setText(QStringLiteral("next copy"));
    watcher->poll();
    EXPECT_EQ(captured, QStringList{QStringLiteral("next copy")});
}

TEST_F(PasteServiceWithWatcher, WritesWithoutTheFlagOnceTheWatcherIsGone) {
    auto watcher = makeWatcher();
    PasteService withWatcher = makeService(watcher.get());
    // The service was given a plain pointer to this watcher and must notice that it is gone. The
    // write and the scheduled paste go on without it.
    watcher.reset();
    EXPECT_EQ(
        withWatcher.paste({ClipContent::text(QStringLiteral("still written")), 0, std::nullopt}, clipboard),
        Result::pasteScheduled);
    EXPECT_EQ(clipboard.lastWrite->string, QStringLiteral("still written"));
}

TEST_F(PasteServiceTest, RichTextComesFromTheStoredBinaryOfTextKindsOnly) {
    defaults.set(QStringLiteral("plainTextPaste"), false);
    defaults.set(QStringLiteral("directPaste"), false);
    // The second field is the stored kind. 0 is text, and the unknown values 7 and -1 are treated
    // as text too, so the binary goes out as rich text for these three.
    for (const qint16 typeRaw : {qint16(0), qint16(7), qint16(-1)}) {
        pasteboard.writes.clear();
        service.paste({ClipContent::text(QStringLiteral("t")), typeRaw, rtf}, pasteboard);
        EXPECT_EQ(onlyWrite().rtfData, std::optional(rtf)) << typeRaw;
    }
    // A stored kind that is not text lends its binary to no rich text.
    pasteboard.writes.clear();
    service.paste({ClipContent::text(QStringLiteral("t")), 2, rtf}, pasteboard);
    EXPECT_FALSE(onlyWrite().rtfData);
}

TEST_F(PasteServiceTest, CopyWithoutLineBreaksWritesOneLineOfPlainTextAndNeverPastes) {
    defaults.set(QStringLiteral("plainTextPaste"), false);
    // The two paths are joined with a space where a normal paste puts a line break. In the next
    // call the trailing line break leaves no space at the end.
    service.copyWithoutLineBreaks({ClipContent::files(files), 3, std::nullopt}, pasteboard);
    service.copyWithoutLineBreaks({ClipContent::text(QStringLiteral("one\r\ntwo\n")), 0, rtf}, pasteboard);
    service.copyWithoutLineBreaks({ClipContent::image(QByteArrayLiteral("img")), 2, std::nullopt},
                                  pasteboard);

    ASSERT_EQ(pasteboard.writes.size(), 2u); // the image is not copied
    PasteboardContents paths, lines;
    paths.string = QStringLiteral("/tmp/a b.txt /home/u/Notes");
    lines.string = QStringLiteral("one two");
    EXPECT_EQ(pasteboard.writes[0], paths);
    EXPECT_EQ(pasteboard.writes[1], lines); // no rich text
    EXPECT_TRUE(scheduled.empty());
}

TEST(PasteServiceSingleLineText, JoinsTrimmedLinesWithOneSpace) {
    // Empty pieces between line breaks vanish, but a line of blanks is trimmed to nothing and
    // still joined. So "a\n   \nb" becomes "a", "" and "b", which gives two spaces, while the
    // blank line in the first case adds none.
    const std::pair<const char*, const char*> cases[] = {
        {"a\r\n\r\n  b  \n", "a b"},
        {"a\n   \nb", "a  b"},
        {"", ""},
        {"\n\n", ""},
        {"a\rb\r\nc\n\rd", "a b c d"},
        {"  single  ", "single"},
        {"tab\tinside\u2028x", "tab\tinside\u2028x"}, // only CR and LF split
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(PasteService::singleLineText(QString::fromUtf8(input)), QString::fromUtf8(expected))
            << input;
}

} // namespace

// Repeats the main rules through the overloads that take a stored Clipping, where content, kind
// and binary are read from the object instead of being passed as fields.
TEST_F(PasteServiceTest, AStoredClippingPastesItsContentAndOnlyATextKeepsItsRichText) {
    PersistenceController::Options options;
    options.inMemory = true;
    PersistenceController store(options);
    ManagedObjectContext& context = *store.viewContext();
    // Turned off so that rich text is allowed through; otherwise its absence for the link below
    // would prove nothing.
    defaults.set(QStringLiteral("plainTextPaste"), false);

    Clipping* text = Clipping::create(context);
    text->populate(ClipContent::text(QStringLiteral("hello")));
    text->setBinaryContent(rtf);
    EXPECT_EQ(service.paste(*text, pasteboard), Result::pasteScheduled);
    EXPECT_EQ(onlyWrite().string, QStringLiteral("hello"));
    EXPECT_EQ(pasteboard.writes.back().rtfData, rtf);

    // An unknown stored kind reads as text, rich text included.
    pasteboard.writes.clear();
    // Changes just the stored kind; the text and the binary set above stay in place.
    text->setTypeRaw(7);
    service.paste(*text, pasteboard);
    EXPECT_EQ(onlyWrite().rtfData, rtf);

    // A link never carries the bytes of the binary column as rich text.
    pasteboard.writes.clear();
    Clipping* link = Clipping::create(context);
    link->populate(ClipContent::parseLink(QStringLiteral("https://example.com/a")).value());
    link->setBinaryContent(rtf);
    service.copyWithoutLineBreaks(*link, pasteboard);
    EXPECT_EQ(onlyWrite().string, QStringLiteral("https://example.com/a"));
    EXPECT_FALSE(pasteboard.writes.back().rtfData.has_value());

    // A clipping whose content cannot be read touches nothing.
    pasteboard.writes.clear();
    Clipping* broken = Clipping::create(context);
    // The kind says link but no content was set, so no link can be read and the paste ends before
    // the write.
    broken->setTypeRaw(qint16(ClipType::link));
    EXPECT_EQ(service.paste(*broken, pasteboard), Result::noContent);
    EXPECT_TRUE(pasteboard.writes.empty());
}
