// The local edit journal of a sync store: one row per changed clipping or clip
// group, written inside the save it journals, and the restore bookkeeping.
#include "core/sync/SyncJournal.h"
#include "core/model/BrovikModel.h"
#include "core/model/Clipping.h"
#include "core/model/PersistenceController.h"
#include "core/model/Pinboard.h"
#include "core/support/Uuid.h"
#include "core/sync/SyncModel.h"
#include "core/sync/SyncMutation.h"
#include "core/sync/SyncStateValue.h"

#include <gtest/gtest.h>

#include <map>

using namespace brovik;

namespace {

// Plain copies of a row's values, so that they stay usable after the context that read them is
// gone. The key identifies the row itself, while recordKey names the edited object, such as
// "Clipping:" followed by its id.
struct JournalRow {
    QString key;
    QString recordKey;
    QDateTime queuedAt;
    SyncMutation mutation;
};

class SyncJournalTest : public ::testing::Test {
protected:
    // In-memory storage gives each test its own empty history, and syncEngine turns the journal
    // on.
    static PersistenceController::Options syncStore() {
        PersistenceController::Options options;
        options.inMemory = true;
        options.syncEngine = true;
        return options;
    }

    // Must stay declared before context, which refers to an object reached through the controller.
    PersistenceController controller{syncStore()};
    ManagedObjectContext& context = *controller.viewContext();

    // The committed journal rows, read in a context of their own.
    std::vector<JournalRow> rows() const {
        // A new context sees only what has reached the store, so pending or failed changes in the
        // test's own context do not show up here.
        auto reader = controller.container().newBackgroundContext();
        std::vector<JournalRow> result;
        // The call blocks until the work is finished, which is what makes it sound to fill the
        // local result by reference.
        reader->performAndWait([&] {
            for (ManagedObject* row : reader->fetch(FetchRequest(SyncModel::editEntity))) {
                result.push_back({row->value(u"key").toString(), row->value(u"recordKey").toString(),
                                  row->value(u"queuedAt").toDateTime(),
                                  SyncMutation::decode(row->value(u"payload").toByteArray())});
            }
        });
        return result;
    }

    // The committed rows by record key; every record key at most once.
    std::map<QString, SyncMutation> mutations() const {
        std::map<QString, SyncMutation> result;
        for (const JournalRow& row : rows()) {
            // emplace refuses a key that is already present, so a second row for the same record
            // is reported and the first one kept. A test that expects several rows for one record
            // has to use rows() instead.
            EXPECT_TRUE(result.emplace(row.recordKey, row.mutation).second) << qPrintable(row.recordKey);
            EXPECT_EQ(row.mutation.key, row.recordKey);
        }
        return result;
    }

    // Reads the id without checking it, so the clipping must already have one, either set by the
    // test or given by a save.
    static QString keyOf(const Clipping& clipping) {
        return SyncDocument::recordKey(Clipping::entityName, *clipping.id());
    }
    static QString keyOf(const Pinboard& group) {
        return SyncDocument::recordKey(Pinboard::entityName, *group.id());
    }

    // Inserts without saving, so a test can choose which save is to carry the clipping.
    Clipping* newClipping(const QString& text) {
        Clipping* clipping = Clipping::create(context);
        clipping->setId(QUuid::createUuid());
        clipping->setCreatedAt(QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
        clipping->setTextContent(text);
        clipping->setByteCount(text.size());
        return clipping;
    }

    Pinboard* newGroup(const QString& name) {
        Pinboard* group = Pinboard::create(context);
        group->setId(QUuid::createUuid());
        group->setName(name);
        return group;
    }

    // Saves and forgets the journal rows written so far, so a test sees only its own step.
    void commitSetUp() {
        // This save writes journal rows of its own for the objects set up so far, so it has to
        // come before the clean-up.
        context.save();
        auto cleaner = controller.container().newBackgroundContext();
        // Saves by this author are not journalled, so removing the rows does not count as a local
        // edit.
        cleaner->setTransactionAuthor(SyncModel::syncEngineAuthor);
        cleaner->performAndWait([&] {
            for (ManagedObject* row : cleaner->fetch(FetchRequest(SyncModel::editEntity)))
                cleaner->deleteObject(row);
            cleaner->save();
        });
    }
};

// Collects the warnings of the "Brovik" category while alive.
class BrovikWarnings {
public:
    // The handler is a plain function pointer, so the lambda cannot capture anything and has to
    // reach the list through a static function. The list is cleared here because it outlives each
    // instance. Two live instances would share it.
    BrovikWarnings() {
        lines().clear();
        previous_ =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& log, const QString& text) {
                // Messages of other levels or categories are dropped while this handler is
                // installed, not passed on to the previous one.
                if (type == QtWarningMsg && QLatin1String(log.category) == QLatin1String("Brovik"))
                    lines().append(text);
            });
    }
    ~BrovikWarnings() { qInstallMessageHandler(previous_); }
    static QStringList& lines() {
        static QStringList captured;
        return captured;
    }

private:
    QtMessageHandler previous_ = nullptr;
};

