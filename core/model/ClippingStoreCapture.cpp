// ClippingStore: the insert-or-refresh rule every capture goes through, the
// capture forms built on it, thumbnails and moving a clipping to the top.
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/DuplicateCandidates.h"
#include "core/model/PickedColor.h"
#include "core/model/Pinboard.h"
#include "core/objectstore/ManagedObjectContext.h"

namespace brovik {

namespace {

constexpr qint64 largeContentBytes = 1024 * 1024;

const QList<SortDescriptor>& newestFirst() {
    static const QList<SortDescriptor> order{{Clipping::Attribute::createdAt, false},
                                             {Clipping::Attribute::id, true}};
    return order;
}

// The first clipping of a listing request, or null when there is none or the
// fetch fails (a broken query may add a repeat, but never loses a capture).
Clipping* firstClipping(ManagedObjectContext& context, FetchRequest request) {
    request.sortDescriptors = newestFirst();
    request.fetchLimit = 1;
    try {
        const QList<ManagedObject*> found = context.fetch(request);
        return found.isEmpty() ? nullptr : Clipping::cast(found.first());
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The newest history clipping (equal dates by id) of a kind and checksum, or null
// when there is none or the fetch fails. The few rows with the checksum are found
// through the index by kind and checksum and ordered here: asked to sort and stop
// after one row, the query planner would walk the whole history by date instead.
Clipping* newestUnpinnedWithChecksum(ManagedObjectContext& context, ClipType type, const QString& checksum) {
    FetchRequest request = ClippingStore::clippingFetchRequest();
    request.predicate = withKindAndChecksum(rawValue(type), checksum);
    QList<ManagedObject*> found;
    try {
        found = context.fetch(request);
    } catch (const std::exception&) {
        return nullptr;
    }
    Clipping* newest = nullptr;
    std::optional<QDateTime> newestDate;
    QByteArray newestID;
    for (ManagedObject* object : std::as_const(found)) {
        auto* clipping = Clipping::cast(object);
        if (!clipping || clipping->value(Clipping::pinboardKey).isValid())
            continue;
        const auto date = clipping->createdAt();
        const QByteArray id = clipping->id() ? clipping->id()->toRfc4122() : QByteArray();
        // Newest first, absent dates last, equal dates by the id's bytes.
        const bool better =
            !newest || (date && !newestDate) ||
            (date && newestDate && (*date > *newestDate || (*date == *newestDate && id < newestID)));
        if (better) {
            newest = clipping;
            newestDate = date;
            newestID = id;
        }
    }
    return newest;
}

bool agree(const std::optional<QString>& a, const std::optional<QString>& b) {
    return a == b; // both absent, or both present and equal
}

// Completes the source of one refreshed clipping: the colour picker takes over the
// source; otherwise a missing half is filled in only when the other half agrees.
void refreshSource(Clipping& member, const std::optional<QString>& name,
                   const std::optional<QString>& bundleID) {
    if (name && *name == PickedColor::sourceAppName) {
        member.setSourceAppName(name);
        member.setSourceBundleID(bundleID);
        return;
    }
    const auto memberName = member.sourceAppName();
    const auto memberBundleID = member.sourceBundleID();
    if (!memberName && !memberBundleID) {
        member.setSourceAppName(name);
        member.setSourceBundleID(bundleID);
        return;
    }
    if (agree(memberBundleID, bundleID) && !memberName) {
        member.setSourceAppName(name);
        return;
    }
    if (agree(memberName, name) && !memberBundleID)
        member.setSourceBundleID(bundleID);
}

bool isInContext(const Clipping* clipping, const ManagedObjectContext* context) {
    return clipping && !clipping->isDeleted() && clipping->context() && clipping->context() == context;
}

} // namespace

Clipping* ClippingStore::latestEquivalentUnpinned(const ClipContent& content, const QString& checksum) const {
    if (content.type() != ClipType::text && content.type() != ClipType::image)
        return nullptr;
    FetchRequest request = clippingFetchRequest();
    request.predicate = Key(Clipping::Attribute::pinboard).isNil();
    Clipping* newest = firstClipping(*context_, std::move(request));
    if (!newest || newest->clipType() != content.type())
        return nullptr;
    if (content.type() == ClipType::text) {
        const auto stored = newest->content();
        if (!stored || !stored->isEquivalent(content))
            return nullptr;
        return newest;
    }

    // Images: the newest one's decoded form is kept from the capture before, so
    // only the new picture is decoded; equal checksums mean equal bytes.
    using Likeness = ClipContent::ImageLikeness;
    const QString newestChecksum = newest->checksum().value_or(QString());
    std::shared_ptr<const Likeness> theirs;
    {
        std::lock_guard guard(newestImage_->mutex);
        if (!newestChecksum.isEmpty() && newestImage_->checksum == newestChecksum)
            theirs = newestImage_->likeness;
    }
    if (!theirs) {
        auto stored = newest->content();
        if (!stored)
            return nullptr;
        theirs = std::make_shared<const Likeness>(stored->imageData());
    }
    auto mine = std::make_shared<const Likeness>(content.imageData());
    const bool same = mine->matches(*theirs);
    // Whichever image is the newest after this capture is kept for the next one.
    std::lock_guard guard(newestImage_->mutex);
    newestImage_->checksum = same ? newestChecksum : checksum;
    newestImage_->likeness = same ? std::move(theirs) : std::move(mine);
    return same ? newest : nullptr;
}

ClippingStore::CaptureOutcome ClippingStore::insertOrRefresh(const CaptureRequest& request,
                                                             DateRule dateRule) {
    const ClipContent& content = request.content;
    const QString checksum = content.checksum();
    Clipping* match = newestUnpinnedWithChecksum(*context_, content.type(), checksum);
    if (!match)
        match = latestEquivalentUnpinned(content, checksum);

    if (!match) {
        Clipping* clipping = Clipping::create(*context_);
        clipping->setId(QUuid::createUuid());
        clipping->setCreatedAt(request.date);
        clipping->setSourceAppName(request.sourceAppName);
        clipping->setSourceBundleID(request.sourceBundleID);
        clipping->populate(content, checksum);
        clipping->setTitle(request.suggestedTitle);
        if (content.type() == ClipType::text)
            clipping->setBinaryContent(request.rtfData);
        clipping->setThumbnailData(request.thumbnailData);
        return {clipping, save()};
    }

    QList<Clipping*> group;
    try {
        group = duplicateGroup(match);
    } catch (const std::exception&) {
        return {match, false};
    }
    alignSourceApps(group);
    const bool keepsDate = dateRule == DateRule::dictationKeepsDate && request.suggestedTitle &&
                           *request.suggestedTitle == Clipping::dictationTitle;
    for (Clipping* member : std::as_const(group)) {
        if (!keepsDate)
            member->setCreatedAt(request.date);
        if (!member->title())
            member->setTitle(request.suggestedTitle);
        refreshSource(*member, request.sourceAppName, request.sourceBundleID);
        if (content.type() == ClipType::text && request.rtfData) {
            const auto stored = member->content();
            if (stored && *stored == content)
                member->setBinaryContent(request.rtfData);
        }
        if (request.thumbnailData)
            member->setThumbnailData(request.thumbnailData);
    }
    return {match, save()};
}

Clipping* ClippingStore::capture(const CaptureRequest& request) {
    return insertOrRefresh(request).clipping;
}

bool ClippingStore::captureChecked(const CaptureRequest& request) {
    return insertOrRefresh(request).saved;
}

Clipping* ClippingStore::captureSaved(const CaptureRequest& request) {
    const auto outcome = insertOrRefresh(request);
    return outcome.saved ? outcome.clipping : nullptr;
}

Clipping* ClippingStore::captureSavedSeparately(const CaptureRequest& request) {
    if (!context_->coordinator() || !context_->coordinator()->hasStore())
        throw Error(CocoaError::domain, CocoaError::persistentStoreOperation);
    const auto sibling = makeSiblingContext();

    std::shared_ptr<const SaveNotification> saved;
    const auto observer = QObject::connect(
        sibling.get(), &ManagedObjectContext::didSave,
        [&saved](std::shared_ptr<const SaveNotification> notification) { saved = std::move(notification); });
    ObjectID savedID;
    std::exception_ptr failure;
    sibling->performAndWait([&] {
        ClippingStore temporary(sibling);
        temporary.newestImage_ = newestImage_;
        const auto outcome = temporary.insertOrRefresh(request);
        if (outcome.saved && outcome.clipping) {
            savedID = outcome.clipping->objectID();
            return;
        }
        const Error error =
            temporary.lastSaveError().value_or(Error(CocoaError::domain, CocoaError::persistentStoreSave));
        sibling->rollback();
        failure = std::make_exception_ptr(error);
    });
    QObject::disconnect(observer);
    if (failure)
        std::rethrow_exception(failure);

    // The saved row is taken up here at once, so the clipping handed back shows
    // what was just stored (the context's automatic merge would only follow later).
    if (saved)
        context_->mergeChanges(*saved);
    // The save has committed: from here on the capture is stored, whatever the
    // lookup finds. A purge that ran in between may already have removed it.
    try {
        return Clipping::cast(context_->existingObject(savedID));
    } catch (const Error& error) {
        if (!error.is(CocoaError::domain, CocoaError::managedObjectReferentialIntegrity))
            throw;
        return nullptr;
    }
}

ClippingStore::BackgroundCapture ClippingStore::backgroundCapture() const {
    return [coordinator = context_->coordinator(), author = context_->transactionAuthor(),
            newestImage = newestImage_](const CaptureRequest& request) {
        if (!coordinator || !coordinator->hasStore())
            throw Error(CocoaError::domain, CocoaError::persistentStoreOperation);
        const auto context =
            ManagedObjectContext::make(ManagedObjectContext::ConcurrencyType::privateQueue, coordinator);
        context->setTransactionAuthor(author);
        context->setMergePolicy(ManagedObjectContext::MergePolicy::error);
        std::exception_ptr failure;
        ObjectID savedID;
        context->performAndWait([&] {
            ClippingStore temporary(context);
            temporary.newestImage_ = newestImage;
            const auto outcome = temporary.insertOrRefresh(request);
            if (outcome.saved && outcome.clipping) {
                savedID = outcome.clipping->objectID();
                return;
            }
            const Error error = temporary.lastSaveError().value_or(
                Error(CocoaError::domain, CocoaError::persistentStoreSave));
            context->rollback();
            failure = std::make_exception_ptr(error);
        });
        if (failure)
            std::rethrow_exception(failure);
        // A large content's pages fill the connections' caches: none of them is
        // read again soon, and the memory is better given back at once.
        if (request.content.byteCount() >= largeContentBytes)
            coordinator->releaseCachedPages();
        return savedID;
    };
}

bool ClippingStore::attachThumbnail(const QByteArray& thumbnailData, Clipping* clipping) {
    // Only this store's context is saved here: a clipping of another one would keep
    // the thumbnail unsaved while the answer said it was stored.
    if (!isInContext(clipping, context_.get()))
        return false;
    clipping->setThumbnailData(thumbnailData);
    return save();
}

bool ClippingStore::touch(Clipping* clipping, const QDateTime& at) {
    if (!isInContext(clipping, context_.get()))
        return false;
    if (clipping->pinboard()) {
        // The member stays as it is; a history copy of its content comes to the top.
        // Its title only fills in a missing one: a touch always re-dates, even for
        // a member titled like a dictation transcript.
        const auto content = clipping->content();
        if (!content)
            return false;
        CaptureRequest request{.content = *content,
                               .sourceAppName = clipping->sourceAppName(),
                               .sourceBundleID = clipping->sourceBundleID(),
                               .date = at,
                               .suggestedTitle = clipping->title()};
        if (clipping->clipType() == ClipType::text)
            request.rtfData = clipping->binaryContent();
        return insertOrRefresh(request, DateRule::alwaysRedate).saved;
    }
    QList<Clipping*> group;
    try {
        group = duplicateGroup(clipping);
    } catch (const std::exception&) {
        return false;
    }
    alignSourceApps(group);
    for (Clipping* member : std::as_const(group))
        member->setCreatedAt(at);
    return save();
}

} // namespace brovik
