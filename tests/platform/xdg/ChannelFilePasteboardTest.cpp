/*
 * Checks the pasteboard that is kept as one JSON file on disk, alone and underneath the capture
 * reader that polls it. Most tests write a whole file with writeFileAtomically, then ask for its
 * change count, for the bytes of one typed record, or for the capture the reader takes from it.
 * The order of construction and writing matters: the reader ignores whatever lay in the file when
 * it was built, so tests that expect a capture write after building it.
 */
#include "platform/xdg/ChannelFilePasteboard.h"
#include "core/services/TindrellCaptureReader.h"

#include "core/support/AtomicFile.h"
#include "core/support/Json.h"
#include "tests/support/HostileFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brovik;
using namespace brovik::xdg;
namespace hostile = brovik::testing;

namespace {

const QString captureType = TindrellCaptureReader::captureType;

// The record goes in as raw JSON text, unchecked, so a caller can pass an object, a quoted string
// or thousands of brackets. The second key makes sure that a lookup picks its own type out of
// several.
QByteArray channel(const QByteArray& record) {
    return "{\"" + captureType.toUtf8() + "\":" + record + ",\"other\":1}";
}

} // namespace

TEST(ChannelFilePasteboard, ReadsTypedDataAndChangesCountOnEveryRewrite) {
    QTemporaryDir folder;
    ChannelFilePasteboard pasteboard(folder.filePath(TindrellCaptureReader::pasteboardName));
    // With no file written yet the count is 0, which the later tests also expect for a file that
    // is refused.
    EXPECT_EQ(pasteboard.changeCount(), 0);
    EXPECT_EQ(pasteboard.data(captureType), std::nullopt);

    writeFileAtomically(pasteboard.filePath(),
                        channel(R"({"text":"a","pasteboardChangeCount":1,"capturedAt":2})"));
    const qint64 first = pasteboard.changeCount();
    EXPECT_NE(first, 0);
    // Asking again without a write in between must not move the count, or a poller would see a
    // change each time.
    EXPECT_EQ(pasteboard.changeCount(), first);
    EXPECT_EQ(TindrellCapture::decode(*pasteboard.data(captureType)),
              (TindrellCapture{QStringLiteral("a"), 1, 2.0}));
    EXPECT_EQ(pasteboard.data(QStringLiteral("missing")), std::nullopt);

    writeFileAtomically(pasteboard.filePath(),
                        channel(R"({"text":"a","pasteboardChangeCount":1,"capturedAt":2})"));
    EXPECT_NE(pasteboard.changeCount(), first) << "same bytes, new write";

    writeFileAtomically(pasteboard.filePath(), "not json");
    EXPECT_EQ(pasteboard.data(captureType), std::nullopt);
}

TEST(ChannelFilePasteboard, RefusesSymbolicLinksAndOversizedFiles) {
    QTemporaryDir folder;
    const QString target = folder.filePath("elsewhere");
    writeFileAtomically(target, channel(R"({"text":"a","pasteboardChangeCount":1,"capturedAt":2})"));
    ChannelFilePasteboard linked(folder.filePath("linked"));
    // The target holds a valid record, so the link alone can be the cause of the refusal.
    ASSERT_TRUE(QFile::link(target, linked.filePath()));
    EXPECT_EQ(linked.changeCount(), 0);
    EXPECT_EQ(linked.data(captureType), std::nullopt);

    ChannelFilePasteboard huge(folder.filePath("huge"));
    // The text alone fills maximumSize; the quotes, the key and the braces push the file over the
    // limit. It stays well-formed JSON, so the size decides and not the parser.
    writeFileAtomically(huge.filePath(),
                        channel("\"" + QByteArray(ChannelFilePasteboard::maximumSize, 'x') + "\""));
    EXPECT_EQ(huge.changeCount(), 0);
    EXPECT_EQ(huge.data(captureType), std::nullopt);
}

