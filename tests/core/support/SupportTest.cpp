/*
 * Tests the small helpers the rest of the program builds on: number and plural formatting, log
 * lines, UUID text, atomic file replacement, nested errors and the data folder. The file tests
 * take the most care: each case gets its own folder, so that counting the entries afterwards
 * reveals stray temporary files. The locale test changes state shared by the whole process and has
 * to put it back before it ends.
 */
#include "core/support/AppPaths.h"
#include "core/support/AtomicFile.h"
#include "core/support/Error.h"
#include "core/support/LogLines.h"
#include "core/support/Numbers.h"
#include "core/support/Plural.h"
#include "core/support/Uuid.h"
#include "tests/support/HostileFiles.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace brovik;
namespace hostile = brovik::testing;

TEST(Numbers, IgnoreTheProcessLocale) {
    // A default-constructed QLocale holds the default in force now, which is what gets restored at
    // the end.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // German writes a decimal comma, so any formatter that follows the C locale would show it.
    // Where this locale is not installed, setlocale changes nothing and only the Qt half of the
    // test has effect.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(numbers::fixed(0.5, 1), QStringLiteral("0.5"));
    EXPECT_EQ(numbers::shortest(0.5), QStringLiteral("0.5"));
    // The value is exact in binary, so no rounding is involved; the point is that no grouping
    // marks appear.
    EXPECT_EQ(numbers::fixed(1234567.125, 3), QStringLiteral("1234567.125"));
    EXPECT_EQ(numbers::parseDouble(u"0.25"), 0.25);
    EXPECT_FALSE(numbers::parseDouble(u"0,25").has_value());
    EXPECT_FALSE(numbers::parseDouble(u" 1").has_value());
    EXPECT_FALSE(numbers::parseInteger(u"1,000").has_value());
    EXPECT_EQ(numbers::parseInteger(u"-12"), -12);
    // Both settings are process-wide and would otherwise leak into the tests that run later.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(previous);
}

TEST(Plural, OneTakesTheSingularEveryOtherCountThePlural) {
    // -1 and 21 show that the count must be exactly 1: neither its magnitude nor its last digit
    // decides.
    const struct {
        qint64 count;
        const char* expected;
    } cases[] = {{0, "0 clippings"},   {1, "1 clipping"},    {2, "2 clippings"},
                 {-1, "-1 clippings"}, {21, "21 clippings"}, {1000000, "1000000 clippings"}};
    for (const auto& c : cases)
        EXPECT_EQ(countedNoun(c.count, QStringLiteral("clipping"), QStringLiteral("clippings")),
                  QString::fromUtf8(c.expected))
            << c.count;
}

TEST(Logging, ALineNamesItsCategoryOnce) {
    const struct {
        const char* category;
        const char* message;
        const char* line;
    } cases[] = {
        {"Brovik", "Brovik: hotkey registration failed", "Brovik: hotkey registration failed"},
        {"Brovik.Startup", "Brovik: running after 5 ms", "Brovik.Startup: Brovik: running after 5 ms"},
        {"Brovik.Sync", "Sync session failed: x", "Brovik.Sync: Sync session failed: x"},
        {"Brovik", "Brovikish: not the prefix", "Brovik: Brovikish: not the prefix"},
        {"Brovik", "Brovik", "Brovik: Brovik"},
    };
    for (const auto& c : cases) {
        const QString message = QString::fromUtf8(c.message);
        // The expected lines depend on the message pattern in force; Qt's default writes the
        // category, a colon and the message.
        const QMessageLogContext context("f.cpp", 1, "f", logging::shownCategory(c.category, message));
        EXPECT_EQ(qFormatLogMessage(QtWarningMsg, context, message), QString::fromUtf8(c.line)) << c.message;
    }
}

