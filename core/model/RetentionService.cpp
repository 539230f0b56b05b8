#include "core/model/RetentionService.h"

#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/DuplicateCollapsing.h"
#include "core/model/PersistenceController.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/objectstore/PersistentContainer.h"
#include "core/support/Logging.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace brovik::RetentionService {

namespace {

// One batch, in the command runner's context: deletes the `limit` oldest history
// clippings created before `cutoff`, with every other such clipping whose
// content one of them shares (a duplicate group always shares a kind and a
// checksum), so that no duplicate group is split between batches. Answers the
// history entries removed; `more` tells whether the limit was reached.
qsizetype deleteBatch(ManagedObjectContext& context, const QDateTime& cutoff, qsizetype limit, bool& more) {
    // Only what telling duplicate groups apart reads (their full keys fault in the
    // rest for the few that need it): a purge of thousands reads no previews.
    static const QStringList groupingProperties{Clipping::Attribute::id,
                                                Clipping::Attribute::createdAt,
                                                Clipping::Attribute::typeRaw,
                                                Clipping::Attribute::title,
                                                Clipping::Attribute::checksum,
                                                Clipping::Attribute::sourceAppName,
                                                Clipping::Attribute::sourceBundleID,
                                                Clipping::Attribute::pinboard};
    const Predicate expired =
        Key(Clipping::Attribute::pinboard).isNil() && Key(Clipping::Attribute::createdAt) < cutoff;
    FetchRequest oldest(Clipping::entityName);
    oldest.propertiesToFetch = groupingProperties;
    oldest.predicate = expired;
    oldest.sortDescriptors = {{Clipping::Attribute::createdAt, true}};
    oldest.fetchLimit = limit;
    QList<Clipping*> doomed;
    for (ManagedObject* object : context.fetch(oldest)) {
        if (auto* clipping = Clipping::cast(object))
            doomed.append(clipping);
    }
    more = doomed.size() >= limit;
    if (more) {
        // Found through the index by kind and checksum.
        QHash<qint16, QVariantList> checksumsByKind;
        QSet<QString> seen;
        for (const Clipping* clipping : std::as_const(doomed)) {
            const std::optional<QString> checksum = clipping->checksum();
            if (checksum && !seen.contains(*checksum)) {
                seen.insert(*checksum);
                checksumsByKind[clipping->typeRaw()].append(*checksum);
            }
        }
        QList<Predicate> sameContent;
        for (auto it = checksumsByKind.cbegin(); it != checksumsByKind.cend(); ++it)
            sameContent.append(Key(Clipping::Attribute::typeRaw) == qint64(it.key()) &&
                               Key(Clipping::Attribute::checksum).in(it.value()));
        if (!sameContent.isEmpty()) {
            FetchRequest mates(Clipping::entityName);
            mates.propertiesToFetch = groupingProperties;
            mates.predicate = expired && Predicate::orAll(sameContent);
            const QSet<Clipping*> batch(doomed.cbegin(), doomed.cend());
            for (ManagedObject* object : context.fetch(mates)) {
                auto* clipping = Clipping::cast(object);
                if (clipping && !batch.contains(clipping))
                    doomed.append(clipping);
            }
        }
    }
    const qsizetype entries = collapseDuplicates(doomed).size();
    for (Clipping* clipping : std::as_const(doomed))
        context.deleteObject(clipping);
    return entries;
}

} // namespace

qsizetype purge(ClippingStore& store, RetentionPolicy policy, const QDateTime& now,
                const std::function<bool()>& stopped, qsizetype limit) {
    const auto cutoff = policy.cutoff(now);
    if (!cutoff)
        return 0;
    qsizetype entries = 0;
    try {
        for (;;) {
            if (stopped && stopped()) {
                qCInfo(lcPersistence,
                       "Retention purge stopped after %lld history entries; the next one goes on",
                       qint64(entries));
                return entries;
            }
            // Each batch its own save, through the command runner like every
            // other history command.
            bool more = false;
            entries += store.performSeparately([&](ClippingStore& batch) {
                return deleteBatch(*batch.context(), *cutoff, std::max<qsizetype>(limit, 1), more);
            });
            if (!more)
                break;
        }
    } catch (const std::exception&) {
        return 0; // logged by the command runner; the next purge tries again
    }
    if (entries > 0)
        qCInfo(lcPersistence, "Retention purge removed %lld history entries", qint64(entries));
    return entries;
}

void purgeInBackground(const PersistentContainer& container, RetentionPolicy policy, const QDateTime& now,
                       std::function<void(qsizetype)> done, std::shared_ptr<const std::atomic<bool>> stop) {
    if (policy == RetentionPolicy::unlimited)
        return;
    auto context = container.newBackgroundContext();
    context->setTransactionAuthor(PersistenceController::localTransactionAuthor);
    std::weak_ptr<ManagedObjectContext> weak = context;
    context->perform([weak, policy, now, done = std::move(done), stop = std::move(stop)] {
        const auto worker = weak.lock();
        if (!worker)
            return;
        ClippingStore store(worker);
        std::function<bool()> stopped;
        if (stop)
            stopped = [&stop] { return stop->load(); };
        const qsizetype removed = purge(store, policy, now, stopped);
        if (done)
            done(removed);
    });
}

} // namespace brovik::RetentionService
