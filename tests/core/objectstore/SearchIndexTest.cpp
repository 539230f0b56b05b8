// Full-text indexes: searches answered from the index return exactly what the
// same predicate returns without one, the index follows every write, and stores
// opened with a changed declaration (or an older fold) get a fresh index.
#include "StoreFixture.h"

#include "core/objectstore/PredicateCompiler.h"
#include "core/objectstore/SearchIndex.h"
#include "core/support/Text.h"

#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QSet>

#include <sqlite3.h>

namespace brovik::testing {
namespace {

std::shared_ptr<const ManagedObjectModel> indexedModel() {
    static const auto model = [] {
        auto entities = historyModel()->entityDescriptions();
        for (auto& entity : entities) {
            if (entity.name() == QLatin1String("Clipping"))
                entity.addSearchIndex({QStringLiteral("title"), QStringLiteral("textContent")});
        }
        return ManagedObjectModel::make(std::move(entities));
    }();
    return model;
}

// Pieces of text that folding treats specially: case, accents in both normal
// forms, expanding folds, characters outside the basic plane, quotes and
// wildcards of other query languages.
const QStringList& pieces() {
    static const QStringList list{
        QStringLiteral("café"),     QStringLiteral("CAFE"),        QStringLiteral("cafe\u0301"),
        QStringLiteral("Straße"),   QStringLiteral("STRASSE"),     QStringLiteral("naïve"),
        QStringLiteral("İz"),       QStringLiteral("ﬁle"),         QStringLiteral("100%"),
        QStringLiteral("a_b"),      QStringLiteral("it's"),        QStringLiteral("\"q\""),
        QStringLiteral("👍🏽"), QStringLiteral("\U0001F600x"), QStringLiteral("Ωmega"),
        QStringLiteral("ab"),       QStringLiteral("abc"),         QStringLiteral("bca"),
        QStringLiteral(" "),        QStringLiteral("\n"),          QStringLiteral("*"),
        QStringLiteral("AND"),      QStringLiteral("NEAR("),       QStringLiteral("{x}:"),
        QStringLiteral("日本語"),   QStringLiteral("e"),           QStringLiteral("É"),
        QStringLiteral("ss"),       QStringLiteral("\0zebra"),     QStringLiteral("ab\0")};
    return list;
}

QString randomText(QRandomGenerator& random, int maxPieces) {
    QString text;
    const int count = random.bounded(maxPieces + 1);
    for (int i = 0; i < count; ++i)
        text += pieces()[random.bounded(int(pieces().size()))];
    return text;
}

QVariant randomValue(QRandomGenerator& random) {
    return random.bounded(10) == 0 ? QVariant() : QVariant(randomText(random, 6));
}

class SearchIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        plain = openContainer(dir.filePath(QStringLiteral("Plain.sqlite")));
        indexed = openContainer(dir.filePath(QStringLiteral("Indexed.sqlite")), indexedModel());
    }

    // The same change in both stores (rows keep equal primary keys).
    void insertBoth(const QVariant& title, const QVariant& text) {
        for (auto* container : {plain.get(), indexed.get()}) {
            ManagedObject* object = container->viewContext()->insertNewObject(u"Clipping");
            object->setValue(u"title", title);
            object->setValue(u"textContent", text);
        }
    }
    void saveBoth() {
        plain->viewContext()->save();
        indexed->viewContext()->save();
    }
    static QList<qint64> keys(PersistentContainer& container, const Predicate& predicate,
                              bool usesSearchIndexes = true) {
        FetchRequest request(QStringLiteral("Clipping"));
        request.predicate = predicate;
        request.usesSearchIndexes = usesSearchIndexes;
        QList<qint64> list;
        for (const ObjectID& id : container.viewContext()->fetchObjectIDs(request))
            list.append(id.primaryKey());
        std::sort(list.begin(), list.end());
        return list;
    }
    // Every query gives the same rows with and without the index.
    void expectSameResults(QRandomGenerator& random, int queries) {
        const auto cd = Predicate::caseDiacriticInsensitive;
        for (int i = 0; i < queries; ++i) {
            const QString query =
                random.bounded(3) == 0 ? randomText(random, 2) : randomText(random, 4).mid(random.bounded(3));
            const QList<Predicate> predicates{
                Key(QStringLiteral("textContent")).contains(query, cd),
                Key(QStringLiteral("textContent")).contains(query, cd) ||
                    Key(QStringLiteral("title")).contains(query, cd),
                Key(QStringLiteral("title")).contains(query, cd) &&
                    !Key(QStringLiteral("textContent")).contains(query, cd),
            };
            for (const auto& predicate : predicates) {
                const auto expected = keys(*plain, predicate);
                ASSERT_EQ(keys(*indexed, predicate), expected) << query.toStdString();
            }
        }
    }

