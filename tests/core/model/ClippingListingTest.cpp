#include "HistoryStoreFixture.h"

#include "core/model/ClippingListing.h"

#include <QRandomGenerator>

using namespace brovik;
using namespace brovik::testing;

namespace {

class ClippingListingTest : public HistoryStoreTest {
protected:
    static QList<ObjectID> ids(const QList<Clipping*>& clippings) {
        QList<ObjectID> result;
        for (const Clipping* c : clippings)
            result.append(c->objectID());
        return result;
    }
    static QList<ObjectID> ids(const ClippingListing& listing) {
        QList<ObjectID> result;
        for (const auto& entry : listing)
            result.append(entry.objectID);
        return result;
    }
    // Gives a clipping of the random fixtures a source application (or none), now
    // and then a clip group, and rarely no date.
    static void scatter(Clipping& c, QRandomGenerator& random, Pinboard* group) {
        static const QStringList apps{QStringLiteral("Editor"), QStringLiteral("Mail"), QString()};
        const QString app = apps[random.bounded(int(apps.size()))];
        if (!app.isEmpty()) {
            c.setSourceAppName(app);
            c.setSourceBundleID(QStringLiteral("org.example.") + app);
        }
        if (random.bounded(15) == 0)
            c.setPinboard(group);
        if (random.bounded(200) == 0)
            c.setCreatedAt(std::nullopt);
    }
};

// The light history lists exactly what the store's history lists, in the same
// order: duplicate runs and images shown by their preferred member (screenshots,
// named sources), transcripts below the next older clipping, equal dates by id,
// clip-group members left out, filters that decide positions and preferred members.
TEST_F(ClippingListingTest, LightHistoryEqualsTheStoresHistory) {
    QRandomGenerator random(11);
    Pinboard* group = addPinboard(QStringLiteral("Group"));
    for (int i = 0; i < 1200; ++i) {
        const qint64 second = 50'000 - i * 7 + random.bounded(9); // some equal dates, some out of order
        const int kind = random.bounded(12);
        Clipping* c = nullptr;
        if (kind == 0)
            c = add(ClipContent::image(QByteArray(8, char('a' + random.bounded(6)))), second,
                    random.bounded(2) ? std::optional(QStringLiteral("Screenshot")) : std::nullopt);
        else if (kind == 1)
            c = addText(QStringLiteral("dictated %1").arg(random.bounded(4)), second,
                        QStringLiteral("Tindrell"));
        else if (kind == 2)
            c = add(ClipContent::files({QUrl::fromLocalFile(QStringLiteral("/tmp/a"))}), second);
        else if (kind == 3)
            c = addText(QStringLiteral("#FFAA0%1").arg(random.bounded(3)), second);
        else
            c = addText(QStringLiteral("text %1").arg(random.bounded(60)), second,
                        random.bounded(10) == 0 ? std::optional(QStringLiteral("Named")) : std::nullopt);
        scatter(*c, random, group);
    }
    saveOrFail();

    const ClippingTraitsFilter none;
    const ClippingTraitsFilter fromMail{
        [](const ClippingTraits& t) { return t.sourceAppName == QStringLiteral("Mail"); }};
    const ClippingTraitsFilter shortPreviews{
        [](const ClippingTraits& t) { return t.preview && t.preview->size() < 8; }, true};
    for (const auto& filter : {none, fromMail, shortPreviews}) {
        const auto expected = ids(store->history(std::nullopt, filter.forClippings()));
        const auto light = ClippingListings::history(*store, filter);
        EXPECT_EQ(ids(light), expected);
        ASSERT_EQ(light.size(), size_t(expected.size()));
        for (const auto& entry : light) {
            auto* clipping = Clipping::cast(context().existingObject(entry.objectID));
            const auto createdAt = clipping->createdAt();
            EXPECT_EQ(entry.createdAtMSecs,
                      createdAt ? std::optional(createdAt->toMSecsSinceEpoch()) : std::nullopt);
        }
    }
}

// The light search lists exactly what the store's searchAll lists, and its start
// is exactly the start of that listing: for needles the full-text index answers
// and needles too short for it, case and diacritics folded, text found only in
// an image's recognised text, matches in clip groups, duplicates whose runs
// straddle the newest clippings and older ones, and filters.
TEST_F(ClippingListingTest, LightSearchEqualsTheStoresSearch) {
    QRandomGenerator random(5);
    Pinboard* group = addPinboard(QStringLiteral("Group"));
    QString recognised; // the checksum of an image with recognised text
    for (int i = 0; i < 1200; ++i) {
        const qint64 second = 50'000 - i * 7 + random.bounded(9);
        const int kind = random.bounded(14);
        Clipping* c = nullptr;
        if (kind == 0) {
            c = add(ClipContent::image(QByteArray(8, char('a' + random.bounded(6)))), second,
                    random.bounded(2) ? std::optional(QStringLiteral("Screenshot")) : std::nullopt);
            if (recognised.isEmpty())
                recognised = *c->checksum();
        } else if (kind == 1) {
            c = addText(QStringLiteral("dictated %1").arg(random.bounded(4)), second,
                        QStringLiteral("Tindrell"));
        } else if (kind == 2) {
            c = add(ClipContent::files({QUrl::fromLocalFile(QStringLiteral("/tmp/report"))}), second);
        } else if (kind == 3) {
            c = add(ClipContent::link(QUrl(QStringLiteral("https://example.org/%1").arg(random.bounded(5)))),
                    second);
        } else if (kind == 4) {
            c = addText(QStringLiteral("Café Überblick %1").arg(random.bounded(3)), second);
        } else {
            // A few rare words among many common ones, so that some searches
            // fill the first cards from the newest clippings and some do not.
            const QString word =
                random.bounded(40) == 0 ? QStringLiteral("quokka") : QStringLiteral("meeting");
            c = addText(QStringLiteral("%1 text %2").arg(word).arg(random.bounded(60)), second,
                        random.bounded(10) == 0 ? std::optional(QStringLiteral("Named")) : std::nullopt);
        }
        scatter(*c, random, group);
    }
    saveOrFail();
    ASSERT_FALSE(recognised.isEmpty());
    index->record(QStringLiteral("velvet lagoon"), recognised);

    const ClippingTraitsFilter none;
    const ClippingTraitsFilter fromMail{
        [](const ClippingTraits& t) { return t.sourceAppName == QStringLiteral("Mail"); }};
    const ClippingTraitsFilter shortPreviews{
        [](const ClippingTraits& t) { return t.preview && t.preview->size() < 14; }, true};
    const QStringList needles{QStringLiteral("m"),     QStringLiteral("e"),      QStringLiteral("t 1"),
                              QStringLiteral("qu"),    QStringLiteral("QUOKKA"), QStringLiteral("meeting"),
                              QStringLiteral("cafe"),  QStringLiteral("ÜBER"),   QStringLiteral("dictated"),
                              QStringLiteral("org/3"), QStringLiteral("velvet"), QStringLiteral("report"),
                              QStringLiteral("absent")};
    for (const QString& needle : needles) {
        for (const auto& filter : {none, fromMail, shortPreviews}) {
            SCOPED_TRACE(needle.toStdString());
            const auto expected = ids(store->searchAll(needle, filter.forClippings()));
            const auto light = ClippingListings::search(*store, needle, filter);
            EXPECT_EQ(ids(light), expected);
            for (const qsizetype count : {1, 7, 48}) {
                for (const qsizetype window : {256, 600, 16384}) {
                    const auto start = ClippingListings::searchStart(*store, needle, filter, count, window);
                    EXPECT_EQ(ids(start), expected.mid(0, count)) << count << " " << window;
                }
            }
            context().reset();
        }
    }
    // The recognised text finds its image, and the common word fills the first
    // cards from the newest clippings.
    EXPECT_FALSE(ClippingListings::search(*store, QStringLiteral("velvet")).empty());
    EXPECT_GT(ClippingListings::search(*store, QStringLiteral("meeting")).size(), 300u);
    EXPECT_TRUE(ClippingListings::search(*store, QString()).empty());
    EXPECT_TRUE(ClippingListings::searchStart(*store, QString(), {}, 10).empty());
}

// A search's first cards are confirmed in the store and read without their
// texts: a long text among the newest clippings is listed where it belongs with
// its text never loaded (only copies, which duplicates are told apart by, read
// theirs).
TEST_F(ClippingListingTest, TheFirstCardsOfASearchLeaveLongTextsUnread) {
    QString longText = QStringLiteral("Notes for people. ");
    while (longText.size() < 1'100'000)
        longText += QStringLiteral("the meeting moved again ");
    for (int i = 0; i < 300; ++i)
        addText(QStringLiteral("people %1").arg(i), i * 60);
    Clipping* firstCopy = addText(longText, 20'000);
    Clipping* secondCopy = addText(longText, 20'010); // one run: listed once
    Clipping* withTail = addText(longText + QStringLiteral(" zebra"), 19'000);
    saveOrFail();
    const ObjectID first = firstCopy->objectID();
    const ObjectID copy = secondCopy->objectID();
    const ObjectID tail = withTail->objectID();
    context().reset();

    // From a window of the newest clippings, as in a large history.
    const auto start = ClippingListings::searchStart(*store, QStringLiteral("people"), {}, 5, 64);
    ASSERT_EQ(start.size(), 5u);
    EXPECT_TRUE(start[0].objectID == first || start[0].objectID == copy);
    EXPECT_EQ(start[1].objectID, tail);
    const ManagedObject* object = context().registeredObject(tail);
    EXPECT_TRUE(!object || !object->isValueLoaded(Clipping::textContentKey));
    context().reset();
    EXPECT_EQ(ids(start), ids(ClippingListings::search(*store, QStringLiteral("people"))).mid(0, 5));
    // A needle only past a long text's head is still found, by the whole.
    EXPECT_EQ(ids(ClippingListings::searchStart(*store, QStringLiteral("zebra"), {}, 5, 64)),
              QList<ObjectID>{tail});
}

// Copies of one text are duplicates only within 30 seconds of their run's
// newest member, images however far apart: the light history loads only copies
// that close to another and still lists exactly what the store lists.
TEST_F(ClippingListingTest, LightHistoryKeepsTheThirtySecondRuns) {
    for (const qint64 second : {0, 30}) // one run
        addText(QStringLiteral("thirty"), second);
    for (const qint64 second : {100, 131}) // two runs
        addText(QStringLiteral("thirty-one"), second);
    for (const qint64 second : {200, 220, 240}) // 240 and 220, then 200 alone
        addText(QStringLiteral("chain"), second);
    for (const qint64 second : {0, 5000}) // one group
        add(ClipContent::image(QByteArray("png")), second);
    saveOrFail();
    const auto expected = ids(store->history(std::nullopt));
    EXPECT_EQ(expected.size(), 6);
    EXPECT_EQ(ids(ClippingListings::history(*store)), expected);
}

TEST_F(ClippingListingTest, EntriesOfClippingsKeepTheirOrderAndDates) {
    Clipping* a = addText(QStringLiteral("a"), 10);
    Clipping* b = addText(QStringLiteral("b"), 20);
    b->setCreatedAt(std::nullopt);
    saveOrFail();
    const auto listing = ClippingListings::of({b, a});
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_EQ(listing[0], (ClippingListingEntry{b->objectID(), std::nullopt}));
    EXPECT_EQ(listing[1], (ClippingListingEntry{a->objectID(), at(10).toMSecsSinceEpoch()}));
}

TEST_F(ClippingListingTest, EmptyAndClosedStoresListNothing) {
    EXPECT_TRUE(ClippingListings::history(*store).empty());
    addText(QStringLiteral("a"), 1);
    saveOrFail();
    controller->container().coordinator()->removeStore();
    EXPECT_TRUE(ClippingListings::history(*store).empty());
}

} // namespace
