// The history store's core: change revision, saving and its diagnostics, error
// summaries, the listing request, duplicate groups, source alignment and the
// handheld-source rule.
#include "HistoryStoreFixture.h"

namespace brovik::testing {
namespace {

// Checks the store's own behaviour in one context: how changes move the revision, what a save
// returns and logs, which attributes a fetch loads, and which clippings form one entry. The tests
// make rows through the fixture and often save before the step under test, because updates, lazy
// loading and lookups from another context need rows that exist in the store. Two suites need no
// fixture: they call static functions with hand-built errors and source names.
class ClippingStoreTest : public HistoryStoreTest {};

TEST_F(ClippingStoreTest, RevisionCountsBatchesOfChangesIncludingUnsavedOnes) {
    EXPECT_EQ(store->contentRevision(), 0u);
    addText(QStringLiteral("one"), 0);
    EXPECT_EQ(store->contentRevision(), 1u);
    EXPECT_EQ(store->contentRevision(), 1u); // reading does not count

    // Several changes before the next read are one batch.
    addText(QStringLiteral("two"), 1);
    addText(QStringLiteral("three"), 2);
    addPinboard(QStringLiteral("Work"));
    EXPECT_EQ(store->contentRevision(), 2u);

    saveOrFail();
    const auto afterSave = store->contentRevision();
    // The check allows for both outcomes, since saving may or may not announce further changes.
    // What follows compares against the value read here.
    EXPECT_GE(afterSave, 2u);

    // A change notification with nothing in it leaves the revision alone; one that
    // carries several kinds of change moves it once.
    emit context().objectsDidChange(ObjectsDidChange{});
    EXPECT_EQ(store->contentRevision(), afterSave);
    // Three kinds of change in one notification must raise the revision by one, not by three.
    ObjectsDidChange several;
    const auto all = store->history();
    several.updated = {all[0]};
    several.refreshed = {all[1]};
    several.invalidatedAll = true;
    emit context().objectsDidChange(several);
    EXPECT_EQ(store->contentRevision(), afterSave + 1);
}

TEST_F(ClippingStoreTest, RevisionStopsCountingWhenTheStoreEnds) {
    // Both stores watch the same context. Once the second has ended, a change in the context must
    // no longer call into it, while the first store goes on counting as before.
    auto other = std::make_unique<ClippingStore>(controller->viewContext());
    other.reset();
    addText(QStringLiteral("after"), 0); // must not reach the ended store
    EXPECT_EQ(store->contentRevision(), 1u);
}

TEST_F(ClippingStoreTest, DeferredSaveReportsSuccessAndLeavesChangesPending) {
    addText(QStringLiteral("pending"), 0);
    store->setDefersSave(true);
    // While saving is deferred, true means "nothing went wrong", not "written". The pending
    // changes remain and the next real save must pick them up.
    EXPECT_TRUE(store->save());
    EXPECT_TRUE(context().hasChanges());
    store->setDefersSave(false);
    saveOrFail();
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(ClippingStoreTest, FailedSaveLogsTheErrorAndEachMissingRequiredAttributeOnce) {
    PersistenceLog log;
    Clipping* first = addText(QStringLiteral("a"), 0);
    Clipping* second = addText(QStringLiteral("b"), 1);
    // An invalid QVariant takes away a required value. Both rows lack the same attribute, so the
    // log line must name it once and not once per row.
    first->setValue(Clipping::byteCountKey, QVariant());
    second->setValue(Clipping::byteCountKey, QVariant());

    EXPECT_FALSE(store->save());
    ASSERT_TRUE(store->lastSaveError());
    EXPECT_EQ(store->lastSaveError()->domain, CocoaError::domain);
    EXPECT_TRUE(context().hasChanges()); // rolling back is the caller's choice

    const QStringList lines = log.messages();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0],
              QStringLiteral("History save failed: ") + ClippingStore::errorSummary(*store->lastSaveError()));
    // Only the leading 15 of the code is pinned. That covers Cocoa's code for several validation
    // errors at once, 1560, as well as the one for a single missing value, 1570.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("History save failed: NSCocoaErrorDomain:15")));
    EXPECT_EQ(lines[1], QStringLiteral(
                            "Save state: inserted=2 updated=0 deleted=0 missingRequired=Clipping.byteCount"));

