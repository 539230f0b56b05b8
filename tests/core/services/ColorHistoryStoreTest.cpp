/*
 * Checks a colour history that keeps its list in UserDefaults. The tests add, trim, remove and
 * clear through one store, then compare the list in memory with what is expected. Several build a
 * further store over the same defaults, which shows what was really saved. The last test goes the
 * other way: it plants raw values first and then lets a store load them.
 */
#include "core/services/ColorHistoryStore.h"
#include "core/model/UserDefaults.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// Fixed UTC seconds make ids predictable: picked(1, 2, 3, 30) gets the id "1-2-3-255-30.0".
// Channels are cast to 8 bits, so arguments outside 0 to 255 would wrap.
PickedColor picked(int red, int green, int blue, qint64 second, int alpha = 255) {
    return PickedColor{std::uint8_t(red), std::uint8_t(green), std::uint8_t(blue), std::uint8_t(alpha),
                       QDateTime::fromSecsSinceEpoch(second, Qt::UTC)};
}

QList<QString> ids(const ColorHistoryStore& store) {
    QList<QString> result;
    for (const PickedColor& c : store.colors())
        result.append(c.id());
    return result;
}

} // namespace

TEST(ColorHistoryStore, AddingMovesARepeatedColourToTheFront) {
    UserDefaults defaults;
    ColorHistoryStore store(defaults);
    QSignalSpy spy(&store, &ColorHistoryStore::colorsChanged);
    store.add(picked(1, 2, 3, 10), 20);
    store.add(picked(4, 5, 6, 20), 20);
    // Same channels and alpha as the first pick, so that entry is replaced; the id ending in 30.0
    // shows that the later time survives.
    store.add(picked(1, 2, 3, 30), 20);
    store.add(picked(1, 2, 3, 40, 128), 20); // another alpha is another entry
    EXPECT_EQ(ids(store), (QList<QString>{QStringLiteral("1-2-3-128-40.0"), QStringLiteral("1-2-3-255-30.0"),
                                          QStringLiteral("4-5-6-255-20.0")}));
    EXPECT_EQ(spy.size(), 4);

    // A second store over the same defaults loads the same list in the same order.
    ColorHistoryStore reloaded(defaults);
    EXPECT_EQ(reloaded.colors(), store.colors());
}

TEST(ColorHistoryStore, LimitsKeepAtLeastOneColour) {
    UserDefaults defaults;
    ColorHistoryStore store(defaults);
    // Six picks with a limit of 5 push out the oldest, red 0, and leave red 5 in front.
    for (int i = 0; i < 6; ++i)
        store.add(picked(i, 0, 0, i), 5);
    EXPECT_EQ(store.colors().size(), 5);
    EXPECT_EQ(store.colors().front().red, 5);
    store.trim(3);
    EXPECT_EQ(store.colors().size(), 3);
    // Limits below one count as one, both here and in the adds with 0 and -4.
    store.trim(0);
    EXPECT_EQ(store.colors().size(), 1);
    store.add(picked(9, 9, 9, 9), 0);
    EXPECT_EQ(ids(store), QList<QString>{QStringLiteral("9-9-9-255-9.0")});
    store.add(picked(8, 8, 8, 8), -4);
    EXPECT_EQ(ids(store), QList<QString>{QStringLiteral("8-8-8-255-8.0")});
    EXPECT_EQ(ColorHistoryStore(defaults).colors().size(), 1);
}

TEST(ColorHistoryStore, RemoveMatchesTheExactPick) {
    UserDefaults defaults;
    ColorHistoryStore store(defaults);
    const PickedColor first = picked(1, 2, 3, 10);
    store.add(first, 20);
    store.add(picked(1, 2, 3, 50), 20); // picked again later: replaces the first pick
    // The stored entry now carries second 50, so removing the pick of second 10 changes nothing.
    store.remove(first);
    EXPECT_EQ(store.colors().size(), 1);
    store.remove(picked(1, 2, 3, 50));
    EXPECT_TRUE(store.colors().isEmpty());

    store.add(first, 20);
    store.clear();
    EXPECT_TRUE(ColorHistoryStore(defaults).colors().isEmpty());
}

TEST(ColorHistoryStore, StoresAJsonArrayWithReferenceDates) {
    UserDefaults defaults;
    ColorHistoryStore store(defaults);
    // 978307200 is the start of 2001 in UTC, so this pick is saved as 10 seconds after it.
    store.add(picked(255, 128, 0, 978307210), 20);
    const auto data = defaults.data(ColorHistoryStore::storageKey);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(*data, QByteArray(R"([{"alpha":255,"blue":0,"green":128,"pickedAt":10,"red":255}])"));
}

TEST(ColorHistoryStore, UnreadableHistoryLoadsEmptyAndStaysStored) {
    // One bad element rejects the whole list, as the second value shows: its first entry is
    // complete, yet nothing loads.
    const std::vector<QVariant> stored = {
        QByteArray(R"([{"red":1,"green":2,"blue":3,"alpha":300,"pickedAt":0}])"),
        QByteArray(R"([{"red":1,"green":2,"blue":3,"alpha":3,"pickedAt":0},{"red":1}])"),
        QByteArray("not json"),
        QByteArray(R"({"red":1})"),
        QStringLiteral(R"([{"red":1,"green":2,"blue":3,"alpha":3,"pickedAt":0}])"), // text, not data
    };
    for (const QVariant& value : stored) {
        UserDefaults defaults;
        defaults.set(ColorHistoryStore::storageKey, value);
        ColorHistoryStore store(defaults);
        EXPECT_TRUE(store.colors().isEmpty()) << value.toString().toStdString();
        // Loading must not write back, or the unreadable value would be replaced by an empty list.
        EXPECT_EQ(defaults.object(ColorHistoryStore::storageKey), value);
    }
}
