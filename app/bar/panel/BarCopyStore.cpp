/*
 * Serves the copy and paste actions from the application's clipping store, turning object IDs into
 * live clippings and handing back plain values. Reading and touching share one lookup but treat a
 * missing clipping differently: reading answers none, touching throws.
 */
#include "app/bar/panel/BarCopyStore.h"

#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/objectstore/ManagedObjectContext.h"

namespace brovik {

namespace {

// The live clipping with that ID in the store's context: none when it is
// deleted, of another store or no longer stored.
Clipping* liveClipping(ClippingStore& store, const ObjectID& id) {
    // An Error from the lookup counts as not found, like a failed cast or a deleted or detached
    // object, so callers have a single null to test.
    try {
        auto* clipping = Clipping::cast(store.context()->existingObject(id));
        if (!clipping || clipping->isDeleted() || !clipping->context())
            return nullptr;
        return clipping;
    } catch (const Error&) {
        return nullptr;
    }
}

} // namespace

std::optional<CopiedClipping> ClippingStoreCopyStore::clipping(const ObjectID& id) const {
    const Clipping* clipping = liveClipping(store_, id);
    if (!clipping)
        return std::nullopt;
    // The fields are copied out, so callers can keep the result across a later touch, a deletion
    // or the wait for recognition without holding the managed object.
    return CopiedClipping{
        .id = clipping->objectID(),
        .typeRaw = clipping->typeRaw(),
        .content = clipping->content(),
        .binaryContent = clipping->binaryContent(),
        .checksum = clipping->checksum(),
        .sourceAppName = clipping->sourceAppName(),
        .sourceBundleID = clipping->sourceBundleID(),
    };
}

void ClippingStoreCopyStore::touchSeparately(const ObjectID& id, const QDateTime& at,
                                             bool promoteWithinGroup) {
    Clipping* clipping = liveClipping(store_, id);
    // Throwing, where clipping() would answer none, makes the copy actions stop before they write
    // the clipboard for a clipping that vanished after they read it.
    if (!clipping)
        throw Error(CocoaError::domain, CocoaError::managedObjectReferentialIntegrity);
    store_.touchSeparately(clipping, at, promoteWithinGroup);
}

std::optional<ObjectID>
ClippingStoreCopyStore::saveTextSeparately(const QString& text, const std::optional<QString>& sourceAppName,
                                           const std::optional<QString>& sourceBundleID,
                                           const QDateTime& at) {
    const Clipping* saved = store_.captureSavedSeparately(CaptureRequest{.content = ClipContent::text(text),
                                                                         .sourceAppName = sourceAppName,
                                                                         .sourceBundleID = sourceBundleID,
                                                                         .date = at});
    if (!saved)
        return std::nullopt;
    return saved->objectID();
}

std::shared_ptr<ImageTextIndex> ClippingStoreCopyStore::imageTextIndex() const {
    return store_.imageTextIndex();
}

} // namespace brovik