TEST(Uuid, WritesUpperCaseAndReadsOnlyTheCanonicalForm) {
    const QUuid uuid = QUuid::fromString(QStringLiteral("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"));
    EXPECT_EQ(uuidString(uuid), QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
    EXPECT_EQ(parseUuid(u"6ba7b810-9dad-11d1-80b4-00c04fd430c8"), uuid);
    // Braces, missing hyphens, a G among the hex digits and empty text. QUuid::fromString itself
    // takes the braced form, as used above, so parseUuid has to be stricter.
    for (const char16_t* bad :
         {u"{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}", u"6BA7B8109DAD11D180B400C04FD430C8",
          u"6BA7B810-9DAD-11D1-80B4-00C04FD430CG", u""}) {
        EXPECT_FALSE(parseUuid(bad).has_value());
    }
}

TEST(AtomicFile, ReplacesWholeFilesAndReportsFailures) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.json"));
    writeFileAtomically(path, "first");
    writeFileAtomically(path, "second");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("second"));
    file.close();
    writeFileAtomically(path, "third", FileDurability::unflushed);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("third"));
    // Only a.json may remain after three saves; hidden files are listed too, so that a leftover
    // temporary file is counted.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    try {
        // The parent folder does not exist, and saving must report that and not create it.
        writeFileAtomically(dir.filePath(QStringLiteral("missing/a.json")), "x");
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.code, CocoaError::fileWriteUnknown);
        EXPECT_TRUE(
            e.userInfo.value(ErrorKey::filePath).toString().endsWith(QStringLiteral("missing/a.json")));
    }
}