TEST(SyncModelTest, SyncStoresCarryTheBookkeepingEntitiesAfterTheHistory) {
    const auto& entities = SyncModel::model()->entities();
    const auto history = BrovikModel::model()->entities().size();
    // The history entities keep their positions and the bookkeeping ones are appended. With n
    // history entities, the edits sit at index n, the records at n + 1 and the state at n + 2.
    ASSERT_EQ(entities.size(), history + 3);
    EXPECT_EQ(entities[history]->name(), SyncModel::editEntity);
    EXPECT_EQ(entities[history + 1]->name(), SyncModel::recordEntity);
    EXPECT_EQ(entities[history + 2]->name(), SyncModel::stateEntity);
    for (std::size_t i = history; i < entities.size(); ++i) {
        EXPECT_EQ(entities[i]->uniquenessConstraints(), QList<QStringList>{{QStringLiteral("key")}});
        for (const PropertyDescription& property : entities[i]->properties()) {
            EXPECT_TRUE(property.isAttribute());
            // With no defaults, a bookkeeping row must be given each of its values before it is
            // saved; systemFields alone may stay empty.
            EXPECT_FALSE(property.attribute.defaultValue.isValid());
            EXPECT_EQ(property.attribute.isOptional, property.name == QLatin1String("systemFields"));
        }
    }
    // Each call returns the same instance, and the address comparison further down relies on that.
    EXPECT_EQ(SyncModel::model(), SyncModel::model());
    EXPECT_EQ(BrovikModel::model()->entity(SyncModel::editEntity), nullptr);

    // Without the sync option a store has neither a journal nor the bookkeeping entities, so
    // local-only histories are unaffected by them.
    PersistenceController::Options plain;
    plain.inMemory = true;
    PersistenceController local(plain);
    EXPECT_FALSE(local.usesSyncEngine());
    EXPECT_EQ(local.syncJournal(), nullptr);
    EXPECT_EQ(local.container().model().entity(SyncModel::stateEntity), nullptr);

    plain.syncEngine = true;
    PersistenceController synced(plain);
    EXPECT_TRUE(synced.usesSyncEngine());
    EXPECT_NE(synced.syncJournal(), nullptr);
    EXPECT_EQ(&synced.container().model(), SyncModel::model().get());
    EXPECT_TRUE(synced.container().storeDescription().remoteChangeNotifications);
}

TEST_F(SyncJournalTest, KeysAreUniquePerStateRowButNotPerEditedRecord) {
    auto repository = controller.container().newBackgroundContext();
    repository->setTransactionAuthor(SyncModel::syncEngineAuthor);
    repository->performAndWait([&] {
        // Both edits name the same record but have keys of their own, so they can be stored
        // together. One record may thus have several edits waiting in the journal.
        for (int i = 0; i < 2; ++i) {
            ManagedObject* edit = repository->insertNewObject(SyncModel::editEntity);
            edit->setValue(u"key", uuidString(QUuid::createUuid()));
            edit->setValue(u"recordKey", QStringLiteral("Clipping:same"));
            edit->setValue(u"payload", QByteArray("{}"));
            edit->setValue(u"queuedAt", QDateTime::currentDateTimeUtc());
        }
        ManagedObject* state = repository->insertNewObject(SyncModel::stateEntity);
        state->setValue(u"key", QStringLiteral("writer"));
        state->setValue(u"payload", SyncStateValue::encodeString(QStringLiteral("A")));
        EXPECT_NO_THROW(repository->save());

        // The first "writer" row is already stored, so this one breaks the uniqueness of key and
        // the whole save throws.
        ManagedObject* twin = repository->insertNewObject(SyncModel::stateEntity);
        twin->setValue(u"key", QStringLiteral("writer"));
        twin->setValue(u"payload", SyncStateValue::encodeString(QStringLiteral("B")));
        EXPECT_THROW(repository->save(), Error);
    });
}

