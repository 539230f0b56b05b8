// History fingerprints: what they hash, when they change, identity checks, and
// reading a large history in released batches.
#include "core/objectstore/PersistentContainer.h"
#include "core/support/Json.h"
#include "core/support/Uuid.h"
#include "core/sync/SyncFailure.h"
#include "core/sync/SyncMigration.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QUuid>

#include <gtest/gtest.h>

using namespace brovik;

namespace {

// The shape of the history model: a clip group with its members, a clipping
// with one attribute of each stored kind. No uniqueness on "id", so that the
// identity checks can be reached.
std::shared_ptr<const ManagedObjectModel> historyModel() {
    // Built on the first call and then shared, so two stores compared in one test have the very
    // same model.
    static const auto model = [] {
        EntityDescription pinboard(QStringLiteral("Pinboard"));
        pinboard.addAttribute(QStringLiteral("id"), AttributeType::uuid)
            .addAttribute(QStringLiteral("name"), AttributeType::string)
            .addAttribute(QStringLiteral("colorARGB"), AttributeType::int64, false, qint64(0))
            .addAttribute(QStringLiteral("displayOrder"), AttributeType::int64, false, qint64(0))
            .addToMany(QStringLiteral("clippings"), QStringLiteral("Clipping"), QStringLiteral("pinboard"));
        // The pinboard relationship here and clippings above name each other as inverses. Rename
        // one side and the other must follow.
        EntityDescription clipping(QStringLiteral("Clipping"));
        clipping.addAttribute(QStringLiteral("id"), AttributeType::uuid)
            .addAttribute(QStringLiteral("createdAt"), AttributeType::date)
            .addAttribute(QStringLiteral("typeRaw"), AttributeType::int16, false, qint64(0))
            .addAttribute(QStringLiteral("textContent"), AttributeType::string)
            .addAttribute(QStringLiteral("binaryContent"), AttributeType::binary)
            .addAttribute(QStringLiteral("title"), AttributeType::string)
            .addToOne(QStringLiteral("pinboard"), QStringLiteral("Pinboard"), QStringLiteral("clippings"));
        return ManagedObjectModel::make({pinboard, clipping});
    }();
    return model;
}

// Counts from the start of 2001 in UTC, the same zero point as the dates in the hashed text:
// referencePlus(1.5) adds 1500 ms and is hashed as 1.5. Anything finer than a millisecond is cut
// off.
QDateTime referencePlus(double seconds) {
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(qint64(seconds * 1000));
}

class SyncFingerprintsTest : public ::testing::Test {
protected:
    // Each call gives a separate in-memory store, so a test can hold two histories side by side or
    // start again from an empty one.
    std::unique_ptr<PersistentContainer> openStore() {
        auto container = std::make_unique<PersistentContainer>(QStringLiteral("History"), historyModel());
        container->loadStore(StoreDescription{StoreDescription::inMemoryPath, {}});
        return container;
    }

    // Without an id the attribute is left unset, which is how the tests build an object with no
    // identity. The object is only inserted; saving is up to the caller.
    static ManagedObject* group(ManagedObjectContext& context, const std::optional<QUuid>& id,
                                const QString& name) {
        ManagedObject* object = context.insertNewObject(u"Pinboard");
        if (id)
            object->setValue(u"id", *id);
        object->setValue(u"name", name);
        return object;
    }
    static ManagedObject* clip(ManagedObjectContext& context, const std::optional<QUuid>& id,
                               const QString& text, ManagedObject* pinboard = nullptr) {
        ManagedObject* object = context.insertNewObject(u"Clipping");
        if (id)
            object->setValue(u"id", *id);
        // A fixed date, not the current time, so that the same clipping built in two stores hashes
        // to the same value.
        object->setValue(u"createdAt", referencePlus(10));
        object->setValue(u"textContent", text);
        object->setRelatedObject(u"pinboard", pinboard);
        return object;
    }

    // True only for the missingIdentity failure. A run that succeeds and an Error of another kind
    // both give false, so an expectation on this result cannot pass for the wrong reason.
    static bool failsWithMissingIdentity(ManagedObjectContext& context) {
        try {
            SyncMigration::fingerprints(context);
        } catch (const Error& error) {
            return SyncFailureError::matches(error, SyncFailure::missingIdentity);
        }
        return false;
    }

