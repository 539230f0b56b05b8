// Listings and search: orders, collapsing, transcripts, clip groups, images,
// source apps, and what search text matches.
#include "HistoryStoreFixture.h"

#include "core/support/Text.h"

#include <QRandomGenerator>

namespace brovik::testing {
namespace {

// Checks which clippings the store's listings and searches return and in what order, both for
// unsaved objects and for saved rows. The early tests use small hand-made sets, where the date
// given to each clipping fixes its expected place. The last two use random data from fixed seeds
// and compare a fast path with a slower one: a limited history with the start of the whole
// history, and an indexed search with a plain scan. Results are compared as object pointers where
// the same objects are still in use, and as labels where only the text matters.
class ClippingStoreListingsTest : public HistoryStoreTest {};

TEST_F(ClippingStoreListingsTest, SearchIsCaseAndDiacriticInsensitiveAndLiteral) {
    // Most texts with a special character or accent have a near twin without it, such as "100%"
    // and "100 percent", so a search that treats the character loosely finds one too many.
    for (const char* text : {"café au lait", "CAFE", "100%", "100 percent", "a_b", "aXb", "it's", "its",
                             "say \"hi\"", "say hi", "Straße", "naïve"})
        addText(QString::fromUtf8(text), 0);
    saveOrFail();

    struct Case {
        const char* query;
        QStringList found;
    };
    // In an SQL LIKE pattern, % and _ are wildcards and would match far more than the one text
    // expected here. "strasse" finding "Straße" shows that folding turns ß into ss. Expected lists
    // are written in sorted order, where "CAFE" comes before "café au lait" because capitals sort
    // first.
    const QList<Case> cases{
        {"CAFE", {"CAFE", "café au lait"}},
        {"Café", {"CAFE", "café au lait"}},
        {"%", {"100%"}},
        {"_", {"a_b"}},
        {"'", {"it's"}},
        {"\"", {"say \"hi\""}},
        {"strasse", {"Straße"}},
        {"NAIVE", {"naïve"}},
        {"%' OR 1=1 --", {}},
    };
    for (const auto& c : cases) {
        auto found = labels(store->searchAll(QString::fromUtf8(c.query)));
        // All the texts share one date, so their listed order depends on their ids; sorting the
        // labels makes the comparison stable.
        found.sort();
        EXPECT_EQ(found, c.found) << c.query;
        auto inHistory = labels(store->history(QString::fromUtf8(c.query)));
        inHistory.sort();
        EXPECT_EQ(inHistory, c.found) << c.query;
    }
}

TEST_F(ClippingStoreListingsTest, SearchMatchesTitlesLinksPreviewsAndRecognisedImageText) {
    const QByteArray png(40, 'z');
    Clipping* image = add(ClipContent::image(png), 10);
    addText(QStringLiteral("plain"), 9, QStringLiteral("Invoice draft"));
    add(ClipContent::link(QUrl(QStringLiteral("https://example.org/path"))), 8);
    add(ClipContent::files({QUrl::fromLocalFile(QStringLiteral("/home/me/report.pdf"))}), 7);
    add(ClipContent::files(
            {QUrl::fromLocalFile(QStringLiteral("/a")), QUrl::fromLocalFile(QStringLiteral("/b"))}),
        6);
    saveOrFail();

    EXPECT_EQ(labels(store->searchAll(QStringLiteral("invoice"))), QStringList{"plain"});
    EXPECT_EQ(labels(store->searchAll(QStringLiteral("EXAMPLE.org"))),
              QStringList{"https://example.org/path"});
    EXPECT_EQ(labels(store->searchAll(QStringLiteral("report"))), QStringList{"report.pdf"});
    // Two files are found through their preview, "2 files", while the single file above is found
    // by its name.
    EXPECT_EQ(labels(store->searchAll(QStringLiteral("files"))), QStringList{"2 files"});
    EXPECT_EQ(store->searchAll(QStringLiteral("image")), QList<Clipping*>{image});

    // Found only through the words recognised in it, and only with an index.
    EXPECT_TRUE(store->searchAll(QStringLiteral("receipt")).isEmpty());
    // The index is keyed by the image's checksum, and the words are matched after folding, so
    // "receipt" finds "RÉCEIPT".
    index->record(QStringLiteral("Grocery RÉCEIPT total"), *image->checksum());
    EXPECT_EQ(store->searchAll(QStringLiteral("receipt")), QList<Clipping*>{image});
    EXPECT_EQ(store->history(QStringLiteral("receipt")), QList<Clipping*>{image});
    // Same context and rows, but a store built without an index has no recognised words to search.
    ClippingStore withoutIndex(controller->viewContext());
    EXPECT_TRUE(withoutIndex.searchAll(QStringLiteral("receipt")).isEmpty());

    // Recognised text of a text clipping with the same checksum does not count:
    // only images are found through the index.
    Clipping* text = addText(QStringLiteral("unrelated"), 11);
    index->record(QStringLiteral("mystery"), *text->checksum());
    EXPECT_TRUE(store->searchAll(QStringLiteral("mystery")).isEmpty());
}

TEST_F(ClippingStoreListingsTest, EmptySearchIsNoSearch) {
    Pinboard* group = addPinboard(QStringLiteral("G"));
    addText(QStringLiteral("a"), 1);
    addText(QStringLiteral("b"), 2);
    addText(QStringLiteral("c"), 3, std::nullopt, group);
    saveOrFail();
    // An empty query gives history() and clippings() their full listing, whereas searchAll()
    // returns nothing for it.
    EXPECT_EQ(labels(store->history(QString())), labels(store->history()));
    EXPECT_EQ(labels(store->history(QString())), (QStringList{"b", "a"}));
    EXPECT_EQ(labels(store->clippings(group, QString())), QStringList{"c"});
    EXPECT_TRUE(store->searchAll(QString()).isEmpty());
}

TEST_F(ClippingStoreListingsTest, HistoryOrderBreaksTiesById) {
    QList<Clipping*> clippings;
    // Six clippings with the same date leave only the id to decide their order.
    for (int i = 0; i < 6; ++i)
        clippings.append(addText(QStringLiteral("t%1").arg(i), 50));
    Clipping* newest = addText(QStringLiteral("newest"), 60);
    // Repeats the tie-break by hand: ids compared as upper-case text, in ascending order.
    std::sort(clippings.begin(), clippings.end(), [](Clipping* a, Clipping* b) {
        return a->id()->toString().toUpper() < b->id()->toString().toUpper();
    });
    clippings.prepend(newest);
    EXPECT_EQ(store->history(), clippings); // unsaved: ordered in memory
    saveOrFail();
    // Labels are taken before the reset, so the later checks compare text and do not depend on the
    // old object pointers.
    const QStringList expected = labels(clippings);
    context().reset();
    EXPECT_EQ(labels(store->history()), expected); // saved: ordered by the store
    // The letter t occurs in "newest" as well as in t0 to t5, so the search must return all seven
    // in the same order.
    EXPECT_EQ(labels(store->searchAll(QStringLiteral("t"))), expected);
}

TEST_F(ClippingStoreListingsTest, TranscriptsMoveBelowTheNextOlderClipping) {
    // A clipping counts as a transcript when its title is exactly this text.
    const QString t = QStringLiteral("Tindrell");
    struct Case {
        QList<std::pair<const char*, bool>> newestFirst; // label, is a transcript
        QStringList expected;
    };
    // In the first case T1 waits until A has been listed and then follows it; T2 and T3 have
    // nothing older below them and stay at the end. In the second, T1 and T2 wait together and
    // keep their own order behind A. With transcripts alone, nothing moves.
    const QList<Case> cases{
        {{{"T1", true}, {"A", false}, {"T2", true}, {"T3", true}}, {"A", "T1", "T2", "T3"}},
        {{{"T1", true}, {"T2", true}, {"A", false}, {"B", false}}, {"A", "T1", "T2", "B"}},
        {{{"A", false}, {"T1", true}}, {"A", "T1"}},
        {{{"T1", true}, {"T2", true}}, {"T1", "T2"}},
    };
    for (const auto& c : cases) {
        qint64 second = 1000;
        // Each label is one second older than the one before it, so the list as written is newest
        // first.
        for (const auto& [label, transcript] : c.newestFirst)
            addText(QString::fromUtf8(label), second--, transcript ? std::optional(t) : std::nullopt);
        EXPECT_EQ(labels(store->history()), c.expected) << c.expected.join(',').toStdString();
        // The rows were never saved, so a rollback removes them and the next case starts with an
        // empty history.
        context().rollback();
    }
    // Only the exact title counts.
    addText(QStringLiteral("T"), 2, QStringLiteral("tindrell"));
    // "T" is newer and its title differs only in case. Treated as a transcript it would drop below
    // "A"; here it must stay on top.
    addText(QStringLiteral("A"), 1);
    EXPECT_EQ(labels(store->history()), (QStringList{"T", "A"}));
}

TEST_F(ClippingStoreListingsTest, ClipGroupsListTheirMembersOnlyInTheirOrder) {
    Pinboard* work = addPinboard(QStringLiteral("Work"), 2);
    Pinboard* home = addPinboard(QStringLiteral("Home"), 1);
    addText(QStringLiteral("history"), 100);
    Clipping* second = addText(QStringLiteral("second"), 1, std::nullopt, work);
    second->setOrderInPinboard(2);
    Clipping* first = addText(QStringLiteral("first"), 2, std::nullopt, work);
    first->setOrderInPinboard(1);
    // A duplicate with order 3 beside one with order 1. The collapsed entry must keep the earlier
    // place, before "second" at 2, although this row is the newer one.
    Clipping* firstAgain = addText(QStringLiteral("first"), 3, std::nullopt, work);
    firstAgain->setOrderInPinboard(3);
    addText(QStringLiteral("elsewhere"), 4, std::nullopt, home);
    saveOrFail();

    EXPECT_EQ(labels(store->clippings(work)), (QStringList{"first", "second"}));
    EXPECT_EQ(labels(store->clippings(work, QStringLiteral("SEC"))), QStringList{"second"});
    EXPECT_EQ(labels(store->history()), QStringList{"history"});
    // A history search leaves out members of clip groups even when they match; only searchAll()
    // looks in both.
    EXPECT_TRUE(store->history(QStringLiteral("first")).isEmpty());
    EXPECT_EQ(labels(store->searchAll(QStringLiteral("first"))), QStringList{"first"});
    // The two rows named "first" count as one entry, which is why five matching rows give 4.
    EXPECT_EQ(labels(store->searchAll(QStringLiteral("s"))).size(), 4); // history, first, second, elsewhere
    // Home was created later but has display order 1, so it comes before Work with 2.
    EXPECT_EQ(store->pinboards(), (QList<Pinboard*>{home, work}));
    // A null group means an empty list here, not the history.
    EXPECT_TRUE(store->clippings(nullptr).isEmpty());
}

TEST_F(ClippingStoreListingsTest, ImageClippingsAreNotCollapsed) {
    const QByteArray png(16, 'x');
    Clipping* older = add(ClipContent::image(png), 1);
    Clipping* newer = add(ClipContent::image(png), 2);
    addText(QStringLiteral("text"), 3);
    saveOrFail();
    // Both rows hold the same image, and both must be listed, newest first. The history still
    // merges them, so it has 2 entries: one text and one image.
    EXPECT_EQ(store->imageClippings(), (std::optional<QList<Clipping*>>{{newer, older}}));
    EXPECT_EQ(store->history().size(), 2);
}

// The light listing of images is the listing of image clippings, whether it is
// read from the saved rows (nothing unsaved) or from the objects (unsaved
// inserts, deletions and edits), and it shows other contexts' saves at once.
TEST_F(ClippingStoreListingsTest, ImageChecksumsListTheImageClippingsInEveryState) {
    // Builds the expected result from the full image listing, so the light one is checked against
    // it each time this is called.
    auto expected = [&] {
        std::vector<ClippingStore::ImageChecksum> images;
        const QList<Clipping*> clippings = store->imageClippings().value();
        for (const Clipping* clipping : clippings)
            images.push_back({clipping->objectID(), clipping->checksum()});
        return images;
    };
    Clipping* oldest = add(ClipContent::image(QByteArray(16, 'a')), 1);
    Clipping* middle = add(ClipContent::image(QByteArray(16, 'b')), 2);
    add(ClipContent::image(QByteArray(16, 'c')), 3)->setChecksum(std::nullopt);
    // Has the same date as the middle image, so these two may come in either order.
    Clipping* tied = add(ClipContent::image(QByteArray(16, 'd')), 2);
    Clipping* undated = add(ClipContent::image(QByteArray(16, 'e')), 4);
    addText(QStringLiteral("text"), 5);
    // It was added with the latest image date; without a date it must move from the front to the
    // very end.
    undated->setCreatedAt(std::nullopt);
    saveOrFail();
    EXPECT_EQ(store->imageChecksums()->size(), 5u);
    // Equal dates come in no fixed order: compare the undated and the dated apart.
    auto sortedTies = [](std::vector<ClippingStore::ImageChecksum> images) {
        // Sorts by checksum, reading a missing one as empty, so that two tied images compare equal
        // whichever way round they were listed.
        std::stable_sort(images.begin(), images.end(), [](const auto& a, const auto& b) {
            return a.checksum.value_or(QString()) < b.checksum.value_or(QString());
        });
        return images;
    };
    const auto saved = store->imageChecksums().value();
    EXPECT_EQ(saved.front().checksum, std::nullopt); // the newest has none
    EXPECT_EQ(saved.back().objectID, undated->objectID());
    // The expected positions are the image without checksum (second 3) at 0, the tied pair (second
    // 2) at 1 and 2, the oldest (second 1) at 3 and the undated one at 4.
    EXPECT_EQ(saved[3].objectID, oldest->objectID());
    EXPECT_EQ(sortedTies({saved[1], saved[2]}),
              sortedTies({{middle->objectID(), middle->checksum()}, {tied->objectID(), tied->checksum()}}));

    // Unsaved: a new image, a deleted one, a changed checksum.
    Clipping* fresh = add(ClipContent::image(QByteArray(16, 'f')), 9);
    context().deleteObject(oldest);
    middle->setChecksum(QStringLiteral("edited"));
    EXPECT_EQ(store->imageChecksums(), expected());
    EXPECT_EQ(store->imageChecksums()->front().objectID, fresh->objectID());
    saveOrFail();
    // One image was added and one deleted, so the count is 5 again.
    EXPECT_EQ(store->imageChecksums()->size(), 5u);

    // Another context's save is listed before this context merges it.
    auto background = controller->container().newBackgroundContext();
    // The change is made to the background context's own object for the same row, and the block
    // has finished, save included, before the listing below is read.
    background->performAndWait([&] {
        ManagedObject* object = background->existingObject(tied->objectID());
        Clipping::cast(object)->setChecksum(QStringLiteral("elsewhere"));
        background->save();
    });
    bool listed = false;
    const auto afterwards = store->imageChecksums().value();
    // Searches the whole list instead of one position, because the changed image shares its date
    // with another.
    for (const auto& image : afterwards)
        listed =
            listed || (image.objectID == tied->objectID() && image.checksum == QStringLiteral("elsewhere"));
    EXPECT_TRUE(listed);
}

TEST_F(ClippingStoreListingsTest, SourceAppsAreDistinctPairs) {
    auto addFrom = [&](std::optional<QString> name, std::optional<QString> bundle) {
        Clipping* c = addText(QStringLiteral("x"), 0);
        c->setSourceAppName(name);
        c->setSourceBundleID(bundle);
    };
    // Five rows with the same text reduce to three pairs. A missing bundle is a value of its own,
    // so Editor without one is separate from Editor with one, and the pair with neither is listed
    // once.
    addFrom(QStringLiteral("Editor"), QStringLiteral("org.example.editor"));
    addFrom(QStringLiteral("Editor"), QStringLiteral("org.example.editor"));
    addFrom(QStringLiteral("Editor"), std::nullopt);
    addFrom(std::nullopt, std::nullopt);
    addFrom(std::nullopt, std::nullopt);
    saveOrFail();
    const auto apps = store->sourceApps();
    using App = ClippingStore::SourceApp;
    EXPECT_EQ(apps.size(), 3);
    EXPECT_TRUE(apps.contains(App{QStringLiteral("Editor"), QStringLiteral("org.example.editor")}));
    EXPECT_TRUE(apps.contains(App{QStringLiteral("Editor"), std::nullopt}));
    EXPECT_TRUE(apps.contains(App{std::nullopt, std::nullopt}));
}

TEST_F(ClippingStoreListingsTest, FailedFetchesListNothing) {
    addText(QStringLiteral("a"), 0);
    saveOrFail();
    // With the store removed every fetch fails, and these listings must answer with an empty list.
    // The history is also read with a limit, so that form is covered too.
    controller->container().coordinator()->removeStore();
    EXPECT_TRUE(store->history().isEmpty());
    EXPECT_TRUE(store->history(QStringLiteral("a"), {}, 5).isEmpty());
    EXPECT_TRUE(store->searchAll(QStringLiteral("a")).isEmpty());
    EXPECT_TRUE(store->pinboards().isEmpty());
    EXPECT_TRUE(store->sourceApps().isEmpty());
}

// A failed fetch of image clippings is told apart from a history without images:
// the image text index keeps only the images listed, so an empty list would wipe it.
TEST_F(ClippingStoreListingsTest, AFailedFetchOfImageClippingsIsNotAnEmptyList) {
    addText(QStringLiteral("a"), 0);
    saveOrFail();
    // An optional that holds an empty list: the fetch worked and there are no images. After the
    // store is removed the same calls must give no value at all.
    EXPECT_EQ(store->imageClippings(), std::optional<QList<Clipping*>>(QList<Clipping*>{}));
    EXPECT_EQ(store->imageChecksums(), std::optional(std::vector<ClippingStore::ImageChecksum>{}));
    controller->container().coordinator()->removeStore();
    EXPECT_EQ(store->imageClippings(), std::nullopt);
    EXPECT_EQ(store->imageChecksums(), std::nullopt);
    addText(QStringLiteral("unsaved"), 1); // read from the objects: fails as well
    EXPECT_EQ(store->imageChecksums(), std::nullopt);
}

// The newest entries read through a limit are exactly the start of the whole
// listing: duplicates whose preferred member lies far beyond the window,
// transcripts waiting for an older clipping, filters that reject most entries.
TEST_F(ClippingStoreListingsTest, LimitedHistoryIsThePrefixOfTheWholeHistory) {
    // The fixed seed makes every run build the same data, so a failure can be repeated.
    QRandomGenerator random(42);
    const QByteArray png(8, 'i');
    for (int i = 0; i < 1500; ++i) {
        // Steps of 5 less a random 0 to 2 keep neighbours 3 to 7 seconds apart, so dates strictly
        // fall and no order depends on ids.
        const qint64 second = 100'000 - i * 5 - random.bounded(3);
        // About one row in ten is the same image, one in ten is one of five transcripts, and the
        // rest share 200 texts, so duplicates lie spread over the whole range of dates.
        const int kind = random.bounded(10);
        Clipping* c = nullptr;
        if (kind == 0)
            c = add(ClipContent::image(png), second,
                    random.bounded(2) ? std::optional(QStringLiteral("Screenshot")) : std::nullopt);
        else if (kind == 1)
            c = addText(QStringLiteral("dictated %1").arg(random.bounded(5)), second,
                        QStringLiteral("Tindrell"));
        else
            c = addText(QStringLiteral("text %1").arg(random.bounded(200)), second);
        if (random.bounded(5) == 0)
            c->setSourceAppName(QStringLiteral("App"));
    }
    saveOrFail();
    // A run of transcripts at the very start of the history.
    for (int i = 0; i < 150; ++i)
        addText(QStringLiteral("late dictation %1").arg(i), 200'000 - i, QStringLiteral("Tindrell"));
    saveOrFail();

    // Rejects every clipping without text and keeps only texts ending in 7, about one in ten, so a
    // small limit needs many rows to fill.
    const ClippingFilter rare = [](const Clipping& c) {
        return c.textContent().value_or(QString()).endsWith(QLatin1Char('7'));
    };
    for (const ClippingFilter& filter : {ClippingFilter(), rare}) {
        for (const std::optional<QString>& query :
             {std::optional<QString>(), std::optional(QStringLiteral("text 1"))}) {
            const auto whole = store->history(query, filter);
            // 5000 is more than the 1650 rows that exist, so there the limited listing must equal
            // the whole one.
            for (qsizetype limit : {1, 10, 200, 5000}) {
                const auto limited = store->history(query, filter, limit);
                EXPECT_EQ(limited, whole.mid(0, limit)) << limit;
            }
        }
    }
}

// Search through the store's indexes (full-text index, short needles scanned,
// recognised image text) finds exactly what a plain scan of the folded fields
// finds, on random clippings and queries, in the history and across clip groups.
TEST_F(ClippingStoreListingsTest, IndexedSearchAgreesWithAPlainScan) {
    QRandomGenerator random(7);
    // The pieces mix case and accents, include one word inside another ("inc" in "zinc"), and add
    // wildcards, quotes, a space and a single letter.
    const QStringList pieces{QStringLiteral("café"),   QStringLiteral("CAFE"), QStringLiteral("résumé"),
                             QStringLiteral("Straße"), QStringLiteral("zinc"), QStringLiteral("inc"),
                             QStringLiteral("100%"),   QStringLiteral("a_b"),  QStringLiteral(" "),
                             QStringLiteral("x"),      QStringLiteral("\"\""), QStringLiteral("naïve")};
    // Joins 1 to maxPieces pieces with nothing between them, so words run together, as in
    // "zincinc".
    auto randomText = [&](int maxPieces) {
        QString text;
        for (int n = 1 + random.bounded(maxPieces); n > 0; --n)
            text += pieces[random.bounded(int(pieces.size()))];
        return text;
    };
    Pinboard* group = addPinboard(QStringLiteral("Group"));
    QList<Clipping*> all;
    for (int i = 0; i < 2000; ++i) {
        // Dates fall by 7 seconds per row without ties, so the order of insertion is already the
        // newest-first order that the expected lists rely on.
        const qint64 second = 100'000 - i * 7;
        const int kind = random.bounded(10);
        const std::optional<QString> title =
            random.bounded(6) == 0 ? std::optional(randomText(2)) : std::nullopt;
        Pinboard* pinboard = random.bounded(8) == 0 ? group : nullptr;
        Clipping* c = nullptr;
        if (kind == 0) {
            // A few distinct images, so that some are duplicates; most have recognised text.
            const QByteArray png(16, char('a' + random.bounded(30)));
            c = add(ClipContent::image(png), second, title, pinboard);
            if (random.bounded(4) != 0)
                index->record(randomText(4), *c->checksum());
        } else if (kind == 1) {
            c = add(ClipContent::link(QUrl(QStringLiteral("https://example.org/") + randomText(2))), second,
                    title, pinboard);
        } else {
            c = addText(randomText(6), second, title, pinboard);
            if (random.bounded(20) == 0) // recognised text under a text clipping's checksum never counts
                index->record(randomText(2), *c->checksum());
        }
        all.append(c);
    }
    saveOrFail();

    // The reference answer: query and field are both folded, and each field is tested on its own,
    // so a match cannot run from one field into the next. Recognised text counts only for images.
    auto plainMatch = [&](const Clipping& c, const QString& query) {
        const QString needle = text::fold(query);
        for (const auto& field : {c.textContent(), c.title(), c.urlString(), c.preview()}) {
            if (field && text::fold(*field).contains(needle))
                return true;
        }
        // Read back from the index instead of remembered from the loop above, since several rows
        // can share an image and its checksum.
        const auto recognised = c.checksum() ? index->text(*c.checksum()) : std::nullopt;
        return c.clipType() == ClipType::image && recognised && text::fold(*recognised).contains(needle);
    };
    for (int q = 0; q < 150; ++q) {
        QString query = randomText(2);
        // Cuts 1 to 6 characters from a random position, so queries also start inside a word:
        // "zinccafé" from position 2 with length 3 gives "ncc". Near the end the piece is simply
        // shorter.
        query = query.mid(random.bounded(int(query.size())), 1 + random.bounded(6));
        // An empty needle is contained in every string, so the plain scan would match all rows,
        // while an empty search finds nothing.
        if (text::fold(query).isEmpty())
            continue;
        QList<Clipping*> everywhere;
        QList<Clipping*> inHistory;
        for (Clipping* c : std::as_const(all)) { // already newest first
            if (!plainMatch(*c, query))
                continue;
            everywhere.append(c);
            if (!c->pinboard())
                inHistory.append(c);
        }
        // Matching comes before collapsing: duplicates can have different titles, so an entry must
        // be represented by a member that matches the query.
        EXPECT_EQ(store->searchAll(query), collapseDuplicates(everywhere)) << query.toStdString();
        // Group members are left out before collapsing, so none of them can stand for a duplicate
        // in the history. Transcripts are then moved among the matches only.
        EXPECT_EQ(store->history(query), ClippingStore::reorderTranscripts(collapseDuplicates(inHistory)))
            << query.toStdString();
    }
}

} // namespace
} // namespace brovik::testing
