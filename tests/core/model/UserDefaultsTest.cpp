/*
 * Exercises a key-value settings store that keeps its values in memory and writes them to a JSON
 * file. Many tests change values through one `UserDefaults`, then open a second one on the same
 * path to see what really reached the disk. A change is certain to be in the file only after
 * `flush()` or once the store that made it is destroyed, so tests do one or the other before
 * reading back. Tests of type conversion use a store without a path. Others start from damaged,
 * unusual or unwritable files, or use several threads.
 */
#include "core/model/UserDefaults.h"
#include "core/support/AppPaths.h"
#include "core/support/Json.h"
#include "tests/support/HostileFiles.h"

#include <QDir>
#include <QFile>
#include <QPoint>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace brovik;
namespace hostile = brovik::testing;

namespace {

// A temporary folder with a settings path inside it. `dir` must stay declared before `path`, whose
// initialiser uses it. The `Brovik` subfolder does not exist at first: `write` creates it, and so
// does a store when it saves.
struct DefaultsFile {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("Brovik/defaults.json"));

    // A file that cannot be opened gives the same empty result as an empty one.
    QByteArray contents() const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void write(const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A failed assertion here only returns from `write`; the calling test is marked as failed
        // but carries on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

} // namespace

TEST(UserDefaults, KeepsEveryTypeApartAcrossReopening) {
    DefaultsFile file;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // These keys resemble the tags the file uses for values JSON cannot express, so the map must
    // come back unchanged and not be taken for tagged data.
    const QVariantMap nested{{QStringLiteral("$data"), QStringLiteral("not data")},
                             {QStringLiteral("$$x"), qint64(1)},
                             {QStringLiteral("plain"), QByteArray("\x00\xff", 2)}};
    {
        // The inner scope destroys the store before the file is examined, so everything read
        // afterwards comes from the disk.
        UserDefaults defaults(file.path);
        defaults.set(QStringLiteral("bool"), true);
        defaults.set(QStringLiteral("int"), 12);
        defaults.set(QStringLiteral("bigUnsigned"), std::numeric_limits<quint64>::max());
        defaults.set(QStringLiteral("wholeReal"), 12.0);
        defaults.set(QStringLiteral("nan"), nan);
        defaults.set(QStringLiteral("negativeInfinity"), -inf);
        defaults.set(QStringLiteral("text"), QStringLiteral("12"));
        defaults.set(QStringLiteral("data"), QByteArray("bytes/+"));
        defaults.set(QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
        defaults.set(QStringLiteral("nested"), nested);
        // The hardest case for the tagging: a map whose single key and text value look just like
        // stored bytes. It must still be read back as a map.
        defaults.set(QStringLiteral("onlyTagKey"),
                     QVariantMap{{QStringLiteral("$data"), QStringLiteral("AA==")}});
    }
    // The decimal part in the file is what keeps the real number 12.0 from being read back as the
    // integer 12.
    EXPECT_TRUE(file.contents().contains("\"wholeReal\": 12.0"));

    UserDefaults reopened(file.path);
    auto typeOf = [&](const char* key) { return reopened.object(QString::fromLatin1(key)).typeId(); };
    EXPECT_EQ(typeOf("bool"), QMetaType::Bool);
    // An `int` goes in but a 64-bit integer comes out, because JSON does not record the width.
    // Only values too large for `qint64` come back unsigned.
    EXPECT_EQ(typeOf("int"), QMetaType::LongLong);
    EXPECT_EQ(typeOf("bigUnsigned"), QMetaType::ULongLong);
    EXPECT_EQ(typeOf("wholeReal"), QMetaType::Double);
    EXPECT_EQ(typeOf("text"), QMetaType::QString);
    EXPECT_EQ(typeOf("data"), QMetaType::QByteArray);
    EXPECT_EQ(reopened.object(QStringLiteral("bigUnsigned")).toULongLong(),
              std::numeric_limits<quint64>::max());
    EXPECT_EQ(reopened.object(QStringLiteral("wholeReal")).toDouble(), 12.0);
    // NaN is not equal to itself, so it needs its own check.
    EXPECT_TRUE(std::isnan(reopened.object(QStringLiteral("nan")).toDouble()));
    EXPECT_EQ(reopened.object(QStringLiteral("negativeInfinity")).toDouble(), -inf);
    EXPECT_EQ(reopened.data(QStringLiteral("data")), QByteArray("bytes/+"));
    EXPECT_EQ(reopened.stringArray(QStringLiteral("list")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(reopened.object(QStringLiteral("nested")).toMap(), nested);
    EXPECT_EQ(reopened.object(QStringLiteral("onlyTagKey")).typeId(), QMetaType::QVariantMap);
}

TEST(UserDefaults, PresenceAndRemovalPersist) {
    DefaultsFile file;
    {
        UserDefaults defaults(file.path);
        EXPECT_FALSE(defaults.contains(QStringLiteral("a")));
        EXPECT_FALSE(defaults.object(QStringLiteral("a")).isValid());
        // A stored `false` still counts as present, unlike a missing key, although `boolValue`
        // gives false for both.
        defaults.set(QStringLiteral("a"), false);
        defaults.set(QStringLiteral("b"), QStringLiteral("x"));
        defaults.set(QStringLiteral("c"), 1);
        EXPECT_TRUE(defaults.contains(QStringLiteral("a")));
        defaults.remove(QStringLiteral("b"));
        // Setting an invalid `QVariant` removes the key, just as `remove` does, so only `a` is
        // left after reopening.
        defaults.set(QStringLiteral("c"), QVariant());
    }
    UserDefaults reopened(file.path);
    EXPECT_EQ(reopened.dictionaryRepresentation(), (QVariantMap{{QStringLiteral("a"), false}}));
}

TEST(UserDefaults, RefusesValuesItCannotKeep) {
    UserDefaults defaults;
    EXPECT_FALSE(defaults.set(QStringLiteral("p"), QPoint(1, 2)));
    // One element that cannot be stored refuses the whole list; no shortened version is kept.
    EXPECT_FALSE(defaults.set(QStringLiteral("l"), QVariantList{1, QPoint(1, 2)}));
    EXPECT_FALSE(defaults.contains(QStringLiteral("p")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("l")));
}

TEST(UserDefaults, ReadsBooleansThePlatformWay) {
    UserDefaults defaults;
    // Any number other than zero is true, and so are YES, TRUE and 1 as text, in the letter cases
    // shown. Other text such as "on" is false, as are bytes and lists, even when they hold
    // something true.
    const std::vector<std::pair<QVariant, bool>> cases = {
        {true, true},
        {false, false},
        {0, false},
        {2, true},
        {-1, true},
        {0.0, false},
        {0.5, true},
        {QStringLiteral("YES"), true},
        {QStringLiteral("yes"), true},
        {QStringLiteral("TRUE"), true},
        {QStringLiteral("1"), true},
        {QStringLiteral("NO"), false},
        {QStringLiteral("0"), false},
        {QStringLiteral("on"), false},
        {QByteArray("1"), false},
        {QVariantList{true}, false},
    };
    for (const auto& [stored, expected] : cases) {
        defaults.set(QStringLiteral("k"), stored);
        EXPECT_EQ(defaults.boolValue(QStringLiteral("k")), expected) << stored.toString().toStdString();
    }
    defaults.remove(QStringLiteral("k"));
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("k")));
}

TEST(UserDefaults, ReadsNumbersOnlyWhenTheyConvertExactly) {
    UserDefaults defaults;
    struct Case {
        QVariant stored;
        std::optional<qint64> integer;
        std::optional<double> real;
    };
    // 2^53 + 1 is the smallest positive integer a double cannot hold, so it reads as an integer
    // but not as a real.
    const qint64 beyondDouble = (qint64(1) << 53) + 1;
    // A reading is given only if no information is lost. 12.0 is also the integer 12, but 12.5 is
    // not an integer. The largest `quint64` fits neither `qint64` nor a double exactly, and
    // 9223372036854775808.0 is 2^63, one above the `qint64` maximum. Text and booleans are not
    // numbers here, even if they look convertible.
    const std::vector<Case> cases = {
        {12, 12, 12.0},
        {12.0, 12, 12.0},
        {12.5, std::nullopt, 12.5},
        {-1, -1, -1.0},
        {QStringLiteral("12"), std::nullopt, std::nullopt},
        {true, std::nullopt, std::nullopt},
        {beyondDouble, beyondDouble, std::nullopt},
        {std::numeric_limits<quint64>::max(), std::nullopt, std::nullopt},
        {9223372036854775808.0, std::nullopt, 9223372036854775808.0},
        {std::numeric_limits<double>::infinity(), std::nullopt, std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        defaults.set(QStringLiteral("k"), c.stored);
        EXPECT_EQ(defaults.exactInteger(QStringLiteral("k")), c.integer) << c.stored.toString().toStdString();
        EXPECT_EQ(defaults.exactDouble(QStringLiteral("k")), c.real) << c.stored.toString().toStdString();
    }
}

TEST(UserDefaults, TypedReadingsRefuseOtherTypes) {
    UserDefaults defaults;
    defaults.set(QStringLiteral("number"), 12);
    defaults.set(QStringLiteral("mixed"), QVariantList{QStringLiteral("a"), 1});
    defaults.set(QStringLiteral("text"), QStringLiteral("abc"));
    EXPECT_EQ(defaults.string(QStringLiteral("number")), std::nullopt);
    // A single element that is not text makes the whole list unreadable as a string array.
    EXPECT_EQ(defaults.stringArray(QStringLiteral("mixed")), std::nullopt);
    EXPECT_EQ(defaults.data(QStringLiteral("text")), std::nullopt);
    EXPECT_EQ(defaults.string(QStringLiteral("text")), QStringLiteral("abc"));
    EXPECT_EQ(defaults.stringArray(QStringLiteral("absent")), std::nullopt);
}

TEST(UserDefaults, MovesAnUnreadableFileAsideAndStartsEmpty) {
    // Three kinds of unreadable file: JSON that is cut off, valid JSON whose top level is not an
    // object, and bytes that are not UTF-8.
    for (const QByteArray& bad : {QByteArray("{\"a\": tru"), QByteArray("[1, 2]"), QByteArray("\xff\xfe")}) {
        DefaultsFile file;
        file.write(bad);
        UserDefaults defaults(file.path);
        EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty());
        defaults.set(QStringLiteral("a"), 1);
        // `defaults` is still alive when the file is read below, so the change has to be forced
        // out first.
        defaults.flush();
        QFile aside(file.path + QStringLiteral(".unreadable"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        // The old bytes must survive untouched next to the new file, so the user's settings can
        // still be recovered.
        EXPECT_EQ(aside.readAll(), bad);
        EXPECT_EQ(UserDefaults(file.path).exactInteger(QStringLiteral("a")), 1);
    }
}

TEST(UserDefaults, HostileFilesAreMovedAsideWithoutHangingOrCrashing) {
    for (const hostile::HostileFile kind : hostile::allHostileFiles()) {
        SCOPED_TRACE(hostile::nameOf(kind));
        DefaultsFile file;
        QDir().mkpath(QFileInfo(file.path).absolutePath());
        ASSERT_TRUE(hostile::makeHostileFile(kind, file.path));
        UserDefaults defaults(file.path);
        EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty());
        // `QFileInfo::exists` follows links and is false for one whose target is missing, so a
        // link that was moved aside is checked for separately.
        EXPECT_TRUE(QFileInfo(file.path + QStringLiteral(".unreadable")).isSymLink() ||
                    QFileInfo::exists(file.path + QStringLiteral(".unreadable")));
        defaults.set(QStringLiteral("a"), 1);
        defaults.flush();
        EXPECT_EQ(UserDefaults(file.path).exactInteger(QStringLiteral("a")), 1);
        // Moving the entry aside and saving a new file must not have written to whatever the link
        // pointed to.
        EXPECT_TRUE(hostile::linkTargetIsIntact(kind, file.path));
    }
}

// A settings file that is a link is written through when it leads to a regular
// file (a settings file kept elsewhere, say); a link that leads to a device or a
// pipe is replaced by the file itself, and what it led to stays as it was.
TEST(UserDefaults, SavesThroughLinksOnlyToRegularFiles) {
    {
        DefaultsFile file;
        QTemporaryDir elsewhere;
        const QString kept = elsewhere.filePath(QStringLiteral("kept.json"));
        {
            QFile target(kept);
            ASSERT_TRUE(target.open(QIODevice::WriteOnly));
            target.write("{\"old\": 1}");
        }
        QDir().mkpath(QFileInfo(file.path).absolutePath());
        ASSERT_TRUE(QFile::link(kept, file.path));
        // The temporary store is destroyed at the end of this statement, which completes the save
        // before the next line looks at the file.
        UserDefaults(file.path).set(QStringLiteral("a"), 2);
        EXPECT_TRUE(QFileInfo(file.path).isSymLink());
        EXPECT_EQ(UserDefaults(kept).exactInteger(QStringLiteral("a")), 2);
        // The value that was already in the linked file is still there, so the store read through
        // the link before it wrote through it.
        EXPECT_EQ(UserDefaults(kept).exactInteger(QStringLiteral("old")), 1);
    }
    for (const hostile::HostileFile kind :
         {hostile::HostileFile::deviceLink, hostile::HostileFile::fifoLink}) {
        SCOPED_TRACE(hostile::nameOf(kind));
        DefaultsFile file;
        QDir().mkpath(QFileInfo(file.path).absolutePath());
        ASSERT_TRUE(hostile::makeHostileFile(kind, file.path));
        UserDefaults defaults(file.path);
        // The link was moved aside as unreadable; put one back, as a user might.
        ASSERT_TRUE(QFile::link(hostile::linkTargetOf(kind, file.path), file.path));
        // This save finds a link that appeared after loading, so the check for a regular target
        // has to happen when writing and not only when opening.
        defaults.set(QStringLiteral("a"), 3);
        defaults.flush();
        EXPECT_FALSE(QFileInfo(file.path).isSymLink());
        EXPECT_EQ(UserDefaults(file.path).exactInteger(QStringLiteral("a")), 3);
        EXPECT_TRUE(hostile::linkTargetIsIntact(kind, file.path));
    }
}

TEST(UserDefaults, RefusesValuesNestedTooDeepToReadBackAndKeepsTheDeepestThatFit) {
    DefaultsFile file;
    // Data in the deepest list that fits: the file, with its top-level object and
    // the tagged form of data, nests exactly as deep as JSON of ours may.
    auto nested = [](int lists, const QVariant& inner) {
        // Wraps `inner` in the given number of lists: `nested(2, 1)` is `[[1]]`, and 0 returns the
        // value as it is.
        QVariant value = inner;
        for (int i = 0; i < lists; ++i)
            value = QVariantList{value};
        return value;
    };
    // Two levels are held back, one for the file's top-level object and one for the tag around
    // bytes.
    const int deepest = json::maximumNestingDepth - 2;
    {
        UserDefaults defaults(file.path);
        EXPECT_TRUE(defaults.set(QStringLiteral("deep"), nested(deepest, QByteArray("x"))));
        // With a plain number inside, one more list and the top-level object would only just reach
        // `maximumNestingDepth`. It is refused all the same: room for a tag is held back whatever
        // the innermost value is.
        EXPECT_FALSE(defaults.set(QStringLiteral("deeper"), nested(deepest + 1, 1)));
        QVariantMap map;
        map.insert(QStringLiteral("m"), nested(deepest, 1));
        // A map uses up a level just like a list, so putting the deepest lists inside one goes
        // over the limit.
        EXPECT_FALSE(defaults.set(QStringLiteral("map"), map));
        EXPECT_FALSE(defaults.set(QStringLiteral("huge"), nested(1000, 1)));
    }
    UserDefaults reopened(file.path);
    EXPECT_EQ(reopened.object(QStringLiteral("deep")), nested(deepest, QByteArray("x")));
    EXPECT_FALSE(reopened.contains(QStringLiteral("deeper")));
    // No file was moved aside, which shows that the deepest accepted value can also be parsed
    // again.
    EXPECT_FALSE(QFileInfo::exists(file.path + QStringLiteral(".unreadable")));
}

TEST(UserDefaults, KeepsChangesInMemoryWhenTheFileCannotBeWritten) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // `plain` is a file, so no folder of that name can be created and every save to this path
    // fails.
    UserDefaults defaults(dir.filePath(QStringLiteral("plain/defaults.json")));
    defaults.set(QStringLiteral("a"), QStringLiteral("kept"));
    // The failed write is not allowed to undo the change, which stays readable for as long as the
    // store lives.
    EXPECT_EQ(defaults.string(QStringLiteral("a")), QStringLiteral("kept"));
}

TEST(UserDefaults, ConcurrentWritersAllLand) {
    DefaultsFile file;
    {
        UserDefaults defaults(file.path);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // `t` is captured by value because the loop changes it while threads are running.
            // `defaults` is shared by reference, so all threads are joined before its scope ends.
            threads.emplace_back([&defaults, t] {
                for (int i = 0; i < 25; ++i) {
                    const QString key = QStringLiteral("k%1-%2").arg(t).arg(i);
                    defaults.set(key, i);
                    // A thread sees its own change immediately, without waiting for the file to be
                    // written.
                    EXPECT_EQ(defaults.exactInteger(key), i);
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
    }
    // Four threads with 25 distinct keys each give 100 entries; a smaller number would mean that
    // one write had overwritten another.
    EXPECT_EQ(UserDefaults(file.path).dictionaryRepresentation().size(), 100);
}

// A null is what a hand-edited file may hold: kept and written back, read as
// absent by everything but object().
TEST(UserDefaults, KeepsATopLevelNullAndReadsItAsAbsent) {
    DefaultsFile file;
    // Only the top-level null is kept. Nulls inside containers are dropped on reading, so the list
    // becomes a, b and the map keeps only `y`.
    file.write(R"({"retention": null, "list": ["a", null, "b"], "map": {"x": null, "y": 1}})");
    {
        UserDefaults defaults(file.path);
        EXPECT_EQ(defaults.object(QStringLiteral("retention")).typeId(), QMetaType::Nullptr);
        EXPECT_FALSE(defaults.contains(QStringLiteral("retention")));
        EXPECT_EQ(defaults.exactInteger(QStringLiteral("retention")), std::nullopt);
        EXPECT_FALSE(defaults.dictionaryRepresentation().contains(QStringLiteral("retention")));
        EXPECT_EQ(defaults.stringArray(QStringLiteral("list")),
                  (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        EXPECT_EQ(defaults.object(QStringLiteral("map")).toMap(),
                  (QVariantMap{{QStringLiteral("y"), qint64(1)}}));
        // Changing another key makes the store rewrite the file, so the null found below was
        // written by the store and is not just left over from the input.
        defaults.set(QStringLiteral("other"), 1);
    }
    EXPECT_TRUE(file.contents().contains("\"retention\": null"));
    EXPECT_EQ(UserDefaults(file.path).object(QStringLiteral("retention")).typeId(), QMetaType::Nullptr);
}

// Changes reach the file from the store's own thread, and a reader of the file
// never finds it half written.
TEST(UserDefaults, WritesInTheBackgroundWholeFilesOnly) {
    DefaultsFile file;
    UserDefaults defaults(file.path);
    // A large value, so that a write takes a while.
    QStringList many;
    for (int i = 0; i < 20000; ++i)
        many.append(QStringLiteral("app.example.number%1").arg(i));
    defaults.set(QStringLiteral("ignoredBundleIDs"), many);
    // Puts a complete file in place before the reader starts.
    defaults.flush();

    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (writing) {
            QFile current(file.path);
            // A failed open is retried and counts neither as a read nor as torn.
            if (!current.open(QIODevice::ReadOnly))
                continue;
            try {
                if (!json::decode(current.readAll()).is_object())
                    ++torn;
            } catch (const Error&) {
                // A parse failure is caught and counted here, since an exception leaving the
                // thread's function would end the whole process.
                ++torn;
            }
            ++reads;
        }
    });
    // These changes come without a flush between them, so the file only has to hold the last one,
    // 199, once `flush` returns.
    for (int i = 0; i < 200; ++i)
        defaults.set(QStringLiteral("counter"), i);
    defaults.flush();
    EXPECT_EQ(UserDefaults(file.path).exactInteger(QStringLiteral("counter")), 199);
    for (int i = 0; i < 20; ++i) {
        defaults.set(QStringLiteral("counter"), 1000 + i);
        // Flushing after every change forces separate writes, which gives the reader more chances
        // to meet one in progress.
        defaults.flush();
    }
    // Must come before `join`, because the reader loops until it sees this flag.
    writing = false;
    reader.join();
    // Without at least one successful read, a torn count of zero would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(UserDefaults(file.path).exactInteger(QStringLiteral("counter")), 1019);
    EXPECT_EQ(UserDefaults(file.path).stringArray(QStringLiteral("ignoredBundleIDs")), many);
}

TEST(UserDefaults, StandardStoreLivesInThePrivateConfigFolder) {
    EXPECT_TRUE(UserDefaults::standardFilePath().startsWith(AppPaths::configRoot()));
    EXPECT_TRUE(UserDefaults::standardFilePath().endsWith(QStringLiteral("/Brovik/defaults.json")));
    // Holds only if the test process runs with its config root outside the user's real `.config`
    // folder, which keeps tests away from real settings.
    EXPECT_FALSE(AppPaths::configRoot().startsWith(QDir::homePath() + QStringLiteral("/.config")));
}
