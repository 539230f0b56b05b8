// Thumbnail backfill: which file clippings get a preview, how the others are
// counted, batched saves that release what they saved, and failed saves.
#include "core/model/ThumbnailBackfill.h"
#include "core/model/ClipContent.h"
#include "core/model/Clipping.h"
#include "core/model/PersistenceController.h"
#include "core/objectstore/ManagedObjectContext.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace brovik;
using Tally = ThumbnailBackfill::Tally;

namespace {

// Each test gets its own in-memory store with two contexts. Clippings are made and saved through
// the view context, while the backfill runs on `worker`. What the run stored is then counted or
// read back through a further background context.
class ThumbnailBackfillTest : public ::testing::Test {
protected:
    ThumbnailBackfillTest() {
        PersistenceController::Options options;
        options.inMemory = true;
        controller = std::make_unique<PersistenceController>(options);
        worker = controller->container().newBackgroundContext();
    }

    QString image(const QString& name, int width = 40, int height = 30) {
        const QString file = QDir(dir.path()).filePath(name);
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        EXPECT_TRUE(picture.save(file, "PNG"));
        return file;
    }

    QString textFile(const QString& name) {
        const QString file = QDir(dir.path()).filePath(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("not a picture");
        return file;
    }

    // Builds a file clipping in the view context without saving it, so the test has to call
    // `context().save()` before a run can find it. An empty list is allowed and gives a clipping
    // with no file.
    Clipping* addFiles(const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        Clipping* clipping = Clipping::create(context());
        clipping->setId(QUuid::createUuid());
        clipping->populate(ClipContent::files(urls));
        return clipping;
    }

    ManagedObjectContext& context() { return *controller->viewContext(); }

    // Counts through a new context, so the number reflects what was saved and not values still
    // held by `worker` or the view context.
    qint64 withPreview() {
        FetchRequest request(Clipping::entityName);
        request.predicate = Key(QStringLiteral("thumbnailData")).isNotNil();
        auto reader = controller->container().newBackgroundContext();
        return reader->performAndWaitResult([&] { return reader->count(request); });
    }

    QTemporaryDir dir;
    std::unique_ptr<PersistenceController> controller;
    std::shared_ptr<ManagedObjectContext> worker;
};

TEST_F(ThumbnailBackfillTest, FillsInBatchesAndReleasesWhatItSaved) {
    QList<Clipping*> clippings;
    for (int i = 0; i < 120; ++i)
        clippings.append(addFiles({image(QStringLiteral("p%1.png").arg(i))}));
    context().save();
    QList<ObjectID> ids;
    for (Clipping* clipping : std::as_const(clippings))
        ids.append(clipping->objectID());

    QList<qsizetype> saved;
    // The direct connection runs the handler inside each save, on whichever thread is saving, so
    // `saved` is complete when `run` returns.
    QObject::connect(
        worker.get(), &ManagedObjectContext::didSave, worker.get(),
        [&](std::shared_ptr<const SaveNotification> n) { saved.append(n->updated.size()); },
        Qt::DirectConnection);
    EXPECT_EQ(ThumbnailBackfill::run(*worker, 50, false), (Tally{120, 0, 0, 0}));
    // 120 clippings at a batch size of 50 make two full batches and a last one of 20, each saved
    // separately.
    EXPECT_EQ(saved, (QList<qsizetype>{50, 50, 20}));
    EXPECT_EQ(withPreview(), 120);
    // Nothing the run touched keeps its values in the worker.
    worker->performAndWait([&] {
        for (const ObjectID& id : std::as_const(ids)) {
            ManagedObject* object = worker->registeredObject(id);
            // An object counts as released if it is no longer registered or is registered only as
            // a fault.
            EXPECT_TRUE(!object || object->isFault());
        }
    });

    auto reader = controller->container().newBackgroundContext();
    reader->performAndWait([&] {
        auto* clipping = Clipping::cast(reader->existingObject(ids.front()));
        const QImage preview = QImage::fromData(clipping->thumbnailData().value_or(QByteArray()), "JPEG");
        EXPECT_EQ(preview.size(), QSize(40, 30));
    });

    // Nothing is left to do, unless everything is rebuilt.
    EXPECT_EQ(ThumbnailBackfill::run(*worker, 50, false), (Tally{0, 0, 0, 0}));
    // With the last argument true, clippings that already have a preview are done again, so the
    // tally is 120 and not 0.
    EXPECT_EQ(ThumbnailBackfill::run(*worker, 50, true), (Tally{120, 0, 0, 0}));
}

TEST_F(ThumbnailBackfillTest, CountsWhatItCannotFill) {
    addFiles({image(QStringLiteral("PHOTO.PNG"))});                             // filled
    addFiles({QDir(dir.path()).filePath(QStringLiteral("gone.png"))});          // missing
    addFiles({image(QStringLiteral("a.png")), image(QStringLiteral("b.png"))}); // skipped: two files
    addFiles({});                                                               // skipped: no file
    addFiles({textFile(QStringLiteral("drawing.svg"))});                        // skipped: extension
    addFiles({textFile(QStringLiteral("fake.png"))});                           // unreadable
    // Starts as a valid one-image clipping, so the overwritten bookmarks are the only reason it is
    // skipped.
    Clipping* broken = addFiles({image(QStringLiteral("c.png"))});
    broken->setFileBookmarks(QByteArray("not json")); // skipped: no content
    Clipping* text = Clipping::create(context());     // not fetched
    text->populate(ClipContent::text(QStringLiteral("PHOTO.PNG")));
    context().save();

    // The seven file clippings add up to 1 + 1 + 4 + 1. The text clipping appears in no count,
    // although its text looks like an image name.
    EXPECT_EQ(ThumbnailBackfill::run(*worker, 50, false), (Tally{1, 1, 4, 1}));
    // A second run counts the ones it left without a preview again.
    EXPECT_EQ(ThumbnailBackfill::run(*worker, 50, false), (Tally{0, 1, 4, 1}));
    // A batch size of 0 is accepted and changes no count. The rebuild fills PHOTO.PNG again, so
    // the first number goes back from 0 to 1.
    EXPECT_EQ(ThumbnailBackfill::run(*worker, 0, true), (Tally{1, 1, 4, 1}));
}

TEST_F(ThumbnailBackfillTest, FailedSaveEndsTheRunAndKeepsEarlierBatches) {
    for (int i = 0; i < 5; ++i)
        addFiles({image(QStringLiteral("p%1.png").arg(i))});
    context().save();

    auto& coordinator = *controller->container().coordinator();
    int saves = 0;
    // Registered after the setup save, so the count starts with the run's own first batch. The
    // conflict is aimed at the context that is saving, and only on its second save.
    const int token = coordinator.addWillSaveObserver([&](ManagedObjectContext& saving) {
        if (++saves == 2)
            coordinator.injectSaveConflicts(1, CocoaError::managedObjectMerge, &saving);
    });
    // Five clippings in batches of two: the first save keeps two, the second fails and ends the
    // run with no tally. Three are left for the next run.
    EXPECT_EQ(ThumbnailBackfill::run(*worker, 2, false), std::nullopt);
    // The observer refers to locals of this test, while the coordinator lives on in the fixture,
    // so it has to be removed before the test ends.
    coordinator.removeWillSaveObserver(token);
    EXPECT_EQ(withPreview(), 2);

    // A new run on a fresh context carries on where the saved batches ended.
    auto again = controller->container().newBackgroundContext();
    EXPECT_EQ(ThumbnailBackfill::run(*again, 2, false), (Tally{3, 0, 0, 0}));
}

} // namespace
