// Change notifications, merges between contexts, save conflicts and the
// will-save hook.
#include "StoreFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <mutex>

namespace brovik::testing {
namespace {

// Exercises managed object contexts that share one container: a change made in one is processed,
// saved or merged, and the tests check which batches, values, conflicts and hook calls come of it.
// The main context belongs to the test's thread, while background contexts do their work in
// perform or performAndWait blocks. An asynchronous perform block is awaited by polling here, with
// main-loop events handled between checks so that work queued for this thread can run. The
// condition is evaluated once more after the timeout, so a late success still counts.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class ChangeNotificationTest : public StoreTest {
protected:
    // Records the objects-did-change batches a context posts.
    struct Recorder {
        // The slot keeps a pointer to this recorder while the connection is tied to the context,
        // so the recorder must stay where it was built for as long as the context can post.
        explicit Recorder(ManagedObjectContext& context) {
            QObject::connect(
                &context, &ManagedObjectContext::objectsDidChange, &context,
                [this](const ObjectsDidChange& change) { batches.append(change); }, Qt::DirectConnection);
        }
        QList<ObjectsDidChange> batches;
    };

    // Only an Error is caught; another exception type leaves the helper and ends the test. An
    // unexpected success records a non-fatal failure and hands back a default Error, so the caller
    // carries on.
    Error saveError(ManagedObjectContext& context) {
        try {
            context.save();
        } catch (const Error& e) {
            return e;
        }
        ADD_FAILURE() << "save succeeded";
        return {};
    }

    // Saves the whole main context, so other changes pending there go to the store too. After
    // this, other contexts can find the row by its object ID.
    ManagedObject* savedClipping(const QString& text) {
        ManagedObject* clipping = makeClipping(view(), text, at(100));
        view().save();
        return clipping;
    }
};

TEST_F(ChangeNotificationTest, PendingChangesPostOneBatchEachTime) {
    Recorder recorder(view());
    view().processPendingChanges();
    EXPECT_TRUE(recorder.batches.isEmpty()); // nothing changed: nothing posted

    ManagedObject* clipping = makeClipping(view(), QStringLiteral("a"), at(1));
    clipping->setValue(u"title", QStringLiteral("T")); // same batch as the insert
    view().processPendingChanges();
    ASSERT_EQ(recorder.batches.size(), 1);
    EXPECT_EQ(recorder.batches[0].inserted, QList<ManagedObject*>{clipping});
    // A value set on an object that is still a pending insert does not make it an update as well.
    EXPECT_TRUE(recorder.batches[0].updated.isEmpty());
    view().processPendingChanges();
    EXPECT_EQ(recorder.batches.size(), 1);

    // The insert was posted already, so this save adds no batch. The count goes from 1 to 2 only
    // through the two edits below, which share one batch that lists the object once.
    view().save();
    clipping->setValue(u"title", QStringLiteral("U"));
    clipping->setValue(u"preview", QStringLiteral("p"));
    view().processPendingChanges();
    ASSERT_EQ(recorder.batches.size(), 2);
    EXPECT_EQ(recorder.batches[1].updated, QList<ManagedObject*>{clipping});

    view().deleteObject(clipping);
    view().save(); // a save processes pending changes first
    ASSERT_EQ(recorder.batches.size(), 3);
    EXPECT_EQ(recorder.batches[2].deleted, QList<ManagedObject*>{clipping});
}

TEST_F(ChangeNotificationTest, WorkerSaveIsMergedIntoTheMainContext) {
    view().setAutomaticallyMergesChangesFromParent(true);
    view().setMergePolicy(ManagedObjectContext::MergePolicy::mergeByPropertyObjectTrump);
    ManagedObject* edited = savedClipping(QStringLiteral("before"));
    ManagedObject* removed = savedClipping(QStringLiteral("removed"));
    EXPECT_EQ(edited->value(u"textContent").toString(), QStringLiteral("before"));
    // Attached after both setup saves, so batches[0] is the merge of the worker's save and not the
    // setup inserts.
    Recorder recorder(view());

    auto worker = container->newBackgroundContext();
    std::shared_ptr<const SaveNotification> posted;
    // A direct connection runs the slot inside the worker's save, on the saving thread. The main
    // thread may read the captured pointer only once the worker's block has ended.
    QObject::connect(
        worker.get(), &ManagedObjectContext::didSave, worker.get(),
        [&](std::shared_ptr<const SaveNotification> n) { posted = n; }, Qt::DirectConnection);
    ObjectID insertedID;
    // The two IDs are taken here, on the main thread, and copied into the block. Managed objects
    // stay with their context, so the worker looks up its own objects from the IDs.
    worker->perform([&, edit = edited->objectID(), gone = removed->objectID()] {
        worker->existingObject(edit)->setValue(u"textContent", QStringLiteral("after"));
        worker->deleteObject(worker->existingObject(gone));
        ManagedObject* fresh = makeClipping(*worker, QStringLiteral("new"), at(200));
        worker->save();
        // Read after the save, so that it is the ID the save notification carries for the new row.
        insertedID = fresh->objectID();
    });
    ASSERT_TRUE(spinUntil([&] { return !recorder.batches.isEmpty(); }));
    // The merge can arrive before the worker's block has stored the new ID.
    worker->performAndWait([] {});
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->inserted, QList<ObjectID>{insertedID});
    EXPECT_EQ(posted->updated, QList<ObjectID>{edited->objectID()});
    EXPECT_EQ(posted->deleted, QList<ObjectID>{removed->objectID()});

