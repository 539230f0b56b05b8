// Objects, pending changes, identity and saving in one context.
#include "StoreFixture.h"

#include <QUuid>

namespace brovik::testing {
namespace {

// Follows objects through one context's life cycle: insert or edit, validate, save, and then read
// back through a second context or a reopened container, so that the values checked come from the
// store and not from memory. The view context does most of the work directly, while background
// contexts are used inside performAndWait and stand for another writer or reader. Object pointers
// belong to one context and end with its reset or its container, so tests carry an ObjectID across
// those borders and look the object up again.
class ManagedObjectContextTest : public StoreTest {
protected:
    // Returns the error by value, so it can be examined after the catch block. A save that
    // succeeds is recorded as a test failure and yields an empty Error, which lets the caller's
    // checks run on.
    Error saveError(ManagedObjectContext& context) {
        try {
            context.save();
        } catch (const Error& e) {
            return e;
        }
        ADD_FAILURE() << "save succeeded";
        return {};
    }
};

TEST_F(ManagedObjectContextTest, EveryAttributeTypeRoundTripsAndDefaultsApply) {
    ManagedObject* defaults = view().insertNewObject(u"AllTypes");
    EXPECT_EQ(defaults->value(u"int16Value"), QVariant(qint64(7)));
    EXPECT_EQ(defaults->value(u"int64Value"), QVariant(qint64(-5)));
    EXPECT_EQ(defaults->value(u"boolValue"), QVariant(true));
    EXPECT_EQ(defaults->value(u"doubleValue"), QVariant(2.5));
    EXPECT_EQ(defaults->value(u"stringValue"), QVariant(QStringLiteral("hello")));
    EXPECT_FALSE(defaults->value(u"uuidValue").isValid());
    // requiredString has to be set on each of the three objects, or validation would refuse the
    // save for the whole context.
    defaults->setValue(u"requiredString", QStringLiteral("d"));

    const QUuid uuid = QUuid::createUuid();
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    // The length is given because the data starts with a zero byte; built from the pointer alone,
    // the array would be empty. The six bytes are 0, 1, 0xFF, p, n and g.
    const QByteArray bytes("\0\x01\xFFpng", 6);
    ManagedObject* full = view().insertNewObject(u"AllTypes");
    full->setValue(u"uuidValue", uuid);
    full->setValue(u"dateValue", date.toOffsetFromUtc(3600)); // stored as the same instant
    full->setValue(u"int16Value", -32768);
    full->setValue(u"int64Value", std::numeric_limits<qint64>::max());
    full->setValue(u"boolValue", false);
    full->setValue(u"doubleValue", 0.1);
    full->setValue(u"stringValue", QStringLiteral("Ünïcødé 👍 \"quotes\" 'and' %_"));
    full->setValue(u"binaryValue", bytes);
    full->setValue(u"requiredString", QString(""));

    ManagedObject* empties = view().insertNewObject(u"AllTypes");
    // stringValue has the default hello, so this checks that an explicit nil is stored as nil and
    // the default does not return on reading.
    empties->setValue(u"stringValue", QVariant());
    empties->setValue(u"binaryValue", QByteArray(""));
    empties->setValue(u"requiredString", QStringLiteral("e"));
    view().save();
    const ObjectID fullID = full->objectID();
    const ObjectID emptiesID = empties->objectID();
    container.reset();

    container = openContainer(storePath());
    // The ID crosses the reopening as a URI, which the new coordinator turns back into an ID. The
    // second lookup below builds its ID from store identifier, entity and primary key instead.
    ManagedObject* read =
        view().existingObject(*container->coordinator()->objectIDForUri(fullID.uriRepresentation()));
    EXPECT_EQ(read->value(u"uuidValue"), QVariant(uuid));
    EXPECT_EQ(read->value(u"dateValue").toDateTime(), date);
    EXPECT_EQ(read->value(u"int16Value"), QVariant(qint64(-32768)));
    EXPECT_EQ(read->value(u"int64Value"), QVariant(std::numeric_limits<qint64>::max()));
    EXPECT_EQ(read->value(u"boolValue"), QVariant(false));
    EXPECT_EQ(read->value(u"doubleValue"), QVariant(0.1));
    EXPECT_EQ(read->value(u"stringValue"), QVariant(QStringLiteral("Ünïcødé 👍 \"quotes\" 'and' %_")));
    EXPECT_EQ(read->value(u"binaryValue").toByteArray(), bytes);
    EXPECT_TRUE(read->value(u"requiredString").isValid()); // empty, not nil
    EXPECT_EQ(read->value(u"requiredString").toString(), QString());

    ManagedObject* readEmpties = view().existingObject(
        ObjectID::permanent(container->coordinator()->storeIdentifier(),
                            container->model().entity(u"AllTypes"), emptiesID.primaryKey()));
    EXPECT_FALSE(readEmpties->value(u"stringValue").isValid());
    EXPECT_TRUE(readEmpties->value(u"binaryValue").isValid()); // zero-length data is not nil
    EXPECT_TRUE(readEmpties->value(u"binaryValue").toByteArray().isEmpty());
}

TEST_F(ManagedObjectContextTest, IdentityIsTemporaryUntilSavedAndUniquedAfter) {
    ManagedObject* clipping = makeClipping(view(), QStringLiteral("a"), at(10));
    EXPECT_TRUE(clipping->objectID().isTemporary());
    EXPECT_TRUE(clipping->isInserted());
    view().save();
    EXPECT_FALSE(clipping->objectID().isTemporary());
    EXPECT_FALSE(clipping->isInserted());
    EXPECT_EQ(view().objectWithID(clipping->objectID()), clipping);
    // value(0) gives a null pointer for an empty list, so a fetch that finds nothing fails the
    // comparison instead of reading out of bounds.
    EXPECT_EQ(view().fetch(FetchRequest(QStringLiteral("Clipping"))).value(0), clipping);

    // Permanent IDs before a save: the later save keeps them, and to-one
    // references to the object follow.
    ManagedObject* board = view().insertNewObject(u"Pinboard");
    ManagedObject* member = makeClipping(view(), QStringLiteral("m"), at(11), board);
    // Makes the ID permanent without writing the object: it still counts as inserted, and member,
    // which already refers to it, must keep pointing to the same board.
    view().obtainPermanentIDs({board});
    const ObjectID boardID = board->objectID();
    EXPECT_FALSE(boardID.isTemporary());
    EXPECT_TRUE(board->isInserted());
    view().save();
    EXPECT_EQ(board->objectID(), boardID);
    EXPECT_EQ(member->relatedObject(u"pinboard"), board);

    auto other = container->newBackgroundContext();
    other->performAndWait([&] {
        // Each context has its own object for a row, so pointers differ and relationships are
        // compared by ID. The main thread waits in performAndWait meanwhile, so using member here
        // does not race with it.
        ManagedObject* found = other->existingObject(member->objectID());
        EXPECT_NE(found, member);
        EXPECT_EQ(found->relatedObject(u"pinboard")->objectID(), boardID);
        EXPECT_EQ(found->value(u"textContent").toString(), QStringLiteral("m"));
    });
}

TEST_F(ManagedObjectContextTest, ExistingObjectErrors) {
    ManagedObject* clipping = makeClipping(view(), QStringLiteral("a"), at(10));
    auto other = container->newBackgroundContext();
    // Returns the error code of a lookup in the other context, or 0 if the object was found. The
    // exception is caught inside the block, so only the number leaves it.
    auto lookupCode = [&](const ObjectID& id) {
        qint64 code = 0;
        other->performAndWait([&] {
            try {
                other->existingObject(id);
            } catch (const Error& e) {
                code = e.code;
            }
        });
        return code;
    };
    EXPECT_EQ(lookupCode(clipping->objectID()),
              CocoaError::managedObjectReferentialIntegrity); // unsaved elsewhere
    view().save();
    EXPECT_EQ(lookupCode(clipping->objectID()), 0);
    // Right store and entity, but a primary key no row has: one clipping was saved, not 999. The
    // ID after it names another store and gets a different code.
    const ObjectID gone =
        ObjectID::permanent(clipping->objectID().storeIdentifier(), &clipping->entity(), 999);
    EXPECT_EQ(lookupCode(gone), CocoaError::managedObjectReferentialIntegrity);
    const ObjectID foreign = ObjectID::permanent(QUuid::createUuid(), &clipping->entity(), 1);
    EXPECT_EQ(lookupCode(foreign), CocoaError::persistentStoreOperation);
}

TEST_F(ManagedObjectContextTest, ChangedAndCommittedValuesTrackTheLastSave) {
    ManagedObject* clipping = makeClipping(view(), QStringLiteral("first"), at(10));
    // Before the first save there is no saved state to report, so the values that were set appear
    // as changes only. The save makes them the new baseline.
    EXPECT_TRUE(clipping->committedValues().isEmpty());
    EXPECT_EQ(clipping->changedValues().value(QStringLiteral("textContent")),
              QVariant(QStringLiteral("first")));
    view().save();
    EXPECT_FALSE(clipping->hasChanges());
    EXPECT_TRUE(clipping->changedValues().isEmpty());

    clipping->setValue(u"textContent", QStringLiteral("second"));
    clipping->setValue(u"title", QStringLiteral("T"));
    EXPECT_TRUE(clipping->isUpdated());
    EXPECT_EQ(clipping->changedValues(),
              (QVariantMap{{QStringLiteral("textContent"), QStringLiteral("second")},
                           {QStringLiteral("title"), QStringLiteral("T")}}));
    // Both keys are asked for, but title was nil at the last save and is therefore absent from the
    // result.
    EXPECT_EQ(clipping->committedValues({QStringLiteral("textContent"), QStringLiteral("title")}),
              (QVariantMap{{QStringLiteral("textContent"), QStringLiteral("first")}}));
    EXPECT_EQ(view().updatedObjects(), QList<ManagedObject*>{clipping});

    // Setting a value back to its saved value is no change.
    clipping->setValue(u"textContent", QStringLiteral("first"));
    clipping->setValue(u"title", QVariant());
    EXPECT_FALSE(clipping->isUpdated());
    EXPECT_FALSE(view().hasChanges());
}

TEST_F(ManagedObjectContextTest, RollbackResetAndRefreshDiscardChanges) {
    ManagedObject* kept = makeClipping(view(), QStringLiteral("kept"), at(10));
    ManagedObject* doomed = makeClipping(view(), QStringLiteral("doomed"), at(11));
    view().save();

    // Leaves an edit, a delete and an insert pending together, so that one rollback has to undo
    // all three kinds.
    kept->setValue(u"textContent", QStringLiteral("edited"));
    view().deleteObject(doomed);
    ManagedObject* added = makeClipping(view(), QStringLiteral("added"), at(12));
    view().rollback();
    EXPECT_FALSE(view().hasChanges());
    EXPECT_EQ(kept->value(u"textContent").toString(), QStringLiteral("kept"));
    EXPECT_FALSE(doomed->isDeleted());
    // The rolled-back insert has no row to return to, so the object is detached from the context;
    // the pointer can still be asked for that.
    EXPECT_EQ(added->context(), nullptr);
    EXPECT_EQ(view().count(FetchRequest(QStringLiteral("Clipping"))), 2);

    kept->setValue(u"textContent", QStringLiteral("edited"));
    // With false the pending edit is dropped and the object becomes a fault without values. The
    // next read fetches the saved text and ends the fault.
    view().refresh(kept, false);
    EXPECT_TRUE(kept->isFault());
    EXPECT_FALSE(view().hasChanges());
    EXPECT_EQ(kept->value(u"textContent").toString(), QStringLiteral("kept"));
    EXPECT_FALSE(kept->isFault());

    kept->setValue(u"title", QStringLiteral("T"));
    // Forgets every registered object along with the unsaved title, so kept is not used after
    // this. The count still gives 2, as the rows are in the store.
    view().reset();
    EXPECT_FALSE(view().hasChanges());
    EXPECT_EQ(view().registeredObjectCount(), 0);
    EXPECT_EQ(view().count(FetchRequest(QStringLiteral("Clipping"))), 2);
}

TEST_F(ManagedObjectContextTest, InsertedThenDeletedObjectsAppearInNoSet) {
    ManagedObject* clipping = makeClipping(view(), QStringLiteral("brief"), at(10));
    view().deleteObject(clipping);
    EXPECT_TRUE(view().insertedObjects().isEmpty());
    EXPECT_TRUE(view().deletedObjects().isEmpty());
    EXPECT_FALSE(view().hasChanges());
    // The object never reached the store, so the delete detaches it at once, with no save needed,
    // and leaves that save nothing to write.
    EXPECT_EQ(clipping->context(), nullptr);
    view().save();
    EXPECT_EQ(view().count(FetchRequest(QStringLiteral("Clipping"))), 0);
}

TEST_F(ManagedObjectContextTest, DeletingAGroupNullifiesItsMembersAndDeletingAMemberLeavesTheGroup) {
    ManagedObject* board = view().insertNewObject(u"Pinboard");
    ManagedObject* a = makeClipping(view(), QStringLiteral("a"), at(1), board);
    ManagedObject* b = makeClipping(view(), QStringLiteral("b"), at(2), board);
    view().save();
    EXPECT_EQ(board->relatedObjects(u"clippings").size(), 2);

    // The members of the group include unsaved changes.
    view().deleteObject(a);
    EXPECT_EQ(board->relatedObjects(u"clippings"), QList<ManagedObject*>{b});
    // Nothing was set on the board itself; losing a member through the delete is enough to mark it
    // as updated.
    EXPECT_TRUE(board->isUpdated());
    view().save();

    view().deleteObject(board);
    // The reference is cleared by the delete itself, before any save, so b never shows a board
    // that is about to go.
    EXPECT_EQ(b->relatedObject(u"pinboard"), nullptr);
    view().save();
    // A saved object stays attached while its delete is pending and is detached by the save that
    // removes the row.
    EXPECT_EQ(board->context(), nullptr);

    auto other = container->newBackgroundContext();
    other->performAndWait([&] {
        const auto remaining = other->fetch(FetchRequest(QStringLiteral("Clipping")));
        ASSERT_EQ(remaining.size(), 1);
        EXPECT_EQ(remaining[0]->value(u"textContent").toString(), QStringLiteral("b"));
        EXPECT_FALSE(remaining[0]->value(u"pinboard").isValid());
        EXPECT_EQ(other->count(FetchRequest(QStringLiteral("Pinboard"))), 0);
    });
}

TEST_F(ManagedObjectContextTest, ValidationErrorsNameEntityAndAttribute) {
    ManagedObject* clipping = makeClipping(view(), QStringLiteral("a"), at(1));
    // setValue accepts the nil; the rule that byteCount is mandatory is applied by the save. The
    // value is put right afterwards, so the next saves report one error at a time.
    clipping->setValue(u"byteCount", QVariant());
    const Error missing = saveError(view());
    EXPECT_TRUE(missing.is(CocoaError::domain, CocoaError::validationMissingMandatoryProperty))
        << missing.what();
    EXPECT_EQ(missing.userInfo.value(ErrorKey::validationKey).toString(), QStringLiteral("byteCount"));
    EXPECT_EQ(missing.userInfo.value(ErrorKey::validationObject).value<ObjectID>(), clipping->objectID());
    EXPECT_TRUE(missing.localizedDescription().contains(QStringLiteral("Clipping.byteCount")));
    clipping->setValue(u"byteCount", 3);

    struct Case {
        QVariant value;
        qint64 code;
    };
    // typeRaw must fit in 16 bits, from -32768 to 32767. The first two cases are one step outside
    // on each side, and the third is not a number at all. 32767, set afterwards, is accepted.
    for (const Case& c : {Case{32768, CocoaError::validationNumberTooLarge},
                          Case{-32769, CocoaError::validationNumberTooSmall},
                          Case{QStringLiteral("two"), CocoaError::managedObjectValidation}}) {
        clipping->setValue(u"typeRaw", c.value);
        const Error e = saveError(view());
        EXPECT_TRUE(e.is(CocoaError::domain, c.code)) << e.what();
        EXPECT_EQ(e.userInfo.value(ErrorKey::validationKey).toString(), QStringLiteral("typeRaw"));
    }
    clipping->setValue(u"typeRaw", 32767);

    // Two objects now break one rule each. The save reports a single error of the multiple kind,
    // with the individual ones in detailedErrors, sorted here because their order is not part of
    // the check.
    ManagedObject* all = view().insertNewObject(u"AllTypes"); // requiredString missing
    clipping->setValue(u"orderInPinboard", QVariant());
    const Error several = saveError(view());
    EXPECT_TRUE(several.is(CocoaError::domain, CocoaError::validationMultipleErrors));
    QStringList keys;
    for (const Error& e : several.detailedErrors)
        keys.append(e.userInfo.value(ErrorKey::validationKey).toString());
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("orderInPinboard"), QStringLiteral("requiredString")}));

    // A failed save keeps every pending change; fixing them lets it through.
    EXPECT_TRUE(clipping->isInserted());
    EXPECT_TRUE(all->isInserted());
    EXPECT_EQ(view().insertedObjects().size(), 2);
    // The one clipping is still unsaved, so it is counted from the pending changes that the failed
    // save left in place.
    EXPECT_EQ(view().count(FetchRequest(QStringLiteral("Clipping"))), 1);
    clipping->setValue(u"orderInPinboard", 0);
    all->setValue(u"requiredString", QStringLiteral("now"));
    EXPECT_NO_THROW(view().save());
    EXPECT_FALSE(view().hasChanges());
}

