/*
 * Pins down how a clipping is sorted into a kind, how its source app turns into a key, and how the
 * two work together in filters and in the list of app choices. The plain tests build their traits
 * and app pairs by hand and run tables of cases, so no store is involved. The last test then sends
 * stored clippings through the same calls, which shows that a clipping and its bare traits follow
 * the same rules.
 */
#include "app/bar/search/ClippingKind.h"

#include "BarStoreFixture.h"
#include "core/model/ClipType.h"
#include "core/model/PickedColor.h"

#include <gtest/gtest.h>

using namespace brovik;
using namespace brovik::testing;

namespace {

// A null pointer becomes no value, while "" becomes a present but empty string. The source app
// tests rely on this difference, so don't fold the two together.
std::optional<QString> text(const char* value) {
    return value ? std::optional(QString::fromUtf8(value)) : std::nullopt;
}

// The fourth field stays unset, so a clipping built here can be told apart by app name only. Rows
// whose texts are already QStrings fill the struct directly instead.
ClippingTraits traits(ClipType type, const char* title, const char* appName = nullptr,
                      const char* preview = nullptr) {
    return {rawValue(type), text(title), text(appName), std::nullopt, text(preview)};
}

TEST(ClippingKindTest, ClassifiesByTypeTitleSourceAndPreview) {
    // This source app name is enough to make a text clipping a colour, even when its preview reads
    // "not a colour".
    const QString colourPicker = PickedColor::sourceAppName;
    // The two previews end in the same colour and differ by one leading space, so they sit on
    // either side of the length limit: 299 characters still count as a colour, 300 fall back to
    // text. They also show that leading spaces don't stop a colour from being recognised.
    const QString longColour = QString(292, QLatin1Char(' ')) + QStringLiteral("#FF0000"); // 299 characters
    const QString tooLong = QString(293, QLatin1Char(' ')) + QStringLiteral("#FF0000");    // 300 characters
    struct Case {
        ClippingTraits clipping;
        ClippingKind expected;
    };
    // The rows fix which rule wins. The type comes first: a link titled "Tindrell" stays a link,
    // and a file with a colour preview stays a file. Among text clippings the title "Tindrell"
    // beats the preview "#FF0000". Both special titles must match in case.
    const Case cases[] = {
        {traits(ClipType::image, "Screenshot"), ClippingKind::screenshot},
        {traits(ClipType::image, "screenshot"), ClippingKind::image},
        {traits(ClipType::image, nullptr), ClippingKind::image},
        {traits(ClipType::link, "Tindrell"), ClippingKind::link},
        {traits(ClipType::file, "Tindrell", nullptr, "#FFFFFF"), ClippingKind::file},
        {traits(ClipType::text, "Tindrell", nullptr, "#FF0000"), ClippingKind::tindrell},
        {traits(ClipType::text, "tindrell", nullptr, "plain"), ClippingKind::text},
        {{rawValue(ClipType::text), {}, colourPicker, {}, QStringLiteral("not a colour")},
         ClippingKind::colour},
        {traits(ClipType::text, nullptr, "Editor", "#ff8000"), ClippingKind::colour},
        {traits(ClipType::text, nullptr, "Editor", "rgb(1, 2, 3)"), ClippingKind::colour},
        {{rawValue(ClipType::text), {}, {}, {}, longColour}, ClippingKind::colour},
        {{rawValue(ClipType::text), {}, {}, {}, tooLong}, ClippingKind::text},
        {traits(ClipType::text, nullptr, "Editor", nullptr), ClippingKind::text},
        {traits(ClipType::text, nullptr, "Editor", "hello"), ClippingKind::text},
        {{7, {}, {}, {}, QStringLiteral("#123")}, ClippingKind::colour}, // unknown types read as text
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClippingKind::classify(c.clipping), c.expected)
            << c.clipping.typeRaw << " " << qPrintable(c.clipping.title.value_or(QStringLiteral("-"))) << " "
            << qPrintable(c.clipping.preview.value_or(QStringLiteral("-")));
}

TEST(ClippingKindTest, RawValuesAreTheMenuTitlesAndExact) {
    QStringList titles;
    for (ClippingKind kind : ClippingKind::allCases()) {
        titles.append(kind.rawValue());
        EXPECT_EQ(ClippingKind::fromRawValue(kind.rawValue()), kind);
    }
    // The list is compared in order, so adding, moving or renaming a kind in allCases() has to be
    // followed here.
    EXPECT_EQ(titles, (QStringList{"Text", "Image", "Screenshot", "Link", "File", "Colour", "Tindrell"}));
    // The lookup neither ignores case nor accepts another spelling; a string that is no exact
    // title gives no kind.
    EXPECT_EQ(ClippingKind::fromRawValue(u"text"), std::nullopt);
    EXPECT_EQ(ClippingKind::fromRawValue(u"Color"), std::nullopt);
}

TEST(ClippingKindTest, SourceAppKeys) {
    struct Case {
        const char* name;
        const char* bundleID;
        QString expected;
    };
    // A bundle ID wins over the name, and an empty one counts as missing. An empty name is treated
    // like no name. A handheld's name gives the shared key even with spaces around it, and the
    // owner's part is dropped.
    const Case cases[] = {
        {"Notes", "", QStringLiteral("name:Notes")},
        {"Notes", nullptr, QStringLiteral("name:Notes")},
        {"Notes", "org.example.notes", QStringLiteral("bundle:org.example.notes")},
        {nullptr, "org.example.notes", QStringLiteral("bundle:org.example.notes")},
        {nullptr, nullptr, QStringLiteral("unknown:")},
        {"", nullptr, QStringLiteral("unknown:")},
        {"Ann's iPhone", nullptr, QStringLiteral("ios-share:")},
        {" iPad ", nullptr, QStringLiteral("ios-share:")},
    };
    // The share extension's bundle ID leads to the same key as a handheld's name, whatever app
    // name comes with it, and not to a "bundle:" key.
    EXPECT_EQ(ClippingKind::sourceAppKey(QStringLiteral("Whatever"), ClippingSource::iOSShareBundleID),
              QStringLiteral("ios-share:"));
    for (const auto& c : cases)
        EXPECT_EQ(ClippingKind::sourceAppKey(text(c.name), text(c.bundleID)), c.expected)
            << (c.name ? c.name : "-") << " " << (c.bundleID ? c.bundleID : "-");
}

TEST(ClippingKindTest, MatchesLooksOnlyAtWhatIsAsked) {
    // The type is text, but the preview makes this clipping a colour. That is why asking for text
    // below fails and asking for colour succeeds.
    ClippingTraits fromNotes = traits(ClipType::text, nullptr, "Notes", "#FFFFFF");
    const auto notes = std::optional(QStringLiteral("name:Notes"));
    const auto mail = std::optional(QStringLiteral("name:Mail"));
    // A missing key or kind sets no condition; when both are given, both must hold.
    EXPECT_TRUE(ClippingKind::matches(fromNotes, std::nullopt, std::nullopt));
    EXPECT_TRUE(ClippingKind::matches(fromNotes, notes, std::nullopt));
    EXPECT_FALSE(ClippingKind::matches(fromNotes, mail, std::nullopt));
    EXPECT_TRUE(ClippingKind::matches(fromNotes, notes, ClippingKind::colour));
    EXPECT_FALSE(ClippingKind::matches(fromNotes, notes, ClippingKind::text));
    EXPECT_FALSE(ClippingKind::matches(fromNotes, mail, ClippingKind::colour));
    EXPECT_TRUE(ClippingKind::matches(fromNotes, std::nullopt, ClippingKind::colour));

    // With nothing asked there is no filter at all, so the result tests false.
    EXPECT_FALSE(bool(ClippingKind::filter(std::nullopt, std::nullopt)));
    EXPECT_FALSE(ClippingKind::filter(notes, std::nullopt).needsPreview);
    // Even plain text needs the preview, because only the preview can tell it from a colour. A
    // source app key alone does not.
    EXPECT_TRUE(ClippingKind::filter(std::nullopt, ClippingKind::text).needsPreview);
}

TEST(ClippingKindTest, SourceAppChoices) {
    using Choice = ClippingKind::SourceAppChoice;
    using App = ClippingStore::SourceApp;
    auto app = [](const char* name, const char* bundleID) { return App{text(name), text(bundleID)}; };
    struct Case {
        const char* what;
        QList<App> apps;
        QList<Choice> expected;
    };
    // Pairs with the same key become one choice. "Ann's iPhone" and "Bob's iPad" share
    // "ios-share:", so the later name replaces the earlier one, while a null name replaces
    // nothing. An empty name still counts as a name and is shown as it is; only a null one gives
    // "Unknown app".
    const Case cases[] = {
        {"a nameless pair never renames a choice",
         {app(nullptr, "org.example.notes"), app("Notes", "org.example.notes"),
          app(nullptr, "org.example.notes")},
         {{"bundle:org.example.notes", "Notes"}}},
        {"the named pair names it in either order",
         {app("Notes", "org.example.notes"), app(nullptr, "org.example.notes")},
         {{"bundle:org.example.notes", "Notes"}}},
        {"numbers by value, case-insensitive",
         {app("App 10", nullptr), app("app 9", nullptr), app("Banana", nullptr)},
         {{"name:app 9", "app 9"}, {"name:App 10", "App 10"}, {"name:Banana", "Banana"}}},
        {"unknown apps", {app(nullptr, nullptr)}, {{"unknown:", "Unknown app"}}},
        {"an empty name keeps its empty display name", {app("", nullptr)}, {{"unknown:", ""}}},
        {"every handheld share is one choice named by the last named pair",
         {app("Ann's iPhone", nullptr), app("Bob's iPad", nullptr)},
         {{"ios-share:", "Bob's iPad"}}},
    };
    for (const auto& c : cases) {
        const auto choices = ClippingKind::sourceAppChoices(c.apps);
        EXPECT_EQ(choices, c.expected) << c.what;
    }
}

// GoogleTest doesn't allow TEST and TEST_F in one suite, so the tests that need a store have a
// suite name of their own.
class ClippingKindStoreTest : public BarStoreTest {};

TEST_F(ClippingKindStoreTest, ChoicesAndMatchesReadStoredClippings) {
    Clipping* colour = addText(QStringLiteral("#abcdef"), 1);
    colour->setSourceAppName(QStringLiteral("App 10"));
    Clipping* plain = addText(QStringLiteral("hello"), 2);
    plain->setSourceAppName(QStringLiteral("App 9"));
    // The choices are read from the store further down, so the source app names are saved first.
    save();
    EXPECT_TRUE(ClippingKind::matches(*colour, QStringLiteral("name:App 10"), ClippingKind::colour));
    EXPECT_EQ(ClippingKind::classify(*plain), ClippingKind::text);
    const auto choices = ClippingKind::sourceAppChoices(*barStore);
    // Stops here on a wrong count, since the lines below index into the list. App 9 was added
    // second but sorts first, because 9 is less than 10.
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(choices[0].name, QStringLiteral("App 9"));
    EXPECT_EQ(choices[1].name, QStringLiteral("App 10"));
}

} // namespace
