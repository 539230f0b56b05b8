/*
 * Drives a clipboard watcher by hand, with a fake pasteboard, a fake source of dictation records
 * and a clock that moves only when a test moves it. A test sets the frontmost app, the settings or
 * a record first, then changes the pasteboard and polls, and finally looks at what the watcher's
 * callback stored. The watcher remembers things between polls, such as the last ordinary text and
 * a text it expects to be put back, so the steps within a test build on each other and their order
 * matters.
 */
#include "core/services/ClipboardWatcher.h"

#include "core/model/UserDefaults.h"
#include "tests/support/FakePasteboard.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace brovik;
using brovik::testing::FakePasteboard;

namespace {

class FakeTindrellSource : public TindrellCaptureReading {
public:
    // Hands the record over and leaves nothing behind, so a second call returns no record until a
    // test sets next again.
    std::optional<TindrellCapture> takeCapture() override { return std::exchange(next, std::nullopt); }
    std::optional<TindrellCapture> next;
};

// Holds copies of what the callback was given by reference, so a test can look at them after
// poll() has returned.
struct Captured {
    ClipContent content;
    std::optional<QString> appName;
    std::optional<QString> bundleID;
    std::optional<QByteArray> rtf;
    std::optional<QString> title;
};

const QString tindrellTitle = QStringLiteral("Tindrell");

class ClipboardWatcherTest : public ::testing::Test {
protected:
    ClipboardWatcherTest() {
        // Put there before the watcher exists, so each test starts with contents that the watcher
        // must not take for a change.
        pasteboard.setText(QStringLiteral("there before start"));
        // The callbacks read frontmost and clock when they are called, so a test can change either
        // one after the watcher is built.
        watcher = std::make_unique<ClipboardWatcher>(
            pasteboard, settings, [this] { return frontmost; }, &tindrell, [this] { return clock; },
            [this](const ClipContent& content, const std::optional<QString>& name,
                   const std::optional<QString>& bundleID, const std::optional<QByteArray>& rtf,
                   const std::optional<QString>& title) {
                captures.push_back({content, name, bundleID, rtf, title});
            });
    }

    // The contents change (another application) and the watcher polls.
    void copy(const QString& text, QStringList extraTypes = {}) {
        pasteboard.setText(text, std::move(extraTypes));
        watcher->poll();
    }
    void copy(const FakePasteboard::Contents& contents) {
        pasteboard.set(contents);
        watcher->poll();
    }
    // A negative number moves the clock back. Fractions are kept to the millisecond.
    void advance(double seconds) { clock = clock.addMSecs(qint64(seconds * 1000)); }
    double nowSeconds() const { return double(clock.toMSecsSinceEpoch()) / 1000.0; }

    // A record the dictation app left `age` seconds ago for the next change.
    void leaveRecord(const QString& text, double age = 1.0, qint64 countBehind = 1) {
        // The next copy() raises the change count by one. With the count at 10 the change will be
        // 11, so countBehind 1 notes the record at 10, just before the change, and 0 notes it at
        // 11, the count of the change itself. A negative age dates the record after the current
        // time.
        tindrell.next = TindrellCapture{text, pasteboard.changeCount() + 1 - countBehind, nowSeconds() - age};
    }

    QStringList capturedTexts() const {
        QStringList texts;
        for (const Captured& c : captures)
            texts << c.content.textValue();
        return texts;
    }
    // Needs at least one capture, since back() on an empty vector is undefined.
    std::optional<QString> lastTitle() const { return captures.back().title; }

    FakePasteboard pasteboard;
    FakeTindrellSource tindrell;
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    // Declared before settings, which is built from it.
    UserDefaults defaults;
    AppSettings settings{defaults};
    ClipboardWatcher::FrontmostApp frontmost{QStringLiteral("Editor"), QStringLiteral("org.example.Editor")};
    std::vector<Captured> captures;
    // Declared last and so destroyed first, while the pasteboard, settings and record source it
    // was given still exist.
    std::unique_ptr<ClipboardWatcher> watcher;
};

} // namespace

