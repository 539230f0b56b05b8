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
    listed_.clear();
    std::optional<QList<brovik::Clipping*>> clippings = store_.imageClippings();
    if (!clippings)
        return std::nullopt;
    listed_ = std::move(*clippings);
    std::vector<std::optional<QString>> checksums;
    checksums.reserve(size_t(listed_.size()));
    for (const brovik::Clipping* clipping : std::as_const(listed_))
        checksums.push_back(clipping->checksum());
    return checksums;
}

std::unique_ptr<ImageClippingSource::Clipping> StoreImageClippingSource::clipping(std::size_t position) {
    if (position >= size_t(listed_.size()))
        return nullptr;
    return std::make_unique<StoredClipping>(store_.context(), listed_[qsizetype(position)]->objectID());
}

QMetaObject::Connection StoreImageClippingSource::observeChanges(QObject* receiver,
                                                                 std::function<void()> changed) {
    return QObject::connect(store_.context().get(), &ManagedObjectContext::objectsDidChange, receiver,
                            [changed = std::move(changed)](const ObjectsDidChange&) { changed(); });
}

} // namespace brovik
