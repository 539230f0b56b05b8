// Opening history stores: model variants, store options, locations, errors and
// the view context.
#include "core/model/PersistenceController.h"
#include "core/model/BrovikModel.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/ImageTextIndex.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/support/AppPaths.h"
#include "core/sync/SyncJournal.h"
#include "core/sync/SyncModel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sqlite3.h>

using namespace brovik;

namespace {

const QMap<QString, QString> archivePragmas{{QStringLiteral("journal_mode"), QStringLiteral("DELETE")}};

// Sets only the path and leaves the other options at their defaults, which describe a plain local
// store. Tests that need another kind of store change the returned value before they open it.
PersistenceController::Options at(const QString& path) {
    PersistenceController::Options options;
    options.storeAt = path;
    return options;
}

// Opening happens in the constructor, so a failed opening shows as a thrown Error, which is copied
// out for the caller to inspect. If the store does open, the test is marked as failed and a
// default Error is returned, so the caller's own check still runs. Exceptions of other types pass
// through to the test.
Error openingError(const PersistenceController::Options& options) {
    try {
        PersistenceController controller(options);
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "the store opened";
    return {};
}

// Hidden entries and folders count too, so a side file or a support folder left next to a store
// can't escape a test that expects an exact listing.
QStringList entries(const QString& path) {
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// A fresh data root for tests that use the default store location.
class DataRootScope {
public:
    // The member initialisers run before this body, so the former root is already held in previous
    // when the override replaces it.
    DataRootScope() { AppPaths::setDataRootOverride(dir.path()); }
    // The body of a destructor runs before the members are destroyed, so the former root is back
    // in force before the temporary directory is deleted.
    ~DataRootScope() { AppPaths::setDataRootOverride(previous); }
    QTemporaryDir dir;

private:
    // Must be read through a member initialiser: taken after the constructor's override, it would
    // hold the temporary directory and the destructor would restore a path that is about to
    // vanish.
    QString previous = AppPaths::dataRoot();
};

// Both places where a file could wrongly appear lie inside the scoped root: the default location,
// through the override, and the explicit storeAt path. One listing of the root at the end
// therefore covers both.
TEST(PersistenceControllerTest, InMemoryStoreOpensAtDevNullAndLeavesNoFile) {
    DataRootScope root;
    PersistenceController::Options options;
    options.inMemory = true;
    options.storeAt = root.dir.filePath(QStringLiteral("ignored.sqlite"));
    {
        PersistenceController controller(options);
        const auto& description = controller.container().storeDescription();
        EXPECT_EQ(description.path, QStringLiteral("/dev/null"));
        EXPECT_TRUE(description.persistentHistoryTracking);
        EXPECT_FALSE(description.remoteChangeNotifications);
        EXPECT_TRUE(controller.container().coordinator()->isInMemory());
        // The addresses are compared, so the container must use the shared model instance itself
        // and not an equal copy.
        EXPECT_EQ(&controller.container().model(), BrovikModel::model().get());

        Clipping::create(*controller.viewContext())->populate(ClipContent::text(QStringLiteral("kept")));
        controller.viewContext()->save();
        EXPECT_EQ(controller.viewContext()->count(FetchRequest(Clipping::entityName)), 1);
    }
    // Checked after the inner block has destroyed the controller, so files written while closing
    // would be seen as well.
    EXPECT_TRUE(entries(root.dir.path()).isEmpty());
    // A device is not a regular file to QFileInfo. This would fail if opening the store had put an
    // ordinary file in its place.
    EXPECT_FALSE(QFileInfo(QStringLiteral("/dev/null")).isFile());
}

TEST(PersistenceControllerTest, DefaultStoreIsBrovikSqliteInTheApplicationFolder) {
    DataRootScope root;
    const QString expected = root.dir.filePath(QStringLiteral("Brovik/Brovik.sqlite"));
    EXPECT_EQ(PersistenceController::storeDirectory(), root.dir.filePath(QStringLiteral("Brovik")));
    EXPECT_EQ(PersistenceController::storeURL(), expected);
    // No controller exists yet, so asking for the location must already have created the folder.
    EXPECT_TRUE(QFileInfo(root.dir.filePath(QStringLiteral("Brovik"))).isDir());

    // Removes the folder again, so the controller below has to create it itself before SQLite can
    // create the database file in it.
    QDir(root.dir.filePath(QStringLiteral("Brovik"))).removeRecursively();
    PersistenceController controller;
    EXPECT_EQ(controller.container().storeDescription().path, expected);
    EXPECT_TRUE(QFileInfo(expected).isFile());
    EXPECT_FALSE(controller.usesSyncEngine());
    EXPECT_EQ(controller.container().name(), QStringLiteral("Brovik"));
}

// Given a container path, the store folder is placed below its Library/Application Support and the
// data root plays no part. Only the resulting text is checked, not whether the folder exists.
TEST(PersistenceControllerTest, StoreDirectoryInsideAnAppGroupContainer) {
    EXPECT_EQ(PersistenceController::storeDirectory(QStringLiteral("/srv/group")),
              QStringLiteral("/srv/group/Library/Application Support/Brovik"));
}

TEST(PersistenceControllerTest, ArchiveStoreUsesTheInlineModelAndExactlyItsPragmas) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brovik.sqlite"));
    PersistenceController::Options options = at(path);
    options.pragmas = archivePragmas;
    options.inlineArchiveData = true;
    {
        PersistenceController controller(options);
        EXPECT_EQ(&controller.container().model(), BrovikModel::inlineModel().get());
        EXPECT_FALSE(controller.usesSyncEngine());
        const auto& description = controller.container().storeDescription();
        EXPECT_EQ(description.pragmas, archivePragmas);
        EXPECT_TRUE(description.persistentHistoryTracking);
        EXPECT_FALSE(description.remoteChangeNotifications);

        // A payload of 100,000 bytes makes the inline model matter: the listing below, taken while
        // the store is still open, allows one file only, so neither the image nor a journal may
        // lie beside the database.
        Clipping::create(*controller.viewContext())->populate(ClipContent::image(QByteArray(100'000, 'x')));
        controller.viewContext()->save();
        EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("Brovik.sqlite")});
    }

    // The archive written inline opens with the application's variant as well.
    PersistenceController reader(at(path));
    EXPECT_EQ(&reader.container().model(), BrovikModel::model().get());
    EXPECT_TRUE(reader.container().storeDescription().pragmas.isEmpty());
    EXPECT_EQ(reader.viewContext()->count(FetchRequest(Clipping::entityName)), 1);
}

// The controller with the sync engine lives in its own block, so its store is closed before the
// same path is tried again with plain options. That second attempt must fail on the content of the
// file, not on a store still being open.
TEST(PersistenceControllerTest, SyncStoreOpensWithTheSyncModelAndAJournal) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brovik.sqlite"));
    PersistenceController::Options options = at(path);
    options.syncEngine = true;
    {
        PersistenceController controller(options);
        EXPECT_TRUE(controller.usesSyncEngine());
        EXPECT_NE(controller.syncJournal(), nullptr);
        EXPECT_EQ(&controller.container().model(), SyncModel::model().get());
        EXPECT_TRUE(controller.container().storeDescription().remoteChangeNotifications);
    }
    // The file is a sync store: it does not open as a plain history store.
    EXPECT_THROW(PersistenceController{at(path)}, Error);
}

// Images and files are listed by their type (text recognition, thumbnails). An
// index by type finds them without reading every other clipping: read through
// the reading connections' map of the file, those pages would stay resident.
TEST(PersistenceControllerTest, ListingsOfOneTypeReadOnlyThatType) {
    QTemporaryDir dir;
    // Both kinds of store must have the index. Each gets its own file, because a file made for one
    // model is refused when opened for the other.
    for (const bool syncEngine : {false, true}) {
        const QString path =
            dir.filePath(syncEngine ? QStringLiteral("sync.sqlite") : QStringLiteral("local.sqlite"));
        PersistenceController::Options options = at(path);
        options.syncEngine = syncEngine;
        PersistenceController controller(options);
        // A separate connection reads the schema the controller has just created. The query plan
        // depends on that schema, so no clippings need to be stored first.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        for (const char* listing : {"SELECT _pk, createdAt, checksum FROM Clipping WHERE typeRaw = ?",
                                    "SELECT _pk FROM Clipping WHERE typeRaw = ? ORDER BY createdAt DESC"}) {
            sqlite3_stmt* statement = nullptr;
            // EXPLAIN QUERY PLAN returns the steps SQLite would take instead of running the query,
            // so the placeholder can stay unbound.
            ASSERT_EQ(sqlite3_prepare_v2(db, (QByteArray("EXPLAIN QUERY PLAN ") + listing).constData(), -1,
                                         &statement, nullptr),
                      SQLITE_OK)
                << sqlite3_errmsg(db);
            // Column 3 of each plan row is the readable description of one step, such as a search,
            // a scan or a temporary tree used for sorting.
            QStringList plan;
            while (sqlite3_step(statement) == SQLITE_ROW)
                plan << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)));
            sqlite3_finalize(statement);
            // Found by type; sorting the few found by date is cheap, scanning is not.
            const QString steps = plan.join(QLatin1Char('\n'));
            // The first step must be a search bound by typeRaw. The pattern stops before the
            // closing bracket, so an index that goes on with further columns also passes, and an
            // extra sorting step is allowed. An empty plan fails too, since value(0) then gives an
            // empty string.
            EXPECT_TRUE(plan.value(0).startsWith(QStringLiteral("SEARCH Clipping USING")) &&
                        plan.value(0).contains(QStringLiteral("(typeRaw=?")) &&
                        !steps.contains(QStringLiteral("SCAN")))
                << listing << ": " << qPrintable(steps);
        }
        sqlite3_close(db);
    }
}