TEST_F(ManagedObjectContextTest, UniquenessIsCheckedInTheContextAndAgainstTheStore) {
    auto state = [&](ManagedObjectContext& context, const QString& key, const QByteArray& payload) {
        ManagedObject* row = context.insertNewObject(u"SyncState");
        row->setValue(u"key", key);
        row->setValue(u"payload", payload);
        return row;
    };
    // Two new rows with the same key in one context are reported as a constraint validation error.
    // The rollback then clears both, so the next part starts without them.
    state(view(), QStringLiteral("writer"), "1");
    state(view(), QStringLiteral("writer"), "2");
    EXPECT_TRUE(saveError(view()).is(CocoaError::domain, CocoaError::managedObjectConstraintValidation));
    view().rollback();

    state(view(), QStringLiteral("writer"), "1");
    view().save();
    auto background = container->newBackgroundContext();
    background->performAndWait([&] {
        // This context has a single row with the key, so the conflict is with the row saved by the
        // view context. It gets the merge error code, which tells it apart from a duplicate within
        // one context.
        state(*background, QStringLiteral("writer"), "2");
        const Error e = saveError(*background);
        EXPECT_TRUE(e.is(CocoaError::domain, CocoaError::managedObjectConstraintMerge)) << e.what();
        // The failed save leaves the new row pending, so the second save below retries it under
        // the changed policy without inserting it again.
        EXPECT_TRUE(background->hasChanges());

        // Under the object-trump policy the new row replaces the saved one.
        background->setMergePolicy(ManagedObjectContext::MergePolicy::mergeByPropertyObjectTrump);
        background->save();
        FetchRequest request(QStringLiteral("SyncState"));
        const auto rows = background->fetchDictionaries(request);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].value(QStringLiteral("payload")).toByteArray(), QByteArray("2"));
    });
}