TEST_F(ClipboardWatcherTest, CapturesTheLatestOfSeveralChangesOnceAndReadsNothingWhenIdle) {
    watcher->poll();
    EXPECT_TRUE(captures.empty()) << "contents present at construction are never captured";

    // Two changes between polls leave only the second text to be read; the first is gone by then.
    pasteboard.setText(QStringLiteral("first"));
    pasteboard.setText(QStringLiteral("second"));
    watcher->poll();
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0].content, ClipContent::text(QStringLiteral("second")));
    EXPECT_EQ(captures[0].appName, QStringLiteral("Editor"));
    EXPECT_EQ(captures[0].bundleID, QStringLiteral("org.example.Editor"));
    EXPECT_EQ(captures[0].title, std::nullopt);

    // The counts are compared after two idle polls: while nothing has changed, the watcher must
    // not even ask for the types.
    const int typeReads = pasteboard.typeReads;
    const int contentReads = pasteboard.contentReads;
    watcher->poll();
    watcher->poll();
    EXPECT_EQ(captures.size(), 1u);
    EXPECT_EQ(pasteboard.typeReads, typeReads);
    EXPECT_EQ(pasteboard.contentReads, contentReads);
}

TEST_F(ClipboardWatcherTest, OwnWriteIsSkippedOnceAndRemembered) {
    // The mark comes before the write, so that it is in place when the next poll finds the change.
    watcher->ignoreNextChange();
    pasteboard.write(PasteboardContents{.string = QStringLiteral("pasted by us")});
    watcher->poll();
    watcher->poll();
    EXPECT_TRUE(captures.empty());

    // The skipped write counts as the last ordinary text: a transcript followed
    // by the dictation app putting it back does not capture it.
    copy(FakePasteboard::Contents{.string = QStringLiteral("dictated"),
                                  .source = QStringLiteral("app.tindrell")});
    // One second is still within the time in which a text put back is recognised.
    advance(1);
    copy(QStringLiteral("pasted by us"));
    EXPECT_EQ(capturedTexts(), QStringList{"dictated"});

    // An own write also ends any wait for the dictation app's restoration.
    copy(QStringLiteral("previous"));
    copy(FakePasteboard::Contents{.string = QStringLiteral("dictated again"),
                                  .source = QStringLiteral("app.tindrell")});
    // This own write comes between the transcript and "previous". If the watcher were still
    // waiting for the restoration, the copy of "previous" below would be swallowed and missing
    // from the list.
    watcher->ignoreNextChange();
    pasteboard.write(PasteboardContents{.string = QStringLiteral("pasted again")});
    watcher->poll();
    copy(QStringLiteral("previous"));
    EXPECT_EQ(capturedTexts(), QStringList({"dictated", "previous", "dictated again", "previous"}));
    captures.clear();

    // A mark without its own write swallows the next change of any origin.
    watcher->ignoreNextChange();
    // A poll that finds no change does not use up the mark, so it still applies to the next copy.
    watcher->poll();
    copy(QStringLiteral("someone else"));
    copy(QStringLiteral("and again"));
    EXPECT_EQ(capturedTexts(), QStringList{"and again"});
}

TEST_F(ClipboardWatcherTest, MarkedContentsAreNeverCaptured) {
    for (const QString& marker :
         {QStringLiteral("org.nspasteboard.ConcealedType"), QStringLiteral("org.nspasteboard.TransientType"),
          QStringLiteral("org.nspasteboard.AutoGeneratedType")}) {
        // Taken before each copy, to show that the marker alone decides: the text itself is not
        // read. The ordinary text/html type beside it makes the watcher look through the whole
        // list of types.
        const int contentReads = pasteboard.contentReads;
        copy(QStringLiteral("secret"), {QStringLiteral("text/html"), marker});
        EXPECT_EQ(pasteboard.contentReads, contentReads) << qPrintable(marker);
    }
    EXPECT_TRUE(captures.empty());
}

TEST_F(ClipboardWatcherTest, ExcludedApplicationsAreNotCaptured) {
    settings.setIgnoredBundleIDs(QStringList{QStringLiteral("org.example.Editor")});
    copy(QStringLiteral("from the editor"));
    EXPECT_TRUE(captures.empty());

    // Without a bundle ID there is nothing to compare with the list, so the text is captured.
    frontmost = {QStringLiteral("Terminal"), std::nullopt};
    copy(QStringLiteral("from a nameless app"));
    frontmost = {};
    copy(QStringLiteral("with no frontmost app"));
    ASSERT_EQ(capturedTexts(), QStringList({"from a nameless app", "with no frontmost app"}));
    EXPECT_EQ(captures[0].appName, QStringLiteral("Terminal"));
    EXPECT_EQ(captures[0].bundleID, std::nullopt);
    EXPECT_EQ(captures[1].appName, std::nullopt);

    // Exact, case-sensitive comparison.
    frontmost = {QStringLiteral("Editor"), QStringLiteral("ORG.example.editor")};
    copy(QStringLiteral("other case"));
    // Two captures from before and this one: an ID that differs only in case is not excluded.
    EXPECT_EQ(captures.size(), 3u);
}

