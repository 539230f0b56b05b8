#include "StoreFixture.h"

#include <QUuid>

namespace brovik::testing {

namespace {

// The flag reaches binaryContent and thumbnailData alone. The other binary attributes, such as
// fileBookmarks and AllTypes' binaryValue, stay the same in both models.
std::vector<EntityDescription> historyEntities(bool external) {
    EntityDescription clipping(QStringLiteral("Clipping"));
    // After the name and type come whether the attribute may be nil and its default. typeRaw, for
    // example, is required and starts at 0, so an object inserted without setting it can still
    // meet the requirement.
    clipping.addAttribute(QStringLiteral("id"), AttributeType::uuid)
        .addAttribute(QStringLiteral("createdAt"), AttributeType::date)
        .addAttribute(QStringLiteral("typeRaw"), AttributeType::int16, false, 0)
        .addAttribute(QStringLiteral("textContent"), AttributeType::string)
        .addAttribute(QStringLiteral("binaryContent"), AttributeType::binary)
        .addAttribute(QStringLiteral("fileBookmarks"), AttributeType::binary)
        .addAttribute(QStringLiteral("urlString"), AttributeType::string)
        .addAttribute(QStringLiteral("preview"), AttributeType::string)
        .addAttribute(QStringLiteral("title"), AttributeType::string)
        .addAttribute(QStringLiteral("checksum"), AttributeType::string)
        .addAttribute(QStringLiteral("sourceAppName"), AttributeType::string)
        .addAttribute(QStringLiteral("sourceBundleID"), AttributeType::string)
        .addAttribute(QStringLiteral("byteCount"), AttributeType::int64, false, 0)
        .addAttribute(QStringLiteral("orderInPinboard"), AttributeType::int64, false, 0)
        .addAttribute(QStringLiteral("thumbnailData"), AttributeType::binary)
        .addToOne(QStringLiteral("pinboard"), QStringLiteral("Pinboard"), QStringLiteral("clippings"))
        .setIndexed(QStringLiteral("createdAt"))
        .setIndexed(QStringLiteral("checksum"))
        .addIndex({QStringLiteral("pinboard"), QStringLiteral("createdAt")})
        .setAllowsExternalBinaryStorage(QStringLiteral("binaryContent"), external)
        .setAllowsExternalBinaryStorage(QStringLiteral("thumbnailData"), external);

    EntityDescription pinboard(QStringLiteral("Pinboard"));
    // The relationship is declared from both ends: clippings names pinboard as its inverse, and
    // Clipping's pinboard names clippings. Renaming one end means changing the declaration of the
    // other as well.
    pinboard.addAttribute(QStringLiteral("id"), AttributeType::uuid)
        .addAttribute(QStringLiteral("name"), AttributeType::string)
        .addAttribute(QStringLiteral("colorARGB"), AttributeType::int64, false, 0)
        .addAttribute(QStringLiteral("displayOrder"), AttributeType::int64, false, 0)
        .addToMany(QStringLiteral("clippings"), QStringLiteral("Clipping"), QStringLiteral("pinboard"));

    EntityDescription state(QStringLiteral("SyncState"));
    state.addAttribute(QStringLiteral("key"), AttributeType::string, false)
        .addAttribute(QStringLiteral("payload"), AttributeType::binary, false)
        .addUniquenessConstraint({QStringLiteral("key")});

    EntityDescription all(QStringLiteral("AllTypes"));
    // The numeric defaults are all different from 0, so a default that was applied can be told
    // from a column that merely reads as zero. The uuid, date and binary attributes have no
    // default.
    all.addAttribute(QStringLiteral("uuidValue"), AttributeType::uuid)
        .addAttribute(QStringLiteral("dateValue"), AttributeType::date)
        .addAttribute(QStringLiteral("int16Value"), AttributeType::int16, true, 7)
        .addAttribute(QStringLiteral("int64Value"), AttributeType::int64, true, qint64(-5))
        .addAttribute(QStringLiteral("boolValue"), AttributeType::boolean, true, true)
        .addAttribute(QStringLiteral("doubleValue"), AttributeType::double_, true, 2.5)
        .addAttribute(QStringLiteral("stringValue"), AttributeType::string, true, QStringLiteral("hello"))
        .addAttribute(QStringLiteral("binaryValue"), AttributeType::binary)
        .addAttribute(QStringLiteral("requiredString"), AttributeType::string, false);

    return {clipping, pinboard, state, all};
}

} // namespace

std::shared_ptr<const ManagedObjectModel> historyModel() {
    // Built on the first call and shared by later callers in the process. The model is const, so
    // one test cannot change it for the next.
    static const auto model = ManagedObjectModel::make(historyEntities(false));
    return model;
}

std::shared_ptr<const ManagedObjectModel> historyModelWithExternalStorage() {
    static const auto model = ManagedObjectModel::make(historyEntities(true));
    return model;
}

// If loadStore() throws, the container is destroyed on the way out, so a caller never gets one
// without its store.
std::unique_ptr<PersistentContainer> openContainer(const QString& path,
                                                   std::shared_ptr<const ManagedObjectModel> model,
                                                   const QMap<QString, QString>& pragmas) {
    auto container = std::make_unique<PersistentContainer>(QStringLiteral("Brovik"), std::move(model));
    StoreDescription description;
    description.path = path;
    description.pragmas = pragmas;
    container->loadStore(description);
    return container;
}

void StoreTest::SetUp() {
    // A fatal failure here makes GoogleTest skip the test body, so no test goes on to use a null
    // container.
    ASSERT_TRUE(dir.isValid());
    container = openContainer(storePath());
}

// typeRaw and byteCount keep their default of 0, whatever the text. A test that needs the clipping
// in the file has to save the context itself.
ManagedObject* StoreTest::makeClipping(ManagedObjectContext& context, const QString& text,
                                       const QDateTime& createdAt, ManagedObject* pinboard) {
    ManagedObject* clipping = context.insertNewObject(u"Clipping");
    clipping->setValue(u"id", QUuid::createUuid());
    clipping->setValue(u"createdAt", createdAt);
    clipping->setValue(u"textContent", text);
    clipping->setValue(u"preview", text.left(40));
    // Equal texts get equal checksums within a run. This is Qt's hash and not a digest, so its
    // value may change with the Qt version and should not be written into an expectation.
    clipping->setValue(u"checksum", QString::number(qHash(text), 16));
    if (pinboard)
        clipping->setRelatedObject(u"pinboard", pinboard);
    return clipping;
}

QDateTime at(qint64 secondsSinceEpoch) {
    // Pinned to UTC, so the result does not depend on the time zone of the machine: at(0) is
    // midnight on 1 January 1970.
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC);
}

} // namespace brovik::testing
