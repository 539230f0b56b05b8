// Fetches: predicates in SQL and in memory, unsaved changes, order, windows,
// result forms and what a listing loads.
#include "StoreFixture.h"

#include "core/support/Text.h"

#include <QSet>
#include <QUuid>

namespace brovik::testing {
namespace {

// Checks what fetches return by comparing two evaluators: SQL for saved rows and an in-memory one
// for unsaved objects. The agreement tests save a set of rows through the view context, insert the
// same set unsaved in a background context and fetch there, so one result carries both halves and
// isInserted() tells them apart. The first set must be saved before the second context fetches, or
// the SQL half stays empty. The remaining tests lay pending changes over saved rows, pin down
// order and result forms, and look at which values a fetch has loaded.
class FetchRequestTest : public StoreTest {
protected:
    // Keeps the order of the objects, so sort results can be compared through it. A nil text comes
    // out as an empty string, because an invalid QVariant converts to one.
    QStringList texts(const QList<ManagedObject*>& objects) {
        QStringList list;
        for (ManagedObject* object : objects)
            list.append(object->value(u"textContent").toString());
        return list;
    }
};

// Strings that trip up naive SQL: accents in both normal forms, case, LIKE
// wildcards, quotes, emoji, expanding case folds, nil and empty text.
const QList<QVariant>& trickyTexts() {
    // Built once and shared, so both halves of a comparison insert the same 24 values. The empty
    // string and the invalid QVariant are separate entries: one is a zero-length text, the other
    // is nil.
    static const QList<QVariant> list{QStringLiteral("café"),
                                      QStringLiteral("CAFÉ au lait"),
                                      QStringLiteral("Cafe"),
                                      QStringLiteral("cafe\u0301 (decomposed)"),
                                      QStringLiteral("naïve"),
                                      QStringLiteral("100%"),
                                      QStringLiteral("100 percent"),
                                      QStringLiteral("a_b"),
                                      QStringLiteral("aXb"),
                                      QStringLiteral("it's"),
                                      QStringLiteral("say \"hi\""),
                                      QStringLiteral("emoji 👍🏽 here"),
                                      QStringLiteral("straße"),
                                      QStringLiteral("STRASSE"),
                                      QStringLiteral(""),
                                      QVariant(),
                                      QStringLiteral("İstanbul"),
                                      QStringLiteral("ﬁle"),
                                      QStringLiteral("x%_'\""),
                                      QStringLiteral("Ωmega"),
                                      QStringLiteral("\u00A0space"),
                                      QStringLiteral("zeta"),
                                      QStringLiteral("Zeta"),
                                      QStringLiteral("\U0001F600 grin")};
    return list;
}

TEST_F(FetchRequestTest, PredicatesAgreeInSqlAndInMemoryOnTrickyStrings) {
    const auto cd = Predicate::caseDiacriticInsensitive;
    for (const QVariant& text : trickyTexts()) {
        ManagedObject* clipping = view().insertNewObject(u"Clipping");
        clipping->setValue(u"textContent", text);
    }
    view().save();

    // The first member is only a label for failure messages; the second is the predicate that
    // runs. The negated cases are delicate for the nil row: in SQL a comparison with NULL is
    // neither true nor false, so a plain NOT leaves the row out, while two-valued logic lets it
    // in.
    const QList<std::pair<const char*, Predicate>> cases{
        {"contains[cd] cafe", Key("textContent").contains(QStringLiteral("cafe"), cd)},
        {"contains[cd] CAFÉ", Key("textContent").contains(QStringLiteral("CAFÉ"), cd)},
        {"beginswith[cd] caf", Key("textContent").beginsWith(QStringLiteral("caf"), cd)},
        {"contains[cd] strasse", Key("textContent").contains(QStringLiteral("strasse"), cd)},
        {"contains[cd] istanbul", Key("textContent").contains(QStringLiteral("istanbul"), cd)},
        {"contains[cd] FI", Key("textContent").contains(QStringLiteral("FI"), cd)},
        {"contains[cd] emoji", Key("textContent").contains(QStringLiteral("👍🏽"), cd)},
        {"contains %", Key("textContent").contains(QStringLiteral("%"))},
        {"contains _", Key("textContent").contains(QStringLiteral("_"))},
        {"contains '", Key("textContent").contains(QStringLiteral("'"))},
        {"contains \"", Key("textContent").contains(QStringLiteral("\""))},
        {"beginswith Ca (case-sensitive)", Key("textContent").beginsWith(QStringLiteral("Ca"))},
        {"beginswith empty", Key("textContent").beginsWith(QString(""))},
        {"contains[cd] empty", Key("textContent").contains(QString(""), cd)},
        {"== café", Key("textContent") == QStringLiteral("café")},
        {"!= café", Key("textContent") != QStringLiteral("café")},
        {"== empty", Key("textContent") == QString("")},
        {"< m", Key("textContent") < QStringLiteral("m")},
        {">= Ω", Key("textContent") >= QStringLiteral("Ω")},
        {"> \uFFFF-ish", Key("textContent") > QStringLiteral("\uFFFD")},
        {"nil", Key("textContent").isNil()},
        {"not nil", Key("textContent").isNotNil()},
        {"in list",
         Key("textContent").in({QStringLiteral("zeta"), QStringLiteral("a_b"), QStringLiteral("nope")})},
        {"in list with nil", Key("textContent").in({QStringLiteral("zeta"), QVariant()})},
        {"in empty list", Key("textContent").in({})},
        {"NOT contains[cd] e", !Key("textContent").contains(QStringLiteral("e"), cd)},
        {"NOT < m", !(Key("textContent") < QStringLiteral("m"))},
        {"NOT == café", !(Key("textContent") == QStringLiteral("café"))},
        {"OR", Key("textContent").beginsWith(QStringLiteral("z"), cd) ||
                   Key("textContent").contains(QStringLiteral("%"))},
        {"AND", Key("textContent").contains(QStringLiteral("a"), cd) &&
                    !(Key("textContent").contains(QStringLiteral("e")))},
    };

    // The saved rows are judged by SQL, the same texts inserted (unsaved) into
    // another context by the in-memory evaluation: both must pick the same texts.
    auto other = container->newBackgroundContext();
    other->performAndWait([&] {
        for (const QVariant& text : trickyTexts()) {
            ManagedObject* clipping = other->insertNewObject(u"Clipping");
            clipping->setValue(u"textContent", text);
        }
        for (const auto& [name, predicate] : cases) {
            FetchRequest request(QStringLiteral("Clipping"));
            request.predicate = predicate;
            QStringList bySql;
            QStringList inMemory;
            // Nothing is saved in this context, so isInserted() holds for its 24 new objects and
            // not for the 24 rows read from the store.
            for (ManagedObject* object : other->fetch(request)) {
                const QVariant v = object->value(u"textContent");
                // Nil gets its own label; toString() alone would make it look like the empty text
                // and hide a mix-up between them.
                const QString label = v.isValid() ? v.toString() : QStringLiteral("<nil>");
                (object->isInserted() ? inMemory : bySql).append(label);
            }
            bySql.sort();
            inMemory.sort();
            EXPECT_EQ(bySql, inMemory) << name;
            EXPECT_EQ(other->count(request), bySql.size() + inMemory.size()) << name;
        }
    });

    // A few answers pinned down, so that both sides cannot be wrong together.
    auto matching = [&](const Predicate& predicate) {
        // The view context has no unsaved rows by now, so these pinned answers test the SQL half;
        // the comparison above ties the in-memory half to it.
        FetchRequest request(QStringLiteral("Clipping"));
        request.predicate = predicate;
        QStringList list = texts(view().fetch(request));
        list.sort();
        return list;
    };
    // The expected list is in QString order, which compares code units: A (0x41) comes before a
    // (0x61), and plain e (0x65) before é (0xE9), so the decomposed text precedes the composed
    // one.
    EXPECT_EQ(matching(Key("textContent").contains(QStringLiteral("CAFE"), cd)),
              (QStringList{QStringLiteral("CAFÉ au lait"), QStringLiteral("Cafe"),
                           QStringLiteral("cafe\u0301 (decomposed)"), QStringLiteral("café")}));
    // The percent sign must match as itself. As a LIKE wildcard it would let "100 percent" and the
    // other texts in.
    EXPECT_EQ(matching(Key("textContent").contains(QStringLiteral("%"))),
              (QStringList{QStringLiteral("100%"), QStringLiteral("x%_'\"")}));
    EXPECT_EQ(matching(Key("textContent").contains(QStringLiteral("strasse"), cd)),
              (QStringList{QStringLiteral("STRASSE"), QStringLiteral("straße")}));
    // One of the 24 texts equals café, so 23 remain, with the nil row among them.
    EXPECT_EQ(matching(!(Key("textContent") == QStringLiteral("café"))).size(), trickyTexts().size() - 1);
}

TEST_F(FetchRequestTest, OtherAttributeTypesAgreeToo) {
    const QUuid u1 = QUuid::createUuid();
    const QUuid u2 = QUuid::createUuid();
    // Makes six rows, three UUID values times two flags, with i running from 0 to 5. Odd rows get
    // a number in int64Value, and rows 0 and 3 have no date because i % 3 is 0 there. Each row's
    // requiredString is its i, which labels the same row alike in both contexts.
    auto fill = [&](ManagedObjectContext& context) {
        int i = 0;
        for (const QVariant& uuid : {QVariant(u1), QVariant(u2), QVariant()}) {
            for (const QVariant& flag : {QVariant(true), QVariant(false)}) {
                ManagedObject* o = context.insertNewObject(u"AllTypes");
                o->setValue(u"requiredString", QString::number(i));
                o->setValue(u"uuidValue", uuid);
                o->setValue(u"boolValue", flag);
                // Nil is set explicitly on even rows, since the attribute has a default that would
                // otherwise remain in place.
                o->setValue(u"int64Value", i % 2 ? QVariant(qint64(i)) : QVariant());
                o->setValue(u"doubleValue", i * 0.5);
                o->setValue(u"dateValue", i % 3 ? QVariant(at(1000 + i)) : QVariant());
                ++i;
            }
        }
    };
    fill(view());
    view().save();
    // In each half, int > 2 picks rows 3 and 5, double <= 1.5 picks rows 0 to 3, and date >=
    // at(1002) picks rows 2, 4 and 5.
    const QList<std::pair<const char*, Predicate>> cases{
        {"uuid ==", Key("uuidValue") == u1},
        {"uuid !=", Key("uuidValue") != u1},
        {"uuid in", Key("uuidValue").in({u2, QVariant()})},
        {"bool", Key("boolValue") == true},
        {"int > 2", Key("int64Value") > 2},
        {"NOT int > 2", !(Key("int64Value") > 2)},
        {"double <= 1.5", Key("doubleValue") <= 1.5},
        {"date >=", Key("dateValue") >= at(1002)},
        {"date nil", Key("dateValue").isNil()},
    };
    auto other = container->newBackgroundContext();
    other->performAndWait([&] {
        fill(*other);
        for (const auto& [name, predicate] : cases) {
            FetchRequest request(QStringLiteral("AllTypes"));
            request.predicate = predicate;
            QStringList bySql;
            QStringList inMemory;
            for (ManagedObject* object : other->fetch(request))
                (object->isInserted() ? inMemory : bySql).append(object->value(u"requiredString").toString());
            bySql.sort();
            inMemory.sort();
            EXPECT_EQ(bySql, inMemory) << name;
        }
    });
}

// Starts from three saved rows and leaves an insert, a delete and two edits pending. Queries must
// answer from that merged state unless the request turns pending changes off.
TEST_F(FetchRequestTest, FetchSeesUnsavedInsertsUpdatesAndHidesUnsavedDeletes) {
    ManagedObject* a = makeClipping(view(), QStringLiteral("alpha"), at(100));
    ManagedObject* b = makeClipping(view(), QStringLiteral("beta"), at(200));
    ManagedObject* c = makeClipping(view(), QStringLiteral("gamma"), at(300));
    view().save();

    ManagedObject* d = makeClipping(view(), QStringLiteral("delta"), at(400)); // unsaved insert
    view().deleteObject(c);                                                    // unsaved delete
    a->setValue(u"createdAt", at(500));                                        // moves to the top
    b->setValue(u"textContent", QStringLiteral("BETA"));

    FetchRequest newest(QStringLiteral("Clipping"));
    newest.sortDescriptors = {{QStringLiteral("createdAt"), false}};
    // The current dates are a = 500, d = 400 and b = 200, and c is gone. By its saved date, a
    // would come last.
    EXPECT_EQ(view().fetch(newest), (QList<ManagedObject*>{a, d, b}));
    // Limit and offset apply to the merged order a, d, b: limit 2 gives a and d, and adding offset
    // 1 gives d and b. A window cut from the saved rows alone would miss d and misplace a.
    newest.fetchLimit = 2;
    EXPECT_EQ(view().fetch(newest), (QList<ManagedObject*>{a, d}));
    newest.fetchOffset = 1;
    EXPECT_EQ(view().fetch(newest), (QList<ManagedObject*>{d, b}));
    EXPECT_EQ(view().fetchObjectIDs(newest), (QList<ObjectID>{d->objectID(), b->objectID()}));

    FetchRequest lower(QStringLiteral("Clipping"));
    lower.predicate = Key("textContent").contains(QStringLiteral("eta"));
    EXPECT_TRUE(view().fetch(lower).isEmpty()); // "beta" became "BETA"
    EXPECT_EQ(view().count(lower), 0);
    lower.predicate = Key("textContent").contains(QStringLiteral("eta"), Predicate::caseDiacriticInsensitive);
    EXPECT_EQ(view().fetch(lower), QList<ManagedObject*>{b});

    EXPECT_EQ(view().count(FetchRequest(QStringLiteral("Clipping"))), 3);
    FetchRequest saved(QStringLiteral("Clipping"));
    saved.includesPendingChanges = false;
    saved.sortDescriptors = {{QStringLiteral("createdAt"), true}};
    EXPECT_EQ(view().count(saved), 3);
    // Selection and order follow the saved state: dates 100, 200 and 300, with the deleted gamma
    // still present, whereas the pending 500 would move alpha to the end. The objects themselves
    // still show their current values, hence BETA.
    EXPECT_EQ(texts(view().fetch(saved)),
              (QStringList{QStringLiteral("alpha"), QStringLiteral("BETA"),
                           QStringLiteral("gamma")})); // objects keep their changes

    // Relationship equality and SELF see unsaved state as well.
    ManagedObject* board = view().insertNewObject(u"Pinboard");
    d->setRelatedObject(u"pinboard", board);
    FetchRequest members(QStringLiteral("Clipping"));
    members.predicate = Key("pinboard") == board;
    EXPECT_EQ(view().fetch(members), QList<ManagedObject*>{d});
    members.predicate = Key("pinboard") == board->objectID();
    EXPECT_EQ(view().count(members), 1);
    // Inequality includes objects without a board. Neither a nor b has one, so the count is 2, the
    // same as for the nil test below.
    members.predicate = Key("pinboard") != board;
    EXPECT_EQ(view().count(members), 2);
    members.predicate = Key("pinboard").isNil();
    EXPECT_EQ(view().count(members), 2);
    FetchRequest texts0(QStringLiteral("Clipping"));
    texts0.predicate = Key("typeRaw") == 0; // a number, not a null object
    EXPECT_EQ(view().count(texts0), 3);
    FetchRequest self(QStringLiteral("Clipping"));
    // c is listed but has a pending delete, so it drops out, while the unsaved d is found through
    // its temporary ID.
    self.predicate = Predicate::selfIn({a->objectID(), c->objectID(), d->objectID()});
    QList<ManagedObject*> selected = view().fetch(self);
    std::sort(selected.begin(), selected.end());
    QList<ManagedObject*> expected{a, d};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(selected, expected);
}

TEST_F(FetchRequestTest, SortOrderMatchesTheStoreWithTiesAndNils) {
    // x and y share a date, so the id decides, and these two differ in their first digit. x is
    // inserted first but gets the high id, so insertion order alone cannot produce the expected
    // result.
    const QUuid low = QUuid::fromString(QStringLiteral("{00000000-0000-4000-8000-000000000001}"));
    const QUuid high = QUuid::fromString(QStringLiteral("{F0000000-0000-4000-8000-000000000001}"));
    ManagedObject* x = makeClipping(view(), QStringLiteral("x"), at(10));
    x->setValue(u"id", high);
    ManagedObject* y = makeClipping(view(), QStringLiteral("y"), at(10));
    y->setValue(u"id", low);
    ManagedObject* undated = makeClipping(view(), QStringLiteral("undated"), QDateTime());
    // Replaces the null QDateTime with a real nil: a QVariant holding an invalid date is itself
    // still a valid QVariant.
    undated->setValue(u"createdAt", QVariant());
    FetchRequest request(QStringLiteral("Clipping"));
    request.sortDescriptors = {{QStringLiteral("createdAt"), false}, {QStringLiteral("id"), true}};
    const auto unsaved = view().fetch(request);
    view().save();
    auto other = container->newBackgroundContext();
    other->performAndWait([&] { EXPECT_EQ(texts(other->fetch(request)), texts(unsaved)); });
    // Dates run newest first. At the tie on 10, y has the lower id and precedes x. Nil ranks below
    // the dates, so descending order puts undated last.
    EXPECT_EQ(texts(unsaved),
              (QStringList{QStringLiteral("y"), QStringLiteral("x"), QStringLiteral("undated")}));
}

TEST_F(FetchRequestTest, DictionariesWithDistinctLeaveNilOut) {
    auto source = [&](const QVariant& name, const QVariant& bundle) {
        ManagedObject* c = makeClipping(view(), QStringLiteral("t"), at(1));
        c->setValue(u"sourceAppName", name);
        c->setValue(u"sourceBundleID", bundle);
    };
    source(QStringLiteral("Mail"), QStringLiteral("org.mail"));
    source(QStringLiteral("Mail"), QStringLiteral("org.mail"));
    source(QStringLiteral("Notes"), QVariant());
    source(QVariant(), QVariant());
    view().save();
    FetchRequest request(QStringLiteral("Clipping"));
    request.propertiesToFetch = {QStringLiteral("sourceAppName"), QStringLiteral("sourceBundleID")};
    request.returnsDistinctResults = true;
    const auto rows = view().fetchDictionaries(request);
    // Four rows hold three distinct pairs: Mail twice, Notes without a bundle, and one with
    // neither.
    EXPECT_EQ(rows.size(), 3);
    // A nil property has no key in the map, so the row without name and bundle becomes an empty
    // map and still counts as a result.
    EXPECT_TRUE(rows.contains(QVariantMap{}));
    EXPECT_TRUE(rows.contains(QVariantMap{{QStringLiteral("sourceAppName"), QStringLiteral("Notes")}}));
    EXPECT_TRUE(rows.contains(QVariantMap{{QStringLiteral("sourceAppName"), QStringLiteral("Mail")},
                                          {QStringLiteral("sourceBundleID"), QStringLiteral("org.mail")}}));
}

// Puts SQL fragments where a value, a sort key and an entity name belong. The value is compared as
// plain text and matches nothing; names unknown to the model raise an Error.
TEST_F(FetchRequestTest, CallerTextNeverBecomesSql) {
    makeClipping(view(), QStringLiteral("safe"), at(1));
    view().save();
    FetchRequest request(QStringLiteral("Clipping"));
    request.predicate = Key("textContent") == QStringLiteral("x' OR 1=1; DROP TABLE \"Clipping\"; --");
    EXPECT_TRUE(view().fetch(request).isEmpty());
    request.predicate = Key("no such key") == 1;
    EXPECT_THROW(view().fetch(request), Error);
    // Clears the unknown key, so the next Error can come only from the sort descriptor.
    request.predicate = Predicate();
    request.sortDescriptors = {{QStringLiteral("createdAt; DROP TABLE Clipping"), true}};
    EXPECT_THROW(view().fetch(request), Error);
    EXPECT_THROW(view().fetch(FetchRequest(QStringLiteral("Clipping\"; --"))), Error);
    EXPECT_EQ(view().count(FetchRequest(QStringLiteral("Clipping"))), 1);
}

// Looks through isValueLoaded() rather than at the values, because reading a value would itself
// load it.
TEST_F(FetchRequestTest, ListingOfManyRowsLoadsNoBinaryData) {
    // 100,000 clippings, some with large images, written in one transaction.
    constexpr int total = 100'000;
    const QByteArray image(200 * 1024, 'i');
    for (int i = 0; i < total; ++i) {
        ManagedObject* c = view().insertNewObject(u"Clipping");
        c->setValue(u"createdAt", at(i));
        c->setValue(u"preview", QStringLiteral("row %1").arg(i));
        if (i % 1000 == 0) {
            c->setValue(u"typeRaw", 2);
            c->setValue(u"binaryContent", image);
            c->setValue(u"thumbnailData", QByteArray(4096, 't'));
        }
    }
    view().save();
    // Drops the objects that still hold the values set above; otherwise the fetch could hand them
    // back with their images in memory.
    view().reset();

    const auto& entity = *container->model().entity(u"Clipping");
    const int binaryIndex = entity.indexOf(u"binaryContent");
    const int thumbnailIndex = entity.indexOf(u"thumbnailData");
    FetchRequest listing(QStringLiteral("Clipping"));
    listing.propertiesToFetch = {QStringLiteral("id"),
                                 QStringLiteral("createdAt"),
                                 QStringLiteral("typeRaw"),
                                 QStringLiteral("preview"),
                                 QStringLiteral("title"),
                                 QStringLiteral("checksum"),
                                 QStringLiteral("sourceAppName"),
                                 QStringLiteral("sourceBundleID"),
                                 QStringLiteral("byteCount"),
                                 QStringLiteral("orderInPinboard"),
                                 QStringLiteral("pinboard")};
    listing.sortDescriptors = {{QStringLiteral("createdAt"), false}};
    const auto all = view().fetch(listing);
    ASSERT_EQ(all.size(), total);
    EXPECT_EQ(all.first()->value(u"preview").toString(), QStringLiteral("row 99999"));
    for (ManagedObject* object : all) {
        // ASSERT stops at the first loaded value, where EXPECT could report up to 100,000
        // failures.
        ASSERT_FALSE(object->isValueLoaded(binaryIndex));
        ASSERT_FALSE(object->isValueLoaded(thumbnailIndex));
    }
    // Unfetched properties load on first access, one property at a time for data.
    ManagedObject* image0 = all.last();
    // The last object is row 0, which has an image because 0 % 1000 is 0.
    EXPECT_FALSE(image0->isValueLoaded(entity.indexOf(u"textContent")));
    EXPECT_EQ(image0->value(binaryIndex).toByteArray().size(), image.size());
    // Loading the image leaves the thumbnail of the same row alone, and also the image slot of row
    // 99998, which is all[1].
    EXPECT_FALSE(image0->isValueLoaded(thumbnailIndex));
    EXPECT_FALSE(all[1]->isValueLoaded(binaryIndex));

    // A default fetch leaves data out too.
    view().reset();
    FetchRequest plain(QStringLiteral("Clipping"));
    plain.predicate = Key("typeRaw") == 2;
    const auto images = view().fetch(plain);
    ASSERT_EQ(images.size(), total / 1000);
    EXPECT_FALSE(images.first()->isValueLoaded(binaryIndex));
    // Loaded means read from the store, not present: no text was ever set on these rows.
    EXPECT_TRUE(images.first()->isValueLoaded(entity.indexOf(u"textContent")));
}

} // namespace
} // namespace brovik::testing