// Yields empty bytes for a file that cannot be opened as well, so comparing with non-empty text
// also proves that the file is readable.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A save replaces only ever a regular file: through a link that leads to one
// (the link stays), else the link itself; a pipe, device or folder standing at
// the path is refused and left as it was. Nothing is left behind either way.
TEST(AtomicFile, ReplacesOnlyRegularFilesAndNeverWritesThroughLinksToAnythingElse) {
    QTemporaryDir dir;
    int serial = 0;
    // Each call names a new folder, case-1, case-2 and so on, but does not create it; the cases do
    // that with mkpath.
    auto fresh = [&] { return dir.filePath(QStringLiteral("case-%1/file.json").arg(++serial)); };
    auto folderOf = [](const QString& path) { return QFileInfo(path).absolutePath(); };

    { // permissions of the replaced file are kept
        const QString path = fresh();
        QDir().mkpath(folderOf(path));
        writeFileAtomically(path, "first");
        // Narrower than the mode a new file usually gets, so a replacement that did not copy the
        // old permissions would show.
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        writeFileAtomically(path, "second");
        EXPECT_EQ(contentsOf(path), QByteArray("second"));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        // The mask drops the file type bits that st_mode also holds.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
    { // a link to a regular file is written through
        const QString path = fresh();
        QDir().mkpath(folderOf(path));
        const QString target = folderOf(path) + QStringLiteral("/elsewhere.json");
        writeFileAtomically(target, "old");
        ASSERT_TRUE(QFile::link(target, path));
        writeFileAtomically(path, "new");
        EXPECT_TRUE(QFileInfo(path).isSymLink());
        EXPECT_EQ(contentsOf(target), QByteArray("new"));
        // The link and its target, and no temporary file beside them.
        EXPECT_EQ(
            QDir(folderOf(path)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
    }
    // Links to a device, a pipe, or nothing: the link is replaced.
    for (const hostile::HostileFile kind :
         {hostile::HostileFile::deviceLink, hostile::HostileFile::fifoLink}) {
        SCOPED_TRACE(hostile::nameOf(kind));
        const QString path = fresh();
        QDir().mkpath(folderOf(path));
        ASSERT_TRUE(hostile::makeHostileFile(kind, path));
        // Writing through the link would lose the bytes in the device, or wait at the pipe for a
        // reader.
        writeFileAtomically(path, "mine");
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_EQ(contentsOf(path), QByteArray("mine"));
        EXPECT_TRUE(hostile::linkTargetIsIntact(kind, path));
    }
    {
        const QString path = fresh();
        QDir().mkpath(folderOf(path));
        // The target's folder is missing as well, so the link leads nowhere and following it could
        // not succeed.
        const QString nowhere = folderOf(path) + QStringLiteral("/missing/nowhere.json");
        ASSERT_TRUE(QFile::link(nowhere, path));
        writeFileAtomically(path, "mine");
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_EQ(contentsOf(path), QByteArray("mine"));
        EXPECT_FALSE(QFileInfo::exists(nowhere));
    }
    // Anything but a regular file or a link at the path is refused, untouched.
    const struct {
        const char* name;
        std::function<bool(const QString&)> make;
        std::function<bool(const QString&)> intact;
    } refused[] = {
        {"fifo", [](const QString& p) { return hostile::makeHostileFile(hostile::HostileFile::fifo, p); },
         [](const QString& p) {
             struct stat info {};
             // lstat inspects the entry without opening it, so the check cannot block on the pipe,
             // and without following links, so a link put in its place would not pass.
             return ::lstat(QFile::encodeName(p).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
         }},
        {"folder", [](const QString& p) { return QDir().mkdir(p); },
         [](const QString& p) { return QFileInfo(p).isDir() && QDir(p).isEmpty(); }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const QString path = fresh();
        QDir().mkpath(folderOf(path));
        ASSERT_TRUE(c.make(path));
        try {
            writeFileAtomically(path, "mine");
            ADD_FAILURE() << "saved";
        } catch (const Error& e) {
            EXPECT_EQ(e.code, CocoaError::fileWriteUnknown);
            EXPECT_EQ(e.userInfo.value(ErrorKey::filePath).toString(), path);
        }
        EXPECT_TRUE(c.intact(path));
        // QDir::System is needed for the pipe to be listed at all; without it the count would be
        // 0. One entry means that the refused save left no temporary file.
        EXPECT_EQ(QDir(folderOf(path))
                      .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                      .size(),
                  1);
    }
}

TEST(Error, DescribesItselfAndCarriesNestedErrors) {
    Error e(CocoaError::domain, 133020);
    // Without a text of its own, an error builds its description from the domain and the code.
    EXPECT_EQ(e.localizedDescription(),
              QStringLiteral("The operation couldn’t be completed. (NSCocoaErrorDomain error 133020.)"));
    e.setUnderlying(Error(PosixError::domain, 2, QStringLiteral("No such file")));
    e.detailedErrors.append(Error(QStringLiteral("X"), 1));
    const Error copy = e;
    // Fatal, since the next line dereferences the pointer. The copy must bring the nested errors
    // with it.
    ASSERT_NE(copy.underlying(), nullptr);
    EXPECT_EQ(copy.underlying()->code, 2);
    EXPECT_EQ(copy.detailedErrors.size(), 1);
    EXPECT_TRUE(CancellationError::matches(CancellationError::make()));
}

TEST(AppPaths, TestsRunInAPrivateDataFolder) {
    // Nothing here redirects the folder, so the test relies on the environment it is started in.
    // Under ~/.local, the tests could touch the user's own data.
    EXPECT_FALSE(AppPaths::dataRoot().startsWith(QDir::homePath() + QStringLiteral("/.local")));
    EXPECT_TRUE(AppPaths::appFolder().endsWith(QStringLiteral("/Brovik")));
}

TEST(Numbers, FixedRoundsTiesLikePrintf) {
    // 0.125, 0.375, 2.5 and -1.5 are exact in binary and therefore true ties, which go to the even
    // digit: 0.125 down to 0.12, 0.375 up to 0.38.
    EXPECT_EQ(numbers::fixed(0.125, 2), QStringLiteral("0.12"));
    EXPECT_EQ(numbers::fixed(0.375, 2), QStringLiteral("0.38"));
    EXPECT_EQ(numbers::fixed(2.5, 0), QStringLiteral("2"));
    EXPECT_EQ(numbers::fixed(-1.5, 0), QStringLiteral("-2"));
    // 1e20 is beyond the 64-bit integer range, so the digits cannot be produced by way of such an
    // integer.
    EXPECT_EQ(numbers::fixed(1e20, 1), QStringLiteral("100000000000000000000.0"));
}
