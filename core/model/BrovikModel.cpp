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
    clipping.addAttribute(Clipping::Attribute::id, AttributeType::uuid)
        .addAttribute(Clipping::Attribute::createdAt, AttributeType::date)
        .addAttribute(Clipping::Attribute::typeRaw, AttributeType::int16, false, qint64(0))
        .addAttribute(Clipping::Attribute::textContent, AttributeType::string)
        .addAttribute(Clipping::Attribute::binaryContent, AttributeType::binary)
        .addAttribute(Clipping::Attribute::fileBookmarks, AttributeType::binary)
        .addAttribute(Clipping::Attribute::urlString, AttributeType::string)
        .addAttribute(Clipping::Attribute::preview, AttributeType::string)
        .addAttribute(Clipping::Attribute::title, AttributeType::string)
        .addAttribute(Clipping::Attribute::checksum, AttributeType::string)
        .addAttribute(Clipping::Attribute::sourceAppName, AttributeType::string)
        .addAttribute(Clipping::Attribute::sourceBundleID, AttributeType::string)
        .addAttribute(Clipping::Attribute::byteCount, AttributeType::int64, false, qint64(0))
        .addAttribute(Clipping::Attribute::orderInPinboard, AttributeType::int64, false, qint64(0))
        .addAttribute(Clipping::Attribute::thumbnailData, AttributeType::binary)
        .addToOne(Clipping::Attribute::pinboard, Pinboard::entityName, Pinboard::Attribute::clippings)
        .setAllowsExternalBinaryStorage(Clipping::Attribute::binaryContent, allowsExternalBinaryStorage)
        .setAllowsExternalBinaryStorage(Clipping::Attribute::thumbnailData, allowsExternalBinaryStorage)
        // A text may be hundreds of megabytes: an object whose small values are
        // read (a card, a merge, a listing) does not read its text with them.
        .setReadOnDemand(Clipping::Attribute::textContent)
        // The history and each clip group are listed newest first; captures look
        // for duplicates by kind and checksum (a duplicate always shares both), in
        // the index by kind below, so the checksum has no index of its own; sync
        // finds clippings by their identifier.
        // The listing index also holds every column the light history listing
        // reads, so listing never touches the rows with their texts, in the
        // reverse of the listing's order (oldest first, equal dates by id
        // descending): SQLite reads it backwards and never sorts a listing. New
        // clippings, the newest, go at the end of the history's part of it, which
        // keeps its pages full; kept newest first, every new entry went in at the
        // front, and the splits there left the pages half empty, twice as many
        // pages to read per listing. Images and files are listed by their type
        // (text recognition, thumbnails) from an index of their own, which also
        // finds the images a search matches by their recognised text: such a
        // listing reads those clippings only, never the whole listing index or
        // every row.
        .setIndexed(Clipping::Attribute::id)
        .setIndexed(Clipping::Attribute::createdAt)
        .addIndex({Clipping::Attribute::pinboard, Clipping::Attribute::createdAt, Clipping::Attribute::id,
                   Clipping::Attribute::typeRaw, Clipping::Attribute::checksum, Clipping::Attribute::title},
                  {Clipping::Attribute::id})
        .addIndex(
            {Clipping::Attribute::typeRaw, Clipping::Attribute::checksum, Clipping::Attribute::createdAt})
        .setObjectFactory([] { return std::make_unique<Clipping>(); });

    EntityDescription pinboard(Pinboard::entityName);
    pinboard.addAttribute(Pinboard::Attribute::id, AttributeType::uuid)
        .addAttribute(Pinboard::Attribute::name, AttributeType::string)
        .addAttribute(Pinboard::Attribute::colorARGB, AttributeType::int64, false, qint64(0))
        .addAttribute(Pinboard::Attribute::displayOrder, AttributeType::int64, false, qint64(0))
        .addToMany(Pinboard::Attribute::clippings, Clipping::entityName, Clipping::Attribute::pinboard)
        .setIndexed(Pinboard::Attribute::id)
        .setObjectFactory([] { return std::make_unique<Pinboard>(); });

    Q_ASSERT(clipping.properties().size() == Clipping::propertyCount);
    Q_ASSERT(clipping.indexOf(Clipping::Attribute::pinboard) == Clipping::pinboardKey);
    Q_ASSERT(pinboard.properties().size() == Pinboard::propertyCount);
    Q_ASSERT(pinboard.indexOf(Pinboard::Attribute::clippings) == Pinboard::clippingsKey);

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
        // Checksums are SHA-256 digests: kept as their 32 bytes, not 64
        // characters, in the rows and in the two indexes that hold them.
        // Archives keep them as text, as every version has written them.
        entities.front().setStoresHexAsBytes(Clipping::Attribute::checksum);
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