    QTemporaryDir dir;
    std::unique_ptr<PersistentContainer> plain;
    std::unique_ptr<PersistentContainer> indexed;
};

TEST_F(SearchIndexTest, AgreesWithThePlainPredicateThroughInsertsUpdatesAndDeletes) {
    QRandomGenerator random(2024);
    for (int i = 0; i < 2000; ++i)
        insertBoth(randomValue(random), randomValue(random));
    saveBoth();
    expectSameResults(random, 100);

    // Change and delete a third of the rows, in the same way in both stores.
    const FetchRequest all(QStringLiteral("Clipping"));
    auto byKey = [](QList<ManagedObject*> rows) {
        std::sort(rows.begin(), rows.end(), [](ManagedObject* a, ManagedObject* b) {
            return a->objectID().primaryKey() < b->objectID().primaryKey();
        });
        return rows;
    };
    const auto plainRows = byKey(plain->viewContext()->fetch(all));
    const auto indexedRows = byKey(indexed->viewContext()->fetch(all));
    ASSERT_EQ(plainRows.size(), indexedRows.size());
    for (qsizetype i = 0; i < plainRows.size(); ++i) {
        const int action = random.bounded(6);
        if (action == 0) {
            plain->viewContext()->deleteObject(plainRows[i]);
            indexed->viewContext()->deleteObject(indexedRows[i]);
        } else if (action == 1) {
            const QVariant text = randomValue(random);
            plainRows[i]->setValue(u"textContent", text);
            indexedRows[i]->setValue(u"textContent", text);
        }
    }
    // Unsaved changes are judged in memory, saved ones by the store.
    expectSameResults(random, 30);
    saveBoth();
    expectSameResults(random, 100);
}

qint64 countRows(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_stmt* statement = nullptr;
    qint64 count = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

// A save that deletes most rows builds the index again from the rows it leaves;
// one that fails after its deletes keeps the old rows with their old index.
TEST_F(SearchIndexTest, LargeDeletesKeepTheIndexExactAndFailedOnesLeaveItWhole) {
    QRandomGenerator random(77);
    for (int i = 0; i < 3 * int(detail::bulkDeleteMinimum); ++i)
        insertBoth(randomValue(random), randomValue(random));
    saveBoth();
    const QString indexedPath = dir.filePath(QStringLiteral("Indexed.sqlite"));
    auto indexRows = [&] { return countRows(indexedPath, "SELECT count(*) FROM _brovik_search_Clipping"); };
    auto tableRows = [&] { return countRows(indexedPath, "SELECT count(*) FROM Clipping"); };

    const FetchRequest all(QStringLiteral("Clipping"));
    auto doomedIn = [&](PersistentContainer& container) {
        QList<ManagedObject*> rows = container.viewContext()->fetch(all);
        std::sort(rows.begin(), rows.end(), [](ManagedObject* a, ManagedObject* b) {
            return a->objectID().primaryKey() < b->objectID().primaryKey();
        });
        QList<ManagedObject*> doomed;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (i % 5 != 0) // four in five
                doomed.append(rows[i]);
        }
        return doomed;
    };
    const QList<ManagedObject*> indexedDoomed = doomedIn(*indexed);

    // Another context changes one of the doomed rows first: the delete conflicts
    // and the whole save is rolled back.
    const qint64 changedKey = indexedDoomed[7]->objectID().primaryKey();
    for (auto* container : {plain.get(), indexed.get()}) {
        auto other = container->newBackgroundContext();
        other->performAndWait([&] {
            for (ManagedObject* object : other->fetch(all)) {
                if (object->objectID().primaryKey() == changedKey)
                    object->setValue(u"textContent", QStringLiteral("changed elsewhere café"));
            }
            other->save();
        });
    }
    for (ManagedObject* object : indexedDoomed)
        indexed->viewContext()->deleteObject(object);
    EXPECT_THROW(indexed->viewContext()->save(), Error);
    indexed->viewContext()->rollback();
    EXPECT_EQ(tableRows(), 3 * detail::bulkDeleteMinimum);
    EXPECT_EQ(indexRows(), tableRows());
    indexed->viewContext()->refreshAllObjects();
    plain->viewContext()->refreshAllObjects();
    expectSameResults(random, 60);

    // Without the conflict the delete goes through, and the index holds exactly
    // the rows left.
    for (auto* container : {plain.get(), indexed.get()}) {
        for (ManagedObject* object : doomedIn(*container))
            container->viewContext()->deleteObject(object);
    }
    saveBoth();
    EXPECT_EQ(tableRows(), 3 * detail::bulkDeleteMinimum - indexedDoomed.size());
    EXPECT_EQ(indexRows(), tableRows());
    expectSameResults(random, 100);

    // And the rebuilt index follows later writes.
    for (int i = 0; i < 50; ++i)
        insertBoth(randomValue(random), randomValue(random));
    saveBoth();
    EXPECT_EQ(indexRows(), tableRows());
    expectSameResults(random, 60);
}

