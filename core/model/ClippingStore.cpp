// ClippingStore: construction, the change revision, saving with its failure
// diagnostics, and the pieces that capture, listings and commands share.
#include "core/model/ClippingStore.h"

#include "core/model/Clipping.h"
#include "core/model/ClippingDuplicateKey.h"
#include "core/model/DuplicateCandidates.h"
#include "core/model/ImageTextIndex.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/support/Logging.h"
#include "core/support/Text.h"

#include <QSet>

#include <algorithm>

namespace brovik {

// Runs one history store over a shared object context: it counts the context's change batches,
// saves with failure details, and works out which clippings count as duplicates. Change
// notifications feed a counter that contentRevision() reads after flushing pending edits. save()
// is the shared exit for edits, and a failed one passes through errorSummary() and
// missingRequiredAttributes() into the log. duplicateGroup() finds the set a clipping belongs to,
// and alignSourceApps() then evens out its source fields, leaving the saving to the caller.
ClippingStore::ClippingStore(std::shared_ptr<ManagedObjectContext> context,
                             std::shared_ptr<ImageTextIndex> imageTextIndex)
    : context_(std::move(context))
    , imageTextIndex_(std::move(imageTextIndex)) {
    Q_ASSERT(context_);
    // Without a receiver object the slot runs directly on the posting thread, which
    // is the context's own; the connection ends with the store.
    changeObserver_ = QObject::connect(
        context_.get(), &ManagedObjectContext::objectsDidChange, [this](const ObjectsDidChange& change) {
            // A batch that both inserts and deletes still counts once, and a notification with
            // nothing in it leaves the revision alone.
            if (!change.inserted.isEmpty() || !change.updated.isEmpty() || !change.deleted.isEmpty() ||
                !change.refreshed.isEmpty() || !change.invalidated.isEmpty() || change.invalidatedAll)
                noteObjectsChanged();
        });
}

ClippingStore::~ClippingStore() {
    // The slot captures this, and the shared context can outlive the store, so a connection left
    // in place would call into a destroyed object.
    QObject::disconnect(changeObserver_);
}

void ClippingStore::noteObjectsChanged() {
    ++revision_; // unsigned: wraps around
}

std::uint64_t ClippingStore::contentRevision() const {
    // The slot runs directly during this call, so revision_ already includes the flushed edits
    // when it is read below.
    context_->processPendingChanges();
    return revision_;
}

namespace {

// "Entity.attribute" for every required attribute without a value among the
// pending inserted and updated objects, sorted, repeats removed, joined by ",".
QString missingRequiredAttributes(const ManagedObjectContext& context) {
    QList<ManagedObject*> objects = context.insertedObjects();
    const QList<ManagedObject*> updated = context.updatedObjects();
    // Keeps an object reported as both inserted and updated from being checked twice.
    QSet<ManagedObject*> seen(objects.cbegin(), objects.cend());
    for (ManagedObject* object : updated) {
        if (!seen.contains(object)) {
            seen.insert(object);
            objects.append(object);
        }
    }
    // Three objects of one entity lacking the same attribute give a single entry.
    QSet<QString> missing;
    for (ManagedObject* object : std::as_const(objects)) {
        const auto& entity = object->entity();
        for (const auto& property : entity.properties()) {
            if (!property.isAttribute() || property.attribute.isOptional)
                continue;
            if (!object->value(property.index).isValid()) {
                const QString entityName =
                    entity.name().isEmpty() ? QStringLiteral("unknown") : entity.name();
                missing.insert(entityName + QLatin1Char('.') + property.name);
            }
        }
    }
    QStringList list(missing.cbegin(), missing.cend());
    // QSet has no stable order, so sorting keeps the text the same for the same failure.
    std::sort(list.begin(), list.end());
    return list.join(QLatin1Char(','));
}

} // namespace

bool ClippingStore::save() {
    // Returns before the reset below, so a deferred call leaves an earlier lastSaveError_ in
    // place.
    if (defersSave_)
        return true;
    lastSaveError_.reset();
    if (!context_->hasChanges())
        return true;
    try {
        context_->save();
        return true;
    } catch (const Error& error) {
        // Kept whole, so its nested errors still reach errorSummary(); other standard exceptions
        // keep only their message.
        lastSaveError_ = error;
    } catch (const std::exception& error) {
        lastSaveError_ =
            Error(CocoaError::domain, CocoaError::persistentStoreSave, QString::fromUtf8(error.what()));
    }
    qCCritical(lcPersistence, "History save failed: %s", qUtf8Printable(errorSummary(*lastSaveError_)));
    // Nothing has been rolled back yet, so the pending objects can still be inspected; callers
    // wanting a clean context roll back themselves, after reading lastSaveError().
    const QString missing = missingRequiredAttributes(*context_);
    qCCritical(lcPersistence, "Save state: inserted=%ld updated=%ld deleted=%ld missingRequired=%s",
               long(context_->insertedObjects().size()), long(context_->updatedObjects().size()),
               long(context_->deletedObjects().size()), qUtf8Printable(missing));
    return false;
}

QString ClippingStore::errorSummary(const Error& error, int depth) {
    QString summary = error.domain + QLatin1Char(':') + QString::number(error.code);
    // Depths 0, 1 and 2 expand their nested errors; a call at depth 3 returns only its own
    // "Domain:code", which ends the recursion.
    if (depth > 2)
        return summary;
    QList<const Error*> nested;
    for (const Error& detailed : error.detailedErrors)
        nested.append(&detailed);
    if (const Error* underlying = error.underlying())
        nested.append(underlying);
    // The limit covers both kinds together: with five detailed errors, the underlying one,
    // appended last, is dropped.
    for (qsizetype i = 0; i < std::min<qsizetype>(nested.size(), 5); ++i)
        summary += QStringLiteral(" [") + errorSummary(*nested[i], depth + 1) + QLatin1Char(']');
    return summary;
}

FetchRequest ClippingStore::clippingFetchRequest() {
    static const QStringList listingProperties{Clipping::Attribute::id,
                                               Clipping::Attribute::createdAt,
                                               Clipping::Attribute::typeRaw,
                                               Clipping::Attribute::preview,
                                               Clipping::Attribute::title,
                                               Clipping::Attribute::checksum,
                                               Clipping::Attribute::sourceAppName,
                                               Clipping::Attribute::sourceBundleID,
                                               Clipping::Attribute::byteCount,
                                               Clipping::Attribute::orderInPinboard,
                                               Clipping::Attribute::pinboard};
    FetchRequest request(Clipping::entityName);
    request.propertiesToFetch = listingProperties;
    return request;
}

QList<Clipping*> ClippingStore::duplicateGroup(Clipping* clipping) const {
    if (!clipping || clipping->isDeleted() || clipping->context() != context_.get())
        return {};
    const auto key = ClippingDuplicateKey::make(*clipping);
    if (!key)
        return {clipping};

    // The fetch narrows by kind and checksum only, across history and clip groups alike; the full
    // key comparison below decides which rows remain candidates.
    FetchRequest request(Clipping::entityName);
    request.predicate = withKindAndChecksum(key->type, key->checksum);
    QList<Clipping*> candidates;
    for (ManagedObject* object : context_->fetch(request)) {
        auto* candidate = Clipping::cast(object);
        if (!candidate)
            continue;
        const auto candidateKey = ClippingDuplicateKey::make(*candidate);
        if (candidateKey && *candidateKey == *key)
            candidates.append(candidate);
    }
    for (const auto& group : groupDuplicates(candidates)) {
        for (Clipping* member : group) {
            if (member->objectID() == clipping->objectID())
                return group;
        }
    }
    // Reached when no group contains the clipping, so callers looping over the result still handle
    // the clipping itself.
    return {clipping};
}

void ClippingStore::alignSourceApps(const QList<Clipping*>& group) const {
    if (group.size() < 2)
        return;
    const Clipping* representative = preferredDuplicate(group);
    if (!representative)
        return;
    // Both values are read before the loop starts writing, so each member receives the same pair.
    const auto name = representative->sourceAppName();
    const auto bundleID = representative->sourceBundleID();
    for (Clipping* clipping : group) {
        clipping->setSourceAppName(name);
        clipping->setSourceBundleID(bundleID);
    }
}

namespace ClippingSource {

const QString iOSShareBundleID = QStringLiteral("app.brovik.Brovik.ShareExtension");

bool isIOSShare(const std::optional<QString>& appName, const std::optional<QString>& bundleID) {
    // A present bundle identifier decides alone: an app named "iPhone" with a different identifier
    // is not a share.
    if (bundleID)
        return *bundleID == iOSShareBundleID;
    if (!appName)
        return false;
    const QString name = text::trimmed(*appName);
    // "Work iPhone" matches, while "WorkiPhone" fails for want of the space and "iPhone 2" because
    // the name must end there.
    return name == QLatin1String("iPhone") || name == QLatin1String("iPad") ||
           name.endsWith(QLatin1String(" iPhone")) || name.endsWith(QLatin1String(" iPad"));
}

} // namespace ClippingSource

} // namespace brovik
