// The compact form of loaded values: every value comes back exactly as it went
// in, whichever inline, heap or boxed form holds it.
#include "core/objectstore/ValueSlot.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUuid>

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace brovik {
namespace {

using detail::ValueSlot;

// Same type, same nil-ness, same content, same null-ness of strings and bytes.
void expectExactly(const QVariant& actual, const QVariant& expected, const char* what) {
    // A failed ASSERT leaves this helper but not the test that called it, so a loop over samples
    // goes on to its next value.
    ASSERT_EQ(actual.isValid(), expected.isValid()) << what;
    if (!expected.isValid())
        return;
    // Comparing values is not enough: QVariant converts between number types when it compares, so
    // an int 7 equals a qint64 7. This line is what catches a number that comes back in another
    // type.
    EXPECT_EQ(actual.metaType(), expected.metaType()) << what;
    EXPECT_EQ(actual, expected) << what;
    if (expected.metaType() == QMetaType::fromType<QString>()) {
        // Qt counts a null and an empty QString as equal, so the comparison above cannot tell them
        // apart.
        EXPECT_EQ(actual.toString().isNull(), expected.toString().isNull()) << what;
    }
    if (expected.metaType() == QMetaType::fromType<QDateTime>()) {
        // Two QDateTimes are equal when they name the same instant. A date with a one-hour offset
        // that came back as UTC would pass the comparison and fail here.
        EXPECT_EQ(actual.toDateTime().timeSpec(), expected.toDateTime().timeSpec()) << what;
    }
}

std::vector<std::pair<const char*, QVariant>> samples() {
    ObjectID id; // a null ID still travels as an ObjectID
    // The labels appear in failure messages. Many strings are near neighbours: 8 and 9 characters,
    // or 16 hex digits beside 17, upper-case ones and a run with a "g" in it. A compact form that
    // folds case or drops an odd digit would show as changed text. The uuid is new on each call,
    // so compare a value with the list it came from and not with a second one.
    return {
        {"nil", QVariant()},
        {"int64", QVariant(qint64(-42))},
        {"int64 max", QVariant(std::numeric_limits<qint64>::max())},
        {"bool", QVariant(true)},
        {"double", QVariant(2.5)},
        {"int (an invalid value kept as set)", QVariant(7)},
        {"utc date", QVariant(QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC))},
        {"offset date", QVariant(QDateTime::fromMSecsSinceEpoch(5, QTimeZone(3600)))},
        {"empty string", QVariant(QString(QLatin1String("")))},
        {"null string", QVariant(QString())},
        {"eight characters", QVariant(QStringLiteral("Terminal"))},
        {"nine characters", QVariant(QStringLiteral("Terminals"))},
        {"latin-1 text", QVariant(QStringLiteral("Café Straße ÿ"))},
        {"long text", QVariant(QString(300, QLatin1Char('x')))},
        {"digest",
         QVariant(QStringLiteral("00ff9a3c5e7d1b2f00ff9a3c5e7d1b2f00ff9a3c5e7d1b2f00ff9a3c5e7d1b2f"))},
        {"shortest hex", QVariant(QStringLiteral("0123456789abcdef"))},
        {"upper-case hex", QVariant(QStringLiteral("0123456789ABCDEF0123"))},
        {"odd-length hex", QVariant(QStringLiteral("0123456789abcdef0"))},
        {"almost hex", QVariant(QStringLiteral("0123456789abcdefg0"))},
        {"wide text", QVariant(QStringLiteral("日本語 text"))},
        {"surrogates", QVariant(QStringLiteral("a\U0001F600b"))},
        {"nul inside", QVariant(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))},
        {"uuid", QVariant(QUuid::createUuid())},
        {"bytes", QVariant(QByteArray("\x00\x01", 2))},
        {"empty bytes", QVariant(QByteArray(""))},
        {"object id", QVariant::fromValue(id)},
        {"string list", QVariant(QStringList{QStringLiteral("a")})},
    };
}