TEST_F(SearchIndexTest, IndexedSearchesAreBoundAndLiteral) {
    const QStringList texts{QStringLiteral("say \"hello\" now"), QStringLiteral("abc* OR def"),
                            QStringLiteral("x NEAR(y z)"), QStringLiteral("plain")};
    for (const auto& text : texts)
        insertBoth(QVariant(), text);
    saveBoth();
    const auto cd = Predicate::caseDiacriticInsensitive;
    for (const QString& query :
         {QStringLiteral("\"hello\""), QStringLiteral("c* or"), QStringLiteral("near(y"),
          QStringLiteral("\" OR \""), QStringLiteral("{textContent}:")}) {
        const Predicate predicate = Key(QStringLiteral("textContent")).contains(query, cd);
        EXPECT_EQ(keys(*indexed, predicate), keys(*plain, predicate)) << query.toStdString();
    }
    EXPECT_EQ(
        keys(*indexed, Key(QStringLiteral("textContent")).contains(QStringLiteral("\"HELLO\""), cd)).size(),
        1);

    // The index is what answers: the compiled query names it and binds the needle.
    const auto* entity = indexedModel()->entity(u"Clipping");
    const auto sql =
        detail::compileSql(Key(QStringLiteral("textContent")).contains(QStringLiteral("Héllo"), cd) ||
                               Key(QStringLiteral("title")).contains(QStringLiteral("Héllo"), cd),
                           *entity, QUuid());
    EXPECT_TRUE(sql.sql.contains("MATCH ?")) << sql.sql.toStdString();
    EXPECT_EQ(sql.sql.count("MATCH"), 1) << sql.sql.toStdString();
    EXPECT_FALSE(sql.sql.contains("llo"));
}

