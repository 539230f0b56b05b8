/*
 * Checks two layers of input handling: typed access to decoded JSON, and the bounded reading of
 * whole files. Both report failure by throwing Error, so most tests run a table of failing calls
 * and compare the code and the details carried in userInfo. The file tests build their inputs in
 * temporary folders, among them pipes, device links and oversized files that must be turned down
 * without stalling the run.
 */
#include "core/support/JsonReader.h"
#include "core/support/FileContents.h"
#include "tests/support/HostileFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brovik;
namespace hostile = brovik::testing;

namespace {

// Turns a throw into a value that can be compared. A body that returns normally records a failure
// and yields a default Error, so the caller's checks still run; exceptions of other types pass
// through.
Error errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << "no error";
    return {};
}

} // namespace

TEST(JsonReader, ReportsFailuresAsTheDecodersErrorsWithTheirCodingPath) {
    const json::Value value = json::decode(R"({"a":{"b":[1,"x"]},"n":null,"f":1.0,"big":1e300})");
    const JsonReader root(value);
    // An absent key or a null gives 4865, a wrong type or unusable data 4864. The path leads to
    // the value that failed, but for a missing key it stops at the container, hence the empty path
    // in the first case. 1e300 is a number, only too large for int64, so it counts as corrupt data
    // and not as a type mismatch.
    const struct {
        std::function<void()> read;
        DecodingError::Kind kind;
        qint64 code;
        QStringList path;
    } cases[] = {
        {[&] { root.member("missing"); }, DecodingError::Kind::keyNotFound, 4865, {}},
        {[&] { root.member("n").string(); }, DecodingError::Kind::valueNotFound, 4865, {"n"}},
        {[&] { root.member("a").member("b").elements()[1].int64(); },
         DecodingError::Kind::typeMismatch,
         4864,
         {"a", "b", "Index 1"}},
        {[&] { root.member("big").int64(); }, DecodingError::Kind::dataCorrupted, 4864, {"big"}},
        {[&] { root.member("a").boolean(); }, DecodingError::Kind::typeMismatch, 4864, {"a"}},
        {[&] { JsonReader::parse("{\"a\":"); }, DecodingError::Kind::dataCorrupted, 4864, {}},
    };
    for (const auto& c : cases) {
        const Error error = errorOf(c.read);
        EXPECT_EQ(error.domain, CocoaError::domain);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(DecodingError::kindOf(error), c.kind);
        EXPECT_EQ(error.userInfo.value(DecodingError::codingPathKey).toStringList(), c.path);
    }
    // The outer error has the decoder's domain and code; the parser's own code is found one level
    // down.
    EXPECT_EQ(errorOf([] { JsonReader::parse("[1,]"); }).underlying()->code, json::invalidJsonCode);

    // Whole numbers read as integers whatever their spelling; null optionals are absent.
    EXPECT_EQ(root.member("f").int64(), 1);
    EXPECT_FALSE(root.memberIfPresent("n").has_value());
    EXPECT_FALSE(root.memberIfPresent("missing").has_value());
}

TEST(JsonReader, StringsAndKeysKeepALeadingByteOrderMark) {
    // A document may begin with a byte-order mark; a string that begins with
    // U+FEFF keeps it.
    const json::Value value = json::decode("\xEF\xBB\xBF{\"\xEF\xBB\xBFkey\":\"\\ufeffvalue\"}");
    const JsonReader root(value);
    // The document's own mark is skipped, but the same three bytes at the start of the key belong
    // to it, so the lookup has to include them.
    EXPECT_EQ(root.member("\xEF\xBB\xBFkey").string(), QStringLiteral("\uFEFFvalue"));
    EXPECT_EQ(json::qstr(json::str(QStringLiteral("\uFEFF"))), QStringLiteral("\uFEFF"));
    EXPECT_EQ(json::decode(json::encode(json::Value(json::str(QStringLiteral("\uFEFFx"))))),
              json::Value(json::str(QStringLiteral("\uFEFFx"))));
}

TEST(FileContents, ReadsWholeFilesAndNamesThePathOnFailure) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("data.bin"));
    const QByteArray bytes(200000, '\x7f');
    {
        // The enclosing scope closes the file, which flushes QFile's buffer before the read below.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A limit of 1 GiB, far above the 200000 bytes, keeps the size check out of this test.
    EXPECT_EQ(readFileContents(path, 1 << 30), bytes);

    // The second path treats a regular file as a folder. The system reports that differently from
    // an absent name, yet both must come out as "no such file". A folder itself exists but cannot
    // be read as a file.
    const struct {
        QString path;
        qint64 code;
    } failures[] = {{folder.filePath(QStringLiteral("absent")), CocoaError::fileReadNoSuchFile},
                    {folder.filePath(QStringLiteral("data.bin/inside")), CocoaError::fileReadNoSuchFile},
                    {folder.path(), CocoaError::fileReadUnknown}};
    for (const auto& c : failures) {
        const Error error = errorOf([&] { readFileContents(c.path, 1 << 30); });
        EXPECT_EQ(error.code, c.code) << c.path.toStdString();
        EXPECT_EQ(error.userInfo.value(ErrorKey::filePath).toString(), c.path);
        // Must be fatal, because the next check dereferences the pointer.
        ASSERT_NE(error.underlying(), nullptr);
        EXPECT_EQ(error.underlying()->domain, PosixError::domain);
    }
}

TEST(FileContents, RefusesWhatIsNoRegularFileOrTooLargeWithoutBlocking) {
    QTemporaryDir folder;
    const qint64 limit = 4096;
    struct Expected {
        hostile::HostileFile kind;
        qint64 code; // 0: read
    };
    // Opening a pipe for reading normally waits for a writer, so a reader that opened it that way
    // would hang here instead of failing.
    for (const Expected& c : {Expected{hostile::HostileFile::fifo, CocoaError::fileReadUnknown},
                              Expected{hostile::HostileFile::fifoLink, CocoaError::fileReadUnknown},
                              Expected{hostile::HostileFile::deviceLink, CocoaError::fileReadUnknown},
                              Expected{hostile::HostileFile::sparse, CocoaError::fileReadTooLarge},
                              Expected{hostile::HostileFile::deeplyNested, CocoaError::fileReadTooLarge},
                              Expected{hostile::HostileFile::truncated, 0}}) {
        const QString path = folder.filePath(QString::fromLatin1(hostile::nameOf(c.kind)));
        ASSERT_TRUE(hostile::makeHostileFile(c.kind, path)) << hostile::nameOf(c.kind);
        try {
            const QByteArray contents = readFileContents(path, limit);
            // Also catches a refusal that did not happen: a case that expects an error code fails
            // here if the read returns.
            EXPECT_EQ(c.code, 0) << hostile::nameOf(c.kind);
            EXPECT_LE(contents.size(), limit);
        } catch (const Error& error) {
            EXPECT_EQ(error.code, c.code) << hostile::nameOf(c.kind);
            EXPECT_EQ(error.userInfo.value(ErrorKey::filePath).toString(), path);
        }
    }
    // Exactly at the limit is fine.
    const QString exact = folder.filePath(QStringLiteral("exact"));
    QFile file(exact);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(limit, 'x'));
    // Flushes the buffered bytes, so that the file really has 4096 of them when it is read.
    file.close();
    EXPECT_EQ(readFileContents(exact, limit).size(), limit);
}
