/*
 * Checks what a card displays for a clipping: title, colour, source icon, age, sizes, text and the
 * names read out for its parts. Much of this is worked out by static functions from a plain
 * CardClipping value, and tables of cases cover their limits. The model object adds what has to be
 * loaded later: a begin call hands out a token, and the matching apply call is accepted only while
 * that token is valid. Binding another clipping, cancelling or starting a newer load makes tokens
 * void. Further cases read real clippings and files.
 */
#include "app/cards/CardModel.h"

#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/PersistenceController.h"
#include "core/model/PickedColor.h"
#include "core/objectstore/ManagedObjectContext.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// Cards made here share one key, so a model takes two of them for the same clipping. A test that
// means a different clipping has to set the key itself.
CardClipping card(ClipType type, std::optional<QString> preview = std::nullopt,
                  std::optional<QString> title = std::nullopt,
                  std::optional<QString> appName = std::nullopt) {
    CardClipping clipping;
    clipping.key = QStringLiteral("x-brovik://store/Clipping/p1");
    clipping.type = type;
    clipping.preview = std::move(preview);
    clipping.title = std::move(title);
    clipping.sourceAppName = std::move(appName);
    return clipping;
}

TEST(CardModelTest, KindTitleColourAndLook) {
    // 7 characters of colour and 293 spaces. At 300 the preview may have been cut from something
    // longer, so it is not taken for a colour; at 299 the trailing spaces are ignored and the
    // colour is recognised.
    const QString longPreview = QStringLiteral("#FF0000") + QString(293, QLatin1Char(' ')); // 300 characters
    struct Case {
        const char* name;
        CardClipping clipping;
        QString title;
        bool colour;
        bool colourPicker;
        CardModel::Content content;
    };
    // Swatch and picker look are decided separately. The text gives the swatch, and only for text
    // clippings, so a link with "#FF0000" has none. The source name gives the picker look, unless
    // a title is set. Bare hex digits are ambiguous: "facade" is also a word, so they count as a
    // colour just when they come from the picker.
    const Case cases[] = {
        {"a lower-case hex colour from another app keeps that app's look",
         card(ClipType::text, "#a1b2c3", {}, "Editor"), "Colour", true, false, CardModel::Content::swatch},
        {"a short hex colour", card(ClipType::text, "#abc", {}, "Editor"), "Colour", true, false,
         CardModel::Content::swatch},
        {"an hsl() colour", card(ClipType::text, "hsl(210, 50%, 40%)", {}, "Editor"), "Colour", true, false,
         CardModel::Content::swatch},
        {"an rgba() colour", card(ClipType::text, "rgba(255, 128, 0, 0.50)"), "Colour", true, false,
         CardModel::Content::swatch},
        {"a Color() colour", card(ClipType::text, "Color(red: 1, green: 0.5, blue: 0)"), "Colour", true,
         false, CardModel::Content::swatch},
        {"the picker's hex colour", card(ClipType::text, "#A1B2C3", {}, PickedColor::sourceAppName), "Colour",
         true, true, CardModel::Content::swatch},
        {"the picker's hsl() colour",
         card(ClipType::text, "hsl(210, 50%, 40%)", {}, PickedColor::sourceAppName), "Colour", true, true,
         CardModel::Content::swatch},
        {"a transcript keeps its title and loses the picker look but not the swatch",
         card(ClipType::text, "#a1b2c3", "Tindrell", PickedColor::sourceAppName), "Tindrell", true, false,
         CardModel::Content::swatch},
        {"a 300-character preview is never a colour", card(ClipType::text, longPreview), "Text", false, false,
         CardModel::Content::text},
        {"299 characters still can be", card(ClipType::text, longPreview.left(299)), "Colour", true, false,
         CardModel::Content::swatch},
        {"the picker's own clippings whatever their text",
         card(ClipType::text, "not a colour", {}, PickedColor::sourceAppName), "Text", false, true,
         CardModel::Content::text},
        {"six hex digits from another app are text", card(ClipType::text, "facade", {}, "Editor"), "Text",
         false, false, CardModel::Content::text},
        {"six hex digits from the picker are its colour",
         card(ClipType::text, "A1B2C3", {}, PickedColor::sourceAppName), "Colour", true, true,
         CardModel::Content::swatch},
        {"plain text", card(ClipType::text, "hello"), "Text", false, false, CardModel::Content::text},
        {"no preview", card(ClipType::text), "Text", false, false, CardModel::Content::text},
        {"a link", card(ClipType::link, "#FF0000"), "Link", false, false, CardModel::Content::text},
        {"an image", card(ClipType::image), "Image", false, false, CardModel::Content::image},
        {"a titled capture", card(ClipType::image, {}, "Screenshot"), "Screenshot", false, false,
         CardModel::Content::image},
        {"a file", card(ClipType::file, "notes.txt"), "File", false, false,
         CardModel::Content::fileThumbnail},
        {"a titled file", card(ClipType::file, "notes.txt", "Tindrell"), "Tindrell", false, false,
         CardModel::Content::fileThumbnail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CardModel::title(c.clipping), c.title);
        EXPECT_EQ(CardModel::clipColor(c.clipping).has_value(), c.colour);
        EXPECT_EQ(CardModel::isColourPickerClipping(c.clipping), c.colourPicker);
        // The second argument says whether a picture is at hand. It is true throughout this table,
        // so the fallback to the text area is covered separately below.
        EXPECT_EQ(CardModel::content(c.clipping, true), c.content);
        EXPECT_EQ(CardModel::strip(c.clipping) == CardModel::Strip::colourPicker, c.colourPicker);
    }
    // The colour is written back in upper case whatever the case of the clipping's text.
    EXPECT_EQ(CardModel::clipColor(card(ClipType::text, "#a1b2c3"))->hexString(), QStringLiteral("#A1B2C3"));
    // Without its image an image or file card shows the text area.
    EXPECT_EQ(CardModel::content(card(ClipType::image), false), CardModel::Content::text);
    EXPECT_EQ(CardModel::content(card(ClipType::file), false), CardModel::Content::text);
}

