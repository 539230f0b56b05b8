// History and clip-group commands in the store's own context.
#include "HistoryStoreFixture.h"

namespace brovik::testing {
namespace {

// Runs the store's clip-group and clipping commands against the fixture's context and checks the
// objects they leave behind. A test builds its rows with the fixture's helpers, saves them, calls
// a command and then reads the same objects or the store's listings. The constructor ties a
// counter to the coordinator's save signal, so a test that sets saves to zero after its own set-up
// can tell a command that did nothing from one that wrote. Commands are expected to save by
// themselves, which is why several tests check that no changes are left pending.
class ClippingStoreCommandsTest : public HistoryStoreTest {
protected:
    ClippingStoreCommandsTest() {
        // The signal comes from the coordinator and passes the context that saved, which the
        // lambda ignores, so the count is not tied to the store's own context.
        QObject::connect(context().coordinator().get(), &PersistentStoreCoordinator::contextDidSave,
                         [this](ManagedObjectContext*, std::shared_ptr<const SaveNotification>) { ++saves; });
    }

    // Reads the orders in the sequence pinboards() returns, so one comparison checks both the
    // sorting and the stored numbers.
    QList<qint64> displayOrders() {
        QList<qint64> orders;
        for (Pinboard* pinboard : store->pinboards())
            orders.append(pinboard->displayOrder());
        return orders;
    }

    int saves = 0;
};

TEST_F(ClippingStoreCommandsTest, NewClipGroupsGoAfterTheLast) {
    Pinboard* first = store->createPinboard(QStringLiteral("First"), 0xFF112233);
    EXPECT_EQ(first->displayOrder(), 0);
    EXPECT_EQ(first->name(), QStringLiteral("First"));
    EXPECT_EQ(first->colorARGB(), 0xFF112233);
    EXPECT_TRUE(first->id().has_value());
    EXPECT_FALSE(context().hasChanges());
    // The gap shows that the next order comes from the highest one in use, 7 + 1 = 8, and not from
    // the number of groups, which would give 1.
    first->setDisplayOrder(7);
    saveOrFail();
    EXPECT_EQ(store->createPinboard(QStringLiteral("Second"), 0)->displayOrder(), 8);
}

TEST_F(ClippingStoreCommandsTest, MovePinboardRenumbersOrRefuses) {
    // Uneven orders make renumbering visible: a move that does nothing must leave 3, 10, 20, while
    // a real one ends in 0, 1, 2.
    Pinboard* a = addPinboard(QStringLiteral("A"), 3);
    Pinboard* b = addPinboard(QStringLiteral("B"), 10);
    Pinboard* c = addPinboard(QStringLiteral("C"), 20);
    saveOrFail();
    saves = 0;

    EXPECT_TRUE(store->movePinboard(b, 1)); // where it is: nothing happens
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(displayOrders(), (QList<qint64>{3, 10, 20}));
    // With three groups the valid target positions are 0 to 2, so 3 is refused just like -1 and a
    // null group.
    EXPECT_FALSE(store->movePinboard(b, 3));
    EXPECT_FALSE(store->movePinboard(b, -1));
    EXPECT_FALSE(store->movePinboard(nullptr, 0));

    // Moving the last group to the front changes the order of all three groups, yet it must arrive
    // as a single save.
    EXPECT_TRUE(store->movePinboard(c, 0));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(store->pinboards(), (QList<Pinboard*>{c, a, b}));
    EXPECT_EQ(displayOrders(), (QList<qint64>{0, 1, 2}));
}

TEST_F(ClippingStoreCommandsTest, AddCopyCopiesOnceToTheEndOfTheGroup) {
    Pinboard* empty = addPinboard(QStringLiteral("Empty"));
    Pinboard* full = addPinboard(QStringLiteral("Full"));
    // Order 7 on the only member means a copy added to this group must get 8, while the first copy
    // in the empty group starts at 0.
    addText(QStringLiteral("member"), 0, std::nullopt, full)->setOrderInPinboard(7);
    Clipping* source = addText(QStringLiteral("source"), 40, QStringLiteral("Title"));
    source->setSourceAppName(QStringLiteral("Editor"));
    source->setThumbnailData(QByteArray("thumb"));
    saveOrFail();

    EXPECT_TRUE(store->addCopy(source, empty));
    const auto inEmpty = store->clippings(empty);
    ASSERT_EQ(inEmpty.size(), 1);
    Clipping* copy = inEmpty[0];
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->orderInPinboard(), 0);
    EXPECT_EQ(copy->createdAt(), at(40));
    // The copy is a new object with its own id but keeps the checksum, which is what later marks
    // it as already present.
    EXPECT_NE(copy->id(), source->id());
    EXPECT_EQ(copy->title(), QStringLiteral("Title"));
    EXPECT_EQ(copy->sourceAppName(), QStringLiteral("Editor"));
    EXPECT_EQ(copy->thumbnailData(), QByteArray("thumb"));
    EXPECT_EQ(copy->checksum(), source->checksum());
    EXPECT_EQ(source->pinboard(), nullptr); // the source stays where it was