    // The store must stay declared before view: members are initialised in order of declaration,
    // and view refers to a context reached through the store.
    std::unique_ptr<PersistentContainer> store = openStore();
    ManagedObjectContext& view = *store->viewContext();
};

QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

TEST_F(SyncFingerprintsTest, HashTheSortedFieldDictionaryOfEveryObjectUnderItsRecordKey) {
    const QUuid groupID = QUuid::createUuid();
    const QUuid clipID = QUuid::createUuid();
    ManagedObject* work = group(view, groupID, QStringLiteral("Work"));
    // This value is above 2147483647, the largest signed 32-bit integer, so it comes through
    // unchanged only if the full 64 bits are kept.
    work->setValue(u"colorARGB", qint64(4294901760));
    work->setValue(u"displayOrder", qint64(2));
    ManagedObject* hello = clip(view, clipID, QStringLiteral("hi"), work);
    hello->setValue(u"createdAt", referencePlus(1.5));
    hello->setValue(u"typeRaw", qint64(1));
    hello->setValue(u"binaryContent", QByteArray("AB"));
    view.save();

    const auto prints = SyncMigration::fingerprints(view);
    const QString groupKey = QStringLiteral("Pinboard:") + uuidString(groupID);
    const QString clipKey = QStringLiteral("Clipping:") + uuidString(clipID);
    ASSERT_EQ(prints.size(), 2u);
    // The hashed text has its keys in sorted order and no spaces. The id is missing because it is
    // already in the record key, and the clippings of a group are not listed either, so membership
    // counts on the clipping's side alone.
    EXPECT_EQ(prints.at(groupKey),
              sha256Hex(R"({"colorARGB":{"integer":{"_0":4294901760}},)"
                        R"("displayOrder":{"integer":{"_0":2}},"name":{"string":{"_0":"Work"}}})"));
    // One field of each kind: the bytes "AB" appear in Base64 as "QUI=", the group as its id
    // string, and the title that was never set as an explicit null instead of being left out.
    EXPECT_EQ(prints.at(clipKey),
              sha256Hex(R"({"binaryContent":{"data":{"_0":"QUI="}},)"
                        R"("createdAt":{"date":{"_0":1.5}},"pinboard":{"string":{"_0":")" +
                        uuidString(groupID).toLatin1() +
                        R"("}},"textContent":{"string":{"_0":"hi"}},"title":{"null":{}},)"
                        R"("typeRaw":{"integer":{"_0":1}}})"));
    EXPECT_EQ(prints.at(clipKey).size(), 64);
    // A second context has none of the objects registered in view and has to read the saved rows,
    // yet must reach the same result.
    const auto background = store->newBackgroundContext();
    EXPECT_TRUE(background->performAndWaitResult([&] { return SyncMigration::fingerprints(*background); }) ==
                prints);
}

TEST_F(SyncFingerprintsTest, AnEmptyHistoryHasNoFingerprints) {
    EXPECT_TRUE(SyncMigration::fingerprints(view).empty());
}

TEST_F(SyncFingerprintsTest, AChangeAltersThatObjectsFingerprintOnly) {
    ManagedObject* work = group(view, QUuid::createUuid(), QStringLiteral("Work"));
    ManagedObject* home = group(view, QUuid::createUuid(), QStringLiteral("Home"));
    ManagedObject* a = clip(view, QUuid::createUuid(), QStringLiteral("a"), work);
    ManagedObject* b = clip(view, QUuid::createUuid(), QStringLiteral("b"));
    clip(view, QUuid::createUuid(), QStringLiteral("c"), home);
    view.save();
    const QString aKey = QStringLiteral("Clipping:") + uuidString(a->value(u"id").toUuid());
    const QString bKey = QStringLiteral("Clipping:") + uuidString(b->value(u"id").toUuid());
    const QString workKey = QStringLiteral("Pinboard:") + uuidString(work->value(u"id").toUuid());

    // Makes one change, saves it and returns the keys whose fingerprint is new or different. The
    // loop walks only the later result and would miss a key that vanished; the size check covers
    // that.
    auto changedKeys = [&](const std::function<void()>& change) {
        const auto before = SyncMigration::fingerprints(view);
        change();
        view.save();
        const auto after = SyncMigration::fingerprints(view);
        EXPECT_EQ(before.size(), after.size());
        QStringList keys;
        for (const auto& [key, print] : after) {
            if (before.count(key) == 0 || before.at(key) != print)
                keys.append(key);
        }
        return keys;
    };
    // The clipping moves from one group to another, but neither group's fingerprint changes,
    // because a group does not hash its members.
    EXPECT_EQ(changedKeys([&] { a->setRelatedObject(u"pinboard", home); }), QStringList{aKey});
    EXPECT_EQ(changedKeys([&] { b->setValue(u"title", QStringLiteral("Renamed")); }), QStringList{bKey});
    // Members refer to their group by id, so renaming the group touches the group only.
    EXPECT_EQ(changedKeys([&] { work->setValue(u"name", QStringLiteral("Office")); }), QStringList{workKey});
    // The title is already "Renamed" from the step above, so this writes an equal value. A
    // fingerprint depends on content, not on whether a save took place.
    EXPECT_EQ(changedKeys([&] { b->setValue(u"title", QStringLiteral("Renamed")); }), QStringList{});
}