// Values longer than the index holds are still found anywhere in them, by the
// scan of the few rows listed as long, through inserts, updates and deletes.
TEST_F(SearchIndexTest, ValuesLongerThanTheIndexHoldsAreFoundAnywhere) {
    const int limit = detail::indexedCharacters;
    const QString filler(limit - 2, QLatin1Char('a'));
    insertBoth(QVariant(), filler + QStringLiteral("XYZ tail Café")); // "axyz" crosses the limit
    insertBoth(QVariant(), filler + QStringLiteral("b"));             // long, with neither needle
    insertBoth(QStringLiteral("café"), QStringLiteral("short xyz"));
    // Long values are read from their head first (256 KiB): a needle there, one
    // in a head with no two ASCII characters side by side to cut it at, one past
    // the head, and a letter at the head's very end that folds into one with the
    // letter after it (Hangul jamo compose).
    const QString wide = QString(limit / 2, QChar(0x65E5)) + QStringLiteral("Ω") + filler;
    insertBoth(QVariant(), QStringLiteral("HEAD Naïve ") + filler + QStringLiteral("qq"));
    insertBoth(QVariant(), wide + QStringLiteral("kw"));
    insertBoth(QVariant(),
               QString(256 * 1024 - 3, QLatin1Char('c')) + QStringLiteral("\u1100\u1161jk") + filler);
    saveBoth();
    const QString path = dir.filePath(QStringLiteral("Indexed.sqlite"));
    EXPECT_EQ(countRows(path, "SELECT count(*) FROM _brovik_searchlong_Clipping"), 4);

    const auto cd = Predicate::caseDiacriticInsensitive;
    auto expectAgreement = [&](const QString& query, qsizetype expected) {
        const QList<Predicate> predicates{Key(QStringLiteral("textContent")).contains(query, cd),
                                          Key(QStringLiteral("textContent")).contains(query, cd) ||
                                              Key(QStringLiteral("title")).contains(query, cd)};
        for (const auto& predicate : predicates) {
            // From the index, and row by row (as the bar's first cards are read).
            EXPECT_EQ(keys(*indexed, predicate), keys(*plain, predicate)) << query.toStdString();
            EXPECT_EQ(keys(*indexed, predicate, false), keys(*plain, predicate)) << query.toStdString();
        }
        EXPECT_EQ(keys(*indexed, predicates.front()).size(), expected) << query.toStdString();
    };
    expectAgreement(QStringLiteral("CAFE"), 1);
    expectAgreement(QStringLiteral("aaxyz"), 1);
    expectAgreement(QStringLiteral("xyz"), 2);
    expectAgreement(QStringLiteral("aab"), 1);
    expectAgreement(QStringLiteral("aX"), 1); // too short for the index: its folded values are scanned
    expectAgreement(QStringLiteral("head naive"), 1);
    expectAgreement(QStringLiteral("aqq"), 1);
    expectAgreement(QStringLiteral("\u65E5\u65E5\u03C9"), 1);
    expectAgreement(QStringLiteral("akw"), 1);
    expectAgreement(QStringLiteral("c\uAC00jk"), 1);
    expectAgreement(QStringLiteral("c\u1100"), 0);
    expectAgreement(QStringLiteral("missing"), 0);

    // Shortened, the value leaves the list; lengthened, it joins it; deleted, it goes.
    const FetchRequest all(QStringLiteral("Clipping"));
    auto rowsOf = [&](PersistentContainer& container) {
        auto rows = container.viewContext()->fetch(all);
        std::sort(rows.begin(), rows.end(), [](ManagedObject* a, ManagedObject* b) {
            return a->objectID().primaryKey() < b->objectID().primaryKey();
        });
        return rows;
    };
    for (auto* container : {plain.get(), indexed.get()}) {
        const auto rows = rowsOf(*container);
        rows[0]->setValue(u"textContent", QStringLiteral("now short café"));
        rows[2]->setValue(u"textContent", filler + QStringLiteral("zzzq"));
        container->viewContext()->deleteObject(rows[1]);
    }
    saveBoth();
    EXPECT_EQ(countRows(path, "SELECT count(*) FROM _brovik_searchlong_Clipping"), 4);
    expectAgreement(QStringLiteral("café"), 1);
    expectAgreement(QStringLiteral("zzq"), 1);
    expectAgreement(QStringLiteral("aab"), 0);
    expectAgreement(QStringLiteral("zq"), 1);
}

// The list of long values is short and the entity's table is not: a search
// checks the rows the index gives and the long values, looking each one up,
// never walking the table folding every row.
TEST_F(SearchIndexTest, TheLongValueScanNeverWalksTheWholeTable) {
    insertBoth(QStringLiteral("t"), QStringLiteral("x"));
    saveBoth();
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open(QFile::encodeName(dir.filePath(QStringLiteral("Indexed.sqlite"))).constData(), &db),
        SQLITE_OK);
    text::registerSqliteFunctions(db);
    const EntityDescription& entity = *indexedModel()->entity(u"Clipping");
    const QStringList columns{QStringLiteral("title"), QStringLiteral("textContent")};
    sqlite3_stmt* plan = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 ("EXPLAIN QUERY PLAN " + detail::searchRowsSql(entity, columns)).constData(),
                                 -1, &plan, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    QStringList steps;
    while (sqlite3_step(plan) == SQLITE_ROW)
        steps.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(plan, 3))));
    sqlite3_finalize(plan);
    EXPECT_TRUE(steps.filter(QStringLiteral("SCAN e")).isEmpty()) << qPrintable(steps.join(u'\n'));
    EXPECT_FALSE(steps.filter(QStringLiteral("SCAN l")).isEmpty()) << qPrintable(steps.join(u'\n'));
    sqlite3_close(db);
}