    EXPECT_EQ(edited->value(u"textContent").toString(), QStringLiteral("after"));
    // Merging a delete detaches the main context's object, which the test can still hold but which
    // no longer has a context.
    EXPECT_EQ(removed->context(), nullptr);
    // The merged row counts as refreshed and not as updated, because the main context made no
    // change of its own to it.
    EXPECT_EQ(recorder.batches[0].refreshed, QList<ManagedObject*>{edited});
    EXPECT_EQ(recorder.batches[0].deleted, QList<ManagedObject*>{removed});
    ASSERT_EQ(recorder.batches[0].inserted.size(), 1);
    EXPECT_EQ(recorder.batches[0].inserted[0]->value(u"textContent").toString(), QStringLiteral("new"));
    // A later save of the main context does not conflict with the merged edit.
    edited->setValue(u"title", QStringLiteral("mine"));
    EXPECT_NO_THROW(view().save());
}

TEST_F(ChangeNotificationTest, ExplicitMergeKeepsLocalChangesOnTop) {
    ManagedObject* clipping = savedClipping(QStringLiteral("base"));
    clipping->setValue(u"title", QStringLiteral("local title"));
    auto sibling = container->newBackgroundContext();
    std::shared_ptr<const SaveNotification> notification;
    QObject::connect(
        sibling.get(), &ManagedObjectContext::didSave, sibling.get(),
        [&](std::shared_ptr<const SaveNotification> n) { notification = n; }, Qt::DirectConnection);
    // The call returns only after the block has saved, so the notification is already there and no
    // polling is needed.
    sibling->performAndWait([&] {
        ManagedObject* mine = sibling->existingObject(clipping->objectID());
        mine->setValue(u"textContent", QStringLiteral("theirs"));
        sibling->save();
    });
    ASSERT_TRUE(notification);
    // Merged by hand, as automatic merging is not switched on here. The object had textContent
    // "base" and a pending title; it takes "theirs" from the sibling, keeps "local title" and
    // still counts as updated.
    view().mergeChanges(*notification);
    EXPECT_EQ(clipping->value(u"textContent").toString(), QStringLiteral("theirs"));
    EXPECT_EQ(clipping->value(u"title").toString(), QStringLiteral("local title"));
    EXPECT_TRUE(clipping->isUpdated());
    EXPECT_NO_THROW(view().save()); // merged: no conflict under the error policy
}

TEST_F(ChangeNotificationTest, SiblingEditConflictsUnderTheErrorPolicyAndMergesUnderObjectTrump) {
    ManagedObject* clipping = savedClipping(QStringLiteral("base"));
    auto sibling = container->newBackgroundContext();
    // When a call returns, the sibling's change is in the store and the main context has not
    // merged it, which is the starting point for each conflict below.
    auto edit = [&](const QString& key, const QString& value) {
        sibling->performAndWait([&] {
            sibling->existingObject(clipping->objectID())->setValue(key, value);
            sibling->save();
        });
    };

    // The two contexts change different properties, title here and textContent in the main
    // context, yet the save conflicts: under the error policy the row as a whole is compared.
    edit(QStringLiteral("title"), QStringLiteral("sibling title"));
    clipping->setValue(u"textContent", QStringLiteral("main text"));
    const Error conflict = saveError(view());
    EXPECT_TRUE(conflict.is(CocoaError::domain, CocoaError::managedObjectMerge)) << conflict.what();
    EXPECT_EQ(conflict.userInfo.value(ErrorKey::conflictList).toList().value(0).toString(),
              clipping->objectID().uriString());
    EXPECT_TRUE(clipping->isUpdated()); // the change is still pending

    // Object trump: property by property, the in-memory value wins.
    view().setMergePolicy(ManagedObjectContext::MergePolicy::mergeByPropertyObjectTrump);
    // Now both sides have changed textContent. The main context's pending "main text" beats
    // "sibling text", while title, which the main context never set, comes out as the stored
    // "sibling title".
    edit(QStringLiteral("textContent"), QStringLiteral("sibling text"));
    view().save();
    EXPECT_EQ(clipping->value(u"textContent").toString(), QStringLiteral("main text"));
    EXPECT_EQ(clipping->value(u"title").toString(), QStringLiteral("sibling title"));
    sibling->performAndWait([&] {
        ManagedObject* theirs = sibling->existingObject(clipping->objectID());
        // The sibling's object still holds the values from its own saves, so it is refreshed to
        // read what the main context stored.
        sibling->refresh(theirs, false);
        EXPECT_EQ(theirs->value(u"textContent").toString(), QStringLiteral("main text"));
        EXPECT_EQ(theirs->value(u"title").toString(), QStringLiteral("sibling title"));
    });

    // A delete of a row changed elsewhere conflicts too under the error policy.
    view().setMergePolicy(ManagedObjectContext::MergePolicy::error);
    edit(QStringLiteral("title"), QStringLiteral("again"));
    view().deleteObject(clipping);
    EXPECT_TRUE(saveError(view()).is(CocoaError::domain, CocoaError::managedObjectMerge));
    // The refused delete is still pending in the context until the rollback drops it.
    view().rollback();
}

