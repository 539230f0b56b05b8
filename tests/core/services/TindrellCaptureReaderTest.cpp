/*
 * Exercises the decoding of a JSON capture record and the polling reader that takes such records
 * off a named pasteboard. The fake pasteboard lets each test set the change count and the contents
 * separately and counts the data reads, so the tests can tell an idle poll from one that looked.
 * The reader must exist before a record is written for takeCapture() to return it.
 */
#include "core/services/TindrellCaptureReader.h"

#include <gtest/gtest.h>

using namespace brovik;

namespace {

class FakeNamedPasteboard : public NamedPasteboard {
public:
    // Moves the count even when the bytes are the same as before, so writing an equal record twice
    // still makes a new one.
    void write(const QByteArray& record) {
        contents = record;
        ++count;
    }
    // Models a change by another type: the count moves, but data() then has nothing to return.
    void writeOtherType() {
        contents.reset();
        ++count;
    }

    qint64 changeCount() override { return count; }
    std::optional<QByteArray> data(const QString& type) override {
        ++dataReads;
        EXPECT_EQ(type, TindrellCaptureReader::captureType);
        // The hook is cleared before it runs, so it fires for one read only. Whatever it writes
        // lands before contents is returned.
        if (onRead)
            std::exchange(onRead, nullptr)();
        return contents;
    }

    // Starts away from zero, so a reader that assumed a starting count of zero would see a change
    // that never happened.
    qint64 count = 41;
    std::optional<QByteArray> contents;
    int dataReads = 0;
    std::function<void()> onRead;
};

const QByteArray record = R"({"text":"hello","pasteboardChangeCount":7,"capturedAt":1800000000.5})";
const TindrellCapture expected{QStringLiteral("hello"), 7, 1800000000.5};

} // namespace

TEST(TindrellCapture, DecodesTheJsonFormStrictly) {
    struct Case {
        QByteArray json;
        std::optional<TindrellCapture> result;
    };
    // Key order and extra keys do not matter, and a negative count or an integral time is
    // accepted. Refused are a missing field, a quoted number, null text, a fractional count, and
    // 2^64 - 1, which exceeds the signed 64-bit range.
    const Case cases[] = {
        {record, expected},
        {R"({"capturedAt":3,"pasteboardChangeCount":-2,"text":"","extra":[1]})",
         TindrellCapture{QString(), -2, 3.0}},
        {R"({"text":"hello","pasteboardChangeCount":7})", std::nullopt},
        {R"({"text":"hello","pasteboardChangeCount":"7","capturedAt":1})", std::nullopt},
        {R"({"text":null,"pasteboardChangeCount":7,"capturedAt":1})", std::nullopt},
        {R"({"text":"a","pasteboardChangeCount":1.5,"capturedAt":1})", std::nullopt},
        {R"({"text":"a","pasteboardChangeCount":18446744073709551615,"capturedAt":1})", std::nullopt},
        {R"(["hello",7,1])", std::nullopt},
        {"not json", std::nullopt},
        {QByteArray(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TindrellCapture::decode(c.json), c.result) << c.json.constData();
    EXPECT_EQ(TindrellCapture::decode(expected.encode()), expected);
}

TEST(TindrellCaptureReader, TakesEachNewRecordOnceAndNeverOneLeftBeforeStart) {
    FakeNamedPasteboard pasteboard;
    pasteboard.write(record);
    TindrellCaptureReader reader(pasteboard);

    EXPECT_EQ(reader.takeCapture(), std::nullopt) << "left before the reader was built";
    EXPECT_EQ(pasteboard.dataReads, 0);

    pasteboard.write(record);
    EXPECT_EQ(reader.takeCapture(), expected);
    EXPECT_EQ(reader.takeCapture(), std::nullopt);
    EXPECT_EQ(pasteboard.dataReads, 1) << "no data read without a change";
}

TEST(TindrellCaptureReader, LooksAgainAfterAChangeWithoutRecordOrARacingWrite) {
    FakeNamedPasteboard pasteboard;
    TindrellCaptureReader reader(pasteboard);

    pasteboard.writeOtherType();
    EXPECT_EQ(reader.takeCapture(), std::nullopt);
    // The earlier empty look must not have used up this change, or the late contents would be
    // missed.
    pasteboard.contents = record; // arrives without a further count change
    EXPECT_EQ(reader.takeCapture(), expected);

    pasteboard.write(record);
    // The count is 43 when the read begins and 44 when it ends, so that result is dropped. The
    // next call finds 44 stable and takes the record.
    pasteboard.onRead = [&] { pasteboard.write(record); };
    EXPECT_EQ(reader.takeCapture(), std::nullopt) << "written again during the read";
    EXPECT_EQ(reader.takeCapture(), expected);
}

TEST(TindrellCaptureReader, UndecodableRecordIsSkippedOnceAndForAll) {
    FakeNamedPasteboard pasteboard;
    TindrellCaptureReader reader(pasteboard);
    pasteboard.write(R"({"text":"hello","pasteboardChangeCount":"7","capturedAt":1})");
    EXPECT_EQ(reader.takeCapture(), std::nullopt);
    EXPECT_EQ(reader.takeCapture(), std::nullopt);
    // Unlike an absent record, one that fails to decode uses up its change: the second call does
    // not read it again.
    EXPECT_EQ(pasteboard.dataReads, 1);
}
