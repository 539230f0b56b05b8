/*
 * Checks an index that keeps one text per checksum in memory, searches these texts and mirrors
 * them to a JSON file. A typical test points an index at a path in a temporary folder, changes
 * entries with record() or retainOnly(), then reads the file back and compares it as JSON or byte
 * for byte. Memory and file are checked separately, because a failed write leaves the change in
 * memory. contentRevision() shows which calls counted as a change.
 */
#include "core/model/ImageTextIndex.h"
#include "core/support/Error.h"
#include "core/support/Json.h"
#include "tests/support/HostileFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using namespace brovik;
namespace hostile = brovik::testing;

namespace {

// A file that is missing or can't be opened gives the same empty result as an empty one.
QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Replaces whatever the file held. The bytes are flushed when the QFile goes out of scope, so an
// index created afterwards reads them in full.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Compares by parsed content, for tests where spacing and escapes don't matter.
json::Value fileObject(const QString& path) {
    return json::decode(readAll(path));
}

// The order of search results is not part of what is tested, so they are sorted first; expected
// lists must be written in sorted order.
QStringList sorted(QStringList list) {
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

TEST(ImageTextIndex, FirstRecordCreatesFolderAndFileThatANewIndexLoads) {
    QTemporaryDir dir;
    // Neither a nor b exists yet, so the first write has to create both folders.
    const QString path = dir.filePath(QStringLiteral("a/b/ImageTextIndex.json"));
    auto index = std::make_shared<ImageTextIndex>(path);
    EXPECT_EQ(index->contentRevision(), 0u);
    EXPECT_FALSE(index->text(QStringLiteral("sum1")));
    // Creating an index and asking it for a text leave the disk alone; the first record() writes
    // the file.
    EXPECT_FALSE(QFile::exists(path));

    index->record(QStringLiteral("Invoice 2024/03 — Café"), QStringLiteral("sum1"));
    index->record(QStringLiteral("hello"), QStringLiteral("sum2"));
    // One step for each record() call.
    EXPECT_EQ(index->contentRevision(), 2u);
    EXPECT_EQ(index->text(QStringLiteral("sum1")), QStringLiteral("Invoice 2024/03 — Café"));
    EXPECT_EQ(fileObject(path), json::Value({{"sum1", "Invoice 2024/03 — Café"}, {"sum2", "hello"}}));
    EXPECT_FALSE(readAll(path).contains('\n')); // one compact object, no indentation

    ImageTextIndex reloaded(path);
    // Loading does not count as a change, so a new index starts at 0 whatever the file holds.
    EXPECT_EQ(reloaded.contentRevision(), 0u);
    EXPECT_EQ(reloaded.text(QStringLiteral("sum1")), QStringLiteral("Invoice 2024/03 — Café"));
    EXPECT_EQ(reloaded.text(QStringLiteral("sum2")), QStringLiteral("hello"));
    // The search form without case and accents is available for loaded texts too, not just for
    // recorded ones.
    EXPECT_EQ(reloaded.matchingChecksums(QStringLiteral("cafe")), QStringList{QStringLiteral("sum1")});
}

// The file is written straight from the entries: exactly the text a JSON value
// of the same object encodes to (keys in code-point order, the same escapes).
TEST(ImageTextIndex, TheFileIsTheEncodedObjectByteForByte) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ImageTextIndex.json"));
    ImageTextIndex index(path);
    // Recorded out of order on purpose. The file must list B, a, b, été, U+FF01, U+1F600.
    // Comparing UTF-16 units would swap the last two, since U+1F600 starts with the surrogate
    // D83D, which is below FF01.
    const std::vector<std::pair<QString, QString>> entries = {
        {QStringLiteral("b"), QStringLiteral("line one\nline \"two\"\t/ \\ end")},
        {QStringLiteral("a"), QString()},
        {QStringLiteral("\u00e9t\u00e9"), QStringLiteral("\u2014 \U0001F600 \u0001 \u007f")},
        {QStringLiteral("B"), QStringLiteral("\uFEFFkept")},
        // Above U+FFFF a checksum still sorts by code point, after U+FFxx.
        {QStringLiteral("\U0001F600"), QStringLiteral("astral")},
        {QStringLiteral("\uFF01"), QStringLiteral("full-width")},
    };
    json::Value expected = json::Value::object();
    for (const auto& [checksum, text] : entries) {
        index.record(text, checksum);
        expected[json::str(checksum)] = json::str(text);
        // Checked after every record, so entries that land before or between existing ones are
        // covered, not just the final state.
        EXPECT_EQ(readAll(path), json::encode(expected));
    }
    // Each text must survive the round trip, including the empty one, the control character and
    // the leading U+FEFF, which must not be swallowed as a byte order mark.
    ImageTextIndex reloaded(path);
    for (const auto& [checksum, text] : entries)
        EXPECT_EQ(reloaded.text(checksum), text);
}

// A file as any JSON writer may have left it (spaced out, other escapes, other
// order) loads, and the next write puts its entries out again with the new one.
TEST(ImageTextIndex, AnEarlierFileIsWrittenAgainWholeWithTheNextChange) {
    QTemporaryDir dir;
    const QString path = dir.filePath(ImageTextIndex::fileName);
    writeAll(path, "{\n  \"zz\" : \"caf\\u00e9 \\/ \\ud83d\\ude00\",\n  \"aa\" : \"\",\n"
                   "  \"mm\" : \"tab\\there\\nnext \\\"quoted\\\"\"\n}\n");
    ImageTextIndex index(path);
    EXPECT_EQ(index.text(QStringLiteral("zz")), QStringLiteral("café / \U0001F600"));
    // An empty text is still an entry: a missing one would be nullopt, which does not equal an
    // empty string.
    EXPECT_EQ(index.text(QStringLiteral("aa")), QString());
    EXPECT_EQ(index.text(QStringLiteral("mm")), QStringLiteral("tab\there\nnext \"quoted\""));

    index.record(QStringLiteral("new"), QStringLiteral("nn"));
    const json::Value expected = {
        {"zz", "café / \U0001F600"}, {"aa", ""}, {"mm", "tab\there\nnext \"quoted\""}, {"nn", "new"}};
    // The loaded entries come out in the index's own compact form and key order, with nothing left
    // of the old layout.
    EXPECT_EQ(readAll(path), json::encode(expected));
    index.retainOnly({QStringLiteral("mm"), QStringLiteral("nn")});
    EXPECT_EQ(readAll(path),
              json::encode(json::Value({{"mm", "tab\there\nnext \"quoted\""}, {"nn", "new"}})));
}

TEST(ImageTextIndex, RecordingTheSameTextAgainCountsAndWritesAgain) {
    QTemporaryDir dir;
    const QString path = dir.filePath(ImageTextIndex::fileName);
    ImageTextIndex index(path);
    index.record(QStringLiteral("same"), QStringLiteral("sum"));
    // Spoils the file behind the index's back, so that the second, identical record() can be seen
    // to write it again.
    writeAll(path, "tampered");
    index.record(QStringLiteral("same"), QStringLiteral("sum"));
    EXPECT_EQ(index.contentRevision(), 2u);
    EXPECT_EQ(fileObject(path), json::Value({{"sum", "same"}}));

    // A known checksum gets its text replaced, not a second entry.
    index.record(QStringLiteral("changed"), QStringLiteral("sum"));
    EXPECT_EQ(index.text(QStringLiteral("sum")), QStringLiteral("changed"));
    EXPECT_EQ(fileObject(path), json::Value({{"sum", "changed"}}));
}

TEST(ImageTextIndex, RetainOnlyWritesOnlyWhenSomethingIsDropped) {
    QTemporaryDir dir;
    const QString path = dir.filePath(ImageTextIndex::fileName);
    ImageTextIndex index(path);
    index.record(QStringLiteral("one"), QStringLiteral("s1"));
    index.record(QStringLiteral("two"), QStringLiteral("s2"));
    index.record(QStringLiteral("three"), QStringLiteral("s3"));
    // A marker that any write would overwrite, which makes a missing write visible.
    writeAll(path, "untouched");

    // Every stored checksum, or more: no change, no write.
    index.retainOnly({QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3")});
    index.retainOnly(
        {QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3"), QStringLiteral("s9")});
    EXPECT_EQ(index.contentRevision(), 3u);
    EXPECT_EQ(readAll(path), QByteArray("untouched"));

    // Drops s1 and s3 in one call, which raises the revision by one, from 3 to 4, not by one per
    // entry. The unknown s9 is not added.
    index.retainOnly({QStringLiteral("s2"), QStringLiteral("s9")});
    EXPECT_EQ(index.contentRevision(), 4u);
    EXPECT_FALSE(index.text(QStringLiteral("s1")));
    EXPECT_EQ(index.text(QStringLiteral("s2")), QStringLiteral("two"));
    EXPECT_EQ(fileObject(path), json::Value({{"s2", "two"}}));

    // An empty set keeps nothing, and the file stays behind as an empty object instead of being
    // removed.
    index.retainOnly({});
    EXPECT_EQ(index.contentRevision(), 5u);
    EXPECT_EQ(readAll(path), QByteArray("{}"));

    // Already empty: nothing to drop.
    index.retainOnly({});
    EXPECT_EQ(index.contentRevision(), 5u);
}

TEST(ImageTextIndex, MatchesIgnoringCaseAndDiacritics) {
    ImageTextIndex index;
    index.record(QStringLiteral("resume of the project"), QStringLiteral("resume"));
    index.record(QStringLiteral("Straße und Café"), QStringLiteral("street"));
    index.record(QStringLiteral("100% off_sale"), QStringLiteral("sale"));
    // Matches no search in the table, not even the empty one.
    index.record(QString(), QStringLiteral("blank"));

    struct Case {
        QString search;
        QStringList expected;
    };
    // Case, accents and ß are folded on both sides, so "STRASSE" finds "Straße". A search must
    // occur as a whole: "projects" misses "project".
    const std::vector<Case> cases = {
        {QStringLiteral("RÉSUMÉ"), {QStringLiteral("resume")}},
        {QStringLiteral("Project"), {QStringLiteral("resume")}},
        {QStringLiteral("STRASSE"), {QStringLiteral("street")}},
        {QStringLiteral("cafe"), {QStringLiteral("street")}},
        {QStringLiteral("e"), {QStringLiteral("resume"), QStringLiteral("sale"), QStringLiteral("street")}},
        {QStringLiteral("% off_"), {QStringLiteral("sale")}}, // no wildcards
        {QStringLiteral("%"), {QStringLiteral("sale")}},
        {QStringLiteral("projects"), {}},
        {QString(), {}},
        {QStringLiteral("\u0301"), {}}, // a lone mark folds to nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(sorted(index.matchingChecksums(c.search)), c.expected) << c.search.toStdString();
}

TEST(ImageTextIndex, MatchesLieWithinOneTextAndFollowEveryChange) {
    ImageTextIndex index;
    index.record(QStringLiteral("alpha"), QStringLiteral("a"));
    index.record(QStringLiteral("beta"), QStringLiteral("b"));
    // A text may contain a NUL itself, so this character can't be relied on to mark where one text
    // ends.
    index.record(QStringLiteral("one") + QChar(0) + QStringLiteral("two"), QStringLiteral("nul"));
    const QChar nul(0);
    struct Case {
        QString search;
        QStringList expected;
    };
    // If texts were searched as one run joined by NULs, "a", NUL, "b" would hit the seam between
    // "alpha" and "beta". The same pattern inside a single text, "e", NUL, "t" in "one", NUL,
    // "two", must still be found.
    const std::vector<Case> cases = {
        {QStringLiteral("alpha"), {QStringLiteral("a")}},
        {QStringLiteral("a"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("alphabeta"), {}},
        {QStringLiteral("betaalpha"), {}},
        {QStringLiteral("a") + nul + QStringLiteral("b"), {}}, // never across two texts
        {QStringLiteral("a") + nul + QStringLiteral("a"), {}},
        {QStringLiteral("a") + nul + QStringLiteral("o"), {}},
        {QStringLiteral("o") + nul + QStringLiteral("a"), {}},
        {nul + QStringLiteral("b"), {}},
        {QStringLiteral("e") + nul + QStringLiteral("t"), {QStringLiteral("nul")}},
        {QStringLiteral("two"), {QStringLiteral("nul")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sorted(index.matchingChecksums(c.search)), c.expected) << c.search.toStdString();

    index.record(QStringLiteral("gamma"), QStringLiteral("g"));
    index.record(QStringLiteral("delta"), QStringLiteral("b")); // replaces "beta"
    // "beta" contained "ta" as well, so a leftover of the replaced text could show up as a second
    // hit for b.
    EXPECT_EQ(sorted(index.matchingChecksums(QStringLiteral("ta"))), QStringList{QStringLiteral("b")});
    EXPECT_EQ(sorted(index.matchingChecksums(QStringLiteral("mm"))), QStringList{QStringLiteral("g")});
    index.retainOnly({QStringLiteral("a")});
    // "gamma" and "delta" also contain an "a", so this shows that dropped texts leave the search
    // as well.
    EXPECT_EQ(sorted(index.matchingChecksums(QStringLiteral("a"))), QStringList{QStringLiteral("a")});
    EXPECT_TRUE(index.matchingChecksums(QStringLiteral("mm")).isEmpty());
}

TEST(ImageTextIndex, AnythingButAnObjectOfStringsLoadsEmptyAndStaysUntilTheNextWrite) {
    // A single value that is no string spoils the whole file: the valid s1 beside a number or null
    // is not rescued.
    const std::vector<QByteArray> badFiles = {
        "[\"a\",\"b\"]",
        "42",
        "{\"s1\":\"text\",\"s2\":7}",
        "{\"s1\":\"text\",\"s2\":null}",
        "{\"s1\":{\"nested\":\"x\"}}",
        "{\"s1\":\"text\"",
        "",
        "\xff\xfe{}",
    };
    for (const QByteArray& bytes : badFiles) {
        QTemporaryDir dir;
        const QString path = dir.filePath(ImageTextIndex::fileName);
        writeAll(path, bytes);
        ImageTextIndex index(path);
        EXPECT_FALSE(index.text(QStringLiteral("s1"))) << bytes.toStdString();
        EXPECT_TRUE(index.matchingChecksums(QStringLiteral("text")).isEmpty()) << bytes.toStdString();
        EXPECT_EQ(index.contentRevision(), 0u);
        // Loading leaves the bad file as it was; only the record() below replaces it, with the new
        // entry alone.
        EXPECT_EQ(readAll(path), bytes);

        index.record(QStringLiteral("new"), QStringLiteral("s3"));
        EXPECT_EQ(fileObject(path), json::Value({{"s3", "new"}})) << bytes.toStdString();
    }
}

// Whatever stands at the index path, loading neither hangs nor crashes. The next
// write replaces a bad file or a link to something that is no regular file, but
// never writes into a pipe or device, nor replaces one that stands at the path.
TEST(ImageTextIndex, HostileFilesLoadEmptyWithoutHangingAndNeverGetWrittenInto) {
    for (const hostile::HostileFile kind : hostile::allHostileFiles()) {
        SCOPED_TRACE(hostile::nameOf(kind));
        QTemporaryDir dir;
        const QString path = dir.filePath(ImageTextIndex::fileName);
        ASSERT_TRUE(hostile::makeHostileFile(kind, path));
        ImageTextIndex index(path);
        EXPECT_TRUE(index.matchingChecksums(QStringLiteral("1")).isEmpty());
        EXPECT_EQ(index.contentRevision(), 0u);

        if (kind == hostile::HostileFile::fifo) {
            EXPECT_THROW(index.record(QStringLiteral("new"), QStringLiteral("s3")), Error);
            // The pipe must still stand there. Its content is not read back, because opening a
            // pipe with no writer would block the test.
            EXPECT_TRUE(QFileInfo(path).exists() && !QFileInfo(path).isFile());
            EXPECT_EQ(index.text(QStringLiteral("s3")), QStringLiteral("new")); // kept in memory
        } else {
            index.record(QStringLiteral("new"), QStringLiteral("s3"));
            // The link itself is replaced by a regular file; the write does not go through it to
            // the target.
            EXPECT_FALSE(QFileInfo(path).isSymLink());
            EXPECT_EQ(fileObject(path), json::Value({{"s3", "new"}}));
        }
        // Holds for each kind, whether the write succeeded or threw.
        EXPECT_TRUE(hostile::linkTargetIsIntact(kind, path));
    }
}

TEST(ImageTextIndex, WithoutAFileLocationNeverTouchesTheDisk) {
    EXPECT_EQ(ImageTextIndex::fileLocation(QStringLiteral("/dev/null")), std::nullopt);
    EXPECT_EQ(ImageTextIndex::fileLocation(QString()), std::nullopt);
    // The index lives next to the store file: the folder is kept and only the file name changes.
    EXPECT_EQ(ImageTextIndex::fileLocation(QStringLiteral("/data/Brovik/SyncV2/Brovik.sqlite")),
              QStringLiteral("/data/Brovik/SyncV2/ImageTextIndex.json"));

    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    // The working directory belongs to the whole process, so it is put back at the end, before the
    // temporary folder is removed.
    QDir::setCurrent(dir.path()); // where a relative or empty path would land
    ImageTextIndex index;
    EXPECT_FALSE(index.filePath());
    EXPECT_NO_THROW(index.record(QStringLiteral("text"), QStringLiteral("sum")));
    EXPECT_NO_THROW(index.retainOnly({}));
    // Changes count in an index without a file too: one for record(), one for retainOnly()
    // dropping the entry.
    EXPECT_EQ(index.contentRevision(), 2u);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    QDir::setCurrent(previous);
}

TEST(ImageTextIndex, AFailedWriteThrowsButKeepsTheChangeForTheNextWrite) {
    QTemporaryDir dir;
    const QString path = dir.filePath(ImageTextIndex::fileName);
    ImageTextIndex index(path);
    // Made after the index was created, so loading saw no file and only the writes run into the
    // folder.
    ASSERT_TRUE(QDir().mkpath(path)); // a folder where the file should go

    try {
        index.record(QStringLiteral("kept"), QStringLiteral("s1"));
        FAIL() << "the write should fail";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain, CocoaError::domain);
    }
    // The change is made and counted although the write threw, so a caller that catches the error
    // must not assume it was undone.
    EXPECT_EQ(index.contentRevision(), 1u);
    EXPECT_EQ(index.text(QStringLiteral("s1")), QStringLiteral("kept"));
    // The same holds for dropping: it throws, yet s1 is gone from memory.
    EXPECT_THROW(index.retainOnly({}), Error);
    EXPECT_EQ(index.contentRevision(), 2u);
    EXPECT_FALSE(index.text(QStringLiteral("s1")));

    ASSERT_TRUE(QDir(path).removeRecursively());
    index.record(QStringLiteral("later"), QStringLiteral("s2"));
    // With the folder out of the way the next write succeeds and puts out the current state. s1 is
    // missing because it was dropped meanwhile.
    EXPECT_EQ(fileObject(path), json::Value({{"s2", "later"}}));
}

TEST(ImageTextIndex, AFolderThatCannotBeCreatedIsAThrownFailure) {
    QTemporaryDir dir;
    writeAll(dir.filePath(QStringLiteral("plain-file")), "x");
    // A regular file stands where a parent folder is needed, so mkpath can't succeed. Creating the
    // index does not fail, only the write does.
    ImageTextIndex index(dir.filePath(QStringLiteral("plain-file/sub/ImageTextIndex.json")));
    EXPECT_THROW(index.record(QStringLiteral("text"), QStringLiteral("sum")), Error);
    EXPECT_EQ(index.text(QStringLiteral("sum")), QStringLiteral("text"));
}

// Four writers and one searching reader share an index, to show that no change is lost and no
// half-made one is seen.
TEST(ImageTextIndex, ConcurrentCallersSeeWholeChanges) {
    QTemporaryDir dir;
    const QString path = dir.filePath(ImageTextIndex::fileName);
    auto index = std::make_shared<ImageTextIndex>(path);
    constexpr int writers = 4;
    constexpr int perWriter = 40;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        // The shared pointer is copied into each thread. Checksums such as "w2-7" are unique to a
        // writer and round, so no record() replaces another's entry.
        threads.emplace_back([index, w] {
            for (int i = 0; i < perWriter; ++i)
                index->record(QStringLiteral("needle %1").arg(i), QStringLiteral("w%1-%2").arg(w).arg(i));
        });
    }
    threads.emplace_back([index] {
        for (int i = 0; i < 200; ++i) {
            // Nothing is removed during the test, so a checksum that a search returns must have a
            // text when it is looked up right after.
            for (const QString& sum : index->matchingChecksums(QStringLiteral("NEEDLE")))
                EXPECT_TRUE(index->text(sum).has_value());
        }
    });
    for (auto& t : threads)
        t.join();
    // 4 writers times 40 records make 160 changes. The exact count holds only after the joins.
    EXPECT_EQ(index->contentRevision(), std::uint64_t(writers * perWriter));
    EXPECT_EQ(index->matchingChecksums(QStringLiteral("needle")).size(), writers * perWriter);
    // All 160 entries are in the file, so no write with an older state came last.
    EXPECT_EQ(fileObject(path).size(), std::size_t(writers * perWriter));
}

// An index read later holds only what is recorded meanwhile and leaves the
// file alone until it has read it; then both are kept, the newer text winning.
TEST(ImageTextIndex, AnIndexReadLaterKeepsWhatWasRecordedMeanwhile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(ImageTextIndex::fileName);
    const QByteArray before = R"({"s1":"old one","s2":"old two"})";
    writeAll(path, before);

    ImageTextIndex index(path, ImageTextIndex::Loading::later);
    EXPECT_FALSE(index.isLoaded());
    // s1 is also in the unread file with an older text, which sets up the conflict that load() has
    // to settle.
    index.record(QStringLiteral("new one"), QStringLiteral("s1"));
    EXPECT_EQ(readAll(path), before) << "nothing is written before the file is read";
    // The file's own entries are unknown until load(), even though the file exists.
    EXPECT_FALSE(index.text(QStringLiteral("s2")));
    const std::uint64_t revision = index.contentRevision();

    index.load();
    EXPECT_TRUE(index.isLoaded());
    // The entries from the file change what a search can find, so a late load raises the revision,
    // unlike loading in the constructor.
    EXPECT_GT(index.contentRevision(), revision);
    EXPECT_EQ(index.text(QStringLiteral("s1")), QStringLiteral("new one"));
    EXPECT_EQ(index.matchingChecksums(QStringLiteral("TWO")), QStringList{QStringLiteral("s2")});
    // No record() follows load(), so the merged entries were written by load() itself.
    EXPECT_EQ(fileObject(path), json::Value({{"s1", "new one"}, {"s2", "old two"}}));

    index.load(); // once only
    EXPECT_EQ(index.text(QStringLiteral("s1")), QStringLiteral("new one"));
    // Without a path there is nothing to wait for, so the index counts as loaded at once.
    EXPECT_TRUE(ImageTextIndex(std::nullopt, ImageTextIndex::Loading::later).isLoaded());
}

// A file over the limit is refused from its size: a well-formed index that
// large loads empty, and the next write replaces it.
TEST(ImageTextIndex, AnOversizedFileLoadsEmpty) {
    QTemporaryDir dir;
    const QString path = dir.filePath(ImageTextIndex::fileName);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"s1":")");
        // The text alone fills the limit, and the 9 bytes of JSON around it push the file over. It
        // is valid JSON, so only its size can be the reason to refuse it.
        file.write(QByteArray(ImageTextIndex::maximumFileSize, 'x'));
        file.write(R"("})");
    }
    ImageTextIndex index(path, ImageTextIndex::Loading::later);
    // The scope above has closed the file, so its full size is on disk by now.
    index.load();
    EXPECT_FALSE(index.text(QStringLiteral("s1")));
    index.record(QStringLiteral("new"), QStringLiteral("s2"));
    EXPECT_EQ(fileObject(path), json::Value({{"s2", "new"}}));
}
