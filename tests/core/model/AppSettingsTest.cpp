/*
 * Checks how typed settings are read from and written to a loosely typed store of defaults. The
 * tests often put a raw value under a key, going round the setters, and then see what the getter
 * makes of it: a usable value, the nearer bound, or the default. Reads leave the store as it is,
 * so a bad value stays until a setter replaces it. Later tests cover the change signal, the
 * first-run decision and the enumerations, whose raw values are what is stored.
 */
#include "core/model/AppSettings.h"
#include "core/model/UnreadableRetention.h"
#include "core/model/UserDefaults.h"
#include "core/support/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

using namespace brovik;

namespace {

class AppSettingsTest : public ::testing::Test {
protected:
    // Declared before the settings, which are built over it and share it with the test.
    UserDefaults defaults;
    AppSettings settings{defaults};

    // Stores a value as it is, with no clamping or type check, the way a file edited by hand might
    // hold it.
    void put(const char* key, const QVariant& value) { defaults.set(QString::fromLatin1(key), value); }
};

} // namespace

TEST_F(AppSettingsTest, FreshDefaultsReadTheDocumentedDefaults) {
    EXPECT_TRUE(settings.ignoredBundleIDs().isEmpty());
    for (bool value :
         {settings.plainTextPaste(), settings.directPaste(), settings.showMenuBarIcon(),
          settings.iCloudSync(), settings.showCarouselAfterCapture(), settings.captureAreaShortcutEnabled(),
          settings.repeatAreaShortcutEnabled(), settings.colorPickerShortcutEnabled()})
        EXPECT_TRUE(value);
    EXPECT_FALSE(settings.showDockIcon());
    EXPECT_FALSE(settings.welcomeCompleted());
    EXPECT_FALSE(settings.didRunThumbnailBackfill());
    EXPECT_EQ(settings.hotkeyKeyCode(), 9u);
    EXPECT_EQ(settings.captureAreaKeyCode(), 19u);
    // The two area shortcuts share a key code and differ in their modifiers.
    EXPECT_EQ(settings.repeatAreaKeyCode(), 19u);
    EXPECT_EQ(settings.colorPickerKeyCode(), 8u);
    EXPECT_EQ(settings.hotkeyModifiers(), 768u);
    EXPECT_EQ(settings.captureAreaModifiers(), 768u);
    EXPECT_EQ(settings.repeatAreaModifiers(), 2816u);
    EXPECT_EQ(settings.colorPickerModifiers(), 2304u);
    EXPECT_EQ(settings.carouselPosition(), CarouselPosition::bottom);
    EXPECT_EQ(settings.capturePreviewDuration(), CapturePreviewDuration::fiveSeconds);
    EXPECT_EQ(settings.retention(), RetentionPolicy::month);
    EXPECT_EQ(settings.colorPickerFormat(), ColorFormat::hex);
    EXPECT_EQ(settings.colorHistoryLimit(), 20);
    EXPECT_EQ(settings.cardZoom(), 1.0);
    EXPECT_EQ(settings.cardTextSize(), 11.0);
    EXPECT_EQ(settings.markupStrokeWidth(), 4.0);
    // Some settings have no default and read as none until they are set.
    EXPECT_EQ(settings.markupDefaultTool(), std::nullopt);
    EXPECT_EQ(settings.clippingSaveFolderBookmark(), std::nullopt);
    // Comes after the reads above, so it catches a getter that writes its default back.
    EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty()) << "reads must not store anything";
}

TEST_F(AppSettingsTest, StoredBooleansWinOverTheDefault) {
    put("directPaste", false);
    // Booleans are read leniently: the text NO counts as false and the number 1 as true. Both
    // differ from the default, so neither result can come from it.
    put("plainTextPaste", QStringLiteral("NO"));
    put("showDockIcon", 1);
    EXPECT_FALSE(settings.directPaste());
    EXPECT_FALSE(settings.plainTextPaste());
    EXPECT_TRUE(settings.showDockIcon());
    settings.setDirectPaste(true);
    // The setter stores a real boolean, whatever form the key held before.
    EXPECT_EQ(defaults.object(QStringLiteral("directPaste")), QVariant(true));
}

