#pragma once

#include "core/objectstore/ManagedObjectModel.h"

#include <memory>
#include <vector>

namespace brovik::BrovikModel {

// The history model: the entities "Clipping" and "Pinboard", in this order, with
// their managed objects materialised as the Clipping and Pinboard classes.
//
// Each variant is built once per process, on first use (safe against concurrent
// first use), and the same object is shared by every container that uses it.

// The application's own stores: the binary attributes allow external storage.
std::shared_ptr<const ManagedObjectModel> model();
// Archive stores, which must stay one self-contained file: no external storage.
std::shared_ptr<const ManagedObjectModel> inlineModel();

// The builder behind both variants, as entity descriptions. A variant that adds
// entities of its own (the sync model) starts from model()->entityDescriptions().
std::vector<EntityDescription> historyEntities(bool allowsExternalBinaryStorage);

} // namespace brovik::BrovikModel
