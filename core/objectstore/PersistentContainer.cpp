/*
 * Binds a model to one coordinator and builds every context on it. The main-queue context is made
 * once and kept, while each background context is new and not kept here.
 */
#include "core/objectstore/PersistentContainer.h"

namespace brovik {

PersistentContainer::PersistentContainer(QString name, std::shared_ptr<const ManagedObjectModel> model)
    : name_(std::move(name))
    , model_(std::move(model))
    , coordinator_(std::make_shared<PersistentStoreCoordinator>(model_)) {}

PersistentContainer::~PersistentContainer() = default;

void PersistentContainer::loadStore(const StoreDescription& description) {
    // A failed open throws here, so description_ keeps its former value and changes only with a
    // store that opened.
    coordinator_->addStore(description);
    description_ = description;
}

const std::shared_ptr<ManagedObjectContext>& PersistentContainer::viewContext() {
    if (!viewContext_)
        viewContext_ =
            ManagedObjectContext::make(ManagedObjectContext::ConcurrencyType::mainQueue, coordinator_);
    return viewContext_;
}

std::shared_ptr<ManagedObjectContext> PersistentContainer::newBackgroundContext() const {
    return ManagedObjectContext::make(ManagedObjectContext::ConcurrencyType::privateQueue, coordinator_);
}

} // namespace brovik