// The index keeps no copy of the values, so it forgets a row only when given
// the very values it was given for it: after updates and deletes it holds the
// trigrams of the values left and nothing else.
TEST_F(SearchIndexTest, TheIndexHoldsTheTrigramsOfTheValuesLeftAndNoOthers) {
    insertBoth(QStringLiteral("Zèbra"), QStringLiteral("Straße ONE"));
    insertBoth(QVariant(), QStringLiteral("walrus"));
    insertBoth(QStringLiteral("kept"), QStringLiteral("ﬁne 😀 day"));
    saveBoth();
    const FetchRequest all(QStringLiteral("Clipping"));
    auto rows = indexed->viewContext()->fetch(all);
    std::sort(rows.begin(), rows.end(), [](ManagedObject* a, ManagedObject* b) {
        return a->objectID().primaryKey() < b->objectID().primaryKey();
    });
    rows[0]->setValue(u"textContent", QStringLiteral("Other"));
    rows[0]->setValue(u"title", QVariant());
    indexed->viewContext()->deleteObject(rows[1]);
    indexed->viewContext()->save();

    QSet<QString> expected;
    for (const QString& value :
         {QStringLiteral("Other"), QStringLiteral("kept"), QStringLiteral("ﬁne 😀 day")}) {
        const QList<uint> characters = text::fold(value).toUcs4();
        for (qsizetype i = 0; i + 3 <= characters.size(); ++i)
            expected.insert(
                QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData() + i), 3));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open(QFile::encodeName(dir.filePath(QStringLiteral("Indexed.sqlite"))).constData(), &db),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(
                  db,
                  "CREATE VIRTUAL TABLE temp.terms USING fts5vocab(main, '_brovik_search_Clipping', 'row')",
                  nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_stmt* terms = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT term, doc FROM temp.terms", -1, &terms, nullptr), SQLITE_OK);
    QSet<QString> found;
    while (sqlite3_step(terms) == SQLITE_ROW) {
        found.insert(text::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(terms, 0))));
        EXPECT_EQ(sqlite3_column_int(terms, 1), 1);
    }
    sqlite3_finalize(terms);
    sqlite3_close(db);
    EXPECT_EQ(found, expected);
}

void execute(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    text::registerSqliteFunctions(db);
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message.toStdString();
}

// Indexes of an earlier layout were given each value only up to its first NUL
// (SQLite's substr stops there): a store opened with one re-indexes the rows
// holding a NUL, taking out exactly what they were given, and finds their text
// after the NUL from then on.
// The index's terms with the number of rows holding each.
QMap<QString, int> indexTerms(const QString& path) {
    QMap<QString, int> terms;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(
                  db,
                  "CREATE VIRTUAL TABLE temp.terms USING fts5vocab(main, '_brovik_search_Clipping', 'row')",
                  nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT term, doc FROM temp.terms", -1, &statement, nullptr), SQLITE_OK);
    while (statement && sqlite3_step(statement) == SQLITE_ROW)
        terms.insert(text::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))),
                     sqlite3_column_int(statement, 1));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return terms;
}

TEST_F(SearchIndexTest, AnIndexThatStoppedAtANulIsMendedWhenTheStoreOpens) {
    const QString nul(QChar(0));
    insertBoth(QStringLiteral("zebra"), QStringLiteral("plain walrus"));
    insertBoth(QVariant(), QStringLiteral("abc") + nul + QStringLiteral("Walrus zebra"));
    insertBoth(nul + QStringLiteral("ZÈBRA"), QVariant());
    saveBoth();
    const QString path = dir.filePath(QStringLiteral("Indexed.sqlite"));
    const auto freshTerms = indexTerms(path);
    indexed.reset();
    // The rows as the earlier layout indexed them.
    execute(path, "INSERT INTO _brovik_search_Clipping (_brovik_search_Clipping, rowid, title, textContent) "
                  "SELECT 'delete', _pk, brovik_index_text(title, 1000000), brovik_index_text(textContent, "
                  "1000000) FROM Clipping WHERE instr(title, char(0)) OR instr(textContent, char(0)); "
                  "INSERT INTO _brovik_search_Clipping (rowid, title, textContent) SELECT _pk, "
                  "brovik_fold(substr(title, 1, 1000000)), brovik_fold(substr(textContent, 1, 1000000)) "
                  "FROM Clipping WHERE instr(title, char(0)) OR instr(textContent, char(0)); "
                  "UPDATE _brovik_searchindexes SET definition = replace(definition, 'trigram-rows-whole', "
                  "'trigram-rows')");
    ASSERT_NE(indexTerms(path), freshTerms);
    indexed = openContainer(path, indexedModel());
    EXPECT_EQ(indexTerms(path), freshTerms);
    const auto cd = Predicate::caseDiacriticInsensitive;
    for (const auto& [needle, count] : {std::pair{QStringLiteral("zebra"), 3},
                                        {QStringLiteral("walrus"), 2},
                                        {QStringLiteral("c") + nul + QStringLiteral("w"), 1}}) {
        const Predicate predicate = Key(QStringLiteral("textContent")).contains(needle, cd) ||
                                    Key(QStringLiteral("title")).contains(needle, cd);
        EXPECT_EQ(keys(*indexed, predicate), keys(*plain, predicate)) << needle.toStdString();
        EXPECT_EQ(keys(*indexed, predicate).size(), count) << needle.toStdString();
    }
}

