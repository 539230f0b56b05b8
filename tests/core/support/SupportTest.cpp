#include "core/support/AppPaths.h"
#include "core/support/AtomicFile.h"
#include "core/support/Error.h"
#include "core/support/Numbers.h"
#include "core/support/Uuid.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brovik;

TEST(Numbers, IgnoreTheProcessLocale) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(numbers::fixed(0.5, 1), QStringLiteral("0.5"));
    EXPECT_EQ(numbers::shortest(0.5), QStringLiteral("0.5"));
    EXPECT_EQ(numbers::fixed(1234567.125, 3), QStringLiteral("1234567.125"));
    EXPECT_EQ(numbers::parseDouble(u"0.25"), 0.25);
    EXPECT_FALSE(numbers::parseDouble(u"0,25").has_value());
    EXPECT_FALSE(numbers::parseDouble(u" 1").has_value());
    EXPECT_FALSE(numbers::parseInteger(u"1,000").has_value());
    EXPECT_EQ(numbers::parseInteger(u"-12"), -12);
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(previous);
}

TEST(Uuid, WritesUpperCaseAndReadsOnlyTheCanonicalForm) {
    const QUuid uuid = QUuid::fromString(QStringLiteral("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"));
    EXPECT_EQ(uuidString(uuid), QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
    EXPECT_EQ(parseUuid(u"6ba7b810-9dad-11d1-80b4-00c04fd430c8"), uuid);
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
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    try {
        writeFileAtomically(dir.filePath(QStringLiteral("missing/a.json")), "x");
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.code, CocoaError::fileWriteUnknown);
        EXPECT_TRUE(
            e.userInfo.value(ErrorKey::filePath).toString().endsWith(QStringLiteral("missing/a.json")));
    }
}

TEST(Error, DescribesItselfAndCarriesNestedErrors) {
    Error e(CocoaError::domain, 133020);
    EXPECT_EQ(e.localizedDescription(),
              QStringLiteral("The operation couldn’t be completed. (NSCocoaErrorDomain error 133020.)"));
    e.setUnderlying(Error(PosixError::domain, 2, QStringLiteral("No such file")));
    e.detailedErrors.append(Error(QStringLiteral("X"), 1));
    const Error copy = e;
    ASSERT_NE(copy.underlying(), nullptr);
    EXPECT_EQ(copy.underlying()->code, 2);
    EXPECT_EQ(copy.detailedErrors.size(), 1);
    EXPECT_TRUE(CancellationError::matches(CancellationError::make()));
}

TEST(AppPaths, TestsRunInAPrivateDataFolder) {
    EXPECT_FALSE(AppPaths::dataRoot().startsWith(QDir::homePath() + QStringLiteral("/.local")));
    EXPECT_TRUE(AppPaths::appFolder().endsWith(QStringLiteral("/Brovik")));
}

TEST(Numbers, FixedRoundsTiesLikePrintf) {
    EXPECT_EQ(numbers::fixed(0.125, 2), QStringLiteral("0.12"));
    EXPECT_EQ(numbers::fixed(0.375, 2), QStringLiteral("0.38"));
    EXPECT_EQ(numbers::fixed(2.5, 0), QStringLiteral("2"));
    EXPECT_EQ(numbers::fixed(-1.5, 0), QStringLiteral("-2"));
    EXPECT_EQ(numbers::fixed(1e20, 1), QStringLiteral("100000000000000000000.0"));
}