TEST_F(ChangeNotificationTest, ASaveOfManyDeletesConflictsOnlyOnRowsChangedElsewhere) {
    QList<ManagedObject*> rows;
    // Later steps address these rows by position: 1 is edited by the sibling, 2 is deleted by it,
    // 0 and 3 are left alone. Their times run from 1 to 4.
    for (const char* text : {"kept apart", "edited elsewhere", "deleted elsewhere", "plain"})
        rows.append(makeClipping(view(), QString::fromLatin1(text), at(rows.size() + 1)));
    view().save();
    auto sibling = container->newBackgroundContext();
    sibling->performAndWait([&] {
        sibling->existingObject(rows[1]->objectID())->setValue(u"title", QStringLiteral("theirs"));
        sibling->deleteObject(sibling->existingObject(rows[2]->objectID()));
        sibling->save();
    });

    // Error policy: the edited row is the one conflict (a row already gone is
    // none), and the failed save deletes nothing.
    for (ManagedObject* row : rows)
        view().deleteObject(row);
    const Error conflict = saveError(view());
    EXPECT_TRUE(conflict.is(CocoaError::domain, CocoaError::managedObjectMerge)) << conflict.what();
    EXPECT_EQ(conflict.userInfo.value(ErrorKey::conflictList).toList(),
              QVariantList{rows[1]->objectID().uriString()});
    // The four deletes are still pending after the failed save and are dropped first, so that the
    // counts below show what the store holds.
    view().rollback();
    FetchRequest all(QStringLiteral("Clipping"));
    // Four rows were saved and the sibling removed one. A save that had deleted some rows before
    // it met the conflict would leave fewer than 3.
    EXPECT_EQ(view().count(all), 3);
    FetchRequest found(QStringLiteral("Clipping"));
    found.predicate = Key(QStringLiteral("textContent")).contains(QStringLiteral("plain"));
    EXPECT_EQ(view().count(found), 1);

    // Object trump: the deletes win over the edit made elsewhere.
    view().setMergePolicy(ManagedObjectContext::MergePolicy::mergeByPropertyObjectTrump);
    // Index 2 is left out because the sibling has already deleted that row.
    for (int i : {0, 1, 3})
        view().deleteObject(rows[i]);
    view().save();
    EXPECT_EQ(view().count(all), 0);
    EXPECT_EQ(view().count(found), 0);
}

TEST_F(ChangeNotificationTest, InjectedConflictsFailTheNextSavesOfOneContext) {
    auto sibling = container->newBackgroundContext();
    // Two failures are queued for the sibling alone, matching the two attempts in the loop below;
    // the third save goes through.
    container->coordinator()->injectSaveConflicts(2, CocoaError::persistentStoreSaveConflicts, sibling.get());
    sibling->performAndWait([&] {
        makeClipping(*sibling, QStringLiteral("retry me"), at(1));
        for (int attempt = 0; attempt < 2; ++attempt)
            EXPECT_TRUE(saveError(*sibling).is(CocoaError::domain, CocoaError::persistentStoreSaveConflicts));
        // A failed save keeps the insert pending, so the same context can simply save again
        // without creating the object anew.
        EXPECT_EQ(sibling->insertedObjects().size(), 1);
        EXPECT_NO_THROW(sibling->save());
    });
    makeClipping(view(), QStringLiteral("other context"), at(2));
    EXPECT_NO_THROW(view().save()); // only the named context was affected
    EXPECT_EQ(view().count(FetchRequest(QStringLiteral("Clipping"))), 2);
}