TEST_F(ManagedObjectContextTest, ATextReadOnDemandIsReadOnlyWhenAskedFor) {
    // The same store read through two models: one reads a clipping's text with
    // the rest of its row, the other only when the text is asked for.
    std::vector<EntityDescription> entities = historyModel()->entityDescriptions();
    for (auto& entity : entities) {
        if (entity.name() == QLatin1String("Clipping"))
            entity.setReadOnDemand(QStringLiteral("textContent"));
    }
    const auto onDemand = ManagedObjectModel::make(std::move(entities));
    const QString text(5000, QLatin1Char('t'));
    makeClipping(view(), text, at(10))->setValue(u"title", QStringLiteral("first"));
    view().save();
    // Closes the store before the loop opens the same file, once for each model.
    container.reset();

    for (const bool readsOnDemand : {false, true}) {
        SCOPED_TRACE(readsOnDemand ? "read on demand" : "read with its row");
        container = openContainer(storePath(), readsOnDemand ? onDemand : historyModel());
        const auto& entity = *container->model().entity(u"Clipping");
        const int textIndex = entity.indexOf(u"textContent");

        // A default fetch, then a fault fired by a small value.
        const QList<ManagedObject*> fetched = view().fetch(FetchRequest(QStringLiteral("Clipping")));
        ASSERT_EQ(fetched.size(), 1);
        // The expectation flips with the model: the text is loaded in the first pass and not in
        // the second.
        EXPECT_EQ(fetched[0]->isValueLoaded(textIndex), !readsOnDemand);
        const ObjectID id = fetched[0]->objectID();
        view().reset();
        ManagedObject* clipping = view().existingObject(id);
        EXPECT_EQ(clipping->value(u"preview").toString(), text.left(40));
        EXPECT_EQ(clipping->isValueLoaded(textIndex), !readsOnDemand);

        // Another context's edit merged in: the small values are read again, the
        // text still only when asked for.
        const QString edit = readsOnDemand ? QStringLiteral("second") : QStringLiteral("third");
        auto sibling = container->newBackgroundContext();
        std::shared_ptr<const SaveNotification> saved;
        // The direct connection runs the lambda inside save(), on the thread that saves. The
        // notification is therefore in place when performAndWait returns; a queued one could
        // arrive too late for the check below.
        QObject::connect(
            sibling.get(), &ManagedObjectContext::didSave, sibling.get(),
            [&](std::shared_ptr<const SaveNotification> n) { saved = std::move(n); }, Qt::DirectConnection);
        sibling->performAndWait([&] {
            sibling->existingObject(id)->setValue(u"title", edit);
            sibling->save();
        });
        ASSERT_TRUE(saved);
        view().mergeChanges(*saved);
        EXPECT_EQ(clipping->value(u"title").toString(), edit);
        // The merge refreshes the title without loading the text in the on-demand pass, and keeps
        // it loaded in the other.
        EXPECT_EQ(clipping->isValueLoaded(textIndex), !readsOnDemand);

        // Asked for, the text is read (alone) and kept.
        EXPECT_EQ(clipping->value(textIndex).toString(), text);
        EXPECT_TRUE(clipping->isValueLoaded(textIndex));
        // A fetch that names the text reads it with the row.
        view().reset();
        FetchRequest named(QStringLiteral("Clipping"));
        named.propertiesToFetch = {QStringLiteral("title"), QStringLiteral("textContent")};
        const QList<ManagedObject*> withText = view().fetch(named);
        ASSERT_EQ(withText.size(), 1);
        EXPECT_TRUE(withText[0]->isValueLoaded(textIndex));
        container.reset();
    }
}

