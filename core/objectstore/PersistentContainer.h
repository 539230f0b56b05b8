#pragma once

#include "core/objectstore/ManagedObjectContext.h"
#include "core/objectstore/ManagedObjectModel.h"
#include "core/objectstore/PersistentStoreCoordinator.h"

#include <QString>

#include <memory>

namespace brovik {

// A model, a coordinator over one store file, and the main-queue view context.
class PersistentContainer {
public:
    PersistentContainer(QString name, std::shared_ptr<const ManagedObjectModel> model);
    ~PersistentContainer();
    PersistentContainer(const PersistentContainer&) = delete;
    PersistentContainer& operator=(const PersistentContainer&) = delete;

    const QString& name() const { return name_; }
    const ManagedObjectModel& model() const { return *model_; }
    const std::shared_ptr<PersistentStoreCoordinator>& coordinator() const { return coordinator_; }

    // Opens the store synchronously; throws the store's Error (see
    // PersistentStoreCoordinator::addStore).
    void loadStore(const StoreDescription& description);
    const StoreDescription& storeDescription() const { return description_; }

    // The main-queue context (made on first use).
    const std::shared_ptr<ManagedObjectContext>& viewContext();
    // A new private-queue context on the same coordinator.
    std::shared_ptr<ManagedObjectContext> newBackgroundContext() const;

private:
    QString name_;
    std::shared_ptr<const ManagedObjectModel> model_;
    std::shared_ptr<PersistentStoreCoordinator> coordinator_;
    std::shared_ptr<ManagedObjectContext> viewContext_;
    StoreDescription description_;
};

} // namespace brovik
