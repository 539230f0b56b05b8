// Commands that run in a sibling context: object resolution, retries of save
// conflicts, failure logging, merging back, and each command's own rules.
#include "HistoryStoreFixture.h"

#include "core/model/ClippingContentSaveError.h"

#include <QCoreApplication>

namespace brovik::testing {
namespace {

// Runs store commands that do their work in a separate context, then checks the result through
// objects of the store's own context. A typical test adds rows, saves them so that another context
// can find them, runs a command and reads back titles, orders or dates. The coordinator links the
// contexts: it reports saves, which siblingSaves counts when they come from a context other than
// the store's, and it can inject save conflicts to drive the retries. Failures are checked by the
// thrown error's domain and code and by the lines a PersistenceLog captures.
class ClippingStoreSeparatelyTest : public HistoryStoreTest {
protected:
    // Listening on the coordinator rather than on a context catches saves from contexts a command
    // creates for itself. The comparison with the store's own context keeps saveOrFail() in a
    // test's setup out of the count.
    ClippingStoreSeparatelyTest() {
        QObject::connect(context().coordinator().get(), &PersistentStoreCoordinator::contextDidSave,
                         [this](ManagedObjectContext* source, std::shared_ptr<const SaveNotification>) {
                             if (source != &context())
                                 ++siblingSaves;
                         });
    }

    // Runs `command`, expecting an Error of NSCocoaErrorDomain with `code`.
    template <typename Command> static void expectCocoaError(qint64 code, Command&& command) {
        // A command that returns normally reaches ADD_FAILURE, so a missing throw fails the test
        // as surely as a wrong code does. An exception of another type is not caught here and ends
        // the test.
        try {
            command();
            ADD_FAILURE() << "expected NSCocoaErrorDomain " << code;
        } catch (const Error& error) {
            EXPECT_EQ(error.domain, CocoaError::domain);
            EXPECT_EQ(error.code, code);
        }
    }

    // Deletes a clipping's row as another writer would.
    void deleteElsewhere(const Clipping* clipping) {
        // The row is looked up by object ID because a managed object belongs to one context; the
        // clipping passed in must therefore be saved already.
        auto other = controller->container().newBackgroundContext();
        other->performAndWait([&] {
            other->deleteObject(other->existingObject(clipping->objectID()));
            other->save();
        });
    }

    // Each member of a group listing with its order, as "text:order".
    QStringList groupOrders(const Pinboard* pinboard) {
        // The listing holds one member per set of duplicates, so two twins that share order 3
        // appear once, as "twin:3". A member without text is listed as ":3".
        QStringList list;
        for (Clipping* member : store->clippings(pinboard))
            list.append(member->textContent().value_or(QString()) + QLatin1Char(':') +
                        QString::number(member->orderInPinboard()));
        return list;
    }

