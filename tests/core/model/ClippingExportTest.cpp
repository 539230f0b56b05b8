/*
 * Checks two parts of exporting a clipping: the file name made from a moment and a time zone, and
 * the folder remembered for saving. The folder tests share a fixture in which AppSettings works on
 * a UserDefaults object and real folders live in a temporary directory. Setting a folder stores a
 * bookmark, and reading the folder resolves that bookmark against the disk again, so a read can
 * fail after a successful set. Such failures arrive as a thrown Error, and the tests compare its
 * code.
 */
#include "core/model/ClippingExport.h"
#include "core/model/AppSettings.h"
#include "core/model/UserDefaults.h"
#include "core/support/Error.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// 5 March 2024, 14:07:09 UTC.
const QDateTime moment = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);

// Gives the code of the Error that the action throws, or 0 if it returns normally, so an expected
// failure that does not happen shows up as a mismatch with 0. Other exceptions pass through and
// fail the test.
qint64 codeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        EXPECT_EQ(error.domain, CocoaError::domain);
        return error.code;
    }
    return 0;
}

} // namespace

TEST(ClippingExport, NamesFilesByTheMomentInTheGivenZone) {
    // The default locale belongs to the whole process, so it is kept here and put back at the end.
    // The checks between are EXPECTs, which let the test run on to that line when one fails.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt)); // its own digits and calendar conventions
    EXPECT_EQ(ClippingExport::filename(true, moment, QTimeZone::utc()),
              QStringLiteral("clipping 2024-03-05 14.07.09.png"));
    EXPECT_EQ(ClippingExport::filename(false, moment, QTimeZone::utc()),
              QStringLiteral("clipping 2024-03-05 14.07.09.txt"));
    // The zone is built from an offset in seconds, so 3600 is one hour east and 14.07.09 becomes
    // 15.07.09.
    EXPECT_EQ(ClippingExport::filename(false, moment, QTimeZone(3600)),
              QStringLiteral("clipping 2024-03-05 15.07.09.txt"));
    // Ten hours east the moment already falls on the next day.
    EXPECT_EQ(ClippingExport::filename(false, moment, QTimeZone(10 * 3600)),
              QStringLiteral("clipping 2024-03-06 00.07.09.txt"));
    QLocale::setDefault(previous);
}

TEST(ClippingExport, FollowsDaylightSavingOfANamedZone) {
    const QTimeZone berlin("Europe/Berlin");
    if (!berlin.isValid())
        GTEST_SKIP() << "no time-zone database";
    // Clocks in Berlin went from 02:00 to 03:00 at 01:00 UTC on 31 March 2024.
    const QDateTime before(QDate(2024, 3, 31), QTime(0, 59, 59), Qt::UTC);
    EXPECT_EQ(ClippingExport::filename(true, before, berlin),
              QStringLiteral("clipping 2024-03-31 01.59.59.png"));
    // One second later in UTC, the local name jumps from 01.59.59 to 03.00.00, because the offset
    // grows from one hour to two.
    EXPECT_EQ(ClippingExport::filename(true, before.addSecs(1), berlin),
              QStringLiteral("clipping 2024-03-31 03.00.00.png"));
}

class SaveFolderTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults;
    // Members are constructed in the order they are declared, so defaults has to stay above
    // settings, which is built from it.
    AppSettings settings{defaults};

    QString makeFolder(const char* name) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }
    QString makeFile(const char* name) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
};

TEST_F(SaveFolderTest, RemembersAChosenFolder) {
    // No folder chosen is an empty result and not an error.
    EXPECT_EQ(settings.clippingSaveFolder(), std::nullopt);
    const QString folder = makeFolder("Exports");
    settings.setClippingSaveFolder(folder);
    EXPECT_EQ(settings.clippingSaveFolder(), folder);
    ASSERT_TRUE(settings.clippingSaveFolderBookmark().has_value());

    // The stored bytes survive a new process reading the same defaults.
    AppSettings again(defaults);
    EXPECT_EQ(again.clippingSaveFolder(), folder);

    settings.setClippingSaveFolderBookmark(std::nullopt);
    EXPECT_EQ(settings.clippingSaveFolder(), std::nullopt);
}

TEST_F(SaveFolderTest, RefusesWhatIsNoFolderAndKeepsTheEarlierChoice) {
    const QString folder = makeFolder("Exports");
    settings.setClippingSaveFolder(folder);
    const auto bookmark = settings.clippingSaveFolderBookmark();

    // An existing file and a missing path are refused with different codes, and in neither case
    // may the stored bookmark change.
    EXPECT_EQ(codeOf([&] { settings.setClippingSaveFolder(makeFile("note.txt")); }),
              CocoaError::fileReadUnsupportedScheme);
    EXPECT_EQ(codeOf([&] { settings.setClippingSaveFolder(dir.filePath(QStringLiteral("missing"))); }),
              CocoaError::fileReadNoSuchFile);
    EXPECT_EQ(settings.clippingSaveFolderBookmark(), bookmark);
    EXPECT_EQ(settings.clippingSaveFolder(), folder);
}

TEST_F(SaveFolderTest, AFolderThatIsGoneFailsWithoutForgettingIt) {
    const QString folder = makeFolder("Exports");
    settings.setClippingSaveFolder(folder);
    const auto bookmark = settings.clippingSaveFolderBookmark();

    // The folder is removed behind the back of the settings, so the bookmark itself is still
    // readable and the failure comes from looking for the folder.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_EQ(codeOf([&] { settings.clippingSaveFolder(); }), CocoaError::fileNoSuchFile);
    makeFile("Exports"); // replaced by a plain file
    EXPECT_EQ(codeOf([&] { settings.clippingSaveFolder(); }), CocoaError::fileNoSuchFile);
    // The failed reads leave the bookmark alone, which is what lets the choice work again once the
    // folder is back.
    EXPECT_EQ(settings.clippingSaveFolderBookmark(), bookmark);

    // The plain file has to go first, since a folder cannot be created under a name that is taken.
    QFile::remove(folder);
    makeFolder("Exports");
    EXPECT_EQ(settings.clippingSaveFolder(), folder);
}

TEST_F(SaveFolderTest, UnreadableBookmarkBytesFail) {
    // Empty bytes are a stored value that cannot be read, so they fail like garbage does. Only
    // nullopt stands for no choice.
    for (const QByteArray& bytes : {QByteArray("garbage"), QByteArray()}) {
        settings.setClippingSaveFolderBookmark(bytes);
        EXPECT_EQ(codeOf([&] { settings.clippingSaveFolder(); }), CocoaError::fileReadCorruptFile);
        EXPECT_EQ(settings.clippingSaveFolderBookmark(), bytes);
    }
}

TEST_F(SaveFolderTest, StoresAnAbsolutePathForARelativeChoice) {
    makeFolder("Exports");
    const QString previous = QDir::currentPath();
    // The relative path is resolved against the current directory at the time of the call. That
    // directory is put back before the folder is read, so a path stored in relative form would not
    // resolve to the temporary folder.
    QDir::setCurrent(dir.path());
    settings.setClippingSaveFolder(QStringLiteral("Exports/"));
    QDir::setCurrent(previous);
    // The trailing slash of the choice is gone from the result as well.
    EXPECT_EQ(settings.clippingSaveFolder(), dir.filePath(QStringLiteral("Exports")));
}