TEST(CardModelTest, SourceIconAndStrip) {
    // The phone is recognised by the source name alone, as no identifier is set here.
    CardClipping phone = card(ClipType::text, "hi", {}, "Kim's iPhone");
    EXPECT_EQ(CardModel::strip(phone), CardModel::Strip::phone);
    EXPECT_EQ(CardModel::sourceIcon(phone, true), CardModel::SourceIcon::phone);

    CardClipping app = card(ClipType::text, "hi", {}, "Editor");
    EXPECT_EQ(CardModel::sourceIcon(app, true), CardModel::SourceIcon::unknown); // no identifier
    // The application icon needs both an identifier and an icon that was found; with either one
    // lacking the source is shown as unknown. The strip does not depend on the icon, as the call
    // without one shows.
    app.sourceBundleID = QStringLiteral("org.example.Editor");
    EXPECT_EQ(CardModel::sourceIcon(app, true), CardModel::SourceIcon::application);
    EXPECT_EQ(CardModel::sourceIcon(app, false), CardModel::SourceIcon::unknown);
    EXPECT_EQ(CardModel::strip(app), CardModel::Strip::application);

    // A colour shared from a phone shows the phone, not the picker.
    CardClipping shared = card(ClipType::text, "#FFFFFF", {}, "Kim's iPhone");
    EXPECT_EQ(CardModel::sourceIcon(shared, true), CardModel::SourceIcon::phone);
    EXPECT_EQ(CardModel::strip(shared), CardModel::Strip::phone);
    CardClipping picked = card(ClipType::text, "#FFFFFF", {}, PickedColor::sourceAppName);
    EXPECT_EQ(CardModel::sourceIcon(picked, true), CardModel::SourceIcon::colourPicker);
}