TEST_F(ClipboardWatcherTest, RecordMatchesTranscriptUpToLineEndingsOnce) {
    // The record ends in a newline and uses \n, while the clipboard has \r\n and no final newline.
    // They still count as the same text.
    leaveRecord(QStringLiteral("line one\nline two\n"));
    copy(QStringLiteral("line one\r\nline two"));
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(lastTitle(), tindrellTitle);
    EXPECT_EQ(captures[0].bundleID, QStringLiteral("org.example.Editor"))
        << "the source is the frontmost app";

    // The same text again, but the first match took the record, so this one is an ordinary copy
    // without a title.
    copy(QStringLiteral("line one\r\nline two"));
    ASSERT_EQ(captures.size(), 2u);
    EXPECT_EQ(lastTitle(), std::nullopt) << "a record matches once";

    // A record noted at the count of the change itself does not match.
    leaveRecord(QStringLiteral("same count"), 1.0, 0);
    // The record was noted at the change's own count. To match, it has to have been noted before
    // the text reached the clipboard.
    copy(QStringLiteral("same count"));
    EXPECT_EQ(lastTitle(), std::nullopt);
}

TEST_F(ClipboardWatcherTest, RecordMatchesOnlyWithinItsTimeWindow) {
    struct Case {
        double age;
        bool matches;
    };
    // Both ends of the window are included: ages from -1 to 5 seconds match, while -1.5 and 5.01
    // do not. A negative age is a record dated slightly after the poll.
    for (const Case& c : {Case{1, true}, Case{5, true}, Case{5.01, false}, Case{6, false}, Case{-0.5, true},
                          Case{-1, true}, Case{-1.5, false}}) {
        // A text of its own for each age, so that no case can be taken for the return of a text
        // from an earlier one.
        const QString text = QStringLiteral("dictated at age %1").arg(c.age);
        leaveRecord(text, c.age);
        copy(text);
        ASSERT_EQ(capturedTexts().last(), text);
        EXPECT_EQ(lastTitle() == tindrellTitle, c.matches) << "age " << c.age;
    }

    // An expired record is dropped, not kept for a later change.
    leaveRecord(QStringLiteral("late"), 6);
    copy(QStringLiteral("something else"));
    // The record was 6 seconds old at the last poll. Going back 5 makes it 1 second old, which
    // would match "late" if the watcher had kept it.
    advance(-5);
    copy(QStringLiteral("late"));
    EXPECT_EQ(lastTitle(), std::nullopt);
}

TEST_F(ClipboardWatcherTest, SourceMarkerMakesATextATranscript) {
    copy(FakePasteboard::Contents{.string = QStringLiteral("spoken"),
                                  .source = QStringLiteral("app.tindrell")});
    EXPECT_EQ(lastTitle(), tindrellTitle);
    // The marker is the same, but the contents are an image: it is captured, without the title.
    copy(FakePasteboard::Contents{.png = QByteArray("png"), .source = QStringLiteral("app.tindrell")});
    EXPECT_EQ(captures.back().content.type(), ClipType::image);
    EXPECT_EQ(lastTitle(), std::nullopt);
    // The marker is compared exactly, so a capital T makes this ordinary text.
    copy(FakePasteboard::Contents{.string = QStringLiteral("spoken"),
                                  .source = QStringLiteral("app.Tindrell")});
    EXPECT_EQ(lastTitle(), std::nullopt);
}

