#include "app/textrecognition/StoreImageClippingSource.h"

#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/objectstore/ManagedObjectContext.h"

namespace brovik {

namespace {

class StoredClipping final : public ImageClippingSource::Clipping {
public:
    StoredClipping(std::shared_ptr<ManagedObjectContext> context, ObjectID id)
        : context_(std::move(context))
        , id_(std::move(id)) {}

    std::optional<QString> checksum() const override {
        const brovik::Clipping* clipping = live();
        return clipping ? clipping->checksum() : std::nullopt;
    }
    std::optional<QByteArray> binaryContent() const override {
        const brovik::Clipping* clipping = live();
        return clipping ? clipping->binaryContent() : std::nullopt;
    }

private:
    const brovik::Clipping* live() const {
        ManagedObject* object = context_->registeredObject(id_);
        if (!object || object->isDeleted() || !object->context())
            return nullptr;
        return brovik::Clipping::cast(object);
    }

    std::shared_ptr<ManagedObjectContext> context_;
    ObjectID id_;
};

} // namespace

StoreImageClippingSource::StoreImageClippingSource(ClippingStore& store)
    : store_(store) {}

std::shared_ptr<ImageTextIndex> StoreImageClippingSource::imageTextIndex() const {
    return store_.imageTextIndex();
}

std::optional<std::vector<std::optional<QString>>> StoreImageClippingSource::imageChecksums() {
    // The store's revision moves with every change of its context's objects:
    // unsaved edits, merges of other contexts' saves, refreshes and resets. A
    // listing of the saved rows, read while nothing was unsaved in a context that
    // merges every save of the others, is what a fetch would list again for as
    // long as the revision stands. (A save of this context's own changes does not
    // move it, so a listing with unsaved clippings, whose IDs the save replaces,
    // is never kept.)
    const ManagedObjectContext& context = *store_.context();
    const std::uint64_t revision = store_.contentRevision();
    if (!listedRevision_ || *listedRevision_ != revision) {
        listed_.clear();
        listedRevision_.reset();
        const bool keep = !context.hasChanges() && context.automaticallyMergesChangesFromParent();
        std::optional<std::vector<ClippingStore::ImageChecksum>> images = store_.imageChecksums();
        if (!images)
            return std::nullopt;
        listed_ = std::move(*images);
        if (keep)
            listedRevision_ = revision;
    }
    std::vector<std::optional<QString>> checksums;
    checksums.reserve(listed_.size());
    for (const ClippingStore::ImageChecksum& image : listed_)
        checksums.push_back(image.checksum);
    return checksums;
}

std::unique_ptr<ImageClippingSource::Clipping> StoreImageClippingSource::clipping(std::size_t position) {
    if (position >= listed_.size())
        return nullptr;
    const ClippingStore::ImageChecksum& listed = listed_[position];
    ManagedObjectContext& context = *store_.context();
    // A listing read from the saved rows makes no objects and leaves the ones
    // already made as they were: load this one, and bring it up to date when the
    // row's checksum has moved on from the values it holds.
    try {
        ManagedObject* object = context.existingObject(listed.objectID);
        const auto* clipping = brovik::Clipping::cast(object);
        if (clipping && !clipping->hasChanges() && clipping->checksum() != listed.checksum)
            context.refresh(object, false);
    } catch (const Error&) {
        // Gone since the listing: the clipping reads as gone.
    }
    return std::make_unique<StoredClipping>(store_.context(), listed.objectID);
}

QMetaObject::Connection StoreImageClippingSource::observeChanges(QObject* receiver,
                                                                 std::function<void()> changed) {
    return QObject::connect(store_.context().get(), &ManagedObjectContext::objectsDidChange, receiver,
                            [changed = std::move(changed)](const ObjectsDidChange&) { changed(); });
}

} // namespace brovik