TEST_F(SyncFingerprintsTest, ObjectsWithoutAUsableIdentityFail) {
    const QUuid shared = QUuid::createUuid();
    const struct {
        const char* name;
        std::function<void(ManagedObjectContext&)> build;
    } cases[] = {
        {"two clippings sharing an id",
         [&](ManagedObjectContext& c) {
             clip(c, shared, QStringLiteral("one"));
             clip(c, shared, QStringLiteral("two"));
         }},
        {"two groups sharing an id",
         [&](ManagedObjectContext& c) {
             group(c, shared, QStringLiteral("one"));
             group(c, shared, QStringLiteral("two"));
         }},
        {"a clipping without an id",
         [&](ManagedObjectContext& c) { clip(c, std::nullopt, QStringLiteral("x")); }},
        {"a group without an id",
         [&](ManagedObjectContext& c) { group(c, std::nullopt, QStringLiteral("g")); }},
        {"a clipping whose group has no id",
         [&](ManagedObjectContext& c) {
             // The clipping itself has an id; the empty braces give its group neither an id nor a
             // name.
             clip(c, QUuid::createUuid(), QStringLiteral("x"), group(c, {}, {}));
         }},
    };
    for (const auto& c : cases) {
        // A new store for each case keeps the faulty objects of one case from causing the failure
        // expected of the next.
        auto other = openStore();
        ManagedObjectContext& context = *other->viewContext();
        c.build(context);
        // Checked before and after the save, because objects that are still pending in the context
        // are fingerprinted as well and must pass the same identity checks.
        EXPECT_TRUE(failsWithMissingIdentity(context)) << c.name << " (unsaved)";
        context.save();
        EXPECT_TRUE(failsWithMissingIdentity(context)) << c.name << " (saved)";
    }
    // A clipping and a group may share an id: their keys differ by entity.
    clip(view, shared, QStringLiteral("x"), group(view, shared, QStringLiteral("g")));
    view.save();
    EXPECT_EQ(SyncMigration::fingerprints(view).size(), 2u);
}

TEST_F(SyncFingerprintsTest, ALargeHistoryIsReadInReleasedBatchesAndMatchesACopy) {
    // 137 is prime, so any batch size from 2 to 136 splits the clippings with a shorter batch at
    // the end.
    constexpr int count = 137;
    std::vector<std::pair<QUuid, QString>> items;
    for (int i = 0; i < count; ++i)
        items.emplace_back(QUuid::createUuid(), QStringLiteral("item %1").arg(i));
    const QUuid groupID = QUuid::createUuid();
    ManagedObject* pinned = group(view, groupID, QStringLiteral("Pinned"));
    QList<ObjectID> ids;
    for (const auto& [id, text] : items) {
        // Only the eighth item joins the group. It is picked by id, so the copy below can pick the
        // same one while walking backwards.
        ManagedObject* object = clip(view, id, text, id == items[7].first ? pinned : nullptr);
        // Gives every clipping a sizeable payload: "item 0" has 6 bytes and becomes 6000, "item
        // 136" has 8 and becomes 8000.
        object->setValue(u"binaryContent", text.toUtf8().repeated(1000));
        ids.append(object->objectID());
    }
    view.save();
    // Replaces the ids gathered during insertion with those the store reports. The request names
    // no sort order, so the test must not assume which item the first id belongs to.
    ids = view.fetchObjectIDs(FetchRequest(QStringLiteral("Clipping")));
    const ObjectID editedID = ids.first();
    view.existingObject(editedID)->setValue(u"title", QStringLiteral("unsaved"));

    const auto prints = SyncMigration::fingerprints(view);
    EXPECT_EQ(prints.size(), size_t(count) + 1);
    for (const ObjectID& id : std::as_const(ids)) {
        const ManagedObject* object = view.registeredObject(id);
        ASSERT_NE(object, nullptr);
        // Turning the edited object back into a fault would throw away its unsaved title, so it
        // has to stay loaded while the rest of its batch is released.
        if (id == editedID)
            EXPECT_TRUE(object->hasChanges()) << "an unsaved change is kept";
        else
            EXPECT_TRUE(object->isFault()) << "a hashed batch is released";
    }

    // The same history in another store, inserted in the opposite order.
    auto copy = openStore();
    ManagedObjectContext& other = *copy->viewContext();
    ManagedObject* otherGroup = group(other, groupID, QStringLiteral("Pinned"));
    // Equal results in spite of the reversed insertion show that neither insertion order nor the
    // store's own object ids enter a fingerprint.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        ManagedObject* object =
            clip(other, it->first, it->second, it->first == items[7].first ? otherGroup : nullptr);
        object->setValue(u"binaryContent", it->second.toUtf8().repeated(1000));
    }
    other.save();
    auto copied = SyncMigration::fingerprints(other);
    EXPECT_NE(copied, prints) << "the unsaved title counts";
    // Drops the unsaved title, the one difference between the two histories. This run also has to
    // load again the clippings that the first run released.
    view.rollback();
    EXPECT_EQ(SyncMigration::fingerprints(view), copied);
}