TEST_F(ClipboardWatcherTest, TextPutBackRightAfterATranscriptIsNotCaptured) {
    const FakePasteboard::Contents transcript{.string = QStringLiteral("dictated"),
                                              .source = QStringLiteral("app.tindrell")};
    struct Case {
        const char* name;
        double delay;
        QString restored;
        QStringList captured;
    };
    // The columns are the name, the delay in seconds, the text put back and the captures expected.
    // A delay of 2 seconds still counts as putting back and 3 does not, and a different text is
    // captured however soon it comes.
    const Case cases[] = {
        {"same text after 1 s", 1, QStringLiteral("previous"), {"previous", "dictated"}},
        {"same text after 2 s", 2, QStringLiteral("previous"), {"previous", "dictated"}},
        {"same text after 3 s", 3, QStringLiteral("previous"), {"previous", "dictated", "previous"}},
        {"other text after 1 s", 1, QStringLiteral("other"), {"previous", "dictated", "other"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        captures.clear();
        // Clearing the captures does not reset the watcher, so each case first makes "previous"
        // the last ordinary text again.
        copy(QStringLiteral("previous"));
        copy(transcript);
        advance(c.delay);
        copy(c.restored);
        EXPECT_EQ(capturedTexts(), c.captured);
        // Whatever happened, the expectation is used up.
        copy(QStringLiteral("previous"));
        // In the first case the clock has not moved since "previous" was swallowed, so only a
        // used-up expectation lets the same text through now. Otherwise the last capture would
        // still be "dictated".
        EXPECT_EQ(capturedTexts().last(), QStringLiteral("previous"));
    }
}

TEST_F(ClipboardWatcherTest, TranscriptWithoutEarlierTextExpectsNothing) {
    // With no ordinary text seen so far, the transcript that follows has nothing to wait for.
    copy(FakePasteboard::Contents{.png = QByteArray("png")}); // an image sets no ordinary text
    copy(FakePasteboard::Contents{.string = QStringLiteral("dictated"),
                                  .source = QStringLiteral("app.tindrell")});
    copy(FakePasteboard::Contents{.png = QByteArray("png")});
    copy(FakePasteboard::Contents{.string = QStringLiteral("dictated"),
                                  .source = QStringLiteral("app.tindrell")});
    copy(QStringLiteral("typed"));
    // Five copies and five captures: nothing was taken for a restored text.
    EXPECT_EQ(captures.size(), 5u);
}

TEST_F(ClipboardWatcherTest, ExcludingTheDictationAppStillSwallowsTheRestoredText) {
    // The excluded ID is the dictation app's own, while the frontmost app is still the editor. The
    // transcript is recognised through its record and left out on that account.
    settings.setIgnoredBundleIDs(QStringList{QStringLiteral("app.tindrell")});
    copy(QStringLiteral("previous"));
    leaveRecord(QStringLiteral("dictated"));
    copy(QStringLiteral("dictated"));
    advance(1);
    copy(QStringLiteral("previous"));
    // The one "previous" is the first copy. The transcript was excluded, and the copy a second
    // later was still recognised as the old text put back.
    EXPECT_EQ(capturedTexts(), QStringList{"previous"});
}

TEST_F(ClipboardWatcherTest, RichTextGoesOnlyWithText) {
    copy(FakePasteboard::Contents{.string = QStringLiteral("bold"), .rtf = QByteArray("{\\rtf1 bold}")});
    EXPECT_EQ(captures.back().rtf, QByteArray("{\\rtf1 bold}"));
    // Text that is nothing but a web address becomes a link, and a link is captured without its
    // rich text.
    copy(FakePasteboard::Contents{.string = QStringLiteral("https://example.com"),
                                  .rtf = QByteArray("{\\rtf1}")});
    EXPECT_EQ(captures.back().content.type(), ClipType::link);
    EXPECT_EQ(captures.back().rtf, std::nullopt);
    copy(
        FakePasteboard::Contents{.rtf = QByteArray("{\\rtf1}"), .fileURLs = {QUrl::fromLocalFile("/tmp/a")}});
    EXPECT_EQ(captures.back().rtf, std::nullopt);
}

TEST_F(ClipboardWatcherTest, PollsOnItsOwnOnceStarted) {
    // A new watcher does not poll by itself, which is why the other tests can call poll() and know
    // exactly when it happens.
    EXPECT_FALSE(watcher->isRunning());
    watcher->start();
    // A second start() changes nothing that the test can see, and neither does a second stop()
    // below.
    watcher->start();
    EXPECT_TRUE(watcher->isRunning());
    pasteboard.setText(QStringLiteral("typed"));
    // Nobody calls poll() here. The wait keeps the event loop running, which lets the watcher's
    // own polling find the change.
    QTRY_VERIFY_WITH_TIMEOUT(captures.size() == 1, 5000);
    watcher->stop();
    watcher->stop();
    EXPECT_FALSE(watcher->isRunning());
    watcher.reset(); // destroying a watcher that polled is safe
}