// Stores made before the checksum lost its own index hold that index, and
// their checksums as 64 characters of text: opening drops the index and keeps
// each checksum as its 32 bytes, every clipping reads the same values, and
// duplicates are still found through the index by kind and checksum, never by
// reading the whole history.
TEST(PersistenceControllerTest, StoresOfTheFormerLayoutOpenAndDuplicatesAreStillFoundByIndex) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    const QStringList texts{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")};
    // Builds the same request for a given text each time, so capturing it again after reopening is
    // a true duplicate of the first capture.
    const auto copy = [](const QString& text) {
        return CaptureRequest{ClipContent::text(text), QStringLiteral("Editor"),
                              QStringLiteral("org.example.editor")};
    };
    {
        // Creates the three rows with the current layout and then closes the store. The rows are
        // turned into the former layout directly in SQL afterwards.
        PersistenceController controller(at(path));
        ClippingStore store(controller.viewContext(), std::make_shared<ImageTextIndex>());
        for (const QString& text : texts)
            ASSERT_TRUE(store.captureChecked(copy(text)));
    }
    // Runs a step on its own connection while no controller has the store open. An ASSERT that
    // fails inside the step leaves only that lambda, so the connection is still closed and the
    // test goes on.
    const auto withDatabase = [&](const std::function<void(sqlite3*)>& use) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        use(db);
        sqlite3_close(db);
    };
    // Looks the index up by name in the schema table, giving 1 while it exists and 0 once it has
    // been dropped.
    const auto indexCount = [](sqlite3* db) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema WHERE name = 'Clipping_checksum'", -1,
                           &statement, nullptr);
        sqlite3_step(statement);
        const int count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        return count;
    };
    // Gives one entry per row made of the storage type and the length, such as "blob 32" or "text
    // 64". SQLite counts bytes for a blob and characters for text, so the two forms can't be
    // confused.
    const auto checksumForms = [](sqlite3* db) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT typeof(checksum), length(checksum) FROM Clipping", -1, &statement,
                           nullptr);
        QStringList forms;
        while (sqlite3_step(statement) == SQLITE_ROW)
            forms << QStringLiteral("%1 %2")
                         .arg(QString::fromUtf8(
                             reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))))
                         .arg(sqlite3_column_int(statement, 1));
        sqlite3_finalize(statement);
        return forms;
    };
    // The layout earlier versions made.
    withDatabase([&](sqlite3* db) {
        ASSERT_EQ(sqlite3_exec(db, "CREATE INDEX \"Clipping_checksum\" ON \"Clipping\" (\"checksum\")",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(indexCount(db), 1);
        // Confirms the starting point: a new store already holds 32-byte blobs, so the text form
        // checked further down comes from the update alone.
        EXPECT_EQ(checksumForms(db), QStringList(texts.size(), QStringLiteral("blob 32")));
        // hex writes two digits for each byte, so 32 bytes become 64 characters, and lower puts
        // them in lower case. Dropping _brovik_hexbytes as well means that the next opening
        // doesn't find that table either.
        ASSERT_EQ(sqlite3_exec(db,
                               "UPDATE Clipping SET checksum = lower(hex(checksum)); "
                               "DROP TABLE _brovik_hexbytes",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(checksumForms(db), QStringList(texts.size(), QStringLiteral("text 64")));
    });
    {
        // Opening is what converts the file, so the capture that follows already looks for its
        // duplicate among converted checksums.
        PersistenceController controller(at(path));
        ClippingStore store(controller.viewContext(), std::make_shared<ImageTextIndex>());
        // A copy of a stored text refreshes it instead of adding another.
        ASSERT_TRUE(store.captureChecked(copy(texts.first())));
        // With three texts stored and one captured again, three checksums must come back. A
        // duplicate that was missed would add a fourth, and a badly converted value would differ
        // from the one computed afresh from the text.
        QStringList stored;
        for (ManagedObject* object : controller.viewContext()->fetch(FetchRequest(Clipping::entityName)))
            stored << Clipping::cast(object)->checksum().value_or(QString());
        QStringList expected;
        for (const QString& text : texts)
            expected << ClipContent::text(text).checksum();
        // The fetch asks for no order, so both lists are sorted before they are compared.
        stored.sort();
        expected.sort();
        EXPECT_EQ(stored, expected);
    }
    // The controller is closed by now, so this reads what the conversion left in the file and not
    // what a context holds in memory.
    withDatabase([&](sqlite3* db) {
        EXPECT_EQ(indexCount(db), 0);
        EXPECT_EQ(checksumForms(db), QStringList(texts.size(), QStringLiteral("blob 32")));
        // The first lookup is for one kind and one checksum, the second for several of each. Both
        // must be able to use the combined index.
        for (const char* lookup :
             {"SELECT _pk FROM Clipping WHERE typeRaw = ? AND checksum = ?",
              "SELECT _pk FROM Clipping WHERE typeRaw IN (?, ?) AND checksum IN (?, ?, ?)"}) {
            sqlite3_stmt* statement = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db, (QByteArray("EXPLAIN QUERY PLAN ") + lookup).constData(), -1,
                                         &statement, nullptr),
                      SQLITE_OK);
            QStringList plan;
            while (sqlite3_step(statement) == SQLITE_ROW)
                plan << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)));
            sqlite3_finalize(statement);
            const QString steps = plan.join(QLatin1Char('\n'));
            // SQLite describes an IN constraint on an index column as "=?" too, so one expected
            // text fits both lookups. It requires both columns to narrow the search: with typeRaw
            // alone, every clipping of that kind would be read.
            EXPECT_TRUE(steps.contains(QStringLiteral(
                            "Clipping_typeRaw_checksum_createdAt (typeRaw=? AND checksum=?)")) &&
                        !steps.contains(QStringLiteral("SCAN")))
                << lookup << ": " << qPrintable(steps);
        }
    });
}