TEST_F(SearchIndexTest, StoresGetAFreshIndexWhenTheirsIsMissingOrStale) {
    const QString path = dir.filePath(QStringLiteral("Upgraded.sqlite"));
    {
        auto older = openContainer(path); // made before the index was declared
        for (const char* text : {"Crème brûlée", "creme", "other"}) {
            ManagedObject* object = older->viewContext()->insertNewObject(u"Clipping");
            object->setValue(u"textContent", QString::fromUtf8(text));
        }
        older->viewContext()->save();
    }
    const Predicate creme = Key(QStringLiteral("textContent"))
                                .contains(QStringLiteral("CREME"), Predicate::caseDiacriticInsensitive);
    {
        auto upgraded = openContainer(path, indexedModel());
        EXPECT_EQ(keys(*upgraded, creme).size(), 2);
    }
    // An index left by an older fold (or damaged) is rebuilt from the rows.
    execute(path, "INSERT INTO _brovik_search_Clipping (_brovik_search_Clipping) VALUES ('delete-all'); "
                  "UPDATE _brovik_searchindexes SET definition = 'title,textContent|0-u0'");
    {
        auto reopened = openContainer(path, indexedModel());
        EXPECT_EQ(keys(*reopened, creme).size(), 2);
    }
    // A model without the index drops it, and searches still work by scanning.
    {
        auto without = openContainer(path);
        EXPECT_EQ(keys(*without, creme).size(), 2);
    }
    execute(path, "SELECT count(*) FROM _brovik_searchindexes"); // the bookkeeping table stays
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db,
                           "SELECT count(*) FROM sqlite_master WHERE name LIKE '_brovik_search_Clipping%' "
                           "OR name = '_brovik_searchlong_Clipping'",
                           -1, &statement, nullptr),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

TEST(SearchIndexModelTest, OnlyStringAttributesCanBeSearchable) {
    auto entities = historyModel()->entityDescriptions();
    entities[0].addSearchIndex({QStringLiteral("byteCount")});
    EXPECT_THROW(ManagedObjectModel::make(entities), Error);
    entities = historyModel()->entityDescriptions();
    entities[0].addSearchIndex({QStringLiteral("noSuchAttribute")});
    EXPECT_THROW(ManagedObjectModel::make(entities), Error);
}

TEST_F(StoreTest, LongValueListsMatchLikeShortOnes) {
    QVariantList checksums;
    for (int i = 0; i < 500; ++i) {
        ManagedObject* object =
            makeClipping(view(), QStringLiteral("text %1 'quoted' \"double\"").arg(i), at(i));
        if (i % 2 == 0)
            checksums.append(object->value(u"checksum"));
    }
    checksums.append(QStringLiteral("no such checksum"));
    view().save();
    FetchRequest request(QStringLiteral("Clipping"));
    request.predicate = Key(QStringLiteral("checksum")).in(checksums);
    EXPECT_EQ(view().count(request), 250);
    request.predicate = Key(QStringLiteral("checksum")).in(checksums.mid(0, 10));
    EXPECT_EQ(view().count(request), 10);
    request.predicate = Key(QStringLiteral("orderInPinboard")).in(QVariantList(100, QVariant(qint64(0))));
    EXPECT_EQ(view().count(request), 500);
}

} // namespace
} // namespace brovik::testing