TEST_F(ManagedObjectContextTest, ATextSetAsUtf8IsStoredAndTrackedLikeAnyOther) {
    const QByteArray first = QStringLiteral("first ünïcødé 😀").toUtf8();
    // Three bytes of UTF-8 byte order mark and 100,000 letters. The later checks compare UTF-8
    // bytes, so a dropped mark would show.
    const QByteArray second = QByteArray("\xEF\xBB\xBF") + QByteArray(100'000, 's');
    const int textIndex = container->model().entity(u"Clipping")->indexOf(u"textContent");
    ManagedObject* clipping = makeClipping(view(), QString(), at(10));
    ManagedObject* fresh = view().insertNewObject(u"Clipping");
    fresh->setUtf8Value(textIndex, first);
    EXPECT_EQ(fresh->value(textIndex).toString(), QString::fromUtf8(first));
    EXPECT_EQ(fresh->changedValues().value(QStringLiteral("textContent")).toString(),
              QString::fromUtf8(first));
    // createdAt is a date, and setting UTF-8 text on an attribute that is not a string raises an
    // Error.
    EXPECT_THROW(fresh->setUtf8Value(container->model().entity(u"Clipping")->indexOf(u"createdAt"), first),
                 Error);
    clipping->setUtf8Value(textIndex, first); // over a value set before
    view().save();
    const ObjectID freshID = fresh->objectID();
    const ObjectID clippingID = clipping->objectID();

    // An edit: a change from the saved value, undone by a rollback, then saved.
    clipping->setUtf8Value(textIndex, first);
    EXPECT_FALSE(clipping->isUpdated()); // the same text is no change
    clipping->setUtf8Value(textIndex, second);
    EXPECT_TRUE(clipping->isUpdated());
    // The committed value stays at the text of the last save while the edit is pending; it is also
    // what the rollback restores.
    EXPECT_EQ(clipping->committedValues({QStringLiteral("textContent")}).value(QStringLiteral("textContent")),
              QVariant(QString::fromUtf8(first)));
    view().rollback();
    EXPECT_EQ(clipping->value(textIndex).toString().toUtf8(), first);
    clipping->setUtf8Value(textIndex, second);
    view().save();
    container.reset();

    container = openContainer(storePath());
    // Looks an object up in the reopened container by way of its URI, since the old pointers went
    // with the first container.
    const auto reopened = [&](const ObjectID& id) {
        return view().existingObject(*container->coordinator()->objectIDForUri(id.uriRepresentation()));
    };
    EXPECT_EQ(reopened(freshID)->value(u"textContent").toString().toUtf8(), first);
    EXPECT_EQ(reopened(clippingID)->value(u"textContent").toString().toUtf8(), second);
}

TEST_F(ManagedObjectContextTest, FailedStoreWriteRollsBackTheWholeTransaction) {
    // A second row for a saved unique key fails the save after other rows were
    // already written inside the transaction: none of them may remain.
    ManagedObject* row = view().insertNewObject(u"SyncState");
    row->setValue(u"key", QStringLiteral("k"));
    row->setValue(u"payload", QByteArray("1"));
    view().save();

    auto background = container->newBackgroundContext();
    background->performAndWait([&] {
        makeClipping(*background, QStringLiteral("written first"), at(1));
        ManagedObject* duplicate = background->insertNewObject(u"SyncState");
        duplicate->setValue(u"key", QStringLiteral("k"));
        duplicate->setValue(u"payload", QByteArray("2"));
        EXPECT_THROW(background->save(), Error);
        // The clipping and the duplicate are both still pending, although the clipping itself was
        // valid. The count below leaves pending changes out and finds no clipping in the store.
        EXPECT_EQ(background->insertedObjects().size(), 2);
        FetchRequest saved(QStringLiteral("Clipping"));
        saved.includesPendingChanges = false;
        EXPECT_EQ(background->count(saved), 0);
        // Deleting the unsaved duplicate removes the conflict and leaves no trace of it, so the
        // next save writes just the clipping.
        background->deleteObject(duplicate);
        background->save();
    });
    EXPECT_EQ(view().count(FetchRequest(QStringLiteral("Clipping"))), 1);
}

} // namespace
} // namespace brovik::testing