    // GoogleTest builds a new fixture for each test, so the count starts at zero every time.
    int siblingSaves = 0;
};

TEST_F(ClippingStoreSeparatelyTest, ChangesAreMergedIntoTheStoresContextBeforeReturning) {
    Clipping* clipping = addText(QStringLiteral("x"), 0);
    saveOrFail();
    // Reading the revision settles the setup's changes as one batch, so the rise checked below
    // comes from the command alone.
    const auto revision = store->contentRevision();
    store->touchSeparately(clipping, at(90));
    // No event processing in between: the merge happened in the command.
    EXPECT_EQ(clipping->createdAt(), at(90));
    // The check asks for a rise and not for an exact step, which leaves open how many change
    // notifications a merge sends. The merged values must not count as pending changes of the
    // store's context, or a later save would write them again.
    EXPECT_GT(store->contentRevision(), revision);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(siblingSaves, 1);
}

// An object that was never saved has no row another context could load. The commands refuse it
// with the same error code but differ in logging: renameSeparately writes a line, while
// deleteSeparately and copyToHistorySeparately throw silently.
TEST_F(ClippingStoreSeparatelyTest, UnsavedObjectsAreRefused) {
    Clipping* unsaved = addText(QStringLiteral("new"), 0);
    {
        PersistenceLog log;
        expectCocoaError(CocoaError::persistentStoreOperation,
                         [&] { store->renameSeparately(unsaved, QStringLiteral("t")); });
        EXPECT_EQ(log.messages(),
                  QStringList{QStringLiteral("History command failed: NSCocoaErrorDomain:134070")});
    }
    {
        // A fresh log separates these two commands from the rename above, whose line would
        // otherwise make the emptiness check fail.
        PersistenceLog log;
        expectCocoaError(CocoaError::persistentStoreOperation,
                         [&] { store->deleteSeparately({unsaved->objectID()}); });
        expectCocoaError(CocoaError::persistentStoreOperation, [&] {
            store->copyToHistorySeparately(ClipContent::text(QStringLiteral("new")), unsaved->objectID(),
                                           false, std::nullopt, std::nullopt, std::nullopt, at(1));
        });
        EXPECT_TRUE(log.messages().isEmpty());
    }
    EXPECT_EQ(siblingSaves, 0);
    EXPECT_TRUE(unsaved->isInserted()); // the store's own pending changes are left alone
}

TEST_F(ClippingStoreSeparatelyTest, ObjectsDeletedElsewhere) {
    Clipping* gone = addText(QStringLiteral("gone"), 0);
    Clipping* kept = addText(QStringLiteral("kept"), 50);
    saveOrFail();
    // The ID is taken while the row still exists, since the delete and copy commands below work
    // from IDs and must cope with one that no longer resolves.
    const ObjectID goneID = gone->objectID();
    deleteElsewhere(gone);

    // Touching has nothing to fall back on when its row is gone, so it throws. The delete and the
    // copy below treat the same situation as normal.
    expectCocoaError(CocoaError::managedObjectReferentialIntegrity,
                     [&] { store->touchSeparately(gone, at(9)); });

    // Deleting skips what is already gone and still deletes the rest.
    store->deleteSeparately({goneID, kept->objectID()});
    EXPECT_TRUE(store->history().isEmpty());

    // A pinned copy of a clipping deleted meanwhile is captured anew.
    store->copyToHistorySeparately(ClipContent::text(QStringLiteral("gone")), goneID, false,
                                   QStringLiteral("Viewer"), std::nullopt, std::nullopt, at(70));
    const auto history = store->history();
    ASSERT_EQ(labels(history), QStringList{QStringLiteral("gone")});
    // Date 70 and the source name come from the arguments of the copy command. The deleted row was
    // captured at 0, so these values show a new capture and not a revived row.
    EXPECT_EQ(history[0]->createdAt(), at(70));
    EXPECT_EQ(history[0]->sourceAppName(), QStringLiteral("Viewer"));
}

TEST_F(ClippingStoreSeparatelyTest, TwoConflictsAreRetriedFromScratchAndAThirdIsThrown) {
    Clipping* clipping = addText(QStringLiteral("x"), 0);
    saveOrFail();
    const ObjectID id = clipping->objectID();
    // Both codes count as save conflicts and must be retried alike, so the whole scenario runs
    // once for each of them.
    for (const qint64 code :
         {qint64(CocoaError::managedObjectMerge), qint64(CocoaError::persistentStoreSaveConflicts)}) {
        SCOPED_TRACE(code);
        int runs = 0;
        // The returned lambda copies the title because rename's parameter may refer to a temporary
        // that is gone by the time the block runs. The counter and the ID are captured by
        // reference and live until the end of the loop body.
        auto rename = [&](const QString& title) {
            return [&, title](ClippingStore& temporary) {
                ++runs;
                EXPECT_FALSE(temporary.context()->hasChanges()); // a new context every time
                // With saving deferred, store steps inside the block report success without
                // writing. The save that can conflict therefore happens after the block returns,
                // and repeating the block repeats the whole change.
                EXPECT_TRUE(temporary.defersSave());
                Clipping::cast(temporary.context()->existingObject(id))->setTitle(title);
                return runs;
            };
        };
        {
            PersistenceLog log;
            // Two injected conflicts use up the first two attempts and the third save goes
            // through. The returned 3 is the value of the last run, which shows that results of
            // failed attempts are dropped. A conflict that a retry overcomes leaves no log line.
            context().coordinator()->injectSaveConflicts(2, code);
            const QString title = QStringLiteral("third time %1").arg(code);
            EXPECT_EQ(store->performSeparately(rename(title)), 3);
            EXPECT_TRUE(log.messages().isEmpty());
            EXPECT_EQ(clipping->title(), title);
        }
        {
            PersistenceLog log;
            // The counter is shared with the block above and stands at 3 here, so it has to be
            // reset before the attempts are counted again.
            runs = 0;
            // A third conflict exhausts the attempts: the block runs three times, the last error
            // is thrown with its code intact, and one line is logged for the command rather than
            // one per attempt.
            context().coordinator()->injectSaveConflicts(3, code);
            expectCocoaError(code, [&] { store->performSeparately(rename(QStringLiteral("lost"))); });
            EXPECT_EQ(runs, 3);
            ASSERT_EQ(log.messages().size(), 1);
            EXPECT_EQ(log.messages()[0],
                      QStringLiteral("History command failed: NSCocoaErrorDomain:") + QString::number(code));
            // The title from the successful round is still there, so nothing of the three failed
            // attempts reached the store's context.
            EXPECT_TRUE(clipping->title()->startsWith(QStringLiteral("third time")));
        }
    }
}

TEST_F(ClippingStoreSeparatelyTest, OtherErrorsAreNotRetried) {
    Pinboard* group = addPinboard(QStringLiteral("G"));
    saveOrFail();
    PersistenceLog log;
    int runs = 0;
    // The error is thrown by the block itself and its code is not one of the two conflict codes.
    // It must pass straight through after a single run, as repeating the block could not cure it.
    expectCocoaError(CocoaError::persistentStoreSave, [&] {
        store->performSeparately([&](ClippingStore&) {
            ++runs;
            throw Error(CocoaError::domain, CocoaError::persistentStoreSave);
        });
    });
    EXPECT_EQ(runs, 1);
    // With one pinboard the only valid position is 0, so position 1 is refused. This error is
    // logged as well, which gives the second of the two lines below.
    expectCocoaError(CocoaError::persistentStoreOperation, [&] { store->movePinboardSeparately(group, 1); });
    EXPECT_EQ(log.messages(),
              (QStringList{QStringLiteral("History command failed: NSCocoaErrorDomain:134030"),
                           QStringLiteral("History command failed: NSCocoaErrorDomain:134070")}));
}

TEST_F(ClippingStoreSeparatelyTest, OwnLoopCommandsLogTheirOwnLines) {
    Clipping* clipping = addText(QStringLiteral("x"), 0);
    saveOrFail();
    const ObjectID id = clipping->objectID();
    struct Case {
        const char* line;
        std::function<void()> command;
    };
    // The three cases share one clipping. That works because each command's saves are made to
    // fail: had the deletion gone through, the two commands after it would meet a missing row.
    const Case cases[] = {
        {"Clipping deletion failed: NSCocoaErrorDomain:133020", [&] { store->deleteSeparately({id}); }},
        {"Image edit save failed: NSCocoaErrorDomain:133020",
         [&] { store->updateContentSeparately(ClipContent::text(QStringLiteral("y")), id, at(1)); }},
        {"Pinned copy save failed: NSCocoaErrorDomain:133020",
         [&] {
             store->copyToHistorySeparately(ClipContent::text(QStringLiteral("y")), id, true, std::nullopt,
                                            std::nullopt, std::nullopt, at(1));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        PersistenceLog log;
        // Three conflicts are exactly what one command consumes before it gives up, so none is
        // left over to disturb the next case. Without a code argument the injected error is
        // managedObjectMerge, 133020.
        context().coordinator()->injectSaveConflicts(3);
        expectCocoaError(CocoaError::managedObjectMerge, c.command);
        // Store steps that save by themselves add the save's own lines before it.
        const QStringList lines = log.messages();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.last(), QString::fromLatin1(c.line));
        // The first filter matches the command's own line as well as any "History save failed"
        // line with that code; subtracting the latter must leave one. With three save lines and
        // one command line this is 4 - 3 = 1, so a command that logged each attempt would fail
        // here.
        EXPECT_EQ(lines.filter(QStringLiteral(" failed: NSCocoaErrorDomain:133020")).size() -
                      lines.filter(QStringLiteral("History save failed")).size(),
                  1);
    }
    EXPECT_EQ(siblingSaves, 0);
    EXPECT_EQ(clipping->textContent(), QStringLiteral("x"));
}

TEST_F(ClippingStoreSeparatelyTest, ClearHistoryCountsEntriesAndLeavesClipGroups) {
    Pinboard* group = addPinboard(QStringLiteral("G"));
    addText(QStringLiteral("member"), 0, std::nullopt, group);
    // Ten rows that collapse into seven entries: a triple, a pair and five singles.
    addText(QStringLiteral("triple"), 0);
    // Steps of 10 and 5 seconds keep the equal texts close enough together to count as duplicates
    // of one entry.
    addText(QStringLiteral("triple"), 10);
    addText(QStringLiteral("triple"), 20);
    addText(QStringLiteral("pair"), 100);
    addText(QStringLiteral("pair"), 105);
    for (int i = 0; i < 5; ++i)
        addText(QStringLiteral("single %1").arg(i), 200 + i);
    saveOrFail();

    // The result counts entries as the user sees them, 1 + 1 + 5 = 7, although ten rows are
    // deleted.
    EXPECT_EQ(store->clearHistorySeparately(), 7);
    EXPECT_TRUE(store->history().isEmpty());
    EXPECT_EQ(labels(store->clippings(group)), QStringList{QStringLiteral("member")});
    // Counting rows rather than entries shows that the hidden duplicates were deleted too and that
    // the group's member is the only clipping left.
    EXPECT_EQ(context().count(FetchRequest(Clipping::entityName)), 1);
}

TEST_F(ClippingStoreSeparatelyTest, ClearHistoryBeforeADateIsStrict) {
    addText(QStringLiteral("old"), 0);
    addText(QStringLiteral("edge"), 100);
    addText(QStringLiteral("new"), 200);
    saveOrFail();
    // The clipping dated exactly 100 is not before 100 and stays, so one entry is removed and two
    // remain.
    EXPECT_EQ(store->clearHistorySeparately(at(100)), 1);
    EXPECT_EQ(labels(store->history()), (QStringList{QStringLiteral("new"), QStringLiteral("edge")}));
}

TEST_F(ClippingStoreSeparatelyTest, MovePinboardSeparately) {
    // The orders 0 and 5 leave a gap on purpose, which makes it visible whether a move has
    // renumbered the pinboards.
    Pinboard* a = addPinboard(QStringLiteral("A"), 0);
    Pinboard* b = addPinboard(QStringLiteral("B"), 5);
    saveOrFail();
    // Two pinboards allow positions 0 and 1; position 2 is refused rather than clamped to the end.
    expectCocoaError(CocoaError::persistentStoreOperation, [&] { store->movePinboardSeparately(a, 2); });
    // The second pinboard already stands at position 1, so the command saves nothing and the gap
    // stays: its order is still 5.
    store->movePinboardSeparately(b, 1);
    EXPECT_EQ(siblingSaves, 0);
    EXPECT_EQ(b->displayOrder(), 5);
    // A real move numbers the pinboards afresh from 0, which closes the gap: 5 becomes 0, and the
    // former first one goes from 0 to 1.
    store->movePinboardSeparately(b, 0);
    EXPECT_EQ(store->pinboards(), (QList<Pinboard*>{b, a}));
    EXPECT_EQ(b->displayOrder(), 0);
    EXPECT_EQ(a->displayOrder(), 1);
}

TEST_F(ClippingStoreSeparatelyTest, CreatePinboardSeparatelyAssigningAClippingAndItsDuplicates) {
    addPinboard(QStringLiteral("Existing"), 4);
    Clipping* a = addText(QStringLiteral("twin"), 0);
    Clipping* b = addText(QStringLiteral("twin"), 10);
    // A leftover order from earlier must not survive the assignment; in the new group the clipping
    // starts at 0.
    a->setOrderInPinboard(9);
    saveOrFail();

    Pinboard* group = store->createPinboardSeparately(QStringLiteral("New"), 0xFF00FF00, a);
    ASSERT_NE(group, nullptr);
    // The command creates the pinboard in its own context, yet the caller gets the counterpart
    // that belongs to the store's context. Its ID is already permanent, so it can be passed to
    // further commands at once.
    EXPECT_EQ(group->context(), &context());
    EXPECT_FALSE(group->objectID().isTemporary());
    EXPECT_EQ(group->name(), QStringLiteral("New"));
    // A new pinboard goes behind the highest existing order: 4 + 1 = 5.
    EXPECT_EQ(group->displayOrder(), 5);
    // Only the first twin was passed to the command. The second follows because both belong to one
    // entry, and the two share a single order.
    for (Clipping* twin : {a, b}) {
        EXPECT_EQ(twin->pinboard(), group);
        EXPECT_EQ(twin->orderInPinboard(), 0);
    }
    EXPECT_EQ(store->createPinboardSeparately(QStringLiteral("Bare"), 0)->clippings().size(), 0);
}

TEST_F(ClippingStoreSeparatelyTest, UpdatePinboardSetsWhatIsGiven) {
    Pinboard* group = addPinboard(QStringLiteral("Old"));
    group->setColorARGB(1);
    saveOrFail();
    // An absent value means "leave as it is", not "clear". With both absent there is nothing to
    // change, so no save takes place.
    store->updatePinboardSeparately(group, std::nullopt, std::nullopt);
    EXPECT_EQ(siblingSaves, 0);
    store->updatePinboardSeparately(group, QStringLiteral("New"), std::nullopt);
    EXPECT_EQ(group->name(), QStringLiteral("New"));
    EXPECT_EQ(group->colorARGB(), 1);
    store->updatePinboardSeparately(group, std::nullopt, 0xFF0000FF);
    EXPECT_EQ(group->name(), QStringLiteral("New"));
    EXPECT_EQ(group->colorARGB(), 0xFF0000FF);
}

TEST_F(ClippingStoreSeparatelyTest, GroupCommandsMoveRenameAndCopyWithDuplicates) {
    Pinboard* group = addPinboard(QStringLiteral("G"));
    // The existing member has order 2, so whatever joins the group next is numbered from 3.
    addText(QStringLiteral("first"), 0, std::nullopt, group)->setOrderInPinboard(2);
    Clipping* a = addText(QStringLiteral("twin"), 100);
    Clipping* b = addText(QStringLiteral("twin"), 110);
    Clipping* single = addText(QStringLiteral("single"), 200);
    saveOrFail();

    // Renaming has to reach both twins, because clippings with different titles are not
    // duplicates. If one kept its old title, the assignment below would move only the other.
    store->renameSeparately(a, QStringLiteral("Both"));
    EXPECT_EQ(b->title(), QStringLiteral("Both"));
    store->assignSeparately(b, group);
    for (Clipping* twin : {a, b}) {
        EXPECT_EQ(twin->pinboard(), group);
        EXPECT_EQ(twin->orderInPinboard(), 3);
    }
    // The copy joins behind the twins as 3 + 1 = 4, while the original stays outside the group.
    store->addCopySeparately(single, group);
    EXPECT_EQ(groupOrders(group),
              (QStringList{QStringLiteral("first:2"), QStringLiteral("twin:3"), QStringLiteral("single:4")}));
    EXPECT_EQ(single->pinboard(), nullptr);
    // Leaving a group clears the pinboard but keeps the old order, 3, on the clipping. Code that
    // reads the order must therefore check the pinboard first.
    store->assignSeparately(a, nullptr);
    EXPECT_EQ(a->pinboard(), nullptr);
    EXPECT_EQ(b->pinboard(), nullptr);
    EXPECT_EQ(a->orderInPinboard(), 3);
}

TEST_F(ClippingStoreSeparatelyTest, DeletePinboardSeparatelyReturnsMembersToTheHistory) {
    Pinboard* group = addPinboard(QStringLiteral("G"));
    Clipping* member = addText(QStringLiteral("member"), 0, std::nullopt, group);
    saveOrFail();
    // Deleting a pinboard does not delete its members. They lose the link and show up in the
    // history again.
    store->deletePinboardSeparately(group);
    EXPECT_TRUE(store->pinboards().isEmpty());
    EXPECT_EQ(member->pinboard(), nullptr);
    EXPECT_EQ(labels(store->history()), QStringList{QStringLiteral("member")});
}

TEST_F(ClippingStoreSeparatelyTest, AttachThumbnailSeparatelyChangesOnlyThatClipping) {
    Clipping* a = addText(QStringLiteral("twin"), 0);
    Clipping* b = addText(QStringLiteral("twin"), 10);
    saveOrFail();
    // Unlike renaming or assigning, a thumbnail is stored on the given clipping alone and is not
    // spread to its duplicates.
    store->attachThumbnailSeparately(QByteArray("png"), a);
    EXPECT_EQ(a->thumbnailData(), QByteArray("png"));
    EXPECT_EQ(b->thumbnailData(), std::nullopt);
}

TEST_F(ClippingStoreSeparatelyTest, PromotionWithinAGroupPutsTheClippingFirst) {
    Pinboard* group = addPinboard(QStringLiteral("G"));
    Clipping* members[4];
    const char* names[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i) {
        members[i] = addText(QString::fromLatin1(names[i]), i * 100, std::nullopt, group);
        // The orders 10, 20, 30 and 40 differ from the 0 to 3 expected after the promotion, so the
        // check also proves that the whole group was renumbered.
        members[i]->setOrderInPinboard(10 + i * 10);
    }
    saveOrFail();

    store->touchSeparately(members[2], at(1000), true);
    EXPECT_EQ(groupOrders(group), (QStringList{QStringLiteral("c:0"), QStringLiteral("a:1"),
                                               QStringLiteral("b:2"), QStringLiteral("d:3")}));
    // The member itself stays as it was; a history copy came to the top.
    EXPECT_EQ(members[2]->createdAt(), at(200));
    EXPECT_EQ(labels(store->history()), QStringList{QStringLiteral("c")});

    // Without promotion the group keeps its order.
    store->touchSeparately(members[3], at(2000));
    EXPECT_EQ(groupOrders(group).first(), QStringLiteral("c:0"));
}

// The listing shows one duplicate of the touched clipping's group; whichever it
// is, the whole group moves to the front.
TEST_F(ClippingStoreSeparatelyTest, PromotionMovesTheDuplicatesTheListingShowsInsteadOfTheClipping) {
    Pinboard* group = addPinboard(QStringLiteral("G"));
    Clipping* other = addText(QStringLiteral("other"), 0, std::nullopt, group);
    Clipping* touched = addText(QStringLiteral("twin"), 100, std::nullopt, group);
    Clipping* shown = addText(QStringLiteral("twin"), 110, std::nullopt, group);
    shown->setSourceAppName(QStringLiteral("Editor")); // naming its source makes it the one shown
    other->setOrderInPinboard(0);
    touched->setOrderInPinboard(1);
    shown->setOrderInPinboard(1);
    saveOrFail();
    // This is the precondition of the test: the twin that will be touched is missing from the
    // listing. Promotion therefore has to find the entry that stands for it and cannot search for
    // the clipping itself.
    ASSERT_EQ(store->clippings(group), (QList<Clipping*>{other, shown}));

    // The twins go from 1 to 0 together and the other member from 0 to 1. Moving just one twin
    // would leave the pair with different orders.
    store->touchSeparately(touched, at(1000), true);
    EXPECT_EQ(touched->orderInPinboard(), 0);
    EXPECT_EQ(shown->orderInPinboard(), 0);
    EXPECT_EQ(other->orderInPinboard(), 1);
    EXPECT_EQ(labels(store->clippings(group)),
              (QStringList{QStringLiteral("twin"), QStringLiteral("other")}));
}

TEST_F(ClippingStoreSeparatelyTest, CopyToHistoryTouchesOrReplacesFirst) {
    Clipping* a = addText(QStringLiteral("pinned"), 0);
    Clipping* b = addText(QStringLiteral("pinned"), 10);
    addText(QStringLiteral("newer"), 100);
    saveOrFail();

    // With the flag false the given content is not used: the text stays "pinned", and both
    // duplicates take the new date.
    store->copyToHistorySeparately(ClipContent::text(QStringLiteral("ignored")), a->objectID(), false,
                                   std::nullopt, std::nullopt, std::nullopt, at(500));
    EXPECT_EQ(a->textContent(), QStringLiteral("pinned"));
    EXPECT_EQ(a->createdAt(), at(500));
    EXPECT_EQ(b->createdAt(), at(500));

    const auto edited = ClipContent::text(QStringLiteral("edited"));
    // With the flag true the content is replaced before the clipping moves to the top. The
    // checksum has to change along with the text on both twins, since duplicates are recognised by
    // it.
    store->copyToHistorySeparately(edited, a->objectID(), true, std::nullopt, std::nullopt, std::nullopt,
                                   at(600));
    for (Clipping* twin : {a, b}) {
        EXPECT_EQ(twin->textContent(), QStringLiteral("edited"));
        EXPECT_EQ(twin->checksum(), edited.checksum());
        EXPECT_EQ(twin->createdAt(), at(600));
    }
    EXPECT_EQ(labels(store->history()), (QStringList{QStringLiteral("edited"), QStringLiteral("newer")}));
}

TEST_F(ClippingStoreSeparatelyTest, UpdateContentSeparatelyReachesTheStoreThroughAutomaticMerging) {
    Clipping* a = addText(QStringLiteral("before"), 0);
    Clipping* b = addText(QStringLiteral("before"), 10);
    saveOrFail();
    const auto content = ClipContent::text(QStringLiteral("after"));
    store->updateContentSeparately(content, a->objectID(), at(300));
    EXPECT_EQ(siblingSaves, 1);
    // The changes reach the store's context through the event loop here, so events must be
    // processed before the twins are read. The touch command in the first test needs no such step.
    QCoreApplication::processEvents();
    for (Clipping* twin : {a, b}) {
        EXPECT_EQ(twin->textContent(), QStringLiteral("after"));
        EXPECT_EQ(twin->createdAt(), at(300));
    }

    const ObjectID id = a->objectID();
    deleteElsewhere(a);
    // The log opens after the deletion, so it holds nothing but what the failing command writes.
    PersistenceLog log;
    try {
        store->updateContentSeparately(content, id, at(400));
        ADD_FAILURE() << "expected a throw";
    } catch (const Error& error) {
        // A missing row gives an error of its own kind here, with a text meant for the user, and
        // not the Cocoa referential error that touchSeparately throws.
        EXPECT_TRUE(ClippingContentSaveError::matches(error, ClippingContentSaveError::removed));
        EXPECT_EQ(error.localizedDescription(),
                  QStringLiteral("This clipping is no longer in your library. Your edits are still open; use "
                                 "Save to Files to keep the edited image."));
    }
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages()[0].startsWith(
        QStringLiteral("Image edit save failed: Brovik.ClippingContentSaveError:0")));
}

TEST_F(ClippingStoreSeparatelyTest, CommandsNeedAStore) {
    // The coordinator shares the model but no store is added to it, so a context on it has nowhere
    // to read from or write to. The command reports this as an error instead of returning 0
    // entries, and logs nothing.
    auto coordinator =
        std::make_shared<PersistentStoreCoordinator>(controller->container().coordinator()->sharedModel());
    ClippingStore detached(
        ManagedObjectContext::make(ManagedObjectContext::ConcurrencyType::mainQueue, coordinator));
    PersistenceLog log;
    expectCocoaError(CocoaError::persistentStoreOperation, [&] { detached.clearHistorySeparately(); });
    EXPECT_TRUE(log.messages().isEmpty());
}

} // namespace
} // namespace brovik::testing