    EXPECT_TRUE(store->addCopy(source, full));
    EXPECT_EQ(store->clippings(full).last()->orderInPinboard(), 8);

    // Already there, by membership or by checksum: true, nothing made.
    saves = 0;
    // The source itself is not in this group; it is recognised by the checksum of the copy made
    // above. In the next call the copy is a member itself.
    EXPECT_TRUE(store->addCopy(source, full));
    EXPECT_TRUE(store->addCopy(copy, empty));
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(store->clippings(full).size(), 2);
    EXPECT_EQ(store->clippings(empty).size(), 1);
}

TEST_F(ClippingStoreCommandsTest, AddCopyOfAClippingWithoutChecksumAlwaysCopies) {
    Pinboard* group = addPinboard(QStringLiteral("G"));
    Clipping* bare = addText(QStringLiteral("bare"), 0);
    bare->setChecksum(std::nullopt);
    saveOrFail();
    EXPECT_TRUE(store->addCopy(bare, group));
    // Without a checksum the earlier copy cannot be recognised, so the second call makes another
    // one instead of returning early.
    EXPECT_TRUE(store->addCopy(bare, group));
    EXPECT_EQ(group->clippings().size(), 2);
}

TEST_F(ClippingStoreCommandsTest, AddCopyRefusesForeignOrDeletedObjects) {
    Pinboard* group = addPinboard(QStringLiteral("G"));
    Clipping* clipping = addText(QStringLiteral("x"), 0);
    saveOrFail();
    // This store has a background context of its own, while both objects belong to the fixture's
    // context, so it must refuse them.
    ClippingStore foreign(controller->container().newBackgroundContext());
    EXPECT_FALSE(foreign.addCopy(clipping, group));
    // The deletion is not saved, and the group must already be refused as a target.
    context().deleteObject(group);
    EXPECT_FALSE(store->addCopy(clipping, group));
    EXPECT_FALSE(store->addCopy(nullptr, group));
}

TEST_F(ClippingStoreCommandsTest, AssignMovesTheDuplicatesTogether) {
    Pinboard* group = addPinboard(QStringLiteral("G"));
    // The highest order in the group is 4, so the moved entry gets 5. Both twins receive that same
    // 5, not 5 and 6, because they share one place in the group.
    addText(QStringLiteral("present"), 0, std::nullopt, group)->setOrderInPinboard(4);
    Clipping* a = addText(QStringLiteral("twin"), 100);
    Clipping* b = addText(QStringLiteral("twin"), 110);
    saveOrFail();

    store->assign(a, group);
    EXPECT_FALSE(context().hasChanges());
    for (Clipping* twin : {a, b}) {
        EXPECT_EQ(twin->pinboard(), group);
        EXPECT_EQ(twin->orderInPinboard(), 5);
    }
    // Called with the other twin this time: either one stands for the pair. A null group takes
    // them back to the history.
    store->assign(b, nullptr);
    for (Clipping* twin : {a, b}) {
        EXPECT_EQ(twin->pinboard(), nullptr);
        EXPECT_EQ(twin->orderInPinboard(), 5); // the order is kept
    }
}

// A clip group that is not an object of the store's context (another context's,
// or one already deleted) leaves the clipping where it was; the command never throws.
TEST_F(ClippingStoreCommandsTest, AssignToAGroupOutsideTheContextChangesNothing) {
    Pinboard* group = addPinboard(QStringLiteral("G"));
    Pinboard* doomed = addPinboard(QStringLiteral("Doomed"), 1);
    Clipping* clipping = addText(QStringLiteral("x"), 0);
    clipping->setOrderInPinboard(3);
    saveOrFail();
    // A second context on the same coordinator gives another object for the same saved row, so the
    // group exists in the store but this object is not the context's own.
    auto other =
        ManagedObjectContext::make(ManagedObjectContext::ConcurrencyType::mainQueue, context().coordinator());
    auto* foreign = Pinboard::cast(other->existingObject(group->objectID()));
    store->deletePinboard(doomed);
    ASSERT_TRUE(doomed->isDeleted() || !doomed->context());
    // Taken after the group is deleted, so that only saves made by assign can change the count.
    const int savesBefore = saves;

    for (Pinboard* target : {foreign, doomed}) {
        SCOPED_TRACE(target == foreign ? "another context" : "deleted");
        EXPECT_NO_THROW(store->assign(clipping, target));
        EXPECT_EQ(clipping->pinboard(), nullptr);
        EXPECT_EQ(clipping->orderInPinboard(), 3);
        EXPECT_FALSE(context().hasChanges());
    }
    EXPECT_EQ(saves, savesBefore);
    EXPECT_TRUE(store->clippings(group).isEmpty());
}

TEST_F(ClippingStoreCommandsTest, DeleteTakesTheDuplicatesAnEntryStandsFor) {
    Clipping* a = addText(QStringLiteral("twin"), 0);
    addText(QStringLiteral("twin"), 10);
    addText(QStringLiteral("alone"), 100);
    saveOrFail();
    saves = 0;
    EXPECT_TRUE(store->deleteClippings({}));
    EXPECT_EQ(saves, 0);

    // Three rows make two entries, since the twins are listed as one.
    ASSERT_EQ(store->history().size(), 2);
    store->deleteClipping(a);
    EXPECT_EQ(labels(store->history()), QStringList{QStringLiteral("alone")});
    // Counts rows rather than entries: a twin left behind would show here.
    FetchRequest all(Clipping::entityName);
    EXPECT_EQ(context().count(all), 1);
}

TEST_F(ClippingStoreCommandsTest, DeletePinboardReturnsMembersToTheHistoryWithTheirOrders) {
    Pinboard* group = addPinboard(QStringLiteral("G"));
    Clipping* member = addText(QStringLiteral("member"), 0, std::nullopt, group);
    member->setOrderInPinboard(6);
    saveOrFail();
    store->deletePinboard(group);
    EXPECT_TRUE(store->pinboards().isEmpty());
    EXPECT_EQ(member->pinboard(), nullptr);
    EXPECT_EQ(member->orderInPinboard(), 6);
    EXPECT_EQ(member->createdAt(), at(0));
    EXPECT_EQ(labels(store->history()), QStringList{QStringLiteral("member")});
}

TEST_F(ClippingStoreCommandsTest, ClearHistoryLeavesClipGroups) {
    Pinboard* group = addPinboard(QStringLiteral("G"));
    addText(QStringLiteral("kept"), 0, std::nullopt, group);
    addText(QStringLiteral("one"), 1);
    addText(QStringLiteral("one"), 2);
    addText(QStringLiteral("two"), 3);
    saveOrFail();
    store->clearHistory();
    EXPECT_TRUE(store->history().isEmpty());
    EXPECT_EQ(labels(store->clippings(group)), QStringList{QStringLiteral("kept")});
    // The row count shows that both rows of the collapsed entry are gone, not just the one that
    // was listed.
    EXPECT_EQ(context().count(FetchRequest(Clipping::entityName)), 1);
}

TEST_F(ClippingStoreCommandsTest, RenameSetsOrClearsTheTitleOfTheDuplicates) {
    Clipping* a = addText(QStringLiteral("twin"), 0);
    Clipping* b = addText(QStringLiteral("twin"), 10);
    saveOrFail();
    // The surrounding spaces must survive, so a title is stored as given, without trimming.
    store->rename(a, QStringLiteral("  spaced  "));
    EXPECT_EQ(a->title(), QStringLiteral("  spaced  "));
    EXPECT_EQ(b->title(), QStringLiteral("  spaced  "));
    store->rename(b, std::nullopt);
    EXPECT_EQ(a->title(), std::nullopt);
    EXPECT_EQ(b->title(), std::nullopt);
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(ClippingStoreCommandsTest, UpdateContentReplacesTheDuplicatesContent) {
    Clipping* a = addText(QStringLiteral("old"), 0);
    Clipping* b = addText(QStringLiteral("old"), 10);
    // The thumbnail shows the old content, so replacing the content must clear it.
    a->setThumbnailData(QByteArray("t"));
    saveOrFail();
    const auto content = ClipContent::text(QStringLiteral("new text"));
    EXPECT_TRUE(store->updateContent(content, a, at(300)));
    for (Clipping* twin : {a, b}) {
        EXPECT_EQ(twin->textContent(), QStringLiteral("new text"));
        // Both twins take the new content's checksum, so they are still duplicates of each other
        // afterwards.
        EXPECT_EQ(twin->checksum(), content.checksum());
        EXPECT_EQ(twin->createdAt(), at(300));
        EXPECT_EQ(twin->thumbnailData(), std::nullopt);
    }
    ClippingStore foreign(controller->container().newBackgroundContext());
    EXPECT_FALSE(foreign.updateContent(content, a, at(400)));
    EXPECT_EQ(a->createdAt(), at(300));
}

} // namespace
} // namespace brovik::testing
