#include "core/model/RetentionService.h"

#include "core/model/ClippingStore.h"
#include "core/model/PersistenceController.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/objectstore/PersistentContainer.h"

namespace brovik::RetentionService {

qsizetype purge(ClippingStore& store, RetentionPolicy policy, const QDateTime& now) {
    const auto cutoff = policy.cutoff(now);
    if (!cutoff)
        return 0;
    try {
        return store.clearHistorySeparately(*cutoff);
    } catch (const std::exception&) {
        return 0; // logged by the command runner; the next purge tries again
    }
}

void purgeInBackground(const PersistentContainer& container, RetentionPolicy policy, const QDateTime& now,
                       std::function<void(qsizetype)> done) {
    if (policy == RetentionPolicy::unlimited)
        return;
    auto context = container.newBackgroundContext();
    context->setTransactionAuthor(PersistenceController::localTransactionAuthor);
    std::weak_ptr<ManagedObjectContext> weak = context;
    context->perform([weak, policy, now, done = std::move(done)] {
        const auto worker = weak.lock();
        if (!worker)
            return;
        ClippingStore store(worker);
        const qsizetype removed = purge(store, policy, now);
        if (done)
            done(removed);
    });
}

} // namespace brovik::RetentionService