TEST_F(SyncJournalTest, InsertedClippingIsJournalledWithEveryFieldAndGetsAnId) {
    Clipping* clipping = Clipping::create(context);
    clipping->setCreatedAt(QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));
    clipping->setTextContent(QStringLiteral("hello"));
    clipping->setByteCount(5);
    ASSERT_FALSE(clipping->id());
    // One millisecond of slack, so that rounding of the stored date cannot put queuedAt before
    // this moment.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    context.save();

    // The id was missing until the save, which assigned it. The record key is made from the id, so
    // no row could be written without one.
    ASSERT_TRUE(clipping->id());
    const std::vector<JournalRow> journal = rows();
    ASSERT_EQ(journal.size(), 1u);
    const JournalRow& row = journal.front();
    EXPECT_EQ(row.recordKey, QStringLiteral("Clipping:") + uuidString(*clipping->id()));
    EXPECT_TRUE(parseUuid(row.key));
    EXPECT_GE(row.queuedAt, before);
    EXPECT_FALSE(row.mutation.deleted);

    const SyncFieldValues& values = row.mutation.values;
    // All 15 fields in sorted order, including those that were never set. The id is not among them
    // because the record key carries it.
    const QStringList expected{"binaryContent", "byteCount",       "checksum",    "createdAt",
                               "fileBookmarks", "orderInPinboard", "pinboard",    "preview",
                               "sourceAppName", "sourceBundleID",  "textContent", "thumbnailData",
                               "title",         "typeRaw",         "urlString"};
    QStringList names;
    for (const auto& [name, value] : values)
        names.append(name);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(values.at("textContent"), SyncValue::string(QStringLiteral("hello")));
    // Dates are journalled as seconds since the start of 2001 in UTC, so 2 January 2001 is one
    // day, or 86400 seconds.
    EXPECT_EQ(values.at("createdAt"), SyncValue::date(86400.0));
    EXPECT_EQ(values.at("byteCount"), SyncValue::integer(5));
    EXPECT_EQ(values.at("pinboard"), SyncValue::null());
    EXPECT_EQ(values.at("binaryContent"), SyncValue::null());
}

TEST_F(SyncJournalTest, MovingIntoAGroupJournalsOnlyTheMembership) {
    Clipping* clipping = newClipping(QStringLiteral("a"));
    Pinboard* group = newGroup(QStringLiteral("Work"));
    commitSetUp();

    clipping->setPinboard(group);
    context.save();
    const auto journal = mutations();
    // One row, not two: the group's list of members changes as well, but membership is journalled
    // on the clipping alone.
    ASSERT_EQ(journal.size(), 1u);
    const SyncMutation& mutation = journal.at(keyOf(*clipping));
    EXPECT_EQ(mutation.values, (SyncFieldValues{{"pinboard", SyncValue::string(uuidString(*group->id()))}}));
    EXPECT_FALSE(mutation.deleted);
}

TEST_F(SyncJournalTest, DeletedGroupIsATombstoneAndItsMembersLoseTheirGroup) {
    Clipping* clipping = newClipping(QStringLiteral("a"));
    Pinboard* group = newGroup(QStringLiteral("Work"));
    clipping->setPinboard(group);
    commitSetUp();
    // Taken while the group still exists, since the object should not be read once its deletion is
    // saved.
    const QString groupKey = keyOf(*group);

    context.deleteObject(group);
    context.save();
    const auto journal = mutations();
    ASSERT_EQ(journal.size(), 2u);
    // A tombstone has the deleted flag and no values. The member gets a row of its own because
    // losing its group changes its pinboard field to null.
    EXPECT_EQ(journal.at(groupKey), (SyncMutation{groupKey, {}, true}));
    EXPECT_EQ(journal.at(keyOf(*clipping)).values, (SyncFieldValues{{"pinboard", SyncValue::null()}}));
}