TEST_F(AppSettingsTest, KeyCodesTakeOnlyExactUnsignedNumbers) {
    // Text, negative numbers, fractions, booleans and 2^32, one more than fits, all give the
    // default 9. A double with a whole value such as 12.0 is accepted, and so is 0xFFFFFFFF, the
    // largest 32-bit number.
    const std::vector<std::pair<QVariant, quint32>> cases = {
        {QStringLiteral("12"), 9}, {-1, 9},  {12.5, 9},  {true, 9},
        {qint64(1) << 32, 9},      {12, 12}, {12.0, 12}, {qint64(0xFFFFFFFF), 0xFFFFFFFF},
    };
    for (const auto& [stored, expected] : cases) {
        put("hotkeyKeyCode", stored);
        EXPECT_EQ(settings.hotkeyKeyCode(), expected) << stored.toString().toStdString();
    }
    settings.setColorPickerModifiers(4096);
    EXPECT_EQ(defaults.exactInteger(QStringLiteral("colorPickerModifiers")), 4096);
}

TEST_F(AppSettingsTest, ClampsReadsAndWrites) {
    const double infinity = std::numeric_limits<double>::infinity();
    // The limit runs from 5 to 50, so 3 reads as 5 and 80 as 50.
    put("colorHistoryLimit", 3);
    EXPECT_EQ(settings.colorHistoryLimit(), 5);
    put("colorHistoryLimit", 80);
    EXPECT_EQ(settings.colorHistoryLimit(), 50);
    EXPECT_EQ(defaults.exactInteger(QStringLiteral("colorHistoryLimit")), 80)
        << "reads leave the value stored";
    put("colorHistoryLimit", 30.5);
    // A fraction is not a whole number out of range but no usable value at all, so it gives the
    // default 20 and is neither rounded nor clamped.
    EXPECT_EQ(settings.colorHistoryLimit(), 20);
    settings.setColorHistoryLimit(0);
    // A write is clamped before it is stored: 0 becomes 5 in the store itself, whereas the 80
    // above was left there by a read.
    EXPECT_EQ(defaults.object(QStringLiteral("colorHistoryLimit")), QVariant(qint64(5)));

    put("cardZoom", 0.5);
    // Zoom is held between 0.8 and 2.0, text size between 9 and 22.
    EXPECT_EQ(settings.cardZoom(), 0.8);
    put("cardZoom", 3);
    EXPECT_EQ(settings.cardZoom(), 2.0);
    put("cardTextSize", 40);
    EXPECT_EQ(settings.cardTextSize(), 22.0);
    put("cardTextSize", QStringLiteral("12"));
    // Text is no number here, even though 12 would be within the range.
    EXPECT_EQ(settings.cardTextSize(), 11.0);
    settings.setCardZoom(std::numeric_limits<double>::quiet_NaN());
    // NaN compares false with both bounds and so has no nearer one; the default takes its place.
    EXPECT_EQ(settings.cardZoom(), 1.0);
    // An infinite zoom or text size takes the nearer bound; only the stroke width
    // falls back to its default.
    settings.setCardZoom(infinity);
    EXPECT_EQ(defaults.object(QStringLiteral("cardZoom")), QVariant(2.0));
    put("cardTextSize", -infinity);
    EXPECT_EQ(settings.cardTextSize(), 9.0);

    put("markupStrokeWidth", 0);
    // The stroke width runs from 1 to 64.
    EXPECT_EQ(settings.markupStrokeWidth(), 1.0);
    put("markupStrokeWidth", 100);
    EXPECT_EQ(settings.markupStrokeWidth(), 64.0);
    put("markupStrokeWidth", infinity);
    EXPECT_EQ(settings.markupStrokeWidth(), 4.0);
    settings.setMarkupStrokeWidth(infinity);
    // The same rule holds on writing: infinity is stored as the default 4, while the finite 0.25
    // is raised to 1.
    EXPECT_EQ(defaults.object(QStringLiteral("markupStrokeWidth")), QVariant(4.0));
    settings.setMarkupStrokeWidth(0.25);
    EXPECT_EQ(defaults.object(QStringLiteral("markupStrokeWidth")), QVariant(1.0));
}