// A refused file is left byte for byte as it was: in particular it is not
// switched to write-ahead logging before the checks refuse it.
TEST(PersistenceControllerTest, FilesThatAreNotStoresOfOursAreRefusedUntouched) {
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.sqlite"));
    {
        // 8192 bytes of the same letter lack the header every SQLite database begins with, so this
        // file fails as corrupt before any table can be looked up.
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'z'));
    }
    // Makes a valid SQLite file with the given schema and returns its path. EXPECT is used because
    // ASSERT can't be used in a function that returns a value.
    auto database = [&](const QString& name, const char* sql) {
        const QString path = dir.filePath(name);
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        return path;
    };
    // A sound database without the store's metadata table, so it is refused for its type and not
    // as corrupt.
    const QString foreign = database(QStringLiteral("other.sqlite"), "CREATE TABLE people (name TEXT)");
    const QString otherModel = dir.filePath(QStringLiteral("sync.sqlite"));
    {
        PersistenceController::Options options = at(otherModel);
        options.syncEngine = true;
        options.pragmas = archivePragmas; // a rollback journal, so a switch to WAL would show
        PersistenceController controller(options);
    }
    // Here the metadata table exists, but its content can't be used. The expected code is the same
    // as for a database with no such table.
    const QString badMetadata = database(QStringLiteral("metadata.sqlite"),
                                         "CREATE TABLE _brovik_metadata (id INTEGER PRIMARY KEY, plist TEXT);"
                                         "INSERT INTO _brovik_metadata VALUES (1, '[[[[[[[[[[');");
    const struct {
        QString path;
        qint64 code;
    } cases[] = {
        {text, CocoaError::fileReadCorruptFile},
        {foreign, CocoaError::persistentStoreInvalidType},
        {otherModel, CocoaError::persistentStoreIncompatibleVersionHash},
        {badMetadata, CocoaError::persistentStoreInvalidType},
    };
    // Each file is read in full before and after the failed opening. It is closed in between, so
    // the test holds no handle on it while the controller tries.
    for (const auto& c : cases) {
        QFile file(c.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        const Error error = openingError(at(c.path));
        EXPECT_TRUE(error.is(CocoaError::domain, c.code)) << error.what();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before) << c.path.toStdString();
        EXPECT_FALSE(QFileInfo::exists(c.path + QStringLiteral("-wal"))) << c.path.toStdString();
    }
}