TEST(ValueSlot, EveryValueComesBackExactly) {
    for (const auto& [what, value] : samples()) {
        ValueSlot slot(3, value);
        EXPECT_EQ(slot.index(), 3) << what;
        EXPECT_EQ(slot.isNil(), !value.isValid()) << what;
        expectExactly(slot.value(), value, what);

        // Copies and moves keep it; the source of a copy is untouched.
        ValueSlot copy(slot);
        expectExactly(copy.value(), value, what);
        ValueSlot moved(std::move(copy));
        expectExactly(moved.value(), value, what);
        // Starts with another index and a string of its own, so the assignment has to replace
        // both.
        ValueSlot assigned(0, QVariant(QStringLiteral("something else entirely")));
        assigned = slot;
        expectExactly(assigned.value(), value, what);
        EXPECT_EQ(assigned.index(), 3) << what;
        // The same for a move, over a held uuid. The slots moved from are not read again.
        ValueSlot moveAssigned(1, QVariant(QUuid::createUuid()));
        moveAssigned = std::move(assigned);
        expectExactly(moveAssigned.value(), value, what);
        // By now a copy of slot has been copied over and moved away. If a move emptied storage
        // that slot still shared, it would show here.
        expectExactly(slot.value(), value, what);
    }
}

TEST(ValueSlot, SettingReplacesWhateverWasHeld) {
    // One list serves both loops, which makes 27 × 27 = 729 ordered pairs. They include setting a
    // value over itself and going to and from nil.
    const auto all = samples();
    for (const auto& [from, first] : all) {
        for (const auto& [to, second] : all) {
            ValueSlot slot(0, first);
            slot.setValue(second);
            expectExactly(slot.value(), second, to);
        }
    }
}

TEST(ValueSlot, StoredTextReadsLikeTheDecodedUtf8) {
    // The bytes EF BB BF are U+FEFF in UTF-8, which a decoder may take for a byte order mark and
    // drop. The text made of that character alone would then come back empty.
    for (const char* text : {"", "short", "a longer ascii text", "café", "日本語", "a\xF0\x9F\x98\x80",
                             "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                             "\xEF\xBB\xBF", "\xEF\xBB\xBFleading mark"}) {
        // The length is taken up to the first nul, so this list cannot carry text with a nul
        // inside; samples() has one.
        const QByteArray utf8(text);
        const ValueSlot slot = ValueSlot::fromUtf8(5, QByteArrayView(utf8.constData(), utf8.size()));
        EXPECT_EQ(slot.index(), 5);
        // Exact: a leading U+FEFF is text like any other.
        EXPECT_EQ(slot.value().toString().toUtf8(), utf8) << text;
    }
    // A view without data gives a valid variant that holds a null string, which is not the same as
    // nil.
    expectExactly(ValueSlot::fromUtf8(0, QByteArrayView()).value(), QVariant(QString()), "null");
}

TEST(ValueSlot, TextHeldAsUtf8IsSharedAndReadsLikeTheDecodedUtf8) {
    for (const char* text : {"", "ascii", "café 日本語 a\xF0\x9F\x98\x80", "\xEF\xBB\xBFleading mark"}) {
        const QByteArray utf8(text);
        const ValueSlot slot = ValueSlot::holdingUtf8(4, utf8);
        EXPECT_EQ(slot.index(), 4);
        EXPECT_FALSE(slot.isNil());
        ASSERT_NE(slot.heldUtf8(), nullptr);
        // QByteArray shares its data between copies, so equal addresses show that the slot took a
        // reference to the caller's bytes.
        EXPECT_EQ(slot.heldUtf8()->constData(), utf8.constData()) << "shared, not copied";
        // fromUtf8() is the yardstick, so both ways of storing the same bytes must agree, down to
        // whether an empty text is null.
        expectExactly(slot.value(), QVariant(ValueSlot::fromUtf8(0, utf8).value().toString()), text);
        EXPECT_EQ(slot.value().toString().toUtf8(), utf8) << text;

        ValueSlot copy(slot);
        ValueSlot moved(std::move(copy));
        EXPECT_EQ(moved.value(), slot.value()) << text;
        // The held bytes survive a copy and then a move, while setting a new value below lets go
        // of them.
        ASSERT_NE(moved.heldUtf8(), nullptr);
        moved.setValue(QVariant(QStringLiteral("set again")));
        EXPECT_EQ(moved.heldUtf8(), nullptr);
        EXPECT_EQ(moved.value(), QVariant(QStringLiteral("set again")));
    }
    // Text that arrives as a QVariant is not held as UTF-8, even when it has characters outside
    // Latin-1. Code that calls heldUtf8() has to be ready for null.
    EXPECT_EQ(ValueSlot(0, QVariant(QStringLiteral("日本語"))).heldUtf8(), nullptr);
}

} // namespace
} // namespace brovik