    // Nothing to save: success, and the old error is gone.
    context().rollback();
    // The rollback discards both new rows, so the save has nothing to do. It still clears
    // lastSaveError(), which thus describes the latest save only.
    EXPECT_TRUE(store->save());
    EXPECT_FALSE(store->lastSaveError());
}

TEST_F(ClippingStoreTest, FailedSaveOfAnUpdateNamesEveryMissingAttributeSorted) {
    Clipping* clipping = addText(QStringLiteral("a"), 0);
    Pinboard* pinboard = addPinboard(QStringLiteral("Group"));
    // Saving first turns the rows into existing ones, so the faults below count as updates. Two
    // objects are changed, giving updated=2, although three attributes are missing.
    saveOrFail();
    PersistenceLog log;
    // The attributes are cleared in a different order from the one expected in the log, which
    // shows that the names are sorted.
    clipping->setValue(Clipping::typeRawKey, QVariant());
    clipping->setValue(Clipping::byteCountKey, QVariant());
    pinboard->setValue(Pinboard::colorARGBKey, QVariant());
    EXPECT_FALSE(store->save());
    ASSERT_EQ(log.messages().size(), 2);
    EXPECT_EQ(log.messages()[1],
              QStringLiteral("Save state: inserted=0 updated=2 deleted=0 "
                             "missingRequired=Clipping.byteCount,Clipping.typeRaw,Pinboard.colorARGB"));
}

// Builds a chain in which each error holds the next as its single detail: two levels give Level:0
// holding Level:1 holding Level:2. The pointer always refers to the element just appended, and
// nothing is added to that element's own list again, so it stays valid.
Error nestedChain(int levels) {
    Error top(QStringLiteral("Level"), 0);
    Error* current = &top;
    for (int level = 1; level <= levels; ++level) {
        current->detailedErrors.append(Error(QStringLiteral("Level"), level));
        current = &current->detailedErrors.last();
    }
    return top;
}

TEST(ErrorSummaryTest, ShowsFiveNestedErrorsUnderlyingLastAndStopsBelowDepthTwo) {
    // Seven details are given and five are shown. The last two, 1576 and 1577, are dropped without
    // any mark in the summary.
    Error seven(CocoaError::domain, 1560);
    for (int i = 1; i <= 7; ++i)
        seven.detailedErrors.append(Error(CocoaError::domain, 1570 + i));
    EXPECT_EQ(ClippingStore::errorSummary(seven),
              "NSCocoaErrorDomain:1560 [NSCocoaErrorDomain:1571] [NSCocoaErrorDomain:1572] "
              "[NSCocoaErrorDomain:1573] [NSCocoaErrorDomain:1574] [NSCocoaErrorDomain:1575]");

    Error withUnderlying(CocoaError::domain, 134030);
    withUnderlying.detailedErrors.append(Error(QStringLiteral("A"), 1));
    // The underlying error is printed after the details, in the same brackets, so its place at the
    // end is all that tells it apart.
    withUnderlying.setUnderlying(Error(SqliteError::domain, 19));
    EXPECT_EQ(ClippingStore::errorSummary(withUnderlying),
              "NSCocoaErrorDomain:134030 [A:1] [NSSQLiteErrorDomain:19]");

    // Levels 1 to 3 below the top are shown; level 3 without what it holds.
    EXPECT_EQ(ClippingStore::errorSummary(nestedChain(5)), "Level:0 [Level:1 [Level:2 [Level:3]]]");
    EXPECT_EQ(ClippingStore::errorSummary(Error(QStringLiteral("Plain"), -7)), "Plain:-7");
}

TEST_F(ClippingStoreTest, ListingRequestLeavesContentAndThumbnailsUnloaded) {
    Clipping* text = addText(QStringLiteral("body"), 0, QStringLiteral("title"));
    text->setThumbnailData(QByteArray(1000, 'x'));
    add(ClipContent::image(QByteArray(5000, 'i')), 1);
    saveOrFail();
    // Without the reset the fetch would return the objects just created, whose values are all in
    // memory, and the checks for unloaded attributes would prove nothing.
    context().reset();

    const FetchRequest request = ClippingStore::clippingFetchRequest();
    EXPECT_EQ(request.entityName, QStringLiteral("Clipping"));
    EXPECT_EQ(request.propertiesToFetch,
              QStringList({"id", "createdAt", "typeRaw", "preview", "title", "checksum", "sourceAppName",
                           "sourceBundleID", "byteCount", "orderInPinboard", "pinboard"}));
    const auto objects = context().fetch(request);
    ASSERT_EQ(objects.size(), 2);
    for (ManagedObject* object : objects) {
        // The objects come back filled with the small attributes a card needs, so showing a list
        // does not go back to the store row by row. The large attributes stay out until they are
        // read.
        EXPECT_FALSE(object->isFault());
        for (int key : {Clipping::textContentKey, Clipping::binaryContentKey, Clipping::fileBookmarksKey,
                        Clipping::urlStringKey, Clipping::thumbnailDataKey})
            EXPECT_FALSE(object->isValueLoaded(key)) << key;
        EXPECT_TRUE(object->isValueLoaded(Clipping::previewKey));
    }
}

TEST_F(ClippingStoreTest, AClippingsTextIsReadOnlyWhenAskedFor) {
    // Reading any small value of a clipping (a card's preview, say) reads its
    // row; a text of hundreds of megabytes must not come along with it.
    const QString body = QStringLiteral("body ") + QString(2000, QLatin1Char('x'));
    Clipping* added = addText(body, 0, QStringLiteral("title"));
    saveOrFail();
    const ObjectID id = added->objectID();
    context().reset();

    // This lookup does not use the listing request, so leaving the text unloaded has to work for
    // an ordinary row read as well.
    auto* clipping = Clipping::cast(context().existingObject(id));
    ASSERT_NE(clipping, nullptr);
    EXPECT_FALSE(clipping->isFault());
    EXPECT_EQ(clipping->title(), QStringLiteral("title"));
    EXPECT_TRUE(clipping->isValueLoaded(Clipping::previewKey));
    // The order matters: the next line reads the text and thereby loads it, so the unloaded state
    // can be checked only before that.
    EXPECT_FALSE(clipping->isValueLoaded(Clipping::textContentKey));
    EXPECT_EQ(clipping->textContent(), body);
    const auto content = clipping->content();
    ASSERT_TRUE(content);
    EXPECT_EQ(content->textValue(), body);
}

TEST_F(ClippingStoreTest, DuplicateGroupIsTheCardAClippingBelongsTo) {
    Clipping* newest = addText(QStringLiteral("same"), 100);
    Clipping* near = addText(QStringLiteral("same"), 80);  // within 30 s of the newest
    Clipping* older = addText(QStringLiteral("same"), 40); // a run of its own
    Pinboard* pinboard = addPinboard(QStringLiteral("Group"));
    Clipping* pinned = addText(QStringLiteral("same"), 100, std::nullopt, pinboard);
    Clipping* titled = addText(QStringLiteral("same"), 100, QStringLiteral("Title"));
    saveOrFail();

    // The question is asked through the older twin: 100 - 80 = 20 seconds lies within the 30
    // second window, while 40 is 60 seconds from the newest. The sets are compared because the
    // order of the group is not promised.
    auto group = store->duplicateGroup(near);
    EXPECT_EQ(QSet<Clipping*>(group.begin(), group.end()), QSet<Clipping*>({newest, near}));
    EXPECT_EQ(store->duplicateGroup(older), QList<Clipping*>{older});
    // The pinned and the titled clipping match the newest in text and date. Being in a pinboard or
    // having a title is enough to keep each in a group of its own.
    EXPECT_EQ(store->duplicateGroup(pinned), QList<Clipping*>{pinned});
    EXPECT_EQ(store->duplicateGroup(titled), QList<Clipping*>{titled});
}

TEST_F(ClippingStoreTest, DuplicateGroupOfKeylessForeignOrDeletedClippings) {
    // File clippings never group, even when they hold the same file one second apart.
    const auto files = ClipContent::files({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
    Clipping* file = add(files, 0);
    Clipping* fileTwin = add(files, 1);
    Clipping* noChecksum = addText(QStringLiteral("x"), 2);
    // An absent and an empty checksum both mean that there is no key to compare. Such a clipping
    // is a group of one instead of matching others that lack a checksum.
    noChecksum->setChecksum(std::nullopt);
    Clipping* emptyChecksum = addText(QStringLiteral("x"), 3);
    emptyChecksum->setChecksum(QString());
    Clipping* doomed = addText(QStringLiteral("y"), 4);
    saveOrFail();

    EXPECT_EQ(store->duplicateGroup(file), QList<Clipping*>{file});
    EXPECT_EQ(store->duplicateGroup(fileTwin), QList<Clipping*>{fileTwin});
    EXPECT_EQ(store->duplicateGroup(noChecksum), QList<Clipping*>{noChecksum});
    EXPECT_EQ(store->duplicateGroup(emptyChecksum), QList<Clipping*>{emptyChecksum});

    // A clipping marked for deletion gives an empty group, not a group holding itself, so callers
    // must not rely on at least one member.
    context().deleteObject(doomed);
    EXPECT_TRUE(store->duplicateGroup(doomed).isEmpty());

    auto otherContext = controller->container().newBackgroundContext();
    otherContext->performAndWait([&] {
        // The row is the same, but the object belongs to another context. The store answers with
        // an empty list rather than mixing objects of two contexts.
        ManagedObject* foreign = otherContext->existingObject(file->objectID());
        EXPECT_TRUE(store->duplicateGroup(Clipping::cast(foreign)).isEmpty());
    });
}

TEST_F(ClippingStoreTest, AlignSourceAppsCopiesThePreferredDuplicatesSource) {
    Clipping* older = addText(QStringLiteral("same"), 0);
    Clipping* newer = addText(QStringLiteral("same"), 10);
    newer->setSourceAppName(QStringLiteral("Editor"));
    newer->setSourceBundleID(QStringLiteral("org.example.editor"));
    store->alignSourceApps({older, newer});
    EXPECT_EQ(older->sourceAppName(), QStringLiteral("Editor"));
    EXPECT_EQ(older->sourceBundleID(), QStringLiteral("org.example.editor"));

    // Both named: the earliest capture wins, and absent halves are copied as absent.
    Clipping* first = addText(QStringLiteral("other"), 0);
    first->setSourceAppName(QStringLiteral("Terminal"));
    Clipping* second = addText(QStringLiteral("other"), 5);
    second->setSourceAppName(QStringLiteral("Browser"));
    second->setSourceBundleID(QStringLiteral("org.example.browser"));
    // The later capture is passed first to show that the date decides, 0 before 5, and not the
    // position in the list. The absent bundle ID then overwrites the existing one, so that name
    // and ID keep describing the same app.
    store->alignSourceApps({second, first});
    EXPECT_EQ(second->sourceAppName(), QStringLiteral("Terminal"));
    EXPECT_EQ(second->sourceBundleID(), std::nullopt);

    // A single clipping is left alone.
    Clipping* lone = addText(QStringLiteral("lone"), 0);
    lone->setSourceAppName(QStringLiteral("Keep"));
    store->alignSourceApps({lone});
    EXPECT_EQ(lone->sourceAppName(), QStringLiteral("Keep"));
}

TEST(ClippingSourceTest, TellsHandheldSources) {
    const std::optional<QString> none;
    struct Case {
        std::optional<QString> name;
        std::optional<QString> bundleID;
        bool expected;
    };
    // The name is trimmed and must end in the exact word "iPhone" or "iPad", standing alone or
    // after a space, which rules out "MyiPhone" and "iPhone Notes". A bundle ID takes precedence:
    // the share ID is enough whatever the name, and a different ID outweighs a matching name.
    const QList<Case> cases{
        {QStringLiteral("  Anna's iPhone \n"), none, true},
        {QStringLiteral("anna's iphone"), none, false},
        {QStringLiteral("iPad"), none, true},
        {QStringLiteral("Work iPad"), none, true},
        {QStringLiteral("MyiPhone"), none, false},
        {QStringLiteral("iPhone Notes"), none, false},
        {none, none, false},
        {QStringLiteral("Anna's iPhone"), QStringLiteral("org.example.notes"), false},
        {none, ClippingSource::iOSShareBundleID, true},
        {QStringLiteral("Terminal"), ClippingSource::iOSShareBundleID, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClippingSource::isIOSShare(c.name, c.bundleID), c.expected)
            << c.name.value_or(QStringLiteral("(none)")).toStdString() << " / "
            << c.bundleID.value_or(QStringLiteral("(none)")).toStdString();
}

} // namespace
} // namespace brovik::testing