TEST_F(AppSettingsTest, EnumerationsReadOnlyTheirRawValues) {
    // No duration has the raw value 7. There is no rounding to a neighbour; the default is used.
    put("capturePreviewDuration", 7);
    EXPECT_EQ(settings.capturePreviewDuration(), CapturePreviewDuration::fiveSeconds);
    put("capturePreviewDuration", -1);
    // Here -1 and 0 are raw values in their own right, not errors.
    EXPECT_EQ(settings.capturePreviewDuration(), CapturePreviewDuration::untilDismissed);
    put("capturePreviewDuration", 0);
    EXPECT_EQ(settings.capturePreviewDuration(), CapturePreviewDuration::off);
    put("capturePreviewDuration", QStringLiteral("10"));
    // The number 10 would name a duration; the same digits as text do not.
    EXPECT_EQ(settings.capturePreviewDuration(), CapturePreviewDuration::fiveSeconds);

    put("carouselPosition", QStringLiteral("Left"));
    // Names are matched with their case, so Left is unknown and gives the default.
    EXPECT_EQ(settings.carouselPosition(), CarouselPosition::bottom);
    put("carouselPosition", QStringLiteral("right"));
    EXPECT_EQ(settings.carouselPosition(), CarouselPosition::right);

    put("retention", 9);
    EXPECT_EQ(settings.retention(), RetentionPolicy::month);
    put("retention", 5.0);
    // A double counts if its value is whole: 5.0 is read as 5.
    EXPECT_EQ(settings.retention(), RetentionPolicy::sixMonths);
    put("retention", QStringLiteral("0"));
    EXPECT_EQ(settings.retention(), RetentionPolicy::month);

    // The raw value of a colour format is its full label. A short name such as rgb is unknown and
    // reads as hex.
    put("colorPickerFormat", QStringLiteral("RGB (255, 255, 255)"));
    EXPECT_EQ(settings.colorPickerFormat(), ColorFormat::rgb);
    for (const char* text : {"rgb", "hex"}) {
        put("colorPickerFormat", QString::fromLatin1(text));
        EXPECT_EQ(settings.colorPickerFormat(), ColorFormat::hex) << text;
    }
}

// A retention value that names no period reads as a month, as the picker's
// default, but is reported as unreadable, so that nothing is purged by it. The
// forms a hand-edited or damaged file may hold, null included.
TEST(AppSettingsRetention, AValueThatNamesNoPeriodIsReportedAsUnreadable) {
    // `unreadable` is the text expected in the report, and none if there is nothing to complain
    // of. `read` is what the getter returns in the same case.
    struct Case {
        const char* json;
        std::optional<QString> unreadable;
        RetentionPolicy read;
    };
    // An absent key is fine, but an explicit null is reported. Text is shown in quotes, so "2" can
    // be told from the number 2, and a list is described instead of printed. The number
    // 18446744073709551615 exceeds a signed 64-bit integer and must still appear with all its
    // digits.
    const std::vector<Case> cases = {
        {R"({})", std::nullopt, RetentionPolicy::month},
        {R"({"retention": 3})", std::nullopt, RetentionPolicy::unlimited},
        {R"({"retention": 5.0})", std::nullopt, RetentionPolicy::sixMonths},
        {R"({"retention": "forever"})", QStringLiteral("\"forever\""), RetentionPolicy::month},
        {R"({"retention": "2"})", QStringLiteral("\"2\""), RetentionPolicy::month},
        {R"({"retention": -1})", QStringLiteral("-1"), RetentionPolicy::month},
        {R"({"retention": 6})", QStringLiteral("6"), RetentionPolicy::month},
        {R"({"retention": 1e20})", QStringLiteral("1e+20"), RetentionPolicy::month},
        {R"({"retention": 18446744073709551615})", QStringLiteral("18446744073709551615"),
         RetentionPolicy::month},
        {R"({"retention": 2.5})", QStringLiteral("2.5"), RetentionPolicy::month},
        {R"({"retention": null})", QStringLiteral("null"), RetentionPolicy::month},
        {R"({"retention": true})", QStringLiteral("true"), RetentionPolicy::month},
        {R"({"retention": [2]})", QStringLiteral("a list"), RetentionPolicy::month},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("defaults.json"));
        {
            // The file closes at the end of this block, so the content is on disk before the
            // defaults are loaded from the path.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.json);
        }
        // Loaded from a file so that the values take the forms the JSON reader gives them, null
        // included.
        UserDefaults defaults(path);
        AppSettings settings(defaults);
        // The report is what separates a month that was chosen from one that stands in for an
        // unreadable value; the getter returns the same for both.
        EXPECT_EQ(unreadableRetention(settings), c.unreadable);
        EXPECT_EQ(settings.retention(), c.read);
        // Choosing a period mends it.
        settings.setRetention(RetentionPolicy::week);
        EXPECT_EQ(unreadableRetention(settings), std::nullopt);
    }
}

