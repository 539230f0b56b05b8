#pragma once

#include "core/objectstore/ObjectID.h"

namespace brovik {

class Clipping;
class ClippingStore;

// The clipping with that ID in the store's context, or null when it was
// deleted, never saved there or belongs to no context any more: the bar's
// actions ignore such a clipping.
Clipping* liveClipping(const ClippingStore& store, const ObjectID& id);

} // namespace brovik