TEST(CardModelTest, HeaderFitCutsTheTitleOnlyWhenItIsReallyLong) {
    using Shortcut = CardModel::HeaderFit::Shortcut;
    // A 200-point card leaves 123 for the title and the shortcut; "Ctrl+1" is 50
    // wide, its digit on a key cap 18; items are 4 apart.
    const struct {
        const char* name;
        double title;
        std::optional<double> shortcut;
        CardModel::HeaderFit fit;
    } cases[] = {
        {"a short title beside the whole shortcut", 40, 50, {Shortcut::full, 69, false}},
        {"a title that just fits beside the whole shortcut", 69, 50, {Shortcut::full, 69, false}},
        {"\"Screenshot\" keeps every letter: the shortcut becomes its digit",
         93,
         50,
         {Shortcut::compact, 101, false}},
        {"a title that just fits beside the digit", 101, 50, {Shortcut::compact, 101, false}},
        {"a really long name is cut beside the digit", 160, 50, {Shortcut::compact, 101, true}},
        {"without a shortcut the title has the whole room", 123, std::nullopt, {Shortcut::none, 123, false}},
        {"without a shortcut a longer title is cut", 124, std::nullopt, {Shortcut::none, 123, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole shortcut leaves 123 - 50 - 4 = 69 for the title and the digit leaves 123 - 18
        // - 4 = 101. The whole shortcut is kept if the title fits in 69, and otherwise the digit
        // is used; a title is cut just when it is wider than the room left, so 101 fits and 160
        // does not.
        EXPECT_EQ(CardModel::fitHeader(123, c.title, c.shortcut, 18, 4), c.fit);
    }
    // No room at all (a card at the smallest zoom with a wide font) cuts, never overlaps.
    const CardModel::HeaderFit none = CardModel::fitHeader(10, 93, 50, 18, 4);
    EXPECT_EQ(none.titleRoom, 0);
    EXPECT_TRUE(none.titleCut);
}

TEST(CardModelTest, AgeText) {
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    const struct {
        qint64 seconds;
        const char* text;
    } cases[] = {
        {0, "now"},        {59, "now"},        {60, "1 min"},  {119, "1 min"},  {120, "2 mins"},
        {3599, "59 mins"}, {3600, "1 hr"},     {7199, "1 hr"}, {7200, "2 hrs"}, {86399, "23 hrs"},
        {86400, "1 day"},  {172800, "2 days"}, {-1, "now"},    {-86400, "now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        // The row's seconds are taken off the fixed time, so 60 stands for a clipping made at
        // 11:59:00. Units are rounded down: 119 seconds is still "1 min" and 7199 still "1 hr".
        // Negative rows lie in the future, as after a clock change, and read "now".
        EXPECT_EQ(CardModel::cardAgeText(now.addSecs(-c.seconds), now), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(CardModel::cardAgeText(QDateTime(), now), QStringLiteral("now"));
}

TEST(CardModelTest, FileSizesInSIUnits) {
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},          {1, "1 byte"},
        {999, "999 bytes"},      {1000, "1 kB"},
        {1499, "1 kB"},          {999'499, "999 kB"},
        {999'500, "1.0 MB"},     {1'234'567, "1.2 MB"},
        {999'950'000, "1.0 GB"}, {5'000'000'000, "5.0 GB"},
        {-3, "0 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The unit is chosen after rounding, so no text shows a thousand of a unit. 999,499 bytes
        // round to 999 kB, but 999,500 would round to 1000 kB and so becomes 1.0 MB; likewise
        // 999,950,000 becomes 1.0 GB. Kilobytes have no decimals, larger units have one, and a
        // negative size counts as 0.
        EXPECT_EQ(CardModel::fileSizeText(c.bytes), QString::fromUtf8(c.text));
    }
}

TEST(CardModelTest, TextsCountCharactersAsAReaderDoes) {
    // The preview is the whole text when it is as long: counted at binding.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const struct {
        const char* name;
        ClipType type;
        QString preview;
        const char* full;
        const char* compact;
    } cases[] = {
        {"ascii", ClipType::text, QString(250, QLatin1Char('a')), "250 characters", "250 chars"},
        {"accented", ClipType::text, QString(50, QChar(0x00E9)), "50 characters", "50 chars"},
        {"decomposed accents", ClipType::text, QString(QStringLiteral("e\u0301")).repeated(3), "3 characters",
         "3 chars"},
        {"family emoji", ClipType::text, family, "1 character", "1 char"},
        {"flag and text", ClipType::text, QStringLiteral("\U0001F1E9\U0001F1EA ok"), "4 characters",
         "4 chars"},
        {"link", ClipType::link, QStringLiteral("https://example.com/caf\u00E9"), "24 characters",
         "24 chars"},
        {"empty", ClipType::text, QString(), "0 characters", "0 chars"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CardModel model;
        CardClipping clipping = card(c.type, c.preview);
        // The byte count equals the preview's UTF-8 size, which tells the model that nothing was
        // cut off. It has to be bytes: the 50 accented letters take 100, and comparing characters
        // with bytes would make a complete preview look cut.
        clipping.byteCount = c.preview.toUtf8().size();
        model.bind(clipping);
        EXPECT_EQ(model.sizeText(), QString::fromUtf8(c.full));
        EXPECT_EQ(model.compactSizeText(), QString::fromUtf8(c.compact));
        EXPECT_FALSE(model.beginCharacterCount()) << "nothing left to count";
    }
}

TEST(CardModelTest, ALongTextIsCountedOnceAndAChangedContentAgain) {
    CardModel model;
    // A preview cut from a longer text says nothing of the count.
    CardClipping text = card(ClipType::text, QString(300, QChar(0x00E9)));
    // The preview's 300 letters take 600 bytes in UTF-8, fewer than the 2000 given, so the preview
    // is known to be incomplete. The size text stays empty until the real count is applied, rather
    // than showing a wrong number.
    text.byteCount = 2000;
    text.checksum = QStringLiteral("a");
    model.bind(text);
    EXPECT_EQ(model.sizeText(), QString());
    auto token = model.beginCharacterCount();
    ASSERT_TRUE(token);
    EXPECT_FALSE(model.beginCharacterCount()) << "one count at a time";
    model.bind(text); // the same content again keeps the count under way
    EXPECT_TRUE(model.applyCharacterCount(*token, 1000));
    EXPECT_EQ(model.sizeText(), QStringLiteral("1000 characters"));

    // A changed content voids the count.
    token = model.beginCharacterCount();
    // Empty because the count is already known; a new token is given after the content has
    // changed.
    EXPECT_FALSE(token);
    text.checksum = QStringLiteral("b");
    text.byteCount = 2002;
    model.bind(text);
    EXPECT_EQ(model.characterCount(), std::nullopt);
    token = model.beginCharacterCount();
    ASSERT_TRUE(token);
    // The token was handed out for checksum "b". Binding "c" under the same key is enough to void
    // it, so the number of an older text cannot appear beside a newer one.
    text.checksum = QStringLiteral("c");
    model.bind(text);
    EXPECT_FALSE(model.applyCharacterCount(*token, 7));
    EXPECT_EQ(model.sizeText(), QString());

    // Other kinds have nothing to count.
    CardClipping image = card(ClipType::image);
    image.key = QStringLiteral("image");
    model.bind(image);
    EXPECT_FALSE(model.beginCharacterCount());
}

TEST(CardModelTest, SizeText) {
    CardModel model;

    CardClipping image = card(ClipType::image);
    image.key = QStringLiteral("other");
    // An image takes its size from the clipping's own byte count. A file clipping takes it from
    // the file facts loaded later, which is why the file below starts out as plain "File".
    image.byteCount = 1'234'567;
    model.bind(image);
    EXPECT_EQ(model.sizeText(), QStringLiteral("1.2 MB"));
    EXPECT_EQ(model.compactSizeText(), QStringLiteral("1.2 MB"));

    CardClipping file = card(ClipType::file);
    file.key = QStringLiteral("file");
    model.bind(file);
    EXPECT_EQ(model.sizeText(), QStringLiteral("File")); // nothing known yet
    auto token = model.beginFileFacts();
    ASSERT_TRUE(token);
    // The facts are, in order, the number of files, the size in bytes and the thumbnail data.
    EXPECT_TRUE(model.applyFileFacts(*token, {3, std::nullopt, std::nullopt}));
    EXPECT_EQ(model.sizeText(), QStringLiteral("3 files")); // several files never show a size

    token = model.beginFileFacts();
    // A file that cannot be read still counts as one file but has no size, so the text falls back
    // to "File" instead of "0 bytes".
    const auto unreadable = CardModel::readFileFacts(QUrl::fromLocalFile("/nowhere/at/all.txt"), false);
    EXPECT_EQ(unreadable.count, 1);
    EXPECT_TRUE(model.applyFileFacts(*token, unreadable));
    EXPECT_EQ(model.sizeText(), QStringLiteral("File"));
    // Applying facts does not use up the token, so the same load may report again. 2048 bytes read
    // "2 kB" because the unit is 1000 bytes and not 1024.
    EXPECT_TRUE(model.applyFileFacts(*token, {1, 2048, std::nullopt}));
    EXPECT_EQ(model.sizeText(), QStringLiteral("2 kB"));
    // Content that is not a file list: nothing is known, "File".
    token = model.beginFileFacts();
    EXPECT_TRUE(model.applyFileFacts(*token, {}));
    EXPECT_EQ(model.sizeText(), QStringLiteral("File"));
}

TEST(CardModelTest, FilePlansAskForAThumbnailOnlyWhenNoneIsAtHand) {
    const auto photo = ClipContent::files({QUrl::fromLocalFile("/pictures/PHOTO.JPG")});
    // The plan goes by the content and the file name: the upper-case suffix is recognised as a
    // picture, and "/notes.txt" below is not. The two flags say whether a thumbnail is stored with
    // the clipping or already cached, and either one is enough to ask for none.
    const auto plan = CardModel::planFileFacts(photo, false, false);
    EXPECT_EQ(plan.count, 1);
    EXPECT_EQ(plan.url, QUrl::fromLocalFile("/pictures/PHOTO.JPG"));
    EXPECT_TRUE(plan.wantsThumbnail);
    EXPECT_FALSE(CardModel::planFileFacts(photo, true, false).wantsThumbnail); // stored with the clipping
    EXPECT_FALSE(CardModel::planFileFacts(photo, false, true).wantsThumbnail); // in the card image cache
    EXPECT_FALSE(
        CardModel::planFileFacts(ClipContent::files({QUrl::fromLocalFile("/notes.txt")}), false, false)
            .wantsThumbnail);

    const auto three = CardModel::planFileFacts(
        ClipContent::files({QUrl::fromLocalFile("/a"), QUrl::fromLocalFile("/b"), QUrl::fromLocalFile("/c")}),
        false, false);
    EXPECT_EQ(three.count, 3);
    EXPECT_FALSE(three.url); // nothing to read for several files
    // An unknown number of files is left empty rather than given as 0. Text content is treated the
    // same way, as it is no file list.
    EXPECT_FALSE(CardModel::planFileFacts(std::nullopt, false, false).count); // unreadable content
    EXPECT_FALSE(CardModel::planFileFacts(ClipContent::text("x"), false, false).count);

    CardModel model;
    model.bind(card(ClipType::text, "a text"));
    EXPECT_FALSE(model.beginFileFacts()); // only file clippings
}

TEST(CardModelTest, BindingAnotherClippingResetsEverythingAndVoidsLoads) {
    CardModel model;
    CardClipping first = card(ClipType::file);
    first.checksum = QStringLiteral("one");
    model.bind(first);
    const auto token = model.beginFileFacts();
    ASSERT_TRUE(token);
    model.setFileThumbnail(QImage(2, 2, QImage::Format_RGB32));

    // The same clipping again keeps what was loaded, and a load still applies.
    model.bind(first);
    // Binding is repeated with an equal key and checksum, so it must not clear what was loaded, or
    // a mere refresh would make the thumbnail flicker and lose the load under way.
    EXPECT_TRUE(model.fileThumbnail());
    EXPECT_TRUE(model.applyFileFacts(*token, {1, 10, std::nullopt}));
    EXPECT_EQ(model.fileSize(), 10);
    EXPECT_EQ(model.fileCount(), 1);

    CardClipping second = card(ClipType::file);
    // A new key marks another clipping, as when a card is used again for a different one. Count,
    // size and thumbnail are dropped at once, and the first clipping's token is refused, so its 99
    // bytes never show on this card.
    second.key = QStringLiteral("x-brovik://store/Clipping/p2");
    model.bind(second);
    EXPECT_FALSE(model.fileCount());
    EXPECT_FALSE(model.fileSize());
    EXPECT_FALSE(model.fileThumbnail());
    EXPECT_FALSE(model.applyFileFacts(*token, {1, 99, std::nullopt})); // the first clipping's
    EXPECT_FALSE(model.fileSize());
    EXPECT_EQ(model.sizeText(), QStringLiteral("File"));

    // Cancelling voids the load under way, and so does a newer one.
    auto next = model.beginFileFacts();
    model.cancelFileFacts();
    EXPECT_FALSE(model.applyFileFacts(*next, {1, 5, std::nullopt}));
    next = model.beginFileFacts();
    // Starting a load voids the one before it, so of two overlapping loads the later one wins
    // whatever order they finish in.
    const auto newer = model.beginFileFacts();
    EXPECT_FALSE(model.applyFileFacts(*next, {1, 5, std::nullopt}));
    EXPECT_TRUE(model.applyFileFacts(*newer, {1, 6, std::nullopt}));

    // A text load of the first binding never lands on the next one either.
    CardClipping text = card(ClipType::text, "preview");
    text.key = QStringLiteral("x-brovik://store/Clipping/p3");
    model.bind(text);
    const auto reading = model.beginFullText(false);
    ASSERT_TRUE(reading);
    CardClipping other = text;
    other.key = QStringLiteral("x-brovik://store/Clipping/p4");
    other.preview = QStringLiteral("other preview");
    // The key changes between begin and apply while the type and checksum stay the same, so the
    // key alone must be enough to refuse the late text.
    model.bind(other);
    EXPECT_FALSE(model.applyFullText(*reading, QStringLiteral("the first one's whole text")));
    EXPECT_EQ(model.displayedText(), QStringLiteral("other preview"));
}

TEST(CardModelTest, TheFullTextLoadsOnceAndAgainOnlyAfterAnEdit) {
    CardModel model;
    EXPECT_FALSE(model.beginFullText(false)); // not bound
    model.bind(card(ClipType::image));
    // The argument asks for a fresh read even if a text is loaded, but it does not override the
    // kind of clipping.
    EXPECT_FALSE(model.beginFullText(true)); // images have no text to load

    CardClipping text = card(ClipType::text, "prev");
    text.key = QStringLiteral("text");
    text.checksum = QStringLiteral("one");
    model.bind(text);
    EXPECT_EQ(model.displayedText(), QStringLiteral("prev"));
    const auto first = model.beginFullText(false);
    ASSERT_TRUE(first);
    EXPECT_FALSE(model.beginFullText(false)); // being loaded: a second hover waits for it
    text.checksum = QStringLiteral("two");
    model.bind(text);
    EXPECT_FALSE(model.fullTextStale()); // nothing loaded yet: the preview follows by itself
    // Unlike a character count, a text load outlives a changed checksum under the same key. The
    // text is accepted and shown, and with no text loaded before there was nothing that could be
    // stale.
    EXPECT_TRUE(model.applyFullText(*first, QStringLiteral("the whole text")));
    EXPECT_EQ(model.displayedText(), QStringLiteral("the whole text"));
    EXPECT_FALSE(model.beginFullText(false)); // loaded once

    text.checksum = QStringLiteral("three");
    model.bind(text);
    // Stale means that a text was loaded and the checksum has changed since. The old text stays on
    // display until the forced read replaces it, so the card does not fall back to the short
    // preview in between.
    EXPECT_TRUE(model.fullTextStale());
    EXPECT_EQ(model.fullText(), QStringLiteral("the whole text")); // until it is read again
    const auto stale = model.beginFullText(true);
    const auto forced = model.beginFullText(true);
    EXPECT_FALSE(model.applyFullText(*stale, QStringLiteral("older read"))); // a newer load voids it
    EXPECT_TRUE(model.applyFullText(*forced, QStringLiteral("edited text")));
    EXPECT_FALSE(model.fullTextStale());
    EXPECT_EQ(model.displayedText(), QStringLiteral("edited text"));

    // A read that failed keeps the text shown and lets a later hover try again.
    CardClipping gone = text;
    gone.key = QStringLiteral("gone");
    model.bind(gone);
    const auto failed = model.beginFullText(false);
    // The token is still valid, so the call returns true although there is no text. The load then
    // counts as ended but not as done, which is why an unforced begin succeeds again below, in
    // contrast to the one after a successful load.
    EXPECT_TRUE(model.applyFullText(*failed, std::nullopt));
    EXPECT_EQ(model.displayedText(), QStringLiteral("prev"));
    EXPECT_TRUE(model.beginFullText(false));
}

class CardModelStoreTest : public ::testing::Test {
protected:
    CardModelStoreTest() {
        PersistenceController::Options options;
        options.inMemory = true;
        controller = std::make_unique<PersistenceController>(options);
    }
    // Unlike a helper that also saves, this one leaves the new clipping unsaved in the view
    // context. The test saves the text clipping itself, and the link and the image are read
    // without a save.
    Clipping* add(const ClipContent& content) {
        Clipping* clipping = Clipping::create(*controller->viewContext());
        clipping->setId(QUuid::createUuid());
        clipping->setCreatedAt(QDateTime::currentDateTimeUtc());
        clipping->populate(content);
        return clipping;
    }
    std::unique_ptr<PersistenceController> controller;
};

TEST_F(CardModelStoreTest, ReadsWhatTheCardShowsFromTheClipping) {
    // 1001 characters, of which the last takes two bytes in UTF-8: 1000 + 2 = 1002, the byte count
    // expected below. A length in characters would give 1001 and so be told apart.
    const QString long_ = QString(1000, QLatin1Char('a')) + QStringLiteral("é");
    Clipping* text = add(ClipContent::text(long_));
    text->setSourceBundleID(QStringLiteral("org.example.Editor"));
    ASSERT_NO_THROW(controller->viewContext()->save());
    const CardClipping card = CardClipping::of(*text);
    EXPECT_EQ(card.key, text->objectID().uriString());
    EXPECT_EQ(card.type, ClipType::text);
    EXPECT_EQ(card.byteCount, 1002); // UTF-8 bytes, not characters
    EXPECT_EQ(card.sourceBundleID, QStringLiteral("org.example.Editor"));
    EXPECT_LT(card.preview->size(), long_.size());
    EXPECT_EQ(CardModel::fullTextOf(*text), long_);

    Clipping* link = add(*ClipContent::parseLink(QStringLiteral("https://example.org/a?b=c")));
    EXPECT_EQ(CardModel::fullTextOf(*link), QStringLiteral("https://example.org/a?b=c"));
    // The bytes are not a valid picture, which does not matter here: an image clipping has no full
    // text whatever it contains.
    Clipping* image = add(ClipContent::image(QByteArray("not decoded here")));
    EXPECT_FALSE(CardModel::fullTextOf(*image));
}

TEST(CardModelFilesTest, ReadsSizeAndThumbnailOfAFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    QImage picture(1200, 600, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(path));
    const auto facts = CardModel::readFileFacts(QUrl::fromLocalFile(path), true);
    EXPECT_EQ(facts.size, QFile(path).size());
    ASSERT_TRUE(facts.thumbnailData);
    // The thumbnail is handed over as encoded bytes, so it is decoded here to learn its size. 1200
    // x 600 is scaled to 500 on the longer side, which gives 500 x 250.
    EXPECT_EQ(QImage::fromData(*facts.thumbnailData).size(), QSize(500, 250));

    EXPECT_FALSE(CardModel::readFileFacts(QUrl::fromLocalFile(path), false).thumbnailData);
    // A missing file gives neither a size nor a thumbnail, even though a thumbnail was asked for;
    // the failure shows as empty fields and not as an exception.
    const auto missing = CardModel::readFileFacts(QUrl::fromLocalFile(dir.filePath("gone.png")), true);
    EXPECT_FALSE(missing.size);
    EXPECT_FALSE(missing.thumbnailData);
}

} // namespace

// Stands outside the unnamed namespace but can still call card(), because names declared there are
// visible in the rest of the same source file.
TEST(CardModelTest, AccessiblePartsNameWhatTheCardShows) {
    using Kind = CardModel::AccessiblePart::Kind;
    CardClipping text = card(ClipType::text, QStringLiteral("hello"));
    const auto names = [](const QList<CardModel::AccessiblePart>& parts) {
        QStringList list;
        for (const auto& part : parts)
            list << part.name;
        return list;
    };
    // The names are compared as a list, so their order counts as well. The shortcut number 1
    // becomes "Ctrl 1 to paste", and without an application icon the source is given a name of its
    // own.
    EXPECT_EQ(names(CardModel::accessibleParts(text, {.shortcutNumber = 1,
                                                      .copied = false,
                                                      .hasApplicationIcon = false,
                                                      .hasImage = false,
                                                      .sizeText = QStringLiteral("5 characters")})),
              (QStringList{"Drag clipping", "Ctrl 1 to paste", "Unknown source app", "Copy clipping",
                           "5 characters"}));
    // An application's icon has no name of its own; a copied card says so.
    text.sourceBundleID = QStringLiteral("org.example.Editor");
    const auto parts = CardModel::accessibleParts(text, {.shortcutNumber = std::nullopt,
                                                         .copied = true,
                                                         .hasApplicationIcon = true,
                                                         .hasImage = false,
                                                         .sizeText = QString()});
    // Parts with nothing to say are left out: no shortcut number, an application icon without a
    // name, and an empty size text leave two names. The copy button keeps its kind when its name
    // changes to "Copied", so code should find it by kind and not by name.
    EXPECT_EQ(names(parts), (QStringList{"Drag clipping", "Copied"}));
    EXPECT_EQ(parts.back().kind, Kind::copyButton);
}