TEST_F(ChangeNotificationTest, WillSaveHookJoinsTheTransaction) {
    // Like a journal: one "SyncState" row per changed clipping, written inside the
    // save on the saving thread, stale rows of a failed attempt dropped first.
    struct Seen {
        QString author;
        QThread* thread = nullptr;
    };
    QList<Seen> seen;
    std::mutex mutex;
    // The hook runs on the thread that saves and captures locals by reference, so it has to be
    // removed before they go out of scope.
    const int token = container->coordinator()->addWillSaveObserver([&](ManagedObjectContext& context) {
        {
            std::lock_guard guard(mutex);
            seen.append({context.transactionAuthor(), QThread::currentThread()});
        }
        // The row added during a failed attempt is still a pending insert at the next one. Left in
        // place, it would be saved along with its replacement, and the final SyncState count would
        // be 2 instead of 1.
        for (ManagedObject* object : context.insertedObjects()) {
            if (object->entity().name() == QStringLiteral("SyncState"))
                context.deleteObject(object);
        }
        // Collected into a separate list before the loop, because the loop itself inserts objects
        // into the context.
        QList<ManagedObject*> changed = context.insertedObjects() + context.updatedObjects();
        for (ManagedObject* object : changed) {
            if (object->entity().name() != QStringLiteral("Clipping"))
                continue;
            ManagedObject* row = context.insertNewObject(u"SyncState");
            row->setValue(u"key", object->value(u"id").toUuid().toString());
            row->setValue(u"payload", QByteArray("edit"));
        }
    });

    auto worker = container->newBackgroundContext();
    worker->setTransactionAuthor(QStringLiteral("Brovik.local"));
    std::atomic<QThread*> savingThread{nullptr};
    std::atomic<bool> done{false};
    worker->perform([&] {
        savingThread = QThread::currentThread();
        ManagedObject* clipping = makeClipping(*worker, QStringLiteral("a"), at(1));
        clipping->setValue(u"byteCount", QVariant()); // fails validation after the hook ran
        EXPECT_TRUE(
            saveError(*worker).is(CocoaError::domain, CocoaError::validationMissingMandatoryProperty));
        FetchRequest saved(QStringLiteral("SyncState"));
        // The context still holds the SyncState row that the hook inserted for the failed save.
        // Leaving pending changes out makes the count reflect the store alone.
        saved.includesPendingChanges = false;
        EXPECT_EQ(worker->count(saved), 0); // nothing of the failed save reached the store
        clipping->setValue(u"byteCount", 1);
        worker->save();
        // Set last, so once the main thread sees it, both saves are over and their hook calls are
        // recorded.
        done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return done.load(); }));
    container->coordinator()->removeWillSaveObserver(token);

    // One entry for each attempt: the hook also ran for the save that then failed validation.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].author, QStringLiteral("Brovik.local"));
    EXPECT_EQ(seen[0].thread, savingThread.load()); // inside the save, on the saving queue
    EXPECT_NE(seen[0].thread, QCoreApplication::instance()->thread());
    EXPECT_EQ(view().count(FetchRequest(QStringLiteral("SyncState"))), 1);
    EXPECT_EQ(view().count(FetchRequest(QStringLiteral("Clipping"))), 1);
}

TEST_F(ChangeNotificationTest, EarlierInsertsOfAContextAreVisibleToItsLaterFetches) {
    auto repository = container->newBackgroundContext();
    repository->setTransactionAuthor(QStringLiteral("Brovik.CKSyncEngine"));
    repository->performAndWait([&] {
        // Looks a row up by key and yields null when there is none, which is what makes the loop
        // below insert.
        auto row = [&](const QString& key) {
            FetchRequest request(QStringLiteral("SyncState"));
            request.predicate = Key("key") == key;
            request.fetchLimit = 1;
            return repository->fetch(request).value(0);
        };
        // "writer" comes twice with no save between. The second lookup has to find the pending
        // insert of the first and reuse it, so three passes leave two rows, "writer" and
        // "account".
        for (const QString& key :
             {QStringLiteral("writer"), QStringLiteral("writer"), QStringLiteral("account")}) {
            ManagedObject* existing = row(key);
            if (!existing) {
                existing = repository->insertNewObject(u"SyncState");
                existing->setValue(u"key", key);
            }
            existing->setValue(u"payload", key.toUtf8());
        }
        EXPECT_NO_THROW(repository->save()); // no duplicate key was made
    });
    EXPECT_EQ(view().count(FetchRequest(QStringLiteral("SyncState"))), 2);
}

} // namespace
} // namespace brovik::testing
