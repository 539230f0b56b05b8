// The sync repository: transactions and cancellation, state values, the outbox,
// the journal fold and drain, receiving and applying documents, re-linking clip
// groups, and a round trip of a history through documents into an empty store.
#include "core/sync/SyncRepository.h"
#include "core/model/Clipping.h"
#include "core/model/PersistenceController.h"
#include "core/model/Pinboard.h"
#include "core/support/Uuid.h"
#include "core/sync/SyncFailure.h"
#include "core/sync/SyncJournal.h"
#include "core/sync/SyncMigration.h"
#include "core/sync/SyncModel.h"
#include "core/sync/SyncMutation.h"

#include "tests/core/sync/SyncClockFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace brovik;
using namespace std::chrono_literals;

namespace {

// The state key under which folding stores the identifier that marks this store's revisions.
const QString writerKey = QStringLiteral("writer");

// Returns a copy of the error so that a test can look at it after the transaction that threw it
// has been rolled back. Success gives nothing, and exceptions other than Error pass through and
// fail the test.
template <typename F> std::optional<Error> errorOf(F&& operation) {
    try {
        operation();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

// No error at all gives false, so a call that wrongly succeeds fails the check instead of passing
// it.
bool isFailure(const std::optional<Error>& error, SyncFailure failure) {
    return error && SyncFailureError::matches(*error, failure);
}

bool isCancellation(const std::optional<Error>& error) {
    return error && CancellationError::matches(*error);
}

QString clippingKey(const QUuid& id) {
    return SyncDocument::recordKey(SyncDocument::clippingEntity, id);
}

QString groupKey(const QUuid& id) {
    return SyncDocument::recordKey(SyncDocument::pinboardEntity, id);
}

// Every field of a clipping: the full field dictionary a document of a new
// clipping carries.
SyncFieldValues clippingFields(const QString& text, const std::optional<QUuid>& group = std::nullopt) {
    // Fields without a value are listed as explicit nulls, because applying a document refuses one
    // that lacks a field. The date is 86400 seconds after the start of 2001, which is 2 January
    // 2001 UTC. The pinboard field holds the group's identifier as text, whether or not that group
    // exists in the store.
    return {
        {QStringLiteral("createdAt"), SyncValue::date(86400.0)},
        {QStringLiteral("typeRaw"), SyncValue::integer(0)},
        {QStringLiteral("textContent"), SyncValue::string(text)},
        {QStringLiteral("binaryContent"), SyncValue::null()},
        {QStringLiteral("fileBookmarks"), SyncValue::null()},
        {QStringLiteral("urlString"), SyncValue::null()},
        {QStringLiteral("preview"), SyncValue::string(text)},
        {QStringLiteral("title"), SyncValue::string(QStringLiteral("Title of ") + text)},
        {QStringLiteral("checksum"), SyncValue::string(QStringLiteral("sum-") + text)},
        {QStringLiteral("sourceAppName"), SyncValue::null()},
        {QStringLiteral("sourceBundleID"), SyncValue::null()},
        {QStringLiteral("byteCount"), SyncValue::integer(text.size())},
        {QStringLiteral("orderInPinboard"), SyncValue::integer(0)},
        {QStringLiteral("thumbnailData"), SyncValue::null()},
        {QStringLiteral("pinboard"), group ? SyncValue::string(uuidString(*group)) : SyncValue::null()},
    };
}

// A group has no pinboard field, and a document that gives it one is refused when applied.
SyncFieldValues groupFields(const QString& name) {
    return {
        {QStringLiteral("name"), SyncValue::string(name)},
        {QStringLiteral("colorARGB"), SyncValue::integer(0xFF336699)},
        {QStringLiteral("displayOrder"), SyncValue::integer(1)},
    };
}

// Makes the document the way an edit would, by applying values to an empty one, so its fields
// carry revisions under the given writer. A test that plays another device passes a different
// writer name.
SyncDocument documentOf(const QString& key, const SyncFieldValues& values, const QString& writer = "W") {
    SyncDocument document = SyncDocument::empty(key);
    document.applying(values, writer);
    return document;
}

// A tombstone has the deletion flag and no fields, so it can be applied without passing the check
// for a complete field set.
SyncDocument tombstoneOf(const QString& key) {
    SyncDocument document = SyncDocument::empty(key);
    document.deleted = true;
    return document;
}

// What one "SyncRecord" row holds.
struct StoredRecord {
    SyncDocument document;
    bool pending = false;
    // Absent until system fields are given for the record. Later writes that bring none keep the
    // old ones.
    std::optional<QByteArray> systemFields;
    qint64 size = 0;
    // Measured from the payload bytes, while size is the number stored in the row, so a test can
    // check that the two agree.
    qint64 payloadSize = 0;
};

// The store lives in memory, so two controllers made from these options hold two separate
// histories. The round trip and sync-off tests depend on that.
PersistenceController::Options syncStore() {
    PersistenceController::Options options;
    options.inMemory = true;
    options.syncEngine = true;
    return options;
}

class SyncRepositoryTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared. The controller has to come first because
    // the view reference and the repository are both made from it.
    PersistenceController controller{syncStore()};
    ManagedObjectContext& view = *controller.viewContext();
    SyncRepository repository{controller};

    // Runs `body` on a fresh context of the store (the committed state).
    template <typename F> void read(const PersistenceController& store, F body) const {
        // A new context sees what has been saved and not the unsaved changes of the view or the
        // repository, so a check made through it proves that a save happened. performAndWait
        // returns after the body has run, which lets the body fill in the caller's locals.
        auto reader = store.container().newBackgroundContext();
        reader->performAndWait([&] { body(*reader); });
    }

    std::map<QString, StoredRecord> records(const PersistenceController& store) const {
        std::map<QString, StoredRecord> result;
        read(store, [&](ManagedObjectContext& context) {
            for (ManagedObject* row : context.fetch(FetchRequest(SyncModel::recordEntity))) {
                const QByteArray payload = row->value(u"payload").toByteArray();
                // An unset attribute gives an invalid variant and becomes nothing, which keeps "no
                // system fields" apart from empty ones.
                const QVariant systemFields = row->value(u"systemFields");
                result[row->value(u"key").toString()] = {
                    SyncDocument::decodePayload(payload), row->value(u"pending").toBool(),
                    systemFields.isValid() ? std::optional(systemFields.toByteArray()) : std::nullopt,
                    row->value(u"size").toLongLong(), payload.size()};
            }
        });
        return result;
    }
    std::map<QString, StoredRecord> records() const { return records(controller); }

    qsizetype count(const PersistenceController& store, const QString& entity) const {
        qsizetype n = 0;
        read(store, [&](ManagedObjectContext& context) { n = context.count(FetchRequest(entity)); });
        return n;
    }
    qsizetype journalRows() const { return count(controller, SyncModel::editEntity); }

    // The committed values of the clipping or clip group with an id, by attribute name.
    std::optional<QVariantMap> stored(const QString& entity, const QUuid& id) const {
        // Stays empty when no object has the id. Once one is found the map exists, and a cleared
        // attribute is an invalid variant inside it, so tests can tell a deleted object from a
        // cleared field.
        std::optional<QVariantMap> values;
        read(controller, [&](ManagedObjectContext& context) {
            FetchRequest request(entity);
            request.predicate = Key("id") == id;
            const QList<ManagedObject*> objects = context.fetch(request);
            if (objects.isEmpty())
                return;
            values.emplace();
            for (const PropertyDescription& property : objects.first()->entity().properties()) {
                // The many side of a relationship is left out. Membership is read from the
                // clipping's side.
                if (property.isToMany())
                    continue;
                QVariant value = objects.first()->value(property.index);
                // A to-one relationship is read as an object ID. It is replaced by the related
                // object's own id, so a test can compare the pinboard with the identifier it
                // created.
                if (property.isToOne() && value.isValid())
                    value = context.existingObject(value.value<ObjectID>())->value(u"id");
                values->insert(property.name, value);
            }
        });
        return values;
    }

    // A journal row written as the journal writes it, by a context that is not journalled.
    void journal(const SyncMutation& mutation, const QDateTime& queuedAt) {
        auto writer = controller.container().newBackgroundContext();
        // Saves made under this author are not journalled. With an ordinary author the save could
        // add journal rows of its own beside the one written here.
        writer->setTransactionAuthor(SyncModel::syncEngineAuthor);
        writer->performAndWait([&] {
            ManagedObject* row = writer->insertNewObject(SyncModel::editEntity);
            // Each row gets a fresh key, since several rows may name the same record in recordKey.
            row->setValue(u"key", uuidString(QUuid::createUuid()));
            row->setValue(u"recordKey", mutation.key);
            row->setValue(u"payload", mutation.encoded());
            row->setValue(u"queuedAt", queuedAt);
            writer->save();
        });
    }

    // Leaves the clipping unsaved in the view. The caller's save writes the journal rows, so the
    // caller decides which changes are journalled together.
    Clipping* newClipping(const QString& text, Pinboard* group = nullptr) {
        Clipping* clipping = Clipping::create(view);
        clipping->setId(QUuid::createUuid());
        clipping->setCreatedAt(QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
        clipping->setTextContent(text);
        clipping->setPreview(text);
        clipping->setByteCount(text.size());
        clipping->setPinboard(group);
        return clipping;
    }

    Pinboard* newGroup(const QString& name) {
        Pinboard* group = Pinboard::create(view);
        group->setId(QUuid::createUuid());
        group->setName(name);
        return group;
    }

    // Folds inside one transaction and returns the number of journal rows used up. With 0 as its
    // argument the tests expect the fold to take each row that is waiting.
    qsizetype fold() {
        return repository.transaction([&] { return repository.foldJournal(0); });
    }
};

// MARK: - Transactions and cancellation

TEST_F(SyncRepositoryTest, TransactionsSaveUnjournalledAndRollBackOnFailure) {
    const QUuid id = QUuid::createUuid();
    // A state value and a history change share one save. The second transaction below changes both
    // again and fails, to show that they are also undone together.
    repository.transaction([&] {
        repository.setStateString(QStringLiteral("account"), QStringLiteral("alice"));
        repository.apply(documentOf(clippingKey(id), clippingFields("hello")));
    });
    ASSERT_TRUE(stored(Clipping::entityName, id));
    EXPECT_EQ(journalRows(), 0) << "the repository's own saves are not journalled";

    // The second repository reads through its own context, so it reports the account that was
    // saved and not a value still held by the first.
    SyncRepository other(controller);
    auto account = [&] {
        return other.transaction([&] { return other.stateString(QStringLiteral("account")); });
    };
    EXPECT_EQ(account(), QStringLiteral("alice"));

    const auto failure = errorOf([&] {
        repository.transaction([&] {
            repository.setStateString(QStringLiteral("account"), QStringLiteral("bob"));
            repository.apply(tombstoneOf(clippingKey(id)));
            // Thrown after both changes are made. The transaction must undo them and pass this
            // same error on to the caller.
            throw SyncFailureError::make(SyncFailure::busy);
        });
    });
    EXPECT_TRUE(isFailure(failure, SyncFailure::busy));
    EXPECT_EQ(account(), QStringLiteral("alice"));
    EXPECT_TRUE(stored(Clipping::entityName, id));
    // Leftover changes would be written by the next transaction's save, so a failed one must leave
    // the context clean.
    repository.context()->performAndWait([&] { EXPECT_FALSE(repository.context()->hasChanges()); });

    // A failed save rolls back as well: two state rows for one key break the
    // uniqueness of "key".
    const auto conflict = errorOf([&] {
        // The body itself succeeds. The clash is found when the transaction saves, which is a
        // different way to fail from a throwing body.
        repository.transaction([&] {
            for (int i = 0; i < 2; ++i) {
                ManagedObject* row = repository.context()->insertNewObject(SyncModel::stateEntity);
                row->setValue(u"key", QStringLiteral("zoneCreated"));
                row->setValue(u"payload", QByteArray("true"));
            }
        });
    });
    EXPECT_TRUE(conflict);
    repository.context()->performAndWait([&] { EXPECT_FALSE(repository.context()->hasChanges()); });
    // The flag is an optional, so the negation is true when no row exists. A stored false would
    // fail this check.
    EXPECT_TRUE(repository.transaction([&] { return !repository.stateFlag(QStringLiteral("zoneCreated")); }));
}

TEST_F(SyncRepositoryTest, AFiredTokenSkipsTheBodyAndADeadlineReachedDuringItRollsItBack) {
    // The clock moves only when the test advances it, so the deadline of 10 seconds is reached at
    // an exact point inside the body without waiting.
    auto clock = std::make_shared<fixtures::ManualSyncClock>();
    repository.setCancellation(SyncCancellation::make(10, clock));
    const QString key = QStringLiteral("failureCount");
    repository.transaction([&] { repository.setStateInteger(key, 1); });

    bool ran = false;
    const auto during = errorOf([&] {
        repository.transaction([&] {
            ran = true;
            repository.setStateInteger(key, 2);
            // Advancing by exactly the deadline is enough to fire the token. The body ends
            // normally, so the transaction has to check the token again before it saves: the value
            // goes from 1 to 2 and back to 1, as the last line of the test confirms.
            clock->advance(10s);
        });
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(isCancellation(during));

    ran = false;
    // The token stays fired, so the next transaction fails before it calls its body.
    const auto after = errorOf([&] { repository.transaction([&] { ran = true; }); });
    EXPECT_TRUE(isCancellation(after));
    EXPECT_FALSE(ran);

    auto cancelled = SyncCancellation::make(60);
    // Cancelling by hand has the same effect as a deadline, here with 60 seconds still to go.
    cancelled->cancel();
    repository.setCancellation(cancelled);
    EXPECT_TRUE(isCancellation(errorOf([&] { repository.transaction([&] { ran = true; }); })));
    EXPECT_FALSE(ran);

    // The token has to be removed first, because even a transaction that only reads would be
    // refused.
    repository.setCancellation(nullptr);
    EXPECT_EQ(repository.transaction([&] { return repository.stateInteger(key); }), 1);
}

TEST_F(SyncRepositoryTest, ACancelledTokenFailsEveryCheckedOperationBeforeItChangesAnything) {
    const QUuid id = QUuid::createUuid();
    const SyncDocument document = documentOf(clippingKey(id), clippingFields("x"));
    // A stored record and a waiting journal row give the operations real work. One that skipped
    // its check would then succeed or change something.
    repository.transaction([&] { repository.upsertRecord(document, true); });
    journal({clippingKey(id), {{QStringLiteral("title"), SyncValue::string("t")}}, false},
            QDateTime::currentDateTimeUtc());

    auto token = SyncCancellation::make(60);
    token->cancel();
    const QString recordEntity = SyncModel::recordEntity;
    // The operations run directly on the context. Inside a transaction the cancelled token would
    // stop the transaction itself, and the operation under test would not be reached.
    repository.context()->performAndWait([&] {
        // The row is fetched before the token is set, because row() is itself one of the
        // operations that must fail.
        ManagedObject* record = repository.row(recordEntity, document.key);
        ASSERT_NE(record, nullptr);
        repository.setCancellation(token);
        const std::vector<std::pair<const char*, std::function<void()>>> operations = {
            {"fetchRows", [&] { repository.fetchRows(recordEntity, Predicate()); }},
            {"row", [&] { repository.row(recordEntity, document.key); }},
            {"document", [&] { repository.document(*record); }},
            {"upsertRecord", [&] { repository.upsertRecord(document, false); }},
            {"pendingCount", [&] { repository.pendingCount(); }},
            {"pendingKeys", [&] { repository.pendingKeys(); }},
            {"uploadBatch", [&] { repository.uploadBatch(20); }},
            {"markSent", [&] { repository.markSent(document, "fields"); }},
            {"stateString", [&] { repository.stateString(writerKey); }},
            {"setState", [&] { repository.setStateString(writerKey, "W"); }},
            {"foldJournal", [&] { repository.foldJournal(0); }},
            {"receive", [&] { repository.receive(document, std::nullopt); }},
            {"apply",
             [&] { repository.apply(documentOf(clippingKey(QUuid::createUuid()), clippingFields("y"))); }},
            {"relinkClipGroups", [&] { repository.relinkClipGroups(); }},
            {"objectWithID", [&] { repository.objectWithID(Clipping::entityName, id); }},
            {"objectsByID", [&] { repository.objectsByID(Clipping::entityName); }},
        };
        for (const auto& [name, operation] : operations) {
            EXPECT_TRUE(isCancellation(errorOf(operation))) << name;
            // Checked after each operation, so a change is blamed on the one that made it.
            EXPECT_FALSE(repository.context()->hasChanges()) << name;
        }
    });
    // The drain saves its own batches, so it is checked apart from the operations above. The
    // journal row must still be there afterwards.
    EXPECT_TRUE(isCancellation(errorOf([&] { repository.drainJournal(); })));
    EXPECT_EQ(journalRows(), 1);
}

// MARK: - State

TEST_F(SyncRepositoryTest, StateValuesAreUpsertedByKeyAndReadByForm) {
    repository.transaction([&] {
        // A key that was never set reads as nothing, not as zero.
        EXPECT_EQ(repository.stateInteger(QStringLiteral("failureCount")), std::nullopt);
        repository.setStateString(writerKey, QStringLiteral("A"));
        repository.setStateString(writerKey, QStringLiteral("B"));
        repository.setStateFlag(QStringLiteral("mayCreateZone"), true);
        repository.setStateTransferProgress(SyncTransferProgress::stateKey, {3, 4, true});
        repository.setStateString(QStringLiteral("lastSync"), QStringLiteral("yesterday"));
    });
    // A second transaction reads the values back after the first has saved them.
    repository.transaction([&] {
        // The two writes to this key must leave one row, holding the later value.
        EXPECT_EQ(repository.fetchRows(SyncModel::stateEntity, Key("key") == writerKey).size(), 1);
        EXPECT_EQ(repository.stateString(writerKey), QStringLiteral("B"));
        EXPECT_EQ(repository.stateFlag(QStringLiteral("mayCreateZone")), true);
        EXPECT_EQ(repository.stateTransferProgress(SyncTransferProgress::stateKey),
                  (SyncTransferProgress{3, 4, true}));
        // Text stored under the key is present but is no date, so reading it as one throws.
        // Returning nothing would make it look as if the key had never been set.
        const auto wrongForm = errorOf([&] { repository.stateDate(QStringLiteral("lastSync")); });
        ASSERT_TRUE(wrongForm);
        EXPECT_EQ(wrongForm->code, DecodingError::readCorruptCode);

        const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
        // Writing replaces the value whatever form it had, so a key that failed to read as a date
        // can be given one.
        repository.setStateDate(QStringLiteral("lastSync"), when);
        EXPECT_EQ(repository.stateDate(QStringLiteral("lastSync")), when);
        const RecentSyncPrefetch::Checkpoint checkpoint{when, QByteArray("cursor"), false, when};
        repository.setStateCheckpoint(RecentSyncPrefetch::Checkpoint::stateKey, checkpoint);
        EXPECT_EQ(repository.stateValue(RecentSyncPrefetch::Checkpoint::stateKey,
                                        &RecentSyncPrefetch::Checkpoint::fromJson),
                  checkpoint);
    });
}

// MARK: - Outbox

TEST_F(SyncRepositoryTest, UploadBatchesGoSmallestFirstThenByKeyWithinTheLimitAndKeys) {
    // The identifiers are random, but the order between the two small records is still fixed:
    // their keys start with the entity name, and "Clipping" sorts before "Pinboard".
    const QString big = clippingKey(QUuid::createUuid());
    const QString smallClipping = clippingKey(QUuid::createUuid());
    const QString smallGroup = groupKey(QUuid::createUuid());
    const QString sent = clippingKey(QUuid::createUuid());
    repository.transaction([&] {
        // Rows are inserted directly so that the size can be chosen freely. Writing through the
        // repository would set it from the payload.
        auto insert = [&](const QString& key, qint64 size, bool pending, const QByteArray& systemFields) {
            ManagedObject* row = repository.context()->insertNewObject(SyncModel::recordEntity);
            row->setValue(u"key", key);
            row->setValue(u"payload", documentOf(key, {{"title", SyncValue::string(key)}}).encodedPayload());
            row->setValue(u"size", size);
            row->setValue(u"pending", pending);
            if (!systemFields.isEmpty())
                row->setValue(u"systemFields", systemFields);
        };
        insert(big, 300, true, {});
        insert(smallGroup, 100, true, "group-fields");
        insert(smallClipping, 100, true, {});
        // The smallest record of the four, but not pending. A batch that ignored the flag would
        // put it first.
        insert(sent, 50, false, {});
    });

    auto keysOf = [](const std::vector<SyncRepository::UploadEntry>& batch) {
        QStringList keys;
        for (const auto& entry : batch)
            keys.append(entry.document.key);
        return keys;
    };
    repository.transaction([&] {
        const auto all = repository.uploadBatch(20);
        // The two records of size 100 come before the one of 300, and their keys settle the tie.
        EXPECT_EQ(keysOf(all), (QStringList{smallClipping, smallGroup, big}));
        ASSERT_EQ(all.size(), 3u);
        EXPECT_EQ(all[0].systemFields, std::nullopt);
        EXPECT_EQ(all[1].systemFields, QByteArray("group-fields"));
        EXPECT_EQ(all[1].document, documentOf(smallGroup, {{"title", SyncValue::string(smallGroup)}}));

        EXPECT_EQ(keysOf(repository.uploadBatch(2)), (QStringList{smallClipping, smallGroup}));
        // The list narrows the pending records and adds nothing: the sent record and the unknown
        // key are passed over without an error.
        EXPECT_EQ(keysOf(repository.uploadBatch(20, QStringList{big, sent, groupKey(QUuid::createUuid())})),
                  QStringList{big});
        // An empty list asks for no records. It differs from leaving the list out, which asks for
        // any pending ones.
        EXPECT_TRUE(repository.uploadBatch(20, QStringList{}).empty());
        QStringList pending = repository.pendingKeys();
        // Nothing is promised about the order of the keys, so both lists are sorted before they
        // are compared.
        pending.sort();
        QStringList expected{big, smallClipping, smallGroup};
        expected.sort();
        EXPECT_EQ(pending, expected);
    });

    // A record without a payload spoils the whole batch.
    const auto broken = errorOf([&] {
        repository.transaction([&] {
            ManagedObject* row = repository.context()->insertNewObject(SyncModel::recordEntity);
            row->setValue(u"key", clippingKey(QUuid::createUuid()));
            // With size 1 the broken record sorts to the front of the batch. The error also rolls
            // back this insertion.
            row->setValue(u"size", qint64(1));
            row->setValue(u"pending", true);
            repository.uploadBatch(20);
        });
    });
    EXPECT_TRUE(isFailure(broken, SyncFailure::invalidRecord));
}

TEST_F(SyncRepositoryTest, PendingCountAddsJournalRowsToPendingRecords) {
    Clipping* clipping = newClipping(QStringLiteral("one"));
    view.save();
    clipping->setTitle(QStringLiteral("renamed"));
    view.save();
    const QString key = clippingKey(*clipping->id());
    repository.transaction([&] { repository.upsertRecord(documentOf(key, clippingFields("one")), true); });
    // Two saves in the view left two journal rows, and one record is pending: 2 + 1 = 3. The
    // journal rows count even though they concern the same clipping as the record.
    EXPECT_EQ(repository.transaction([&] { return repository.pendingCount(); }), 3);
    EXPECT_EQ(repository.transaction([&] { return repository.pendingKeys(); }), QStringList{key});
}

TEST_F(SyncRepositoryTest, MarkSentClearsPendingOnlyForTheStoredDocument) {
    Clipping* clipping = newClipping(QStringLiteral("one"));
    view.save();
    fold();
    const QString key = clippingKey(*clipping->id());
    // Kept as the document an upload would have carried, so it can be reported as sent after the
    // stored one has moved on.
    const SyncDocument first = records().at(key).document;
    ASSERT_TRUE(records().at(key).pending);

    // The sent document equals the stored one, so nothing is left to upload and the flag is
    // cleared.
    repository.transaction([&] { repository.markSent(first, "fields-1"); });
    EXPECT_FALSE(records().at(key).pending);
    EXPECT_EQ(records().at(key).systemFields, QByteArray("fields-1"));

    // An edit folded while the upload was in flight keeps the record in the outbox.
    clipping->setTitle(QStringLiteral("renamed"));
    view.save();
    fold();
    // The stored document now has the new title, so what was sent is out of date. The record must
    // stay pending or the rename would not be uploaded, but the system fields that came back are
    // still recorded.
    repository.transaction([&] { repository.markSent(first, "fields-2"); });
    EXPECT_TRUE(records().at(key).pending);
    EXPECT_EQ(records().at(key).systemFields, QByteArray("fields-2"));

    // Writing without system fields keeps them; the size follows the payload.
    SyncDocument grown = records().at(key).document;
    grown.applying({{QStringLiteral("textContent"), SyncValue::string(QString(500, QLatin1Char('x')))}}, "W");
    // No system fields are passed here, and that must not erase those already stored.
    repository.transaction([&] { repository.upsertRecord(grown, false); });
    const StoredRecord after = records().at(key);
    EXPECT_EQ(after.systemFields, QByteArray("fields-2"));
    EXPECT_EQ(after.size, after.payloadSize);
    EXPECT_EQ(after.payloadSize, grown.encodedPayload().size());

    // A document whose key has no record cannot be marked as sent. The tombstone is just a short
    // way to get a document with an unknown key.
    EXPECT_TRUE(isFailure(errorOf([&] {
                              repository.transaction([&] {
                                  repository.markSent(tombstoneOf(clippingKey(QUuid::createUuid())), "f");
                              });
                          }),
                          SyncFailure::invalidRecord));
}

// MARK: - Folding the journal

TEST_F(SyncRepositoryTest, EditsFoldOldestFirstUnderOneStoredWriter) {
    // Three saves of one object give three journal rows, which the fold below must apply in the
    // order they were made.
    Clipping* clipping = newClipping(QStringLiteral("one"));
    view.save();
    clipping->setTitle(QStringLiteral("Title"));
    view.save();
    clipping->setTextContent(QStringLiteral("two"));
    view.save();
    ASSERT_EQ(journalRows(), 3);

    EXPECT_EQ(fold(), 3);
    EXPECT_EQ(journalRows(), 0);
    const auto stored = records();
    ASSERT_EQ(stored.size(), 1u);
    const StoredRecord& record = stored.begin()->second;
    EXPECT_TRUE(record.pending);
    const QString writer = *repository.transaction([&] { return repository.stateString(writerKey); });
    // No writer was set in this test. The first fold creates one, an upper-case identifier, and
    // stores it in the sync state.
    EXPECT_TRUE(parseUuid(writer));
    EXPECT_EQ(writer, writer.toUpper());
    const SyncFields& fields = record.document.fields;
    // The counter runs over the whole document and not per field. Creation gives the fields 1, the
    // title edit takes 2, and the text edit takes 3 although the text itself was still at 1.
    EXPECT_EQ(fields.at("createdAt").revision, (SyncRevision{1, writer}));
    EXPECT_EQ(fields.at("title").revision, (SyncRevision{2, writer}));
    EXPECT_EQ(fields.at("textContent").revision, (SyncRevision{3, writer}));
    EXPECT_EQ(fields.at("textContent").value, SyncValue::string("two"));
    EXPECT_EQ(this->stored(Clipping::entityName, *clipping->id())->value("textContent"),
              QStringLiteral("two"));

    // A later fold keeps the writer.
    clipping->setTitle(QStringLiteral("Again"));
    view.save();
    EXPECT_EQ(fold(), 1);
    // The counter goes on from 3 to 4 under the same writer. A new writer for each fold would make
    // one store's edits look as if they came from several.
    EXPECT_EQ(records().begin()->second.document.fields.at("title").revision, (SyncRevision{4, writer}));
}

TEST_F(SyncRepositoryTest, EditsSavedInTheSameMillisecondFoldInSaveOrder) {
    const QUuid id = QUuid::createUuid();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The first edit carries every field because no document is stored yet. The time is shared by
    // all four rows and their own keys are random, so neither can give the order in which they
    // were saved.
    journal({clippingKey(id), clippingFields("first"), false}, now);
    for (const char* text : {"second", "third", "fourth"})
        journal({clippingKey(id), {{QStringLiteral("textContent"), SyncValue::string(text)}}, false}, now);
    fold();
    EXPECT_EQ(records().at(clippingKey(id)).document.fields.at("textContent").value,
              SyncValue::string("fourth"));
    EXPECT_EQ(stored(Clipping::entityName, id)->value("textContent"), QStringLiteral("fourth"));
}

TEST_F(SyncRepositoryTest, ADeletionFoldsToATombstoneThatLaterEditsDoNotRevive) {
    Clipping* clipping = newClipping(QStringLiteral("gone"));
    view.save();
    // The id is copied while the clipping still exists, since it is needed after the object has
    // been deleted.
    const QUuid id = *clipping->id();
    view.deleteObject(clipping);
    view.save();
    // Queued five seconds later, so it folds after the deletion. It carries the full field set,
    // which would be enough to create the clipping again if the tombstone did not win.
    journal({clippingKey(id), clippingFields("back"), false}, QDateTime::currentDateTimeUtc().addSecs(5));

    // The three rows are the creation, the deletion and the late edit. The late edit is used up
    // although it changes nothing, otherwise it would stay in the journal and be tried again.
    EXPECT_EQ(fold(), 3);
    const SyncDocument document = records().at(clippingKey(id)).document;
    EXPECT_TRUE(document.deleted);
    EXPECT_TRUE(document.fields.empty());
    EXPECT_FALSE(stored(Clipping::entityName, id));
}

TEST_F(SyncRepositoryTest, AnEditWithoutAStoredDocumentMustCarryEveryField) {
    const QUuid partial = QUuid::createUuid();
    // One title is not enough to build a document from, and no stored document supplies the rest.
    // The fold fails and does not fill the gaps with defaults.
    journal({clippingKey(partial), {{QStringLiteral("title"), SyncValue::string("t")}}, false},
            QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(isFailure(errorOf([&] { fold(); }), SyncFailure::invalidRecord));
    EXPECT_EQ(journalRows(), 1) << "a failed fold leaves its rows for the next attempt";
    EXPECT_TRUE(records().empty());
}

TEST_F(SyncRepositoryTest, DrainStopsAtTheFirstEmptyBatch) {
    for (int i = 0; i < 120; ++i)
        newClipping(QString::number(i));
    view.save();
    // One save of 120 new clippings gives one journal row for each of them.
    ASSERT_EQ(journalRows(), 120);

    std::vector<qsizetype> batches;
    // A fold deletes the journal rows it has used, so the deleted edit rows in each save give the
    // size of each batch.
    QObject::connect(
        repository.context().get(), &ManagedObjectContext::didSave, repository.context().get(),
        [&](std::shared_ptr<const SaveNotification> saved) {
            qsizetype folded = 0;
            for (const ObjectID& id : saved->deleted)
                folded += id.entityName() == SyncModel::editEntity ? 1 : 0;
            batches.push_back(folded);
        },
        Qt::DirectConnection);
    EXPECT_FALSE(repository.drainJournal());
    // 120 rows split into 50, 50 and 20. There is no trailing 0, so the empty batch that ends the
    // drain saves nothing.
    EXPECT_EQ(batches, (std::vector<qsizetype>{50, 50, 20}));
    EXPECT_EQ(journalRows(), 0);
    EXPECT_EQ(records().size(), 120u);
}

TEST_F(SyncRepositoryTest, DrainRunsAtMostAHundredBatches) {
    Pinboard* group = newGroup(QStringLiteral("Busy"));
    view.save();
    const QString key = groupKey(*group->id());
    const QDateTime start = QDateTime::currentDateTimeUtc();
    {
        auto writer = controller.container().newBackgroundContext();
        // Saved under the engine's author, so the number of rows stays exactly as written here.
        writer->setTransactionAuthor(SyncModel::syncEngineAuthor);
        writer->performAndWait([&] {
            for (int i = 1; i <= 5009; ++i) {
                ManagedObject* row = writer->insertNewObject(SyncModel::editEntity);
                row->setValue(u"key", uuidString(QUuid::createUuid()));
                row->setValue(u"recordKey", key);
                row->setValue(
                    u"payload",
                    SyncMutation{key, {{QStringLiteral("displayOrder"), SyncValue::integer(i)}}, false}
                        .encoded());
                // Each row is one millisecond after the one before, and the first comes after the
                // group's own row, so the order of folding is fixed.
                row->setValue(u"queuedAt", start.addMSecs(i));
            }
            writer->save();
        });
    }
    // The 5009 edits here and the row from creating the group.
    ASSERT_EQ(journalRows(), 5010);

    // True means that the drain stopped at its limit with rows still waiting: 100 batches of 50
    // take 5000 of the 5010 rows and leave 10.
    EXPECT_TRUE(repository.drainJournal());
    EXPECT_EQ(journalRows(), 10);
    // Creating the group gave counter 1 and each edit adds one, so 5000 rows end at 5000.
    EXPECT_EQ(records().at(key).document.fields.at("displayOrder").revision.counter, 5000u);

    EXPECT_FALSE(repository.drainJournal());
    EXPECT_EQ(journalRows(), 0);
    // The ten remaining rows bring the counter to 5010. The value is one less, 5009, because the
    // row that created the group was not one of the numbered edits.
    EXPECT_EQ(records().at(key).document.fields.at("displayOrder").revision.counter, 5010u);
    EXPECT_EQ(stored(Pinboard::entityName, *group->id())->value("displayOrder"), 5009);
}

// MARK: - Receiving and applying

TEST_F(SyncRepositoryTest, ReceivingMergesAndIsPendingOnlyWhenTheMergeKeptLocalChanges) {
    const QUuid id = QUuid::createUuid();
    const SyncDocument remote = documentOf(groupKey(id), groupFields("Remote"), "REMOTE");
    // The store has nothing under this key, so the merge result is the remote document itself and
    // there is nothing to send back.
    repository.transaction([&] { repository.receive(remote, QByteArray("fields-1")); });
    EXPECT_FALSE(records().at(groupKey(id)).pending);
    EXPECT_EQ(records().at(groupKey(id)).systemFields, QByteArray("fields-1"));
    EXPECT_EQ(stored(Pinboard::entityName, id)->value("name"), QStringLiteral("Remote"));

    // The same document again changes nothing. Passing no system fields leaves the earlier ones in
    // place.
    repository.transaction([&] { repository.receive(remote, std::nullopt); });
    EXPECT_FALSE(records().at(groupKey(id)).pending);
    EXPECT_EQ(records().at(groupKey(id)).systemFields, QByteArray("fields-1"));

    // A local rename, then the older remote copy arrives again.
    view.performAndWait([&] {
        FetchRequest request(Pinboard::entityName);
        request.predicate = Key("id") == id;
        // The rename goes through the view, so it is journalled like a user's edit and reaches the
        // document through the fold below.
        view.fetch(request).first()->setValue(u"name", QStringLiteral("Local"));
        view.save();
    });
    fold();
    // The local name has revision 2 and the remote one still has 1, so the merge keeps "Local".
    // The result now differs from what the remote side holds, and the record has to be pending so
    // that the name gets there.
    repository.transaction([&] { repository.receive(remote, QByteArray("fields-2")); });
    const StoredRecord record = records().at(groupKey(id));
    EXPECT_TRUE(record.pending);
    EXPECT_EQ(record.document.fields.at("name").value, SyncValue::string("Local"));
    // The object is written from the merged document, not from the one received, so the older name
    // does not come back for a moment.
    EXPECT_EQ(stored(Pinboard::entityName, id)->value("name"), QStringLiteral("Local"));
}

TEST_F(SyncRepositoryTest, ApplyRefusesDocumentsThatDoNotFitTheModel) {
    const QUuid id = QUuid::createUuid();
    const QString key = clippingKey(id);
    using Change = std::function<void(SyncDocument&)>;
    // Changes the value of a field and leaves its revision alone. A name the document does not
    // have is added, which is how the cases with extra fields are made.
    auto setField = [](const char* name, SyncValue value) -> Change {
        return [name, value](SyncDocument& document) {
            document.fields[QString::fromLatin1(name)].value = value;
        };
    };
    // Each case spoils one thing in a document that would otherwise be accepted. A 16-bit integer
    // ranges from -32768 to 32767, so 70000 is too large and -32769 is too small by one. Such
    // values must be refused, since cutting them to 16 bits would store a different number.
    const std::vector<std::pair<const char*, Change>> cases = {
        {"version 2", [](SyncDocument& d) { d.version = 2; }},
        {"another entity", [&](SyncDocument& d) { d.key = QStringLiteral("Note:") + uuidString(id); }},
        {"malformed identifier", [](SyncDocument& d) { d.key = QStringLiteral("Clipping:not-a-uuid"); }},
        {"missing field", [](SyncDocument& d) { d.fields.erase(QStringLiteral("title")); }},
        {"extra field", setField("colour", SyncValue::string("red"))},
        {"id field", setField("id", SyncValue::string(uuidString(QUuid::createUuid())))},
        {"16-bit overflow", setField("typeRaw", SyncValue::integer(70000))},
        {"16-bit underflow", setField("typeRaw", SyncValue::integer(-32769))},
        {"text for an integer", setField("typeRaw", SyncValue::string("2"))},
        {"integer for a text", setField("textContent", SyncValue::integer(2))},
        {"bytes for a date", setField("createdAt", SyncValue::data("x"))},
        {"date for bytes", setField("binaryContent", SyncValue::date(1.0))},
        {"null for a required attribute", setField("byteCount", SyncValue::null())},
        {"integer clip group", setField("pinboard", SyncValue::integer(1))},
        {"malformed clip group", setField("pinboard", SyncValue::string("group"))},
    };
    for (const auto& [name, change] : cases) {
        // Built anew for each case, so that one change does not carry over into the next.
        SyncDocument document = documentOf(key, clippingFields("x"));
        change(document);
        EXPECT_TRUE(isFailure(errorOf([&] { repository.transaction([&] { repository.apply(document); }); }),
                              SyncFailure::invalidRecord))
            << name;
    }
    SyncFieldValues withMembership = groupFields("g");
    // Even a null is refused here, because the field belongs to clippings and a group has no such
    // property.
    withMembership[QStringLiteral("pinboard")] = SyncValue::null();
    EXPECT_TRUE(isFailure(errorOf([&] {
                              repository.transaction(
                                  [&] { repository.apply(documentOf(groupKey(id), withMembership)); });
                          }),
                          SyncFailure::invalidRecord));
    // None of the refused documents may leave a partly filled object behind.
    EXPECT_EQ(count(controller, Clipping::entityName), 0);
    EXPECT_EQ(count(controller, Pinboard::entityName), 0);
}

TEST_F(SyncRepositoryTest, ApplyWritesValuesClearsOptionalOnesAndDeletesOnTombstones) {
    const QUuid id = QUuid::createUuid();
    const QString key = clippingKey(id);
    SyncDocument document = documentOf(key, clippingFields("x"));
    // The value is set without a new revision. Applying writes what the document says and leaves
    // comparing revisions to the merge.
    document.fields[QStringLiteral("typeRaw")].value = SyncValue::integer(2);
    document.fields[QStringLiteral("binaryContent")].value = SyncValue::data("\x01\x02");
    repository.transaction([&] { repository.apply(document); });
    auto values = stored(Clipping::entityName, id);
    ASSERT_TRUE(values);
    EXPECT_EQ(values->value("typeRaw"), 2);
    EXPECT_EQ(values->value("title"), QStringLiteral("Title of x"));
    EXPECT_EQ(values->value("binaryContent"), QByteArray("\x01\x02"));
    EXPECT_EQ(values->value("createdAt"), QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));

    document.applying({{QStringLiteral("title"), SyncValue::null()}}, "W");
    repository.transaction([&] { repository.apply(document); });
    // A null in the document clears the attribute, so an old title does not survive in the object.
    // This is allowed because the title is optional, while a null byteCount is refused.
    EXPECT_FALSE(stored(Clipping::entityName, id)->value("title").isValid());

    repository.transaction([&] { repository.apply(tombstoneOf(key)); });
    EXPECT_FALSE(stored(Clipping::entityName, id));
    // Nothing is left to delete the second time, and that is not an error. The same tombstone may
    // therefore be applied again.
    EXPECT_FALSE(errorOf([&] { repository.transaction([&] { repository.apply(tombstoneOf(key)); }); }));
}

TEST_F(SyncRepositoryTest, LookupsOfASharedIdentifierFail) {
    const QUuid id = QUuid::createUuid();
    for (int i = 0; i < 2; ++i)
        newClipping(QStringLiteral("twin"))->setId(id);
    view.save();
    // Choosing either twin would edit or delete an arbitrary clipping, so the lookups fail
    // instead. Re-linking fails as well, although no document is stored in this test.
    const std::vector<std::pair<const char*, std::function<void()>>> lookups = {
        {"objectWithID", [&] { repository.objectWithID(Clipping::entityName, id); }},
        {"objectsByID", [&] { repository.objectsByID(Clipping::entityName); }},
        {"apply", [&] { repository.apply(documentOf(clippingKey(id), clippingFields("x"))); }},
        {"apply tombstone", [&] { repository.apply(tombstoneOf(clippingKey(id))); }},
        {"relink", [&] { repository.relinkClipGroups(); }},
    };
    for (const auto& [name, lookup] : lookups) {
        EXPECT_TRUE(isFailure(errorOf([&] { repository.transaction(lookup); }), SyncFailure::missingIdentity))
            << name;
    }
}

TEST_F(SyncRepositoryTest, ClippingsJoinClipGroupsThatArriveLater) {
    const QUuid group = QUuid::createUuid();
    const QUuid early = QUuid::createUuid();
    repository.transaction([&] {
        // The group named in the document does not exist yet. The clipping is still created,
        // without a group, and its stored document keeps the name for later.
        repository.receive(documentOf(clippingKey(early), clippingFields("early", group)), std::nullopt);
    });
    EXPECT_FALSE(stored(Clipping::entityName, early)->value("pinboard").isValid());

    repository.transaction([&] {
        repository.receive(documentOf(groupKey(group), groupFields("Later")), std::nullopt);
        // Re-linking runs in the same transaction as the group's arrival, so it has to find a
        // group that has not been saved yet.
        repository.relinkClipGroups();
    });
    EXPECT_EQ(stored(Clipping::entityName, early)->value("pinboard"), group);
}

TEST_F(SyncRepositoryTest, RelinkingFollowsOnlyStoredClipGroupNames) {
    const QUuid group = QUuid::createUuid();
    const QUuid unaffiliated = QUuid::createUuid();
    const QUuid missingGroup = QUuid::createUuid();
    repository.transaction([&] {
        repository.receive(documentOf(groupKey(group), groupFields("Here")), std::nullopt);
        repository.receive(documentOf(clippingKey(unaffiliated), clippingFields("a")), std::nullopt);
        // This clipping names a group that exists nowhere in the store, while the one before it
        // has a null membership.
        repository.receive(documentOf(clippingKey(missingGroup), clippingFields("b", QUuid::createUuid())),
                           std::nullopt);
    });
    // Both clippings are put into the group here, beside their documents.
    repository.transaction([&] {
        ManagedObject* here = repository.objectWithID(Pinboard::entityName, group);
        // Setting the relationship on the repository's context changes the objects but neither
        // their documents nor the journal, so object and document now disagree.
        repository.objectWithID(Clipping::entityName, unaffiliated)->setRelatedObject(u"pinboard", here);
        repository.objectWithID(Clipping::entityName, missingGroup)->setRelatedObject(u"pinboard", here);
    });
    repository.transaction([&] { repository.relinkClipGroups(); });
    // The two clippings end differently. A null in the document leaves the object as it is, while
    // a name that leads to no group takes the clipping out of the group it was in.
    EXPECT_EQ(stored(Clipping::entityName, unaffiliated)->value("pinboard"), group)
        << "a null membership is never changed by re-linking";
    EXPECT_FALSE(stored(Clipping::entityName, missingGroup)->value("pinboard").isValid());
}

// MARK: - Round trip

TEST_F(SyncRepositoryTest, AHistoryFoldedIntoDocumentsRebuildsAnEqualHistory) {
    Pinboard* work = newGroup(QStringLiteral("Work"));
    work->setColorARGB(0xFF112233);
    Pinboard* links = newGroup(QStringLiteral("Links"));
    Clipping* note = newClipping(QStringLiteral("note"), work);
    note->setTitle(QStringLiteral("A note"));
    note->setOrderInPinboard(3);
    Clipping* image = newClipping(QStringLiteral("image"));
    image->setTypeRaw(2);
    image->setBinaryContent(QByteArray(4096, '\x7f'));
    image->setThumbnailData(QByteArray("thumb"));
    // The milliseconds have to survive the way through seconds since 2001 and back, or the
    // fingerprints below would differ.
    image->setCreatedAt(QDateTime(QDate(2025, 2, 3), QTime(4, 5, 6, 789), Qt::UTC));
    Clipping* link = newClipping(QStringLiteral("https://example.org"));
    link->setUrlString(QStringLiteral("https://example.org"));
    link->setSourceBundleID(QStringLiteral("org.example.browser"));
    Clipping* doomed = newClipping(QStringLiteral("doomed"), work);
    // The first save creates the objects, and the second holds the edits, the move and the
    // deletion. The documents then carry revisions of different ages, and one is a tombstone.
    view.save();
    image->setPinboard(links);
    links->setName(QStringLiteral("Saved links"));
    link->setTextContent(QStringLiteral("edited"));
    view.deleteObject(doomed);
    view.save();
    fold();

    // A separate, empty store that learns the history from the documents alone.
    PersistenceController copy(syncStore());
    SyncRepository target(copy);
    std::vector<SyncDocument> documents;
    for (const auto& [key, record] : records())
        documents.push_back(record.document);
    // Clippings first, so that their clip groups arrive after them.
    std::stable_partition(documents.begin(), documents.end(), [](const SyncDocument& document) {
        return SyncDocument::entityName(document.key) == SyncDocument::clippingEntity;
    });
    target.transaction([&] {
        for (const SyncDocument& document : documents)
            target.receive(document, std::nullopt);
        // Run once at the end, when the groups have arrived. Until then the clippings in the copy
        // have no group.
        target.relinkClipGroups();
    });

    // Fingerprints describe the live objects of a store, so the comparison does not depend on the
    // documents that are checked further down.
    auto fingerprints = [&](const PersistenceController& store) {
        std::map<QString, QString> result;
        read(store, [&](ManagedObjectContext& context) { result = SyncMigration::fingerprints(context); });
        return result;
    };
    const auto original = fingerprints(controller);
    // Two groups and three clippings. The deleted clipping has a document but no object, so it has
    // no fingerprint.
    EXPECT_EQ(original.size(), 5u);
    EXPECT_EQ(fingerprints(copy), original);
    // The received changes must not be journalled, or the copy would send the history back as
    // edits of its own.
    EXPECT_EQ(count(copy, SyncModel::editEntity), 0);
    for (const auto& [key, record] : records(copy)) {
        // The copy had no local edits to keep, so the merges leave nothing to upload. The
        // documents match with their revisions.
        EXPECT_FALSE(record.pending) << qPrintable(key);
        EXPECT_EQ(record.document, records().at(key).document) << qPrintable(key);
    }
}

// MARK: - Edits made with sync off

// With sync off a store journals its saves as one row for the whole history;
// folding that row leaves every record with the values that folding each edit
// leaves (fewer revisions), except that an object made and deleted again while
// sync was off, which no document ever named, leaves no tombstone.
TEST_F(SyncRepositoryTest, EditsMadeWithSyncOffFoldToTheValuesEachEditWouldGive) {
    // This store will be switched to sync off, while the fixture's own store journals each edit
    // and serves as the reference.
    PersistenceController off(syncStore());
    SyncRepository offRepository(off);
    struct Store {
        PersistenceController& controller;
        SyncRepository& repository;
    };
    const std::vector<Store> stores{{controller, repository}, {off, offRepository}};

    const QUuid work = QUuid::createUuid();
    // Both stores use the same identifiers, so their records can be compared key by key. The seven
    // clippings have these parts: 0 is edited, 1 joins the group, 2 and 3 are deleted, 4 is new
    // and then edited, 5 is made and deleted again, and 6 is left alone.
    std::vector<QUuid> ids;
    for (int i = 0; i < 7; ++i)
        ids.push_back(QUuid::createUuid());
    const auto find = [](ManagedObjectContext& context, const QString& entity, const QUuid& id) {
        FetchRequest request(entity);
        request.predicate = Key("id") == id;
        // Gives a null pointer when nothing matches. The steps use the result without a check, so
        // they must name objects that earlier steps have saved.
        return context.fetch(request).value(0);
    };
    const auto add = [](ManagedObjectContext& context, const QUuid& id, const QString& text) {
        Clipping* clipping = Clipping::create(context);
        clipping->setId(id);
        clipping->setCreatedAt(QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
        clipping->setTextContent(text);
        clipping->setPreview(text);
        clipping->setByteCount(text.size());
        return clipping;
    };
    // The same saves in both stores; each step is one save.
    const std::vector<std::function<void(ManagedObjectContext&)>> beforeOff{
        [&](ManagedObjectContext& context) {
            Pinboard* group = Pinboard::create(context);
            group->setId(work);
            group->setName(QStringLiteral("Work"));
            for (int i : {0, 1, 2, 3, 6})
                add(context, ids[i], QStringLiteral("text %1").arg(i))->setPinboard(i == 0 ? group : nullptr);
        }};
    const std::vector<std::function<void(ManagedObjectContext&)>> whileOff{
        [&](ManagedObjectContext& context) {
            static_cast<Clipping*>(find(context, Clipping::entityName, ids[0]))
                ->setTextContent(QStringLiteral("edited"));
            add(context, ids[4], QStringLiteral("new"));
        },
        [&](ManagedObjectContext& context) {
            static_cast<Clipping*>(find(context, Clipping::entityName, ids[1]))
                ->setPinboard(static_cast<Pinboard*>(find(context, Pinboard::entityName, work)));
            context.deleteObject(find(context, Clipping::entityName, ids[2]));
            // Saved in this step and deleted in the next, so the clipping does reach the store
            // before it goes.
            add(context, ids[5], QStringLiteral("gone again"));
        },
        [&](ManagedObjectContext& context) {
            context.deleteObject(find(context, Clipping::entityName, ids[5]));
            static_cast<Pinboard*>(find(context, Pinboard::entityName, work))
                ->setName(QStringLiteral("Work 2"));
            static_cast<Clipping*>(find(context, Clipping::entityName, ids[4]))
                ->setTextContent(QStringLiteral("new, edited"));
        },
        [&](ManagedObjectContext& context) {
            context.deleteObject(find(context, Clipping::entityName, ids[3]));
        },
    };

    // Both stores fold the first save before sync is switched off, so they start from documents
    // with the same values.
    for (const Store& store : stores) {
        ManagedObjectContext& context = *store.controller.viewContext();
        for (const auto& step : beforeOff) {
            step(context);
            context.save();
        }
        store.repository.transaction([&] { return store.repository.foldJournal(0); });
    }
    const auto synced = records(off);
    const qsizetype pendingBefore = offRepository.transaction([&] { return offRepository.pendingCount(); });
    // Switched off in this store alone. The same steps then run in both.
    off.syncJournal()->setSyncOff(true);
    for (const Store& store : stores) {
        ManagedObjectContext& context = *store.controller.viewContext();
        for (const auto& step : whileOff) {
            step(context);
            context.save();
        }
    }
    const qsizetype perEdit = count(controller, SyncModel::editEntity);
    // Four saves that touch several objects give more than four rows when each edit is journalled.
    // Otherwise the comparison with the single row would show little.
    EXPECT_GT(perEdit, 4);
    EXPECT_EQ(count(off, SyncModel::editEntity), 1);
    // The row counts as one change waiting until it is folded.
    EXPECT_EQ(offRepository.transaction([&] { return offRepository.pendingCount(); }), pendingBefore + 1);

    auto fingerprints = [&](const PersistenceController& store) {
        std::map<QString, QString> result;
        read(store, [&](ManagedObjectContext& context) { result = SyncMigration::fingerprints(context); });
        return result;
    };
    // Taken before the fold. The objects already have their final values, so folding must bring
    // the documents up to date and leave the history as it is.
    const auto historyBefore = fingerprints(off);
    for (const Store& store : stores)
        EXPECT_EQ(store.repository.transaction([&] { return store.repository.foldJournal(0); }),
                  &store.controller == &off ? 1 : perEdit);
    EXPECT_EQ(fingerprints(off), historyBefore);
    EXPECT_EQ(count(off, SyncModel::editEntity), 0);

    // Drops the revisions, which differ between the stores: two edits of one clipping raise the
    // counter twice in one store and once in the other.
    const auto valuesOf = [](const SyncDocument& document) {
        std::map<QString, SyncValue> values;
        for (const auto& [name, field] : document.fields)
            values.emplace(name, field.value);
        return values;
    };
    auto expected = records(controller);
    // The reference store has a tombstone for the clipping that was made and deleted, and the
    // other store has none. Removing it must take out exactly one record, which also proves that
    // it was there.
    ASSERT_EQ(expected.erase(clippingKey(ids[5])), 1u);
    const auto folded = records(off);
    ASSERT_EQ(folded.size(), expected.size());
    for (const auto& [key, record] : expected) {
        SCOPED_TRACE(qPrintable(key));
        ASSERT_TRUE(folded.count(key));
        EXPECT_EQ(folded.at(key).document.deleted, record.document.deleted);
        EXPECT_EQ(valuesOf(folded.at(key).document), valuesOf(record.document));
        EXPECT_EQ(folded.at(key).document.alternateText, record.document.alternateText);
        // Nothing has been marked as sent in this store, so the untouched clipping is still
        // pending from the first fold.
        EXPECT_TRUE(folded.at(key).pending);
    }
    // A clipping left alone keeps its document, revisions and all.
    EXPECT_EQ(folded.at(clippingKey(ids[6])).document, synced.at(clippingKey(ids[6])).document);
    EXPECT_TRUE(folded.at(clippingKey(ids[2])).document.deleted);
    EXPECT_TRUE(folded.at(clippingKey(ids[3])).document.deleted);

    // Folded once, a further save with sync off leaves one row again, and one
    // with sync on a row per edit.
    ManagedObjectContext& context = *off.viewContext();
    add(context, QUuid::createUuid(), QStringLiteral("later"));
    context.save();
    add(context, QUuid::createUuid(), QStringLiteral("later still"));
    context.save();
    // Two saves share one row. The fold above used up the earlier one, so a new row had to be
    // started.
    EXPECT_EQ(count(off, SyncModel::editEntity), 1);
    off.syncJournal()->setSyncOff(false);
    add(context, QUuid::createUuid(), QStringLiteral("with sync on"));
    context.save();
    EXPECT_EQ(count(off, SyncModel::editEntity), 2);
    // One row for the two saves with sync off and one for the save with sync on. Together they add
    // three clippings, so three records are new.
    EXPECT_EQ(offRepository.transaction([&] { return offRepository.foldJournal(0); }), 2);
    EXPECT_EQ(records(off).size(), folded.size() + 3);
}

} // namespace