TEST(ChannelFilePasteboard, HostileChannelFilesGiveNoDataAndTheReaderSkipsThem) {
    for (const hostile::HostileFile kind : hostile::allHostileFiles()) {
        QTemporaryDir folder;
        ChannelFilePasteboard pasteboard(folder.filePath(TindrellCaptureReader::pasteboardName));
        // The reader is built before the file appears. Built after, it would pass over the file as
        // an old one, and the empty answer would prove nothing.
        TindrellCaptureReader reader(pasteboard);
        ASSERT_TRUE(hostile::makeHostileFile(kind, pasteboard.filePath())) << hostile::nameOf(kind);
        EXPECT_EQ(pasteboard.data(captureType), std::nullopt) << hostile::nameOf(kind);
        EXPECT_EQ(reader.takeCapture(), std::nullopt) << hostile::nameOf(kind);
    }

    // A record that passes every check on the file but nests 60,000 deep
    // (120 KB, under the size limit) is malformed, skipped once and for all.
    QTemporaryDir folder;
    ChannelFilePasteboard pasteboard(folder.filePath(TindrellCaptureReader::pasteboardName));
    TindrellCaptureReader reader(pasteboard);
    writeFileAtomically(pasteboard.filePath(), channel(QByteArray(60000, '[') + QByteArray(60000, ']')));
    EXPECT_EQ(pasteboard.data(captureType), std::nullopt);
    EXPECT_EQ(reader.takeCapture(), std::nullopt);
    // A record nested as deep as JSON of ours may be still reads; it is no transcript.
    const int deepest = json::maximumNestingDepth - 1;
    // The enclosing object uses up one level, so maximumNestingDepth - 1 brackets bring the whole
    // file exactly to the limit.
    writeFileAtomically(pasteboard.filePath(), channel(QByteArray(deepest, '[') + QByteArray(deepest, ']')));
    EXPECT_EQ(pasteboard.data(captureType), QByteArray(deepest, '[') + QByteArray(deepest, ']'));
}

TEST(ChannelFilePasteboard, FeedsTheTranscriptReader) {
    QTemporaryDir folder;
    ChannelFilePasteboard pasteboard(folder.filePath(TindrellCaptureReader::pasteboardName));
    writeFileAtomically(pasteboard.filePath(),
                        channel(R"({"text":"old","pasteboardChangeCount":1,"capturedAt":2})"));
    TindrellCaptureReader reader(pasteboard);
    EXPECT_EQ(reader.takeCapture(), std::nullopt) << "left before the reader started";
    writeFileAtomically(pasteboard.filePath(),
                        channel(R"({"text":"new","pasteboardChangeCount":3,"capturedAt":4})"));
    // A capture is handed out once: the second call finds the file unchanged and answers nothing.
    EXPECT_EQ(reader.takeCapture(), (TindrellCapture{QStringLiteral("new"), 3, 4.0}));
    EXPECT_EQ(reader.takeCapture(), std::nullopt);
}

TEST(ChannelFilePasteboard, TheDictationAppsChannelIsNamedAfterTheApplication) {
    // What the dictation app writes, spelled out as it does: the file in the
    // user's runtime folder, the record under the application's identifier.
    QTemporaryDir runtime;
    // The variable need only be set while pathFor runs, and is put back before the first
    // expectation. A null value means it was unset, which differs from set but empty, hence the
    // two ways of restoring it.
    const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    ChannelFilePasteboard pasteboard(ChannelFilePasteboard::pathFor(TindrellCaptureReader::pasteboardName));
    if (previous.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", previous);
    EXPECT_EQ(pasteboard.filePath(), runtime.filePath("app.brovik.Brovik.tindrell"));

    TindrellCaptureReader reader(pasteboard);
    // In a raw string the escapes reach the file as written and are decoded by the JSON parser.
    // The byte order mark and the line ending must come through untrimmed, and a change count of 0
    // is a valid one.
    writeFileAtomically(runtime.filePath("app.brovik.Brovik.tindrell"),
                        R"({"app.brovik.Brovik.tindrell-capture":)"
                        R"({"text":"\ufeffspoken\r\n","pasteboardChangeCount":0,"capturedAt":4.5}})");
    EXPECT_EQ(reader.takeCapture(), (TindrellCapture{QStringLiteral("\uFEFFspoken\r\n"), 0, 4.5}));
}
