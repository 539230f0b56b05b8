// Opening, identifying, describing and destroying store files.
#include "StoreFixture.h"

#include "core/objectstore/SqliteStatement.h"
#include "core/support/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <thread>

namespace brovik::testing {
namespace {

// Replaces whatever the path held with the given bytes; the QFile destructor closes the file, so
// the data is on disk for the next open. ASSERT_TRUE leaves just this helper when the file can't
// be opened: the failure is recorded, but the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Opens a store for the sake of its failure and hands the thrown Error back for inspection. An
// open that succeeds is recorded as a test failure and yields a default Error, so the caller's own
// checks still run on something. Exceptions of other types pass through.
Error openError(const QString& path, std::shared_ptr<const ManagedObjectModel> model = historyModel()) {
    try {
        openContainer(path, std::move(model));
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "opening " << qPrintable(path) << " succeeded";
    return {};
}

// The tests start with the container that StoreTest has already opened at storePath(); view()
// works on it until a test resets it.
class PersistentStoreTest : public StoreTest {};

TEST_F(PersistentStoreTest, SavedObjectsSurviveReopening) {
    makeClipping(view(), QStringLiteral("kept"), at(1000));
    view().save();
    // Copied by value while the container still exists, to compare with what the reopened file
    // reports.
    const QUuid store = container->coordinator()->storeIdentifier();
    container.reset();

    container = openContainer(storePath());
    EXPECT_EQ(container->coordinator()->storeIdentifier(), store);
    const auto clippings = view().fetch(FetchRequest(QStringLiteral("Clipping")));
    // A fatal check, because the next line indexes the first element.
    ASSERT_EQ(clippings.size(), 1);
    EXPECT_EQ(clippings[0]->value(u"textContent").toString(), QStringLiteral("kept"));
}

TEST_F(PersistentStoreTest, DefaultJournalModeIsWal) {
    // With the container gone, the answer below comes from the file rather than from a setting of
    // the container's own connection.
    container.reset();
    sqlite3* db = nullptr;
    // The journal mode is persistent in the file; check it from outside.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(storePath()).constData(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    // The text belongs to the statement, so it is compared before sqlite3_finalize releases it.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

TEST_F(PersistentStoreTest, PragmasOverrideTheJournalMode) {
    const QString path = dir.filePath(QStringLiteral("Archive.sqlite"));
    {
        // Lives in its own block so that the store is closed before the second round of file
        // checks.
        auto archive =
            openContainer(path, historyModel(), {{QStringLiteral("journal_mode"), QStringLiteral("DELETE")}});
        makeClipping(*archive->viewContext(), QStringLiteral("a"), at(1));
        archive->viewContext()->save();
        // Checked while the store is open and has just saved: SQLite normally deletes the -wal
        // file when the last connection closes, so a check after closing alone would pass in WAL
        // mode too.
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
    }
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-shm")));
}

TEST_F(PersistentStoreTest, MalformedPragmaIsRefusedBeforeAnythingRuns) {
    try {
        // The value starts with a valid mode and goes on with a second statement after the
        // semicolon. Opening has to throw persistentStoreOpen; an open that returns reaches
        // FAIL().
        openContainer(dir.filePath(QStringLiteral("P.sqlite")), historyModel(),
                      {{QStringLiteral("journal_mode"), QStringLiteral("DELETE; DROP TABLE Clipping")}});
        FAIL() << "opened";
    } catch (const Error& e) {
        EXPECT_TRUE(e.is(CocoaError::domain, CocoaError::persistentStoreOpen)) << e.what();
    }
}

TEST_F(PersistentStoreTest, InMemoryStoreWritesNothing) {
    QTemporaryDir empty;
    const QString before = QDir::currentPath();
    // A store that took its path for a relative file name would now leave a file in this empty
    // folder, where the listing below finds it.
    QDir::setCurrent(empty.path());
    {
        // Closed at the end of the block, so files written on closing would show up in the listing
        // as well.
        auto memory = openContainer(StoreDescription::inMemoryPath);
        EXPECT_TRUE(memory->coordinator()->isInMemory());
        makeClipping(*memory->viewContext(), QStringLiteral("in memory"), at(5));
        memory->viewContext()->save();
        EXPECT_EQ(memory->viewContext()->count(FetchRequest(QStringLiteral("Clipping"))), 1);
        // Metadata is a second way to write, apart from saving objects, and must not reach the
        // disk either.
        memory->coordinator()->setMetadata({{QStringLiteral("k"), true}});
    }
    // The current directory belongs to the whole process; later tests would otherwise run in a
    // folder that is deleted with this test.
    QDir::setCurrent(before);
    EXPECT_TRUE(
        QDir(empty.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
    EXPECT_EQ(QFileInfo(QStringLiteral("/dev/null")).size(), 0);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/dev/null-wal")));
}

TEST_F(PersistentStoreTest, FilesThatAreNotOurStoresFailWithClearErrors) {
    const QString text = dir.filePath(QStringLiteral("notes.sqlite"));
    // 49 characters repeated 200 times make 9800 bytes, far more than SQLite's 100-byte header, so
    // the file is rejected for its content and not for being short.
    writeFile(text, QByteArray("These are just some notes, not a database at all.").repeated(200));
    const Error garbage = openError(text);
    EXPECT_TRUE(garbage.is(CocoaError::domain, CocoaError::fileReadCorruptFile)) << garbage.what();
    EXPECT_EQ(garbage.userInfo.value(ErrorKey::filePath).toString(), text);
    // Fatal, since the next line dereferences the pointer. The outer error speaks in Cocoa codes,
    // and the SQLite error that caused it stays reachable underneath.
    ASSERT_NE(garbage.underlying(), nullptr);
    EXPECT_EQ(garbage.underlying()->domain, SqliteError::domain);

    // A valid SQLite database that merely holds someone else's tables: SQLite opens it without
    // complaint, so the refusal has to come from the store's own check and carries a different
    // code from the garbage above.
    const QString foreign = dir.filePath(QStringLiteral("foreign.sqlite"));
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(foreign).constData(), &db);
    sqlite3_exec(db, "CREATE TABLE people (name TEXT); INSERT INTO people VALUES ('Ann')", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
    EXPECT_TRUE(openError(foreign).is(CocoaError::domain, CocoaError::persistentStoreInvalidType));
    // The foreign database is left as it was.
    sqlite3_open(QFile::encodeName(foreign).constData(), &db);
    // Preparing the query fails if the table or its column is gone, so SQLITE_OK shows that both
    // are still there. No callback is needed, as the rows themselves aren't looked at.
    EXPECT_EQ(sqlite3_exec(db, "SELECT name FROM people", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    // The entity has the name of a stored one but other attributes. The store is a genuine one, so
    // what fails is the comparison of version hashes and not the recognition of the file.
    EntityDescription other(QStringLiteral("Clipping"));
    other.addAttribute(QStringLiteral("id"), AttributeType::string);
    EXPECT_TRUE(openError(storePath(), ManagedObjectModel::make({other}))
                    .is(CocoaError::domain, CocoaError::persistentStoreIncompatibleVersionHash));

    const QString missingFolder = dir.filePath(QStringLiteral("no/such/folder/Store.sqlite"));
    // SQLite creates a missing file but not missing folders, so this open fails. The error must
    // still name the path that was asked for.
    const Error missing = openError(missingFolder);
    EXPECT_EQ(missing.domain, CocoaError::domain);
    EXPECT_EQ(missing.userInfo.value(ErrorKey::filePath).toString(), missingFolder);
}

// Failures of the store file itself say what is wrong and in which file, in
// place of the generic "couldn't be completed" text.
TEST_F(PersistentStoreTest, StoreFileFailuresSayWhatIsWrongAndWhere) {
    const QString text = dir.filePath(QStringLiteral("damaged.sqlite"));
    writeFile(text, QByteArray("not a database").repeated(400));
    const Error garbage = openError(text);
    // The words in brackets are SQLite's own message for a file without a valid header; the
    // sentence around them comes from the store code.
    EXPECT_EQ(
        garbage.localizedDescription(),
        QStringLiteral("The store “%1” is damaged or isn’t a database (file is not a database).").arg(text));

    sqlite3* db = nullptr;
    // A healthy connection is enough, because sqlite::error is called directly with each code; a
    // full disk or an I/O error needn't be provoked. It must be open on storePath(), since the
    // connection is all the call gets from which to learn the path.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(storePath()).constData(), &db), SQLITE_OK);
    const struct {
        qint64 code;
        int sqliteCode;
        const char* wording;
    } cases[] = {
        {CocoaError::fileReadCorruptFile, SQLITE_CORRUPT, "is damaged or isn’t a database"},
        {CocoaError::fileReadUnknown, SQLITE_IOERR, "couldn’t be read"},
        {CocoaError::persistentStoreOpen, SQLITE_READONLY, "couldn’t be opened"},
        {CocoaError::persistentStoreSave, SQLITE_FULL, "couldn’t save the changes"},
    };
    for (const auto& c : cases) {
        const Error error = sqlite::error(db, c.sqliteCode, c.code);
        // The comparison stops at the opening bracket, leaving SQLite's own wording open. Passing
        // both arguments in one arg() call keeps a percent sign in the path from being taken for a
        // placeholder.
        EXPECT_TRUE(error.description.startsWith(
            QStringLiteral("The store “%1” %2 (").arg(storePath(), QString::fromUtf8(c.wording))))
            << error.what();
        EXPECT_EQ(error.userInfo.value(ErrorKey::filePath).toString(), storePath());
    }
    // Other codes, and errors that bring their own text, keep theirs.
    EXPECT_TRUE(sqlite::error(db, SQLITE_ERROR, CocoaError::coreData).description.isEmpty());
    EXPECT_EQ(
        sqlite::error(db, SQLITE_FULL, CocoaError::persistentStoreSave, QStringLiteral("Own.")).description,
        QStringLiteral("Own."));
    sqlite3_close(db);
}

// An index in a listing's own directions spares SQLite sorting the listing; an
// index the model no longer declares is dropped when the store opens.
TEST_F(PersistentStoreTest, IndexesFollowTheModelsDirectionsAndStaleOnesGo) {
    container.reset();
    auto entities = historyModel()->entityDescriptions();
    // Counts on Clipping being the first entity. The second list names the properties to index in
    // descending order, which is where the Desc after createdAt in the index name checked below
    // comes from.
    entities.front().addIndex({QStringLiteral("pinboard"), QStringLiteral("createdAt"), QStringLiteral("id")},
                              {QStringLiteral("createdAt")});
    const auto listingModel = ManagedObjectModel::make(std::move(entities));
    const QByteArray listing =
        "SELECT \"_pk\" FROM \"Clipping\" WHERE \"pinboard\" IS NULL ORDER BY \"createdAt\" DESC, \"id\" ASC";
    // Runs one query on a connection of its own and joins the last column of each row with line
    // breaks. For the index query that is the name, for a query plan the readable detail. The
    // checks are EXPECT because ASSERT can't be used in a lambda that returns a value.
    const auto inspect = [&](const char* sql) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(QFile::encodeName(storePath()).constData(), &db), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        QStringList rows;
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows << QString::fromUtf8(reinterpret_cast<const char*>(
                sqlite3_column_text(statement, sqlite3_column_count(statement) - 1))); // a plan's detail
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return rows.join(QLatin1Char('\n'));
    };
    const QByteArray indexes =
        "SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'Clipping'";

    // The returned container is dropped at the end of the statement, so the store is closed again
    // before inspect() looks at it.
    openContainer(storePath(), listingModel);
    EXPECT_TRUE(inspect(indexes).contains(QStringLiteral("Clipping_pinboard_createdAtDesc_id")));
    // With pinboard fixed by IS NULL, the index yields createdAt descending and id ascending, just
    // as the listing asks. SQLite reports a TEMP B-TREE in the plan when it has to sort by itself.
    EXPECT_FALSE(inspect("EXPLAIN QUERY PLAN " + listing).contains(QStringLiteral("TEMP B-TREE")));

    openContainer(storePath(), historyModel());
    const QString left = inspect(indexes);
    // Needed besides the next check: Clipping_pinboard_createdAt is also how the dropped index's
    // name begins, so that check alone would pass with the stale index still there.
    EXPECT_FALSE(left.contains(QStringLiteral("Desc"))) << qPrintable(left);
    EXPECT_TRUE(left.contains(QStringLiteral("Clipping_pinboard_createdAt"))) << qPrintable(left);
    // An index ascending throughout can be read backwards for createdAt descending, but that turns
    // id descending too, so the mixed order needs a sort. This also shows that the earlier plan
    // owed its missing sort to the added index.
    EXPECT_TRUE(inspect("EXPLAIN QUERY PLAN " + listing).contains(QStringLiteral("TEMP B-TREE")));
}

TEST_F(PersistentStoreTest, ExternalStorageHintDoesNotChangeCompatibility) {
    makeClipping(view(), QStringLiteral("x"), at(1));
    view().save();
    container.reset();
    // A model with another version hash makes opening throw, so an open that doesn't throw is the
    // whole check.
    EXPECT_NO_THROW(openContainer(storePath(), historyModelWithExternalStorage()));
}

// An attribute that keeps hexadecimal text as bytes: lower-case hexadecimal
// text of even length is stored as the bytes it spells, any other text as
// text, and every value reads, matches and sorts as its text, in SQL as in
// memory. A store opened without the hint gets its text back, and with it again
// its bytes.
TEST_F(PersistentStoreTest, HexTextKeptAsBytesReadsAndComparesAsText) {
    container.reset();
    auto entities = historyModel()->entityDescriptions();
    entities.front().setStoresHexAsBytes(QStringLiteral("checksum"));
    const auto hexModel = ManagedObjectModel::make(std::move(entities));
    // 8 + 56 = 64 digits, or 32 bytes. The first two bytes are 00 and ff: a zero byte, and one
    // that never occurs in valid UTF-8.
    const QString digest = QStringLiteral("00ff10ab") + QString(56, QLatin1Char('7'));
    // Each value with the storage class SQLite should report for it. The empty string is text and
    // not null, while the invalid QVariant is null. A row's position here is also its textContent,
    // which keeps expected and fetched rows aligned; as that sorts as text, it works up to ten
    // values, because "10" would come before "2".
    const QList<std::pair<QVariant, const char*>> values{
        {digest, "blob"},
        {QStringLiteral("00ff"), "blob"},
        {QStringLiteral("0000"), "blob"},
        {QStringLiteral("ABCDEF"), "text"}, // upper case
        {QStringLiteral("abc"), "text"},    // odd length
        {QStringLiteral("ff zz"), "text"},
        {QString(""), "text"},
        {QVariant(), "null"},
    };
    // Asks SQLite for the storage class of each saved row, past the store code that turns bytes
    // back into text. Ordering by _pk matches the order of values as long as keys are handed out
    // in the order of insertion.
    const auto storedTypes = [&] {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(QFile::encodeName(storePath()).constData(), &db), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT typeof(checksum) FROM Clipping ORDER BY _pk", -1, &statement, nullptr);
        QStringList types;
        while (sqlite3_step(statement) == SQLITE_ROW)
            types << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return types;
    };
    QStringList hexTypes;
    QStringList textTypes;
    for (const auto& [value, type] : values) {
        hexTypes << QString::fromLatin1(type);
        // Without the hint the expected blobs become text; text and null stay as they are.
        textTypes << QString::fromLatin1(qstrcmp(type, "blob") == 0 ? "text" : type);
    }
    // The quotes keep an empty string, shown as "", apart from a missing value, shown as nil.
    const auto label = [](const QVariant& value) {
        return value.isValid() ? QLatin1Char('"') + value.toString() + QLatin1Char('"')
                               : QStringLiteral("nil");
    };
    // Reads the column in three ways, as objects, as dictionaries and as raw rows, and expects the
    // original text from each.
    const auto checkReads = [&](ManagedObjectContext& context) {
        // Forgets the objects the context already holds, so that the values come from the store
        // and not from what was just set.
        context.reset();
        FetchRequest request(QStringLiteral("Clipping"));
        request.sortDescriptors = {{QStringLiteral("textContent"), true}};
        const auto objects = context.fetch(request);
        ASSERT_EQ(objects.size(), values.size());
        // From here on the request fetches checksum alone, which makes it column 0 of each row
        // below.
        request.propertiesToFetch = {QStringLiteral("checksum")};
        const auto dictionaries = context.fetchDictionaries(request);
        QStringList rows;
        context.fetchRows(request, [&](const ManagedObjectContext::FetchedRow& row) {
            rows << (row.isNull(0) ? QStringLiteral("nil")
                                   : QLatin1Char('"') + *row.text(0) + QLatin1Char('"'));
        });
        for (qsizetype i = 0; i < values.size(); ++i) {
            EXPECT_EQ(label(objects[i]->value(u"checksum")), label(values[i].first));
            EXPECT_EQ(label(dictionaries[i].value(QStringLiteral("checksum"))), label(values[i].first));
            EXPECT_EQ(rows.value(i), label(values[i].first));
        }
    };

    container = openContainer(storePath(), hexModel);
    for (qsizetype i = 0; i < values.size(); ++i) {
        ManagedObject* clipping = view().insertNewObject(u"Clipping");
        clipping->setValue(u"textContent", QString::number(i));
        clipping->setValue(u"checksum", values[i].first);
    }
    view().save();
    EXPECT_EQ(storedTypes(), hexTypes);
    checkReads(view());

    // SQL on the saved rows and the same values unsaved, in memory, agree.
    QVariantList many{digest, QStringLiteral("abc"), QStringLiteral("0000")};
    for (int i = 0; i < 70; ++i)
        many << QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0')); // a long list is bound as one
    // Each predicate runs both as SQL and in memory, and the two must pick the same values.
    // Ordering is the delicate part: SQLite puts any blob after any text, so comparing the stored
    // bytes of 0000 directly with the text b would make them greater, although the text 0000 sorts
    // before b. The list of 73 mixes both forms: abc stays text, while entries such as 0000001a (i
    // = 26) can be kept as bytes.
    const QList<std::pair<const char*, Predicate>> cases{
        {"== digest", Key("checksum") == digest},
        {"== 00ff", Key("checksum") == QStringLiteral("00ff")},
        {"== ABCDEF", Key("checksum") == QStringLiteral("ABCDEF")},
        {"== abcdef", Key("checksum") == QStringLiteral("abcdef")},
        {"== empty", Key("checksum") == QString("")},
        {"!= 00ff", Key("checksum") != QStringLiteral("00ff")},
        {"> 00ff", Key("checksum") > QStringLiteral("00ff")},
        {"<= 0000", Key("checksum") <= QStringLiteral("0000")},
        {"< b", Key("checksum") < QStringLiteral("b")},
        {"in short list", Key("checksum").in({QStringLiteral("00ff"), QStringLiteral("abc")})},
        {"in long list", Key("checksum").in(many)},
        {"contains ff", Key("checksum").contains(QStringLiteral("ff"))},
        {"contains[cd] FF",
         Key("checksum").contains(QStringLiteral("FF"), Predicate::caseDiacriticInsensitive)},
        {"beginswith 00", Key("checksum").beginsWith(QStringLiteral("00"))},
        {"nil", Key("checksum").isNil()},
    };
    auto other = container->newBackgroundContext();
    // Inserts the same eight values again without saving them. One fetch then returns saved rows
    // matched by SQL along with unsaved objects matched in memory.
    other->performAndWait([&] {
        for (qsizetype i = 0; i < values.size(); ++i) {
            ManagedObject* clipping = other->insertNewObject(u"Clipping");
            clipping->setValue(u"checksum", values[i].first);
        }
        for (const auto& [name, predicate] : cases) {
            FetchRequest request(QStringLiteral("Clipping"));
            request.predicate = predicate;
            QStringList bySql;
            QStringList inMemory;
            // isInserted() tells the two halves apart: it is true for the objects added above and
            // false for those read from the store.
            for (ManagedObject* object : other->fetch(request))
                (object->isInserted() ? inMemory : bySql).append(label(object->value(u"checksum")));
            // The request asks for no order, so both lists are sorted before they are compared.
            bySql.sort();
            inMemory.sort();
            EXPECT_EQ(bySql, inMemory) << name;
        }
    });
    // Drops the unsaved copies with their context, ahead of the container. The store keeps its
    // eight rows, which the size check in checkReads relies on.
    other.reset();

    // Without the hint the text comes back; with it, the bytes again.
    container.reset();
    container = openContainer(storePath(), historyModel());
    // Checked straight after opening, before any fetch or save: opening alone has to convert the
    // stored values. The next round checks the way back likewise.
    EXPECT_EQ(storedTypes(), textTypes);
    checkReads(view());
    container.reset();
    container = openContainer(storePath(), hexModel);
    EXPECT_EQ(storedTypes(), hexTypes);
    checkReads(view());
}

TEST_F(PersistentStoreTest, MetadataIsReadableWithoutOpeningAndSetPerStore) {
    // A reference into the container, not to be used once the loop below has reset it; that is why
    // the identifier is copied out beforehand.
    auto& coordinator = *container->coordinator();
    QVariantMap metadata = coordinator.metadata();
    EXPECT_EQ(metadata.value(QStringLiteral("NSStoreUUID")).toString(),
              uuidString(coordinator.storeIdentifier()));
    metadata.insert(QStringLiteral("BrovikArchiveInlineBinaryData"), true);
    // The store's identity can't be changed through metadata: the reads below expect the original
    // identifier next to the newly added key.
    metadata.insert(QStringLiteral("NSStoreUUID"), QStringLiteral("not allowed to change"));
    coordinator.setMetadata(metadata);
    const QString identifier = uuidString(coordinator.storeIdentifier());

    // Read while the store is open, and again after it is closed.
    for (int round = 0; round < 2; ++round) {
        const QVariantMap read = PersistentStoreCoordinator::metadataForStore(storePath());
        EXPECT_EQ(read.value(QStringLiteral("BrovikArchiveInlineBinaryData")), QVariant(true));
        EXPECT_EQ(read.value(QStringLiteral("NSStoreUUID")).toString(), identifier);
        // Closes the store after the first round; in the second the pointer is already empty and
        // nothing happens.
        container.reset();
    }

    const QString text = dir.filePath(QStringLiteral("text.sqlite"));
    writeFile(text, QByteArray(4096, 'x'));
    // Returns a default Error if nothing is thrown and records no failure itself, so the code
    // checks on the result have to notice it.
    auto metadataError = [](const QString& path) {
        try {
            PersistentStoreCoordinator::metadataForStore(path);
        } catch (const Error& e) {
            return e;
        }
        return Error();
    };
    EXPECT_TRUE(metadataError(text).is(CocoaError::domain, CocoaError::fileReadCorruptFile));
    EXPECT_TRUE(metadataError(dir.filePath(QStringLiteral("none.sqlite")))
                    .is(CocoaError::domain, CocoaError::fileReadNoSuchFile));
    // Opening a path with SQLite's default flags creates the file; asking for metadata must not
    // leave one behind.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("none.sqlite"))));
}

TEST_F(PersistentStoreTest, DestroyingRemovesTheFileAndItsCompanions) {
    makeClipping(view(), QStringLiteral("x"), at(1));
    view().save();
    container.reset();
    // A store that was closed normally may have no companions left, so these are planted to give
    // destroyStore something to remove.
    writeFile(storePath() + QStringLiteral("-journal"), "j");
    writeFile(storePath() + QStringLiteral("-wal"), "w");
    // Shows that removal goes by the store's file names and doesn't clear the folder.
    writeFile(dir.filePath(QStringLiteral("unrelated.txt")), "keep");

    PersistentStoreCoordinator::destroyStore(storePath());
    // The empty suffix stands for the store file itself.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        EXPECT_FALSE(QFileInfo::exists(storePath() + QLatin1String(suffix))) << suffix;
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("unrelated.txt"))));
    EXPECT_NO_THROW(PersistentStoreCoordinator::destroyStore(storePath())); // nothing left: fine

    // A new store at the same place starts empty with a new identity.
    container = openContainer(storePath());
    EXPECT_EQ(view().count(FetchRequest(QStringLiteral("Clipping"))), 0);
}

// The container and its context outlive the store here. A fetch has to throw
// persistentStoreOperation and not pass off the missing store as an empty result.
TEST_F(PersistentStoreTest, RemovedStoreRefusesWork) {
    container->coordinator()->removeStore();
    EXPECT_FALSE(container->coordinator()->hasStore());
    try {
        view().fetch(FetchRequest(QStringLiteral("Clipping")));
        FAIL();
    } catch (const Error& e) {
        EXPECT_TRUE(e.is(CocoaError::domain, CocoaError::persistentStoreOperation));
    }
}

TEST(ObjectIDTest, UriFormAndIdentity) {
    auto model = historyModel();
    const auto* clipping = model->entity(u"Clipping");
    const QUuid store = QUuid::createUuid();
    const ObjectID id = ObjectID::permanent(store, clipping, 42);
    // The URI is built from the store identifier, the entity name and the row key after a p, so
    // key 42 ends in /Clipping/p42.
    EXPECT_EQ(id.uriString(), QStringLiteral("x-brovik://%1/Clipping/p42").arg(uuidString(store)));
    // Reading a URI back takes the model, which supplies the entity for the name. A name it
    // doesn't know, such as Nope below, gives nullopt and no exception.
    EXPECT_EQ(ObjectID::fromUri(id.uriRepresentation(), *model), id);
    EXPECT_EQ(ObjectID::fromUri(QUrl(QStringLiteral("x-brovik://%1/Nope/p1").arg(uuidString(store))), *model),
              std::nullopt);

    // Made from the same store and entity, yet each call gives a distinct ID, so that several
    // unsaved objects can be told apart.
    const ObjectID a = ObjectID::makeTemporary(store, clipping);
    const ObjectID b = ObjectID::makeTemporary(store, clipping);
    EXPECT_TRUE(a.isTemporary());
    EXPECT_NE(a, b);
    EXPECT_NE(a.uriString(), b.uriString());
    EXPECT_TRUE(a.uriString().contains(QStringLiteral("/Clipping/t")));
    // A temporary ID can be written as a URI but not read back.
    EXPECT_EQ(ObjectID::fromUri(a.uriRepresentation(), *model), std::nullopt);

    QHash<ObjectID, int> hash{{id, 1}, {a, 2}};
    std::unordered_map<ObjectID, int> map{{id, 1}, {a, 2}};
    // Looks up with a newly built ID: equality and hash must depend on the content and not on the
    // instance. The std::unordered_map checks the same for std::hash.
    EXPECT_EQ(hash.value(ObjectID::permanent(store, clipping, 42)), 1);
    EXPECT_EQ(map.at(a), 2);
    // Store and key are equal here; the entity alone makes the difference.
    EXPECT_NE(ObjectID::permanent(store, model->entity(u"Pinboard"), 42), id);
}

// IDs share one copy of each store identifier: IDs made anywhere (another
// thread included) for the same store are equal, other stores' are not.
TEST(ObjectIDTest, EachIDKeepsItsOwnStore) {
    auto model = historyModel();
    const auto* clipping = model->entity(u"Clipping");
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    const ObjectID a = ObjectID::permanent(first, clipping, 7);
    const ObjectID b = ObjectID::permanent(second, clipping, 7);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.storeIdentifier(), first);
    EXPECT_EQ(b.storeIdentifier(), second);
    // Unequal IDs must be ordered one way or the other, or sorted containers would take them for
    // duplicates.
    EXPECT_TRUE(a < b || b < a);

    ObjectID elsewhere;
    // Going through text gives a separately built but equal QUuid. The join() comes before
    // elsewhere is read, so the two threads never touch it at the same time.
    std::thread([&] { elsewhere = ObjectID::permanent(QUuid(first.toString()), clipping, 7); }).join();
    EXPECT_EQ(elsewhere, a);
    EXPECT_EQ(elsewhere.hash(), a.hash());

    const ObjectID temporary = ObjectID::makeTemporary(second, clipping);
    EXPECT_TRUE(temporary.isTemporary());
    EXPECT_EQ(temporary.storeIdentifier(), second);
    EXPECT_FALSE(b.isTemporary());

    EXPECT_TRUE(ObjectID().storeIdentifier().isNull());
    // Null parts give the same ID as the default constructor. A temporary ID without a store, as
    // below, still counts as temporary.
    EXPECT_EQ(ObjectID::permanent(QUuid(), nullptr, 0), ObjectID());
    const ObjectID noStore = ObjectID::makeTemporary(QUuid(), clipping);
    EXPECT_TRUE(noStore.isTemporary());
    EXPECT_TRUE(noStore.storeIdentifier().isNull());
}

TEST(ManagedObjectModelTest, RejectsMalformedModelsAndHashesWhatFilesDependOn) {
    // Returns the code of the error make() throws, or 0 if the model is accepted.
    auto makeError = [](std::vector<EntityDescription> entities) {
        try {
            ManagedObjectModel::make(std::move(entities));
        } catch (const Error& e) {
            return e.code;
        }
        return qint64(0);
    };
    EntityDescription dangling(QStringLiteral("A"));
    // The relationship leads to an entity B that isn't in the list given to make().
    dangling.addToOne(QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("as"));
    EXPECT_EQ(makeError({dangling}), CocoaError::coreData);

    EntityDescription badName(QStringLiteral("A"));
    // The double quote would end a quoted SQL identifier early, so such a name has to be refused
    // before it gets into a statement.
    badName.addAttribute(QStringLiteral("x\"; DROP"), AttributeType::string);
    EXPECT_EQ(makeError({badName}), CocoaError::coreData);

    EntityDescription badDefault(QStringLiteral("A"));
    // The default is text that can't be read as a number, for an int64 attribute.
    badDefault.addAttribute(QStringLiteral("n"), AttributeType::int64, false, QStringLiteral("seven"));
    EXPECT_EQ(makeError({badDefault}), CocoaError::coreData);

    // The external storage hint stays out of the hash, which is what lets a store open with either
    // model.
    EXPECT_EQ(historyModel()->versionHash(), historyModelWithExternalStorage()->versionHash());
    auto entities = historyModel()->entityDescriptions();
    entities.push_back(EntityDescription(QStringLiteral("Extra")));
    const auto extended = ManagedObjectModel::make(entities);
    EXPECT_NE(extended->versionHash(), historyModel()->versionHash());
    // An added entity changes the hash of the model but leaves the column layout of the others
    // alone.
    EXPECT_EQ(extended->entity(u"Clipping")->columns(), historyModel()->entity(u"Clipping")->columns());

    // Binary columns come last in the table layout.
    const auto& clipping = *historyModel()->entity(u"Clipping");
    const auto& columns = clipping.columns();
    // Turns true at the first binary column; from then on a column of another kind fails. The
    // order text, binary, text would fail at the third.
    bool binarySeen = false;
    for (int index : columns) {
        if (clipping.property(index).isBinary())
            binarySeen = true;
        else
            EXPECT_FALSE(binarySeen) << qPrintable(clipping.property(index).name);
    }
}

} // namespace
} // namespace brovik::testing