TEST_F(SyncJournalTest, SiblingContextSavesAreJournalledToo) {
    // A command on a sibling context re-dates two duplicates in one save.
    Clipping* first = newClipping(QStringLiteral("same"));
    Clipping* second = newClipping(QStringLiteral("same"));
    commitSetUp();
    const QDateTime now(QDate(2025, 2, 3), QTime(4, 5), Qt::UTC);

    // Journalling has to depend on the store and the author, not on the view context: this context
    // is a different one and its author is not the sync engine.
    auto sibling = controller.container().newBackgroundContext();
    sibling->setTransactionAuthor(QStringLiteral("Brovik.local"));
    sibling->performAndWait([&] {
        // An object belongs to the context that made it, so the sibling looks up its own instance
        // by object id instead of using first and second directly.
        for (const ObjectID& id : {first->objectID(), second->objectID()})
            sibling->existingObject(id)->setValue(u"createdAt", now);
        sibling->save();
    });

    const SyncFieldValues redated{{"createdAt", SyncValue::date(now)}};
    const auto journal = mutations();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal.at(keyOf(*first)), (SyncMutation{keyOf(*first), redated, false}));
    EXPECT_EQ(journal.at(keyOf(*second)), (SyncMutation{keyOf(*second), redated, false}));
}

TEST_F(SyncJournalTest, SavesWithNothingToJournalWriteNoRows) {
    struct Case {
        const char* name;
        std::function<void()> edit;
    };
    Clipping* kept = newClipping(QStringLiteral("kept"));
    commitSetUp();

    const std::vector<Case> cases{
        {"sync engine author",
         [&] {
             // Covers both an insertion and an edit of an existing clipping. If the engine's own
             // saves were journalled, changes it had just brought in would be queued again as
             // local edits.
             auto engine = controller.container().newBackgroundContext();
             engine->setTransactionAuthor(SyncModel::syncEngineAuthor);
             engine->performAndWait([&] {
                 Clipping* clipping = Clipping::create(*engine);
                 clipping->setId(QUuid::createUuid());
                 engine->existingObject(kept->objectID())->setValue(u"title", QStringLiteral("t"));
                 engine->save();
             });
         }},
        {"bookkeeping rows only",
         [&] {
             // The sync state lives in the same store as the history, so a save that touches only
             // this row must not be taken for a local edit.
             ManagedObject* state = context.insertNewObject(SyncModel::stateEntity);
             state->setValue(u"key", QStringLiteral("lastSync"));
             state->setValue(u"payload", SyncStateValue::encodeDate(QDateTime::currentDateTimeUtc()));
             context.save();
         }},
        {"inserted and deleted before the save",
         [&] {
             // The clipping never reaches the store, so there is neither an insertion nor a
             // tombstone to record.
             context.deleteObject(newClipping(QStringLiteral("gone")));
             context.save();
         }},
    };
    for (const Case& c : cases) {
        c.edit();
        // The cases share one store, so a row left behind by an earlier case would fail the later
        // ones as well.
        EXPECT_TRUE(rows().empty()) << c.name;
    }

    // An archive is a separate store opened without the sync option. rows() reads the fixture's
    // store, so the last check shows that saving into an archive adds nothing to the journal of
    // the history.
    PersistenceController::Options archive;
    archive.inMemory = true;
    archive.inlineArchiveData = true;
    PersistenceController archiveStore(archive);
    Clipping::create(*archiveStore.viewContext())->setId(QUuid::createUuid());
    archiveStore.viewContext()->save();
    EXPECT_TRUE(rows().empty());
}