TEST_F(AppSettingsTest, WritesStoreRawValues) {
    settings.setCarouselPosition(CarouselPosition::left);
    settings.setCapturePreviewDuration(CapturePreviewDuration::untilDismissed);
    settings.setRetention(RetentionPolicy::year);
    settings.setColorPickerFormat(ColorFormat::swiftUI);
    settings.setIgnoredBundleIDs({QStringLiteral("keepassxc")});
    EXPECT_EQ(defaults.object(QStringLiteral("carouselPosition")), QVariant(QStringLiteral("left")));
    // Enumerations with numbers are stored as 64-bit integers, the others as text. These forms are
    // what existing files hold, so changing a raw value would change how they are read.
    EXPECT_EQ(defaults.object(QStringLiteral("capturePreviewDuration")), QVariant(qint64(-1)));
    EXPECT_EQ(defaults.object(QStringLiteral("retention")), QVariant(qint64(4)));
    EXPECT_EQ(defaults.object(QStringLiteral("colorPickerFormat")),
              QVariant(QStringLiteral("SwiftUI Color")));
    EXPECT_EQ(settings.ignoredBundleIDs(), QStringList{QStringLiteral("keepassxc")});
    // One entry that is no string spoils the whole list; the valid "a" is not kept.
    put("ignoredBundleIDs", QVariantList{QStringLiteral("a"), 2});
    EXPECT_TRUE(settings.ignoredBundleIDs().isEmpty());
}

TEST_F(AppSettingsTest, NoneRemovesOptionalKeys) {
    settings.setMarkupDefaultTool(QStringLiteral("arrow"));
    settings.setClippingSaveFolderBookmark(QByteArray("x"));
    EXPECT_EQ(settings.markupDefaultTool(), QStringLiteral("arrow"));
    settings.setMarkupDefaultTool(std::nullopt);
    settings.setClippingSaveFolderBookmark(std::nullopt);
    // Setting none removes the key and does not store a null, so the store looks as if the value
    // had never been set.
    EXPECT_FALSE(defaults.contains(QStringLiteral("markupDefaultTool")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("clippingSaveFolderBookmark")));
    EXPECT_EQ(settings.markupDefaultTool(), std::nullopt);
    put("markupDefaultTool", 3);
    // A value of the wrong type reads as none, as there is no default to fall back on.
    EXPECT_EQ(settings.markupDefaultTool(), std::nullopt);
}

TEST_F(AppSettingsTest, InstancesOverTheSameDefaultsSeeEachOther) {
    AppSettings other(defaults);
    QSignalSpy spy(&settings, &AppSettings::changed);
    settings.setCardTextSize(14);
    // The second instance has no copy of its own; it reads the shared store.
    EXPECT_EQ(other.cardTextSize(), 14.0);
    ASSERT_EQ(spy.size(), 1);
    // The signal names the key that changed, not the new value.
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("cardTextSize"));
}

TEST_F(AppSettingsTest, WelcomeIsNeededOnlyOnAFirstRun) {
    QTemporaryDir dir;
    const QString legacy = dir.filePath(QStringLiteral("Brovik/Brovik.sqlite"));
    // Neither the older store nor an activation file exists yet, and the welcome has not been
    // completed.
    EXPECT_TRUE(settings.needsWelcome(legacy));

    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Brovik/SyncV2"))));
    QFile activation(dir.filePath(QStringLiteral("Brovik/SyncV2/activation.json")));
    ASSERT_TRUE(activation.open(QIODevice::WriteOnly));
    // The file stays empty: its presence decides, not its content.
    activation.close();
    EXPECT_FALSE(settings.needsWelcome(legacy));
    activation.remove();
    // The folder is still there, so it is the file that counts. The answer is worked out anew on
    // each call, which lets each condition be tried alone.
    EXPECT_TRUE(settings.needsWelcome(legacy));

    QFile older(legacy);
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.close();
    EXPECT_FALSE(settings.needsWelcome(legacy));
    // Removed so that the result below rests on the completed flag and not on this file.
    older.remove();

    settings.completeWelcome(false);
    EXPECT_FALSE(settings.needsWelcome(legacy));
    // The argument of `completeWelcome` ends up as the sync setting, which is on by default.
    EXPECT_FALSE(settings.iCloudSync());
    EXPECT_EQ(defaults.object(QStringLiteral("welcomeCompleted")), QVariant(true));
}

