#include "core/model/BrovikModel.h"

#include "core/model/Clipping.h"
#include "core/model/Pinboard.h"

namespace brovik::BrovikModel {

// Where large binary values live.
//
// The external-storage hint on binaryContent and thumbnailData is part of the
// model (the application's stores allow it, archives do not), but the object
// store keeps every value inside the SQLite file, so a store is always one
// self-contained file whichever variant opened it. Side files would buy nothing:
// binary columns sit last in each row and listings never load them. bench/model.cpp
// compares 20,000 clippings (2,000 images of 50 KB to 2 MB) kept inline with the
// same rows whose images live in side files (Release build, several runs):
//   listing the newest 200 on an open store        inline / external = 1.00 to 1.01
//   opening the store and listing the newest 200   inline / external = 1.05 to 1.06
//   capturing a 1 MB image (save, or file + save)  inline / external = 0.8 to 1.5,
//                                                  11 to 30 ms either way (fsync bound)

std::vector<EntityDescription> historyEntities(bool allowsExternalBinaryStorage) {
    EntityDescription clipping(Clipping::entityName);
    clipping.addAttribute(QStringLiteral("id"), AttributeType::uuid)
        .addAttribute(QStringLiteral("createdAt"), AttributeType::date)
        .addAttribute(QStringLiteral("typeRaw"), AttributeType::int16, false, qint64(0))
        .addAttribute(QStringLiteral("textContent"), AttributeType::string)
        .addAttribute(QStringLiteral("binaryContent"), AttributeType::binary)
        .addAttribute(QStringLiteral("fileBookmarks"), AttributeType::binary)
        .addAttribute(QStringLiteral("urlString"), AttributeType::string)
        .addAttribute(QStringLiteral("preview"), AttributeType::string)
        .addAttribute(QStringLiteral("title"), AttributeType::string)
        .addAttribute(QStringLiteral("checksum"), AttributeType::string)
        .addAttribute(QStringLiteral("sourceAppName"), AttributeType::string)
        .addAttribute(QStringLiteral("sourceBundleID"), AttributeType::string)
        .addAttribute(QStringLiteral("byteCount"), AttributeType::int64, false, qint64(0))
        .addAttribute(QStringLiteral("orderInPinboard"), AttributeType::int64, false, qint64(0))
        .addAttribute(QStringLiteral("thumbnailData"), AttributeType::binary)
        .addToOne(QStringLiteral("pinboard"), Pinboard::entityName, QStringLiteral("clippings"))
        .setAllowsExternalBinaryStorage(QStringLiteral("binaryContent"), allowsExternalBinaryStorage)
        .setAllowsExternalBinaryStorage(QStringLiteral("thumbnailData"), allowsExternalBinaryStorage)
        // The history and each clip group are listed newest first; captures look
        // for duplicates by checksum; sync finds clippings by their identifier.
        // The listing index also holds every column the light history listing
        // reads, so listing never touches the rows with their texts.
        .setIndexed(QStringLiteral("id"))
        .setIndexed(QStringLiteral("createdAt"))
        .setIndexed(QStringLiteral("checksum"))
        .addIndex({QStringLiteral("pinboard"), QStringLiteral("createdAt"), QStringLiteral("id"),
                   QStringLiteral("typeRaw"), QStringLiteral("checksum"), QStringLiteral("title")})
        .setObjectFactory([] { return std::make_unique<Clipping>(); });

    EntityDescription pinboard(Pinboard::entityName);
    pinboard.addAttribute(QStringLiteral("id"), AttributeType::uuid)
        .addAttribute(QStringLiteral("name"), AttributeType::string)
        .addAttribute(QStringLiteral("colorARGB"), AttributeType::int64, false, qint64(0))
        .addAttribute(QStringLiteral("displayOrder"), AttributeType::int64, false, qint64(0))
        .addToMany(QStringLiteral("clippings"), Clipping::entityName, QStringLiteral("pinboard"))
        .setIndexed(QStringLiteral("id"))
        .setObjectFactory([] { return std::make_unique<Pinboard>(); });

    Q_ASSERT(clipping.properties().size() == Clipping::propertyCount);
    Q_ASSERT(clipping.indexOf(u"pinboard") == Clipping::pinboardKey);
    Q_ASSERT(pinboard.properties().size() == Pinboard::propertyCount);
    Q_ASSERT(pinboard.indexOf(u"clippings") == Pinboard::clippingsKey);

    std::vector<EntityDescription> entities;
    entities.push_back(std::move(clipping));
    entities.push_back(std::move(pinboard));
    return entities;
}

std::shared_ptr<const ManagedObjectModel> model() {
    static const std::shared_ptr<const ManagedObjectModel> shared = [] {
        auto entities = historyEntities(true);
        // History search looks for its text in these four attributes of every
        // clipping; the application's stores answer it from a full-text index.
        // Archives are never searched and stay without one.
        entities.front().addSearchIndex({QStringLiteral("textContent"), QStringLiteral("title"),
                                         QStringLiteral("urlString"), QStringLiteral("preview")});
        return ManagedObjectModel::make(std::move(entities));
    }();
    return shared;
}

std::shared_ptr<const ManagedObjectModel> inlineModel() {
    static const std::shared_ptr<const ManagedObjectModel> shared =
        ManagedObjectModel::make(historyEntities(false));
    return shared;
}

} // namespace brovik::BrovikModel