TEST_F(SyncJournalTest, RetriedSaveWritesOneRowPerObject) {
    Clipping* edited = newClipping(QStringLiteral("a"));
    commitSetUp();
    edited->setTitle(QStringLiteral("Title"));
    Clipping* added = newClipping(QStringLiteral("b"));

    // Makes exactly one save fail, so the first attempt throws and the second goes through with
    // the same pending changes.
    controller.container().coordinator()->injectSaveConflicts(1);
    EXPECT_THROW(context.save(), Error);
    // Journal rows belong to the save that writes them, so the failed attempt leaves none behind.
    // The retry must then write one row per object, not a second set on top of the first.
    EXPECT_TRUE(rows().empty());
    context.save();

    const auto journal = mutations();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal.at(keyOf(*edited)).values,
              (SyncFieldValues{{"title", SyncValue::string(QStringLiteral("Title"))}}));
    EXPECT_EQ(journal.at(keyOf(*added)).values.size(), 15u);
}

TEST_F(SyncJournalTest, ChangedCommittedIdIsLoggedAndRefusesTheSave) {
    Clipping* clipping = newClipping(QStringLiteral("a"));
    commitSetUp();
    const QUuid original = *clipping->id();

    BrovikWarnings warnings;
    // The record key is built from the id, so a new id on a stored clipping would leave its
    // earlier edits under a key that no longer fits.
    clipping->setId(QUuid::createUuid());
    try {
        context.save();
        ADD_FAILURE() << "the save went through";
    } catch (const Error& error) {
        // The caller sees a general save error. The actual cause appears only in the logged
        // warning, where code 1 of BrovikCore.SyncFailure is missingIdentity.
        EXPECT_EQ(error.domain, CocoaError::domain);
    }
    EXPECT_EQ(warnings.lines(), QStringList{QStringLiteral(
                                    "Brovik: could not journal a local edit (BrovikCore.SyncFailure, 1)")});
    EXPECT_TRUE(rows().empty());

    // Putting the id back lets the next attempt through, with no leftover row.
    clipping->setId(original);
    clipping->setTitle(QStringLiteral("t"));
    context.save();
    const auto journal = mutations();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal.at(keyOf(*clipping)).values,
              (SyncFieldValues{{"title", SyncValue::string(QStringLiteral("t"))}}));
}

TEST_F(SyncJournalTest, SettingAMissingIdIsJournalledWithNoValues) {
    // A row that reached the store without an id (by the sync side's hand).
    auto engine = controller.container().newBackgroundContext();
    // Under any other author the journal would give the group an id during the save, and the row
    // without one could not be set up.
    engine->setTransactionAuthor(SyncModel::syncEngineAuthor);
    ObjectID objectID;
    engine->performAndWait([&] {
        Pinboard* group = Pinboard::create(*engine);
        group->setName(QStringLiteral("Old"));
        engine->save();
        objectID = group->objectID();
    });
    auto* group = static_cast<Pinboard*>(context.existingObject(objectID));
    ASSERT_FALSE(group->id());

    // Filling in a missing id is allowed, unlike replacing a stored one, because no record key
    // existed before.
    group->setId(QUuid::createUuid());
    context.save();
    const auto journal = mutations();
    ASSERT_EQ(journal.size(), 1u);
    // The id shows only in the key, so the values stay empty. The row is told apart from a
    // tombstone by its deleted flag alone.
    EXPECT_EQ(journal.at(keyOf(*group)), (SyncMutation{keyOf(*group), {}, false}));
}

class SyncJournalRestoreTest : public SyncJournalTest {
protected:
    const QUuid archived = QUuid::createUuid();
    // Built from archived, so it must stay declared after it.
    const QString recordKey = SyncDocument::recordKey(Clipping::entityName, archived);

    std::optional<QUuid> restore(const std::optional<QUuid>& id, ManagedObjectContext& into) {
        // Returns the identifier under which an archived clipping is to be brought back: the one
        // passed in, or another if that record counts as deleted.
        return SyncJournal::recordRestore(id, Clipping::entityName, into);
    }

    // Leaves the row pending in the context, so the restore has to take unsaved bookkeeping into
    // account. A live record gets a title field, a deleted one has no fields.
    void storeRecord(bool deleted) {
        SyncDocument document = SyncDocument::empty(recordKey);
        document.deleted = deleted;
        if (!deleted)
            document.fields.emplace("title", SyncField{SyncValue::string(QStringLiteral("t")), {1, "A"}});
        ManagedObject* row = context.insertNewObject(SyncModel::recordEntity);
        row->setValue(u"key", recordKey);
        row->setValue(u"payload", document.encodedPayload());
        row->setValue(u"size", document.encodedPayload().size());
        row->setValue(u"pending", false);
    }