TEST(AppSettingsPaths, TheOlderStoreLivesInTheApplicationFolder) {
    EXPECT_EQ(AppSettings::defaultLegacyStorePath(),
              QDir(AppPaths::appFolder()).filePath(QStringLiteral("Brovik.sqlite")));
}

TEST(SettingsEnumerations, RawValuesTitlesAndCases) {
    EXPECT_EQ(CarouselPosition(CarouselPosition::left).title(), QStringLiteral("Left"));
    EXPECT_TRUE(CarouselPosition(CarouselPosition::right).isVertical());
    EXPECT_FALSE(CarouselPosition(CarouselPosition::bottom).isVertical());
    // Raw values are lower case; the capitalised form is the title of the position.
    EXPECT_EQ(CarouselPosition::fromRawValue(u"Bottom"), std::nullopt);

    std::vector<QString> titles;
    // The list compared below also fixes the order in which the cases are offered.
    for (CapturePreviewDuration d : CapturePreviewDuration::allCases())
        titles.push_back(d.title());
    EXPECT_EQ(titles,
              (std::vector<QString>{QStringLiteral("Off"), QStringLiteral("3 seconds"),
                                    QStringLiteral("5 seconds"), QStringLiteral("10 seconds"),
                                    QStringLiteral("30 seconds"), QStringLiteral("Until dismissed")}));
    EXPECT_EQ(CapturePreviewDuration(CapturePreviewDuration::tenSeconds).timeout(), 10.0);
    // Staying until dismissed and being off both have no timeout, so a caller has to look at the
    // value itself to tell them apart.
    EXPECT_EQ(CapturePreviewDuration(CapturePreviewDuration::untilDismissed).timeout(), std::nullopt);
    EXPECT_EQ(CapturePreviewDuration(CapturePreviewDuration::off).timeout(), std::nullopt);
    EXPECT_EQ(CapturePreviewDuration::fromRawValue(4), std::nullopt);

    std::vector<qint64> raw;
    for (RetentionPolicy p : RetentionPolicy::allCases())
        raw.push_back(p.rawValue());
    // Raw values do not follow length: six months is 5, after the year at 4 and unlimited at 3.
    // Sorting by raw value would not sort by duration.
    EXPECT_EQ(raw, (std::vector<qint64>{0, 1, 2, 3, 4, 5}));
    // The values just outside the range, 6 and -1, name no policy.
    EXPECT_EQ(RetentionPolicy::fromRawValue(6), std::nullopt);
    EXPECT_EQ(RetentionPolicy::fromRawValue(-1), std::nullopt);
    EXPECT_EQ(RetentionPolicy::fromRawValue(5), RetentionPolicy::sixMonths);
}

TEST(SettingsEnumerations, RetentionCutoffsAreFixedIntervals) {
    // Across a daylight-saving change the interval stays a fixed number of seconds.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1711900000, QTimeZone("Europe/Berlin"));
    // In days of 86400 seconds these are 1, 7, 31, 365 and 182. The clocks in Berlin went forward
    // less than a day before `now`, so going back one calendar day would give 23 hours, or 82800
    // seconds, instead of 86400.
    const std::vector<std::pair<RetentionPolicy, qint64>> cases = {
        {RetentionPolicy::day, 86400},          {RetentionPolicy::week, 604800},
        {RetentionPolicy::month, 2678400},      {RetentionPolicy::year, 31536000},
        {RetentionPolicy::sixMonths, 15724800},
    };
    for (const auto& [policy, seconds] : cases) {
        const auto cutoff = policy.cutoff(now);
        ASSERT_TRUE(cutoff.has_value());
        // Measured from the cutoff to `now`, so a positive number also shows that the cutoff lies
        // in the past.
        EXPECT_EQ(cutoff->secsTo(now), seconds) << policy.rawValue();
    }
    // No cutoff means that nothing is old enough to be removed; a caller must check for it before
    // comparing dates.
    EXPECT_EQ(RetentionPolicy(RetentionPolicy::unlimited).cutoff(now), std::nullopt);
}