TEST(PersistenceControllerTest, BadPragmaIsTheLoadingError) {
    QTemporaryDir dir;
    PersistenceController::Options options = at(dir.filePath(QStringLiteral("Brovik.sqlite")));
    // The value holds more than a journal mode: placed in a statement as it stands, it would end
    // that statement and start a comment. Opening must fail with the general opening error.
    options.pragmas = QMap<QString, QString>{{QStringLiteral("journal_mode"), QStringLiteral("DELETE; --")}};
    EXPECT_TRUE(openingError(options).is(CocoaError::domain, CocoaError::persistentStoreOpen));
}

TEST(PersistenceControllerTest, ViewContextMergesOtherSavesAndItsOwnValuesWinConflicts) {
    QTemporaryDir dir;
    PersistenceController controller(at(dir.filePath(QStringLiteral("Brovik.sqlite"))));
    auto& view = *controller.viewContext();
    EXPECT_TRUE(view.automaticallyMergesChangesFromParent());
    EXPECT_EQ(view.mergePolicy(), ManagedObjectContext::MergePolicy::mergeByPropertyObjectTrump);

    Clipping* clipping = Clipping::create(view);
    clipping->populate(ClipContent::text(QStringLiteral("first")));
    clipping->setTitle(QStringLiteral("mine"));
    view.save();
    const ObjectID id = clipping->objectID();

    // performAndWait returns only when the block is done, so the worker's save is complete before
    // the view starts waiting for it.
    auto worker = controller.container().newBackgroundContext();
    worker->performAndWait([&] {
        auto* other = Clipping::cast(worker->existingObject(id));
        other->setTitle(QStringLiteral("theirs"));
        other->setSourceAppName(QStringLiteral("Worker"));
        worker->save();
    });
    // The merge arrives on the main queue.
    QDeadlineTimer deadline(5000);
    // Events are processed in short turns until the worker's value shows up or five seconds pass.
    // Without them a merge queued for this thread would not be delivered. After a timeout the loop
    // just ends and the expectations below report the failure.
    while (clipping->sourceAppName() != QStringLiteral("Worker") && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(clipping->sourceAppName(), QStringLiteral("Worker"));
    // The view had no unsaved edit of the title, so nothing conflicts and the worker's value
    // replaces "mine".
    EXPECT_EQ(clipping->title(), QStringLiteral("theirs"));

    // A change made elsewhere after the view read the row, against a local edit.
    clipping->setTitle(QStringLiteral("mine again"));
    worker->performAndWait([&] {
        auto* other = Clipping::cast(worker->existingObject(id));
        other->setTitle(QStringLiteral("theirs again"));
        other->setSourceBundleID(QStringLiteral("org.example.worker"));
        worker->save();
    });
    // No events are processed between the worker's save and this one, so the view saves its edit
    // against a row that has changed since it was read. This is the conflict the merge policy has
    // to settle.
    view.save();
    worker->performAndWait([&] {
        // Drops the values the worker still holds from its own save, so the checks below see what
        // is in the store.
        worker->refreshAllObjects();
        auto* stored = Clipping::cast(worker->existingObject(id));
        // Conflicts are settled for each property: the title was edited on both sides and the
        // view's value wins, while the bundle ID was changed by the worker alone and survives the
        // view's save.
        EXPECT_EQ(stored->title(), QStringLiteral("mine again"));
        EXPECT_EQ(stored->sourceBundleID(), QStringLiteral("org.example.worker"));
    });
}

// Blankness decides only whether the built-in identifier is used. A declared value with any
// visible text comes back unchanged, so " group.org.example " keeps both of its spaces.
TEST(PersistenceControllerTest, DeclaredAppGroupIsUsedUntrimmedUnlessItIsBlank) {
    const QString builtIn = PersistenceController::builtInAppGroupIdentifier;
    const struct {
        std::optional<QString> declared;
        QString expected;
    } cases[] = {
        {std::nullopt, builtIn},
        {QString(), builtIn},
        {QStringLiteral("  "), builtIn},
        {QStringLiteral(" \n\t"), builtIn},
        {QStringLiteral(" group.org.example "), QStringLiteral(" group.org.example ")},
        {QStringLiteral("group.org.example"), QStringLiteral("group.org.example")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PersistenceController::resolvedAppGroupIdentifier(c.declared), c.expected)
            << qPrintable(c.declared.value_or(QStringLiteral("<none>")));

    EXPECT_EQ(PersistenceController::appGroupInfoKey, QStringLiteral("BrovikAppGroupIdentifier"));
    EXPECT_FALSE(PersistenceController::cloudKitContainerIdentifier.isEmpty());
    EXPECT_FALSE(builtIn.trimmed().isEmpty());
}

// The first call reads the property and keeps the answer, so the later change to "group.changed"
// has no effect. This needs the call below to be the first in the process, since an earlier one
// would already have fixed another value.
TEST(PersistenceControllerTest, AppGroupIdentifierComesFromTheApplicationOnce) {
    QCoreApplication::instance()->setProperty("BrovikAppGroupIdentifier", QStringLiteral(" group.declared "));
    EXPECT_EQ(PersistenceController::appGroupIdentifier(), QStringLiteral(" group.declared "));
    QCoreApplication::instance()->setProperty("BrovikAppGroupIdentifier", QStringLiteral("group.changed"));
    EXPECT_EQ(PersistenceController::appGroupIdentifier(), QStringLiteral(" group.declared "));
    // Setting an invalid QVariant removes a dynamic property, so the application object is left
    // without it. The identifier already read stays in force for the rest of the process.
    QCoreApplication::instance()->setProperty("BrovikAppGroupIdentifier", QVariant());
}

} // namespace
