/*
 * Turns each way the lookup can fail, a store without a context, a lookup that throws or a cast
 * that gives null, into a plain null, so callers need one check.
 */
#include "app/bar/panel/LiveClipping.h"

#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/objectstore/ManagedObjectContext.h"

namespace brovik {

Clipping* liveClipping(const ClippingStore& store, const ObjectID& id) {
    const auto& context = store.context();
    if (!context)
        return nullptr;
    try {
        Clipping* clipping = Clipping::cast(context->existingObject(id));
        return clipping && !clipping->isDeleted() && clipping->context() ? clipping : nullptr;
    } catch (const std::exception&) {
        return nullptr; // gone, or not of this store
    }
}

} // namespace brovik