    QByteArray rememberedPayload() {
        FetchRequest request(SyncModel::stateEntity);
        request.predicate = Key(QStringLiteral("key")) == QStringLiteral("restore:") + recordKey;
        const auto found = context.fetch(request);
        // Gives an empty array when no row is found, and also when there are several, so a
        // comparison with a real payload proves there is exactly one.
        return found.size() == 1 ? found.front()->value(u"payload").toByteArray() : QByteArray();
    }
};

TEST_F(SyncJournalRestoreTest, LiveRecordsKeepTheirIdentifier) {
    EXPECT_EQ(restore(std::nullopt, context), std::nullopt);
    EXPECT_EQ(restore(archived, context), archived);
    storeRecord(false);
    EXPECT_EQ(restore(archived, context), archived);
    // Keeping the original identifier needs no bookkeeping, so no row may be left for it.
    EXPECT_TRUE(rememberedPayload().isEmpty());

    PersistenceController::Options archive;
    archive.inMemory = true;
    archive.inlineArchiveData = true;
    // This store has no bookkeeping entities to consult, so the identifier comes back as it was.
    PersistenceController plain(archive);
    EXPECT_EQ(restore(archived, *plain.viewContext()), archived);
}

TEST_F(SyncJournalRestoreTest, TombstonedRecordIsRestoredUnderARememberedIdentifier) {
    storeRecord(true);
    const std::optional<QUuid> first = restore(archived, context);
    ASSERT_TRUE(first);
    // Reusing the archived id would bring the clipping back under a key already marked as deleted,
    // so a different one is handed out and stored in the state rows.
    EXPECT_NE(*first, archived);
    EXPECT_EQ(rememberedPayload(), SyncStateValue::encodeUuid(*first));

    // While the copy exists, restoring again finds it.
    Clipping* copy = newClipping(QStringLiteral("copy"));
    copy->setId(*first);
    context.save();
    // Restoring the same archive twice yields the same identifier, so the existing copy can be
    // found and is not duplicated.
    EXPECT_EQ(restore(archived, context), first);

    // Once it is gone, another identifier replaces the remembered one.
    context.deleteObject(copy);
    context.save();
    // The remembered identifier now belongs to a deleted clipping itself, so handing it out again
    // would repeat the problem it was meant to avoid.
    const std::optional<QUuid> second = restore(archived, context);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    EXPECT_NE(*second, archived);
    EXPECT_EQ(rememberedPayload(), SyncStateValue::encodeUuid(*second));
    // Keys of state rows are unique, so this save would throw if the new identifier had been added
    // as a second row instead of replacing the old one.
    context.save();
}

TEST_F(SyncJournalRestoreTest, QueuedDeletionCountsAsDeleted) {
    // No record row is stored in this test, so the journal is the only place that knows about the
    // deletion.
    Clipping* clipping = newClipping(QStringLiteral("a"));
    clipping->setId(archived);
    context.save();
    context.deleteObject(clipping);
    context.save();
    const std::vector<JournalRow> journal = rows();
    // The insertion and the deletion were saved separately and each has its row under the same
    // record key, which is why this reads rows() and not mutations().
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_TRUE(std::any_of(journal.begin(), journal.end(), [&](const JournalRow& row) {
        return row.mutation == SyncMutation{recordKey, {}, true};
    }));

    const std::optional<QUuid> restored = restore(archived, context);
    ASSERT_TRUE(restored);
    EXPECT_NE(*restored, archived);
}

TEST_F(SyncJournalRestoreTest, UnreadableBookkeepingFailsTheRestore) {
    ManagedObject* row = context.insertNewObject(SyncModel::recordEntity);
    row->setValue(u"key", recordKey);
    // The payload says deleted but has nothing else of a sync document. The restore must throw
    // instead of guessing whether the record is live. The row is never saved, so its other values
    // can stay unset.
    row->setValue(u"payload", QByteArray("{\"deleted\":true}"));
    EXPECT_THROW(restore(archived, context), Error);
}

} // namespace
