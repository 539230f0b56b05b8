// Backup archives: export into a folder, import back, the copier's merging rules,
// refusals, partial copies and archives that are not ours.
#include "core/model/HistoryArchive.h"
#include "core/model/BrovikModel.h"
#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/PersistenceController.h"
#include "core/model/Pinboard.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/support/FileContents.h"
#include "core/sync/SyncMigration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include "tests/support/HostileFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <functional>

using namespace brovik;
namespace hostile = brovik::testing;
namespace Archive = brovik::HistoryArchive;

namespace {

QDateTime at(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(1'700'000'000 + seconds, Qt::UTC);
}

// Runs SQL on a file directly, as another program would.
void runSql(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

qint64 countRows(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    qint64 count = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

// The error an operation threw, or none.
std::optional<Error> thrownBy(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

class HistoryArchiveTest : public ::testing::Test {
protected:
    // A store file on disk, with or without sync bookkeeping.
    std::unique_ptr<PersistenceController> openStore(const QString& name, bool sync = false) {
        PersistenceController::Options options;
        QDir(dir.path()).mkpath(name);
        options.storeAt = path(name + QStringLiteral("/Brovik.sqlite"));
        options.syncEngine = sync;
        return std::make_unique<PersistenceController>(options);
    }

    QString path(const QString& relative) const { return QDir(dir.path()).filePath(relative); }

    static Pinboard* addBoard(ManagedObjectContext& context, const QString& name, qint64 order,
                              std::optional<QUuid> id = QUuid::createUuid()) {
        Pinboard* board = Pinboard::create(context);
        board->setId(id);
        board->setName(name);
        board->setColorARGB(0xFF336699);
        board->setDisplayOrder(order);
        return board;
    }

    static Clipping* addClipping(ManagedObjectContext& context, const ClipContent& content, qint64 seconds,
                                 Pinboard* board = nullptr, std::optional<QUuid> id = QUuid::createUuid()) {
        Clipping* clipping = Clipping::create(context);
        clipping->setId(id);
        clipping->setCreatedAt(at(seconds));
        clipping->populate(content);
        clipping->setTitle(QStringLiteral("title %1").arg(seconds));
        clipping->setSourceAppName(QStringLiteral("Editor"));
        clipping->setSourceBundleID(QStringLiteral("org.example.editor"));
        clipping->setPinboard(board);
        if (board)
            clipping->setOrderInPinboard(seconds);
        return clipping;
    }

    // A history with a bit of everything: clip groups, text, a link, an image,
    // a file with its preview, and group members.
    void fillHistory(ManagedObjectContext& context) {
        Pinboard* work = addBoard(context, QStringLiteral("Work"), 0);
        addBoard(context, QStringLiteral("Empty"), 1);
        addClipping(context, ClipContent::text(QStringLiteral("hello")), 1);
        addClipping(context, ClipContent::text(QStringLiteral("in a group")), 2, work);
        addClipping(context, ClipContent::link(QUrl(QStringLiteral("https://example.org/a"))), 3);
        addClipping(context, ClipContent::image(QByteArray(300'000, '\x7f')), 4, work);
        Clipping* file = addClipping(context, ClipContent::files({QUrl::fromLocalFile("/tmp/a.png")}), 5);
        file->setThumbnailData(QByteArray("jpeg bytes"));
        Clipping* rich = addClipping(context, ClipContent::text(QStringLiteral("rich")), 6);
        rich->setBinaryContent(QByteArray("{\\rtf1 rich}"));
        context.save();
    }

    static std::map<QString, QString> fingerprints(ManagedObjectContext& context) {
        return context.performAndWaitResult([&] { return SyncMigration::fingerprints(context); });
    }

    static qint64 count(ManagedObjectContext& context, const QString& entity) {
        return context.performAndWaitResult([&] { return context.count(FetchRequest(entity)); });
    }

    QTemporaryDir dir;
};

// A full backup restored into an empty store is the same history, and the
// archive is one self-contained file that says so in its metadata.
TEST_F(HistoryArchiveTest, BackupAndRestoreGiveTheSameHistory) {
    auto live = openStore(QStringLiteral("live"));
    fillHistory(*live->viewContext());

    const QString folder = path(QStringLiteral("backup"));
    const Archive::Tally exported = Archive::export_(*live->viewContext(), folder);
    EXPECT_EQ(exported, (Archive::Tally{6, 2, 0}));
    EXPECT_EQ(entries(folder), QStringList{Archive::storeName});
    const QVariantMap metadata =
        PersistentStoreCoordinator::metadataForStore(QDir(folder).filePath(Archive::storeName));
    EXPECT_EQ(metadata.value(Archive::inlineBinaryDataKey), QVariant(true));

    auto restored = openStore(QStringLiteral("restored"));
    const Archive::Tally imported = Archive::import(folder, *restored->viewContext());
    EXPECT_EQ(imported, (Archive::Tally{6, 2, 0}));
    EXPECT_EQ(fingerprints(*restored->viewContext()), fingerprints(*live->viewContext()));
    EXPECT_EQ(fingerprints(*live->viewContext()).size(), 8u);

    // The archive store opens with the inline variant; one without the mark (a
    // closed application store here) with the application's own variant.
    auto archive = Archive::openStore(QDir(folder).filePath(Archive::storeName));
    EXPECT_EQ(&archive->container().model(), BrovikModel::inlineModel().get());
    restored.reset();
    EXPECT_EQ(&Archive::openStore(path(QStringLiteral("restored/Brovik.sqlite")))->container().model(),
              BrovikModel::model().get());
}

TEST_F(HistoryArchiveTest, BatchSizeOfZeroOrLessCopiesOneByOneWithTheSameResult) {
    auto live = openStore(QStringLiteral("live"));
    fillHistory(*live->viewContext());
    const auto expected = fingerprints(*live->viewContext());
    for (int batchSize : {0, -3, 100}) {
        SCOPED_TRACE(batchSize);
        const QString folder = path(QStringLiteral("backup%1").arg(batchSize));
        EXPECT_EQ(Archive::export_(*live->viewContext(), folder, batchSize), (Archive::Tally{6, 2, 0}));
        auto restored = openStore(QStringLiteral("restored%1").arg(batchSize));
        EXPECT_EQ(Archive::import(folder, *restored->viewContext(), batchSize), (Archive::Tally{6, 2, 0}));
        EXPECT_EQ(fingerprints(*restored->viewContext()), expected);
    }
}

// The archive folder is where the live store lives, however it is spelled: the
// folder, the live store and everything beside it stay as they were.
TEST_F(HistoryArchiveTest, ExportIntoTheLiveFolderIsRefusedUnderAnySpelling) {
    auto live = openStore(QStringLiteral("live"));
    fillHistory(*live->viewContext());
    const QString liveFolder = path(QStringLiteral("live"));
    ASSERT_TRUE(QFile::link(liveFolder, path(QStringLiteral("link"))));
    QDir(dir.path()).mkpath(QStringLiteral("other"));
    const QStringList before = entries(liveFolder);
    const auto history = fingerprints(*live->viewContext());

    for (const QString& spelling : {liveFolder, liveFolder + QStringLiteral("/"),
                                    path(QStringLiteral("other/../live/.")), path(QStringLiteral("link"))}) {
        SCOPED_TRACE(spelling.toStdString());
        const auto error = thrownBy([&] { Archive::export_(*live->viewContext(), spelling); });
        ASSERT_TRUE(error);
        const auto failure = Archive::Failure::from(*error);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, Archive::Failure::wouldOverwriteSource);
        EXPECT_TRUE(error->description.startsWith(QStringLiteral("Cannot export into ")));
        EXPECT_EQ(entries(liveFolder), before);
    }
    EXPECT_EQ(fingerprints(*live->viewContext()), history);
    auto reopened = openStore(QStringLiteral("live"));
    EXPECT_EQ(fingerprints(*reopened->viewContext()), history);
}

TEST_F(HistoryArchiveTest, ImportFromTheLiveFolderIsRefusedUnderAnySpelling) {
    auto live = openStore(QStringLiteral("live"));
    fillHistory(*live->viewContext());
    ASSERT_TRUE(QFile::link(path(QStringLiteral("live")), path(QStringLiteral("link"))));
    for (const QString& spelling : {path(QStringLiteral("live")), path(QStringLiteral("link"))}) {
        const auto error = thrownBy([&] { Archive::import(spelling, *live->viewContext()); });
        ASSERT_TRUE(error);
        const auto failure = Archive::Failure::from(*error);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, Archive::Failure::wouldImportFromOpenStore);
        EXPECT_EQ(error->description,
                  QDir::cleanPath(spelling) +
                      QStringLiteral(" is where Brovik's own history lives, not an archive. Choose the "
                                     "folder you exported to."));
    }
    EXPECT_EQ(count(*live->viewContext(), Clipping::entityName), 6);
}

TEST_F(HistoryArchiveTest, EmptyHistoryLeavesThePreviousArchiveUntouched) {
    auto live = openStore(QStringLiteral("live"));
    fillHistory(*live->viewContext());
    const QString folder = path(QStringLiteral("backup"));
    Archive::export_(*live->viewContext(), folder);
    const QByteArray archived = readFileContents(QDir(folder).filePath(Archive::storeName), 1 << 30);

    auto empty = openStore(QStringLiteral("empty"));
    const auto error = thrownBy([&] { Archive::export_(*empty->viewContext(), folder); });
    ASSERT_TRUE(error);
    EXPECT_EQ(Archive::Failure::from(*error), (Archive::Failure{Archive::Failure::nothingToExport, folder}));
    EXPECT_EQ(readFileContents(QDir(folder).filePath(Archive::storeName), 1 << 30), archived);
    EXPECT_EQ(entries(folder), QStringList{Archive::storeName});
}

TEST_F(HistoryArchiveTest, ExportReplacesTheArchiveAndKeepsUnrelatedItems) {
    auto first = openStore(QStringLiteral("first"));
    fillHistory(*first->viewContext());
    const QString folder = path(QStringLiteral("backup"));
    Archive::export_(*first->viewContext(), folder);
    QFile notes(QDir(folder).filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("mine");
    notes.close();
    QDir(folder).mkpath(QStringLiteral("photos"));

    // A history of clip groups only exports too.
    auto second = openStore(QStringLiteral("second"));
    addBoard(*second->viewContext(), QStringLiteral("A"), 0);
    addBoard(*second->viewContext(), QStringLiteral("B"), 1);
    second->viewContext()->save();
    EXPECT_EQ(Archive::export_(*second->viewContext(), folder), (Archive::Tally{0, 2, 0}));

    EXPECT_EQ(entries(folder),
              (QStringList{Archive::storeName, QStringLiteral("notes.txt"), QStringLiteral("photos")}));
    EXPECT_EQ(readFileContents(notes.fileName(), 1 << 30), QByteArray("mine"));
    auto archive = Archive::openStore(QDir(folder).filePath(Archive::storeName));
    EXPECT_EQ(fingerprints(*archive->viewContext()), fingerprints(*second->viewContext()));
    EXPECT_EQ(archive->container().coordinator()->metadata().value(Archive::inlineBinaryDataKey),
              QVariant(true));
}

// The file system refuses to grow the staging store part way through the copy
// (as a full disk would): the export stops with what it had committed, the old
// archive is as it was and no staging folder remains.
TEST_F(HistoryArchiveTest, FailedCopyDiscardsTheExport) {
    auto old = openStore(QStringLiteral("old"));
    addClipping(*old->viewContext(), ClipContent::text(QStringLiteral("old")), 1);
    old->viewContext()->save();
    const QString folder = path(QStringLiteral("backup"));
    Archive::export_(*old->viewContext(), folder);
    const QByteArray archived = readFileContents(QDir(folder).filePath(Archive::storeName), 1 << 30);

    auto live = openStore(QStringLiteral("live"));
    for (int i = 0; i < 4; ++i)
        addClipping(*live->viewContext(), ClipContent::image(QByteArray(400'000, char('a' + i))), i);
    live->viewContext()->save();

    std::optional<Error> error;
    {
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = 600'000; // room for the first image only
        setrlimit(RLIMIT_FSIZE, &limited);
        error = thrownBy([&] { Archive::export_(*live->viewContext(), folder, 1); });
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    ASSERT_TRUE(error);
    const auto partial = Archive::Partial::from(*error);
    ASSERT_TRUE(partial) << error->what();
    EXPECT_EQ(partial->direction, Archive::Partial::Direction::exporting);
    EXPECT_EQ(partial->tally, (Archive::Tally{1, 0, 0}));
    EXPECT_TRUE(error->description.startsWith(
        QStringLiteral("Stopped after transferring 1 clipping and 0 pinboards: ")));
    EXPECT_TRUE(error->description.endsWith(QStringLiteral(
        " Nothing was saved. The export was discarded and the existing archive, if any, is unchanged. "
        "Running it again starts from the beginning, not from where this run stopped.")));
    EXPECT_EQ(readFileContents(QDir(folder).filePath(Archive::storeName), 1 << 30), archived);
    EXPECT_EQ(entries(folder), QStringList{Archive::storeName});
}

// File operations that fail to move the store file in.
class FailingMove final : public Archive::ArchiveFileOperations {
public:
    QStringList contentsOfDirectory(const QString& path) override {
        return Archive::defaultFileOperations().contentsOfDirectory(path);
    }
    bool fileExists(const QString& path) override {
        return Archive::defaultFileOperations().fileExists(path);
    }
    void removeItem(const QString& path) override { Archive::defaultFileOperations().removeItem(path); }
    void moveItem(const QString&, const QString& to) override {
        throw Error(CocoaError::domain, CocoaError::fileWriteUnknown, QStringLiteral("no room for ") + to);
    }
};

TEST_F(HistoryArchiveTest, FailedReplacementLeavesTheStagingFolder) {
    auto live = openStore(QStringLiteral("live"));
    fillHistory(*live->viewContext());
    const QString folder = path(QStringLiteral("backup"));
    FailingMove files;
    const auto error = thrownBy([&] { Archive::export_(*live->viewContext(), folder, 100, files); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, QStringLiteral("no room for ") + QDir(folder).filePath(Archive::storeName));
    const QStringList left = entries(folder);
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left.front().startsWith(Archive::stagingFolderPrefix));
    EXPECT_EQ(left.front().size(), Archive::stagingFolderPrefix.size() + 36);
    EXPECT_EQ(entries(QDir(folder).filePath(left.front())), QStringList{Archive::storeName});
}

TEST_F(HistoryArchiveTest, ImportRefusesAFolderWithoutAnArchive) {
    auto live = openStore(QStringLiteral("live"));
    const QString folder = path(QStringLiteral("nothing here"));
    QDir(dir.path()).mkpath(QStringLiteral("nothing here"));
    const auto error = thrownBy([&] { Archive::import(folder + QStringLiteral("/"), *live->viewContext()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(Archive::Failure::from(*error), (Archive::Failure{Archive::Failure::noArchive, folder}));
    EXPECT_EQ(error->description, QStringLiteral("No Pandelworth archive in ") + folder +
                                      QStringLiteral(". Choose a folder containing Brovik.sqlite."));
}

// Restoring twice, into a plain store and into a sync store (which gives every
// new clipping an identifier): the second restore adds nothing, also for
// clippings archived without an identifier.
TEST_F(HistoryArchiveTest, SecondImportOfTheSameArchiveAddsNothing) {
    auto source = openStore(QStringLiteral("source"));
    ManagedObjectContext& context = *source->viewContext();
    Pinboard* group = addBoard(context, QStringLiteral("No id"), 0, std::nullopt);
    addClipping(context, ClipContent::text(QStringLiteral("no id")), 1, nullptr, std::nullopt);
    addClipping(context, ClipContent::text(QStringLiteral("no id, grouped")), 2, group, std::nullopt);
    Clipping* noDate =
        addClipping(context, ClipContent::text(QStringLiteral("no date")), 3, nullptr, std::nullopt);
    noDate->setCreatedAt(std::nullopt);
    addClipping(context, ClipContent::text(QStringLiteral("with id")), 4);
    context.save();
    const QString folder = path(QStringLiteral("backup"));
    ASSERT_EQ(Archive::export_(context, folder), (Archive::Tally{4, 1, 0}));

    for (const bool sync : {false, true}) {
        SCOPED_TRACE(sync ? "sync store" : "plain store");
        auto destination = openStore(sync ? QStringLiteral("sync") : QStringLiteral("plain"), sync);
        ManagedObjectContext& into = *destination->viewContext();
        EXPECT_EQ(Archive::import(folder, into), (Archive::Tally{4, 1, 0}));
        EXPECT_EQ(Archive::import(folder, into), (Archive::Tally{0, 0, 4}));
        EXPECT_EQ(count(into, Clipping::entityName), 4);
        // The id-less group got an identifier in the archive and is found by it.
        EXPECT_EQ(count(into, Pinboard::entityName), 1);
        FetchRequest grouped(Clipping::entityName);
        grouped.predicate = brovik::Key(QStringLiteral("pinboard")).isNotNil();
        EXPECT_EQ(into.count(grouped), 1);
    }
}

// The copier's keys: duplicates inside the archive, content keys with absent
// values, and display orders kept as they are.
TEST_F(HistoryArchiveTest, CopierMergesByKey) {
    auto source = openStore(QStringLiteral("source"));
    ManagedObjectContext& from = *source->viewContext();
    const QUuid shared = QUuid::createUuid();
    addClipping(from, ClipContent::text(QStringLiteral("first")), 1, nullptr, shared);
    addClipping(from, ClipContent::text(QStringLiteral("same id")), 2, nullptr, shared);
    Clipping* bare = addClipping(from, ClipContent::text(QStringLiteral("bare")), 3, nullptr, std::nullopt);
    bare->setChecksum(std::nullopt);
    bare->setCreatedAt(std::nullopt);
    addBoard(from, QStringLiteral("Third"), 2);
    from.save();

    auto target = openStore(QStringLiteral("target"));
    ManagedObjectContext& into = *target->viewContext();
    addBoard(into, QStringLiteral("Mine"), 2);
    Clipping* present =
        addClipping(into, ClipContent::text(QStringLiteral("other")), 9, nullptr, std::nullopt);
    present->setChecksum(std::nullopt);
    present->setCreatedAt(std::nullopt);
    into.save();

    Archive::RunningTotals totals;
    const Archive::CopyResult result = Archive::copyHistory(from, into, 100, totals);
    EXPECT_EQ(result.created, 1); // "first"; "same id" and "bare" (both keys absent) are skipped
    EXPECT_EQ(result.skipped, 2);
    EXPECT_EQ(result.boards, 1);
    EXPECT_EQ(result.sourceCount, 4);
    EXPECT_EQ(totals.created, 1);

    FetchRequest boards(Pinboard::entityName);
    boards.sortDescriptors = {{QStringLiteral("displayOrder"), true}};
    QList<qint64> orders;
    for (ManagedObject* object : into.fetch(boards))
        orders.append(Pinboard::cast(object)->displayOrder());
    EXPECT_EQ(orders, (QList<qint64>{2, 2}));
}

TEST_F(HistoryArchiveTest, ClippingsAreInsertedByDateThenIdentifier) {
    auto source = openStore(QStringLiteral("source"));
    ManagedObjectContext& from = *source->viewContext();
    const QUuid low = QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000001"));
    const QUuid high = QUuid::fromString(QStringLiteral("F0000000-0000-0000-0000-000000000001"));
    addClipping(from, ClipContent::text(QStringLiteral("late")), 9);
    addClipping(from, ClipContent::text(QStringLiteral("tie high")), 5, nullptr, high);
    addClipping(from, ClipContent::text(QStringLiteral("tie low")), 5, nullptr, low);
    addClipping(from, ClipContent::text(QStringLiteral("early")), 1);
    from.save();

    auto target = openStore(QStringLiteral("target"));
    ManagedObjectContext& into = *target->viewContext();
    QStringList order;
    QObject::connect(&into, &ManagedObjectContext::willSave, [&] {
        for (ManagedObject* object : into.insertedObjects())
            if (Clipping* clipping = Clipping::cast(object))
                order.append(clipping->textContent().value_or(QString()));
    });
    Archive::RunningTotals totals;
    Archive::copyHistory(from, into, 100, totals);
    EXPECT_EQ(order, (QStringList{"early", "tie low", "tie high", "late"}));
}

TEST_F(HistoryArchiveTest, ArchiveWithoutContentIsEmptyButGroupsAloneRestore) {
    auto empty = openStore(QStringLiteral("empty"));
    const QString emptyFolder = path(QStringLiteral("empty archive"));
    QDir(dir.path()).mkpath(QStringLiteral("empty archive"));
    EXPECT_EQ(Archive::writeStagingArchive(*empty->viewContext(),
                                           QDir(emptyFolder).filePath(Archive::storeName), 100)
                  .sourceCount,
              0);

    auto live = openStore(QStringLiteral("live"));
    addClipping(*live->viewContext(), ClipContent::text(QStringLiteral("mine")), 1);
    live->viewContext()->save();
    const auto error = thrownBy([&] { Archive::import(emptyFolder, *live->viewContext()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(Archive::Failure::from(*error),
              (Archive::Failure{Archive::Failure::emptyArchive, emptyFolder}));
    EXPECT_EQ(error->description, QStringLiteral("The archive in ") + emptyFolder +
                                      QStringLiteral(" is empty. There is nothing to restore."));
    EXPECT_EQ(count(*live->viewContext(), Clipping::entityName), 1);

    auto groups = openStore(QStringLiteral("groups"));
    addBoard(*groups->viewContext(), QStringLiteral("A"), 0);
    groups->viewContext()->save();
    Archive::export_(*groups->viewContext(), path(QStringLiteral("groups archive")));
    EXPECT_EQ(Archive::import(path(QStringLiteral("groups archive")), *live->viewContext()),
              (Archive::Tally{0, 1, 0}));
}

// A clipping whose record the sync bookkeeping holds as deleted comes back under
// a replacement identifier, and restoring again finds that copy.
TEST_F(HistoryArchiveTest, TombstonedClippingIsRestoredUnderAReplacementIdentifier) {
    const QUuid archived = QUuid::createUuid();
    auto source = openStore(QStringLiteral("source"));
    addClipping(*source->viewContext(), ClipContent::text(QStringLiteral("deleted since")), 1, nullptr,
                archived);
    source->viewContext()->save();
    const QString folder = path(QStringLiteral("backup"));
    Archive::export_(*source->viewContext(), folder);

    auto live = openStore(QStringLiteral("live"), true);
    ManagedObjectContext& context = *live->viewContext();
    Clipping* doomed =
        addClipping(context, ClipContent::text(QStringLiteral("deleted since")), 1, nullptr, archived);
    context.save();
    context.deleteObject(doomed);
    context.save();

    EXPECT_EQ(Archive::import(folder, context), (Archive::Tally{1, 0, 0}));
    const QList<ManagedObject*> restored = context.fetch(FetchRequest(Clipping::entityName));
    ASSERT_EQ(restored.size(), 1);
    const std::optional<QUuid> replacement = Clipping::cast(restored.front())->id();
    ASSERT_TRUE(replacement);
    EXPECT_NE(*replacement, archived);
    EXPECT_EQ(Archive::import(folder, context), (Archive::Tally{0, 0, 1}));
}

// The destination fails to save the third batch: the clip groups and the first
// two batches stay, the tally counts exactly those, and a second run completes.
TEST_F(HistoryArchiveTest, FailureInTheThirdBatchKeepsTheFirstTwo) {
    auto source = openStore(QStringLiteral("source"));
    Pinboard* board = addBoard(*source->viewContext(), QStringLiteral("G"), 0);
    for (int i = 0; i < 7; ++i)
        addClipping(*source->viewContext(), ClipContent::text(QStringLiteral("c%1").arg(i)), i,
                    i == 0 ? board : nullptr);
    source->viewContext()->save();
    const QString folder = path(QStringLiteral("backup"));
    Archive::export_(*source->viewContext(), folder);

    auto live = openStore(QStringLiteral("live"));
    ManagedObjectContext& context = *live->viewContext();
    auto& coordinator = *live->container().coordinator();
    int saves = 0;
    const int token = coordinator.addWillSaveObserver([&](ManagedObjectContext& saving) {
        if (++saves == 4) // the clip groups, then batches one, two and three
            coordinator.injectSaveConflicts(1, CocoaError::managedObjectMerge, &saving);
    });
    const auto error = thrownBy([&] { Archive::import(folder, context, 2); });
    coordinator.removeWillSaveObserver(token);
    ASSERT_TRUE(error);
    const auto partial = Archive::Partial::from(*error);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->direction, Archive::Partial::Direction::importing);
    EXPECT_EQ(partial->tally, (Archive::Tally{4, 1, 0}));
    EXPECT_EQ(partial->underlying.code, CocoaError::managedObjectMerge);
    EXPECT_TRUE(error->description.endsWith(
        QStringLiteral(" You can try again. Anything already transferred is skipped.")));

    // What the failed batch left in the context is the caller's to discard.
    auto fresh = live->container().newBackgroundContext();
    EXPECT_EQ(count(*fresh, Clipping::entityName), 4);
    EXPECT_EQ(count(*fresh, Pinboard::entityName), 1);
    EXPECT_EQ(Archive::import(folder, *fresh, 2), (Archive::Tally{3, 0, 4}));
}

// Files in the archive's place that are not archives of ours are refused before
// anything is read from them, and the destination is left alone.
TEST_F(HistoryArchiveTest, ForeignOrDamagedFilesAreNotArchives) {
    auto live = openStore(QStringLiteral("live"));
    addClipping(*live->viewContext(), ClipContent::text(QStringLiteral("mine")), 1);
    live->viewContext()->save();

    auto other = openStore(QStringLiteral("app store"));
    addClipping(*other->viewContext(), ClipContent::text(QStringLiteral("theirs")), 1);
    other->viewContext()->save();
    other.reset();
    const auto hostileFile = [](hostile::HostileFile kind) {
        return [kind](const QString& store) { ASSERT_TRUE(hostile::makeHostileFile(kind, store)); };
    };

    const struct {
        const char* name;
        std::function<void(const QString& store)> make;
    } cases[] = {
        {"text file",
         [](const QString& store) {
             QFile file(store);
             file.open(QIODevice::WriteOnly);
             file.write("these are not the clippings you are looking for");
         }},
        {"foreign database",
         [](const QString& store) { runSql(store, "CREATE TABLE t (x); INSERT INTO t VALUES (1);"); }},
        {"application store, not an archive",
         [this](const QString& store) {
             QFile::copy(path(QStringLiteral("app store/Brovik.sqlite")), store);
         }},
        {"archive of another model",
         [this](const QString& store) {
             auto source = openStore(QStringLiteral("model source"));
             addClipping(*source->viewContext(), ClipContent::text(QStringLiteral("x")), 1);
             source->viewContext()->save();
             Archive::writeStagingArchive(*source->viewContext(), store, 100);
             runSql(store,
                    "UPDATE _brovik_metadata SET plist = json_set(plist, '$.BrovikModelHash', 'other')");
         }},
        {"damaged header",
         [this](const QString& store) {
             Archive::writeStagingArchive(*openStore(QStringLiteral("damage source"))->viewContext(), store,
                                          100);
             QFile file(store);
             file.open(QIODevice::ReadWrite);
             file.seek(0);
             file.write(QByteArray(100, '\xEE'));
         }},
        {"truncated archive",
         [this](const QString& store) {
             auto source = openStore(QStringLiteral("truncated source"));
             fillHistory(*source->viewContext());
             Archive::writeStagingArchive(*source->viewContext(), store, 100);
             QFile::resize(store, QFileInfo(store).size() / 2);
         }},
        // What a path may name besides a file: neither hangs the import nor is
        // written into.
        {"fifo", hostileFile(hostile::HostileFile::fifo)},
        {"fifo-link", hostileFile(hostile::HostileFile::fifoLink)},
        {"zero-device-link", hostileFile(hostile::HostileFile::deviceLink)},
        {"sparse-2GiB", hostileFile(hostile::HostileFile::sparse)},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const QString folder = path(QString::fromLatin1(item.name));
        QDir(dir.path()).mkpath(QString::fromLatin1(item.name));
        const QString store = QDir(folder).filePath(Archive::storeName);
        item.make(store);
        const auto listing = [&] {
            return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                          QDir::NoDotAndDotDot);
        };
        const QStringList before = listing();
        const auto error = thrownBy([&] { Archive::import(folder, *live->viewContext()); });
        EXPECT_EQ(listing(), before);
        for (const hostile::HostileFile kind : hostile::allHostileFiles()) {
            if (item.name == std::string_view(hostile::nameOf(kind))) {
                EXPECT_TRUE(hostile::linkTargetIsIntact(kind, store));
            }
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(Archive::Failure::from(*error), (Archive::Failure{Archive::Failure::notAnArchive, store}))
            << error->what();
        EXPECT_EQ(error->description,
                  QStringLiteral("The file Brovik.sqlite in ") + folder +
                      QStringLiteral(" is not a Pandelworth archive, or it is damaged. Choose "
                                     "the folder you exported to."));
    }
    EXPECT_EQ(count(*live->viewContext(), Clipping::entityName), 1);
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Code that an archive file carries (here a trigger planted beside our tables)
// never runs, and an opened archive cannot be written to.
TEST_F(HistoryArchiveTest, ArchiveStoresOpenForReadingWithoutRunningWhatTheyCarry) {
    auto source = openStore(QStringLiteral("source"));
    addClipping(*source->viewContext(), ClipContent::text(QStringLiteral("x")), 1);
    source->viewContext()->save();
    const QString folder = path(QStringLiteral("backup"));
    Archive::export_(*source->viewContext(), folder);
    const QString store = QDir(folder).filePath(Archive::storeName);
    runSql(store,
           "CREATE TABLE planted (x); "
           "CREATE TRIGGER plant AFTER INSERT ON \"Clipping\" BEGIN INSERT INTO planted VALUES (1); END;");
    const QByteArray before = fileBytes(store);

    {
        auto archive = Archive::openStore(store);
        ManagedObjectContext& context = *archive->viewContext();
        addClipping(context, ClipContent::text(QStringLiteral("y")), 2);
        EXPECT_TRUE(thrownBy([&] { context.save(); }));
        Archive::closeStore(*archive);
    }
    EXPECT_EQ(fileBytes(store), before);
    EXPECT_EQ(countRows(store, "SELECT count(*) FROM planted"), 0);

    auto live = openStore(QStringLiteral("live"));
    EXPECT_EQ(Archive::import(folder, *live->viewContext()), (Archive::Tally{1, 0, 0}));
}

// Restoring reads the archive and nothing else: an archive without one of its
// indexes, one in write-ahead-log mode and one the user may only read are
// restored, and each is byte for byte what it was.
TEST_F(HistoryArchiveTest, ImportNeverChangesTheArchive) {
    auto source = openStore(QStringLiteral("source"));
    fillHistory(*source->viewContext());
    const struct {
        const char* name;
        std::function<void(const QString& store)> change;
    } cases[] = {
        {"index missing",
         [](const QString& store) {
             runSql(store, "DROP INDEX IF EXISTS \"Clipping_createdAt\";"
                           "DROP INDEX IF EXISTS \"Clipping_checksum\";");
         }},
        {"write-ahead log", [](const QString& store) { runSql(store, "PRAGMA journal_mode = WAL;"); }},
        {"read-only file",
         [](const QString& store) {
             QFile::setPermissions(store, QFileDevice::ReadOwner | QFileDevice::ReadUser);
         }},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const QString folder = path(QString::fromLatin1(item.name));
        Archive::export_(*source->viewContext(), folder);
        const QString store = QDir(folder).filePath(Archive::storeName);
        item.change(store);
        const QByteArray before = fileBytes(store);
        ASSERT_FALSE(before.isEmpty());

        auto live = openStore(QStringLiteral("live ") + QString::fromLatin1(item.name));
        const auto tally = Archive::import(folder, *live->viewContext());
        EXPECT_EQ(tally.clippings, 6);
        EXPECT_EQ(fileBytes(store), before);
        EXPECT_EQ(fingerprints(*live->viewContext()), fingerprints(*source->viewContext()));
    }
}

// An export that was killed leaves its staging folder with a partial archive;
// the next export that completes removes it, and nothing else: not a folder of
// a running export, nor anything merely named like one.
TEST_F(HistoryArchiveTest, ExportRemovesStagingFoldersThatEarlierExportsLeft) {
    auto live = openStore(QStringLiteral("live"));
    fillHistory(*live->viewContext());
    const QString folder = path(QStringLiteral("backup"));
    QDir(dir.path()).mkpath(QStringLiteral("backup"));
    const QDir archive(folder);
    auto staging = [&](const QString& suffix) {
        const QString name = Archive::stagingFolderPrefix + suffix;
        archive.mkdir(name);
        QFile partial(archive.filePath(name + QStringLiteral("/") + Archive::storeName));
        EXPECT_TRUE(partial.open(QIODevice::WriteOnly));
        partial.write("partial");
        return name;
    };
    const QString killed = staging(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QString running = staging(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QString lowerCase = staging(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower());
    const QString notOurs = staging(QStringLiteral("notes"));
    archive.mkdir(QStringLiteral("photos"));
    // A running export holds a lock on its staging folder.
    const int held = ::open(QFile::encodeName(archive.filePath(running)).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(Archive::export_(*live->viewContext(), folder).clippings, 6);
    ::close(held);
    QStringList expected{Archive::storeName, QStringLiteral("photos"), running, lowerCase, notOurs};
    expected.sort();
    QStringList left = entries(folder);
    left.sort();
    EXPECT_EQ(left, expected);
}

TEST(HistoryArchiveMessagesTest, PartialCountsAndTails) {
    const Error underlying(QStringLiteral("Test"), 7, QStringLiteral("The disk is full."));
    const struct {
        Archive::Tally tally;
        Archive::Partial::Direction direction;
        const char* expected;
    } cases[] = {
        {{1, 1, 5},
         Archive::Partial::Direction::importing,
         "Stopped after transferring 1 clipping and 1 pinboard: The disk is full. You can try again. "
         "Anything "
         "already transferred is skipped."},
        {{0, 2, 0},
         Archive::Partial::Direction::exporting,
         "Stopped after transferring 0 clippings and 2 pinboards: The disk is full. Nothing was saved. The "
         "export "
         "was discarded and the existing archive, if any, is unchanged. Running it again starts from the "
         "beginning, not from where this run stopped."},
    };
    for (const auto& item : cases) {
        const Archive::Partial partial{item.tally, underlying, item.direction};
        const Error error = partial.error();
        EXPECT_EQ(error.description, QString::fromUtf8(item.expected));
        const auto back = Archive::Partial::from(error);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->tally, item.tally);
        EXPECT_EQ(back->direction, item.direction);
        EXPECT_EQ(back->underlying, underlying);
    }
}

TEST(HistoryArchiveMessagesTest, FailureDescriptionsNameThePath) {
    using F = Archive::Failure;
    EXPECT_EQ(
        (F{F::wouldOverwriteSource, "/home/me/live/Brovik.sqlite"}).errorDescription(),
        QStringLiteral("Cannot export into /home/me/live — that is where Brovik's own history lives, and "
                       "writing an archive there would destroy it. Choose a different folder."));
    EXPECT_EQ((F{F::nothingToExport, "/backups/"}).errorDescription(),
              QStringLiteral("There is nothing to export — no clippings and no pinboards were found, so the "
                             "archive in /backups has been left exactly as it was."));
    EXPECT_EQ(F::from(F{F::emptyArchive, "/a"}.error()), (F{F::emptyArchive, "/a"}));
    EXPECT_FALSE(F::from(Error(CocoaError::domain, 1)));
}

} // namespace
