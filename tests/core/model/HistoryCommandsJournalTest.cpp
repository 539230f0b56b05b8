// The history store's captures and commands on a sync store: each save journals
// one row per clipping or clip group it changed, holding exactly the changed fields
// (every field of a new object, none for a deleted one).
#include "HistoryStoreFixture.h"

#include "core/model/RetentionService.h"
#include "core/sync/SyncDocument.h"
#include "core/sync/SyncModel.h"
#include "core/sync/SyncMutation.h"

#include <QCoreApplication>

#include <map>

namespace brovik::testing {
namespace {

// What one journal row says about its record: the names of the fields it carries
// and whether it deletes the record.
struct Change {
    // Comparison is by order as well as content, so an expected list must name the fields in the
    // order SyncMutation yields them; the lists here are alphabetical.
    QStringList fields;
    bool deleted = false;
    // Compares both members, so a whole journal can be checked against an expected map in one
    // EXPECT_EQ.
    bool operator==(const Change&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Change's namespace. A
// title change prints as "[title]", a tombstone as "deleted []".
void PrintTo(const Change& change, std::ostream* out) {
    *out << (change.deleted ? "deleted " : "") << '[' << qPrintable(change.fields.join(',')) << ']';
}

// What the row of a new clipping carries, including fields that were left unset, such as the
// pinboard of a clipping in the history. The id is not among them: it goes into the record key
// instead, see keyOf.
const QStringList allClippingFields{"binaryContent", "byteCount",       "checksum",    "createdAt",
                                    "fileBookmarks", "orderInPinboard", "pinboard",    "preview",
                                    "sourceAppName", "sourceBundleID",  "textContent", "thumbnailData",
                                    "title",         "typeRaw",         "urlString"};

// Each test gets its own in-memory store with journalling on. The pattern is to insert objects,
// call commitSetUp() to start from an empty journal, run one command and compare journal() with
// the rows expected.
class HistoryCommandsJournalTest : public ::testing::Test {
protected:
    // The view context saves as the local author, whereas commitSetUp() clears the journal as the
    // sync engine, which keeps the clean-up apart from the changes under test.
    HistoryCommandsJournalTest() {
        PersistenceController::Options options;
        options.inMemory = true;
        options.syncEngine = true;
        controller = std::make_unique<PersistenceController>(options);
        context().setTransactionAuthor(PersistenceController::localTransactionAuthor);
        store = std::make_unique<ClippingStore>(controller->viewContext());
    }

    ManagedObjectContext& context() { return *controller->viewContext(); }
    // Counts from a fixed UTC moment, so dates don't depend on the clock or time zone: at(100) is
    // 1,700,000,100 seconds after the epoch.
    static QDateTime at(qint64 seconds) {
        return QDateTime::fromSecsSinceEpoch(1'700'000'000 + seconds, Qt::UTC);
    }

    // Only inserts into the view context. The clipping reaches the store with the next save,
    // normally the one in commitSetUp(); until then it has no journal row.
    Clipping* addText(const QString& text, qint64 seconds, Pinboard* pinboard = nullptr) {
        Clipping* clipping = Clipping::create(context());
        clipping->setId(QUuid::createUuid());
        clipping->setCreatedAt(at(seconds));
        clipping->populate(ClipContent::text(text));
        clipping->setPinboard(pinboard);
        return clipping;
    }
    Pinboard* addPinboard(const QString& name, qint64 displayOrder) {
        Pinboard* pinboard = Pinboard::create(context());
        pinboard->setId(QUuid::createUuid());
        pinboard->setName(name);
        pinboard->setDisplayOrder(displayOrder);
        return pinboard;
    }

    // Saves the set-up and drops its journal rows, so a step sees only its own.
    void commitSetUp() {
        // The save comes first because it writes the very rows that are deleted below. A failed
        // assertion leaves only this helper, not the calling test.
        ASSERT_TRUE(store->save());
        auto cleaner = controller->container().newBackgroundContext();
        cleaner->setTransactionAuthor(SyncModel::syncEngineAuthor);
        cleaner->performAndWait([&] {
            for (ManagedObject* row : cleaner->fetch(FetchRequest(SyncModel::editEntity)))
                cleaner->deleteObject(row);
            cleaner->save();
        });
    }

    // The journal since the last commitSetUp, by record key; each key at most once.
    std::map<QString, Change> journal() {
        std::map<QString, Change> changes;
        // A new context reads what has been saved, so changes still pending in the view context do
        // not show up here.
        auto reader = controller->container().newBackgroundContext();
        reader->performAndWait([&] {
            for (ManagedObject* row : reader->fetch(FetchRequest(SyncModel::editEntity))) {
                const SyncMutation mutation = SyncMutation::decode(row->value(u"payload").toByteArray());
                Change change{{}, mutation.deleted};
                // The values are dropped on purpose: the tests pin down which fields travel, not
                // what they contain.
                for (const auto& [name, value] : mutation.values)
                    change.fields.append(name);
                // emplace refuses a key that is already there, so two rows for one record fail the
                // test here instead of being merged silently.
                EXPECT_TRUE(changes.emplace(mutation.key, change).second) << qPrintable(mutation.key);
            }
        });
        return changes;
    }

    // Dereferences the id, so the clipping must have one. Tests that delete an object take its key
    // beforehand.
    static QString keyOf(const Clipping* clipping) {
        return SyncDocument::recordKey(Clipping::entityName, *clipping->id());
    }
    static QString keyOf(const Pinboard* pinboard) {
        return SyncDocument::recordKey(Pinboard::entityName, *pinboard->id());
    }

    // Declared before the store, which works on this controller's view context: members are
    // destroyed in reverse order, so the store goes first.
    std::unique_ptr<PersistenceController> controller;
    std::unique_ptr<ClippingStore> store;
};

// Covers a first capture, a repeated one and one whose save fails. The store starts out empty, so
// the first check needs no commitSetUp().
TEST_F(HistoryCommandsJournalTest, Captures) {
    Clipping* captured =
        store->captureSavedSeparately({.content = ClipContent::text(QStringLiteral("new")), .date = at(0)});
    EXPECT_EQ(journal(), (std::map<QString, Change>{{keyOf(captured), {allClippingFields}}}));

    // Inserted directly instead of captured, which is how two clippings with the same text come to
    // exist side by side.
    Clipping* twin = addText(QStringLiteral("new"), 10);
    commitSetUp();
    // A repeat re-dates the pair and fills in the source both lacked.
    store->captureSavedSeparately({.content = ClipContent::text(QStringLiteral("new")),
                                   .sourceAppName = QStringLiteral("Editor"),
                                   .date = at(100)});
    // No content field is listed, since the text is the same. The date moves from 0 and 10 to 100
    // on both clippings.
    const Change redated{{"createdAt", "sourceAppName"}};
    EXPECT_EQ(journal(), (std::map<QString, Change>{{keyOf(captured), redated}, {keyOf(twin), redated}}));

    // A failed attempt leaves no rows; the retry by the queue writes them once.
    commitSetUp();
    // One conflict is enough to make a capture throw, unlike the rename further down, which gets
    // through two.
    context().coordinator()->injectSaveConflicts(1);
    EXPECT_THROW(store->captureSavedSeparately(
                     {.content = ClipContent::text(QStringLiteral("other")), .date = at(200)}),
                 Error);
    EXPECT_TRUE(journal().empty());
    Clipping* other = store->captureSavedSeparately(
        {.content = ClipContent::text(QStringLiteral("other")), .date = at(200)});
    EXPECT_EQ(journal(), (std::map<QString, Change>{{keyOf(other), {allClippingFields}}}));
}

// Runs the commands one after another on shared objects, so the order of the steps matters:
// "promote" counts on the members that "assign" and "add a copy" put into the group. The twins a
// and b have equal text, and a command given one of them is expected to change both.
TEST_F(HistoryCommandsJournalTest, ClippingCommands) {
    Pinboard* group = addPinboard(QStringLiteral("G"), 0);
    Clipping* member = addText(QStringLiteral("member"), 0, group);
    member->setOrderInPinboard(3);
    Clipping* a = addText(QStringLiteral("twin"), 100);
    Clipping* b = addText(QStringLiteral("twin"), 110);
    Clipping* single = addText(QStringLiteral("single"), 200);
    commitSetUp();

    struct Step {
        const char* name;
        std::function<void()> command;
        // A function and not a ready map, because it has to run after the command: the key of a
        // copy can't be known before the copy exists.
        std::function<std::map<QString, Change>()> expected;
    };
    const std::vector<Step> steps{
        {"touch", [&] { store->touchSeparately(a, at(1000)); },
         [&] {
             // Only a is passed in, yet its twin is dated anew with it.
             return std::map<QString, Change>{{keyOf(a), {{"createdAt"}}}, {keyOf(b), {{"createdAt"}}}};
         }},
        {"rename", [&] { store->renameSeparately(b, QStringLiteral("Pair")); },
         [&] {
             return std::map<QString, Change>{{keyOf(a), {{"title"}}}, {keyOf(b), {{"title"}}}};
         }},
        {"thumbnail", [&] { store->attachThumbnailSeparately(QByteArray("png"), single); },
         [&] {
             // No other clipping has this text yet, so there is a single row.
             return std::map<QString, Change>{{keyOf(single), {{"thumbnailData"}}}};
         }},
        {"assign", [&] { store->assignSeparately(a, group); },
         [&] {
             // Joining a group sets the position too, hence two fields. Leaving it in the last
             // step changes the pinboard alone.
             const Change moved{{"orderInPinboard", "pinboard"}};
             return std::map<QString, Change>{{keyOf(a), moved}, {keyOf(b), moved}};
         }},
        {"add a copy", [&] { store->addCopySeparately(single, group); },
         [&] {
             // The copy is found as the last member of the group. The original gets no row, as
             // copying leaves it unchanged.
             Clipping* copy = store->clippings(group).last();
             return std::map<QString, Change>{{keyOf(copy), {allClippingFields}}};
         }},
        {"promote within the group", [&] { store->touchSeparately(member, at(2000), true); },
         [&] {
             // The member stays; its history copy is new, and the orders move.
             Clipping* copy = store->history().first();
             // Five rows: one new clipping and a new position for each of the four members, namely
             // member, a, b and the copy of "single". The history copy comes first because its
             // date, 2000, is the newest there.
             return std::map<QString, Change>{{keyOf(copy), {allClippingFields}},
                                              {keyOf(member), {{"orderInPinboard"}}},
                                              {keyOf(a), {{"orderInPinboard"}}},
                                              {keyOf(b), {{"orderInPinboard"}}},
                                              {keyOf(store->clippings(group).last()), {{"orderInPinboard"}}}};
         }},
        {"edit a pinned copy",
         [&] {
             store->copyToHistorySeparately(ClipContent::text(QStringLiteral("edited text")),
                                            single->objectID(), true, std::nullopt, std::nullopt,
                                            std::nullopt, at(3000));
         },
         [&] {
             // The change lands on "single" itself, while its copy in the group has no row.
             // thumbnailData is listed because the "thumbnail" step had given it one; typeRaw is
             // not, as text stays text.
             return std::map<QString, Change>{
                 {keyOf(single),
                  {{"byteCount", "checksum", "createdAt", "preview", "textContent", "thumbnailData"}}}};
         }},
        {"replace content",
         [&] {
             store->updateContentSeparately(ClipContent::text(QStringLiteral("replaced")), single->objectID(),
                                            at(4000));
         },
         [&] {
             // The same fields as in the step before except thumbnailData, which that step had
             // already dealt with.
             return std::map<QString, Change>{
                 {keyOf(single), {{"byteCount", "checksum", "createdAt", "preview", "textContent"}}}};
         }},
        {"back to the history", [&] { store->assignSeparately(b, nullptr); },
         [&] {
             return std::map<QString, Change>{{keyOf(a), {{"pinboard"}}}, {keyOf(b), {{"pinboard"}}}};
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.command();
        QCoreApplication::processEvents(); // what merges by itself arrives
        EXPECT_EQ(journal(), step.expected());
        // Empties the journal for the next step; otherwise its rows would mix with these and
        // repeated keys would fail in journal().
        commitSetUp();
    }

    // Deleting writes tombstones, for the duplicates too.
    const QString keyA = keyOf(a), keyB = keyOf(b), keySingle = keyOf(single);
    // Both twins are back in the history by now, and the id of one is enough to delete the pair.
    // The keys were taken above, while the objects still existed.
    store->deleteSeparately({a->objectID()});
    EXPECT_EQ(journal(), (std::map<QString, Change>{{keyA, {{}, true}}, {keyB, {{}, true}}}));
    commitSetUp();
    // Group members survive this, so neither "member" nor the copy of "single" in the group is
    // counted.
    EXPECT_EQ(store->clearHistorySeparately(), 2); // "single" and the member's history copy
    const auto cleared = journal();
    // The history copy was only reachable inside its step, so its row is checked by count and the
    // one for "single" by key.
    EXPECT_EQ(cleared.size(), 2u);
    EXPECT_EQ(cleared.at(keySingle), (Change{{}, true}));
}

// Follows three groups through creation, renaming, reordering and deletion, and checks which of
// their clippings get rows along the way.
TEST_F(HistoryCommandsJournalTest, ClipGroupCommands) {
    Pinboard* first = addPinboard(QStringLiteral("First"), 0);
    Pinboard* second = addPinboard(QStringLiteral("Second"), 1);
    Clipping* member = addText(QStringLiteral("member"), 0, second);
    Clipping* loose = addText(QStringLiteral("loose"), 10);
    // Differs from the position the new group will give it; with an equal one orderInPinboard
    // would not count as changed and would be missing from the row.
    loose->setOrderInPinboard(5);
    commitSetUp();

    Pinboard* created = store->createPinboardSeparately(QStringLiteral("Third"), 0xFF0000FF, loose);
    auto journalled = journal();
    // Stops the test before the at() calls below, which throw on a missing key.
    ASSERT_EQ(journalled.size(), 2u);
    EXPECT_FALSE(journalled.at(keyOf(created)).deleted);
    EXPECT_TRUE(journalled.at(keyOf(created)).fields.contains(QStringLiteral("name")));
    EXPECT_EQ(journalled.at(keyOf(loose)), (Change{{"orderInPinboard", "pinboard"}}));
    commitSetUp();

    // The argument passed as nullopt leaves its field alone, so the row names only what was given.
    store->updatePinboardSeparately(first, QStringLiteral("Renamed"), std::nullopt);
    EXPECT_EQ(journal(), (std::map<QString, Change>{{keyOf(first), {{"name"}}}}));
    commitSetUp();

    // Moving the last group first renumbers all three; where it is, nothing.
    store->movePinboardSeparately(created, 2);
    EXPECT_TRUE(journal().empty());
    // First, Second, Third becomes Third, First, Second, so no group keeps its position.
    store->movePinboardSeparately(created, 0);
    const Change reordered{{"displayOrder"}};
    EXPECT_EQ(journal(),
              (std::map<QString, Change>{
                  {keyOf(created), reordered}, {keyOf(first), reordered}, {keyOf(second), reordered}}));
    commitSetUp();

    const QString secondKey = keyOf(second);
    // The clipping in the group outlives it and only loses its pinboard. "Second" stands last
    // after the move, so the remaining groups keep their displayOrder and get no rows.
    store->deletePinboardSeparately(second);
    EXPECT_EQ(journal(),
              (std::map<QString, Change>{{secondKey, {{}, true}}, {keyOf(member), {{"pinboard"}}}}));
}

// Checks that attempts which fail on the way leave no extra rows, and that a purge on a background
// context is journalled like a command.
TEST_F(HistoryCommandsJournalTest, RetriedCommandsAndPurgesJournalOnce) {
    Clipping* a = addText(QStringLiteral("old"), 0);
    Clipping* b = addText(QStringLiteral("kept"), 40 * 86400);
    commitSetUp();

    // The rename retries by itself: two attempts fail, the third saves, and there is one title row
    // instead of three.
    context().coordinator()->injectSaveConflicts(2);
    store->renameSeparately(b, QStringLiteral("Kept"));
    EXPECT_EQ(journal(), (std::map<QString, Change>{{keyOf(b), {{"title"}}}}));
    commitSetUp();

    const QString oldKey = keyOf(a);
    auto worker = controller->container().newBackgroundContext();
    // A new background context does not share the view context's author, so it is set here as
    // well.
    worker->setTransactionAuthor(PersistenceController::localTransactionAuthor);
    worker->performAndWait([&] {
        // Created inside the block because a store has to be used on the queue of its context.
        ClippingStore purging(worker);
        // "Now" is day 40: "old" is 40 days old and past the month, "kept" was created at that
        // very moment. The purge also saves, as no save follows before the journal is read.
        EXPECT_EQ(RetentionService::purge(purging, RetentionPolicy::month, at(40 * 86400)), 1);
    });
    EXPECT_EQ(journal(), (std::map<QString, Change>{{oldKey, {{}, true}}}));
}

} // namespace
} // namespace brovik::testing
