// ClippingStore: the commands that run in a sibling context of their own, save it,
// merge the save back and retry lost save conflicts.
#include "core/model/Clipping.h"
#include "core/model/ClippingContentSaveError.h"
#include "core/model/ClippingStore.h"
#include "core/model/Pinboard.h"
#include "core/objectstore/ManagedObjectContext.h"
#include "core/support/Logging.h"

#include <QSet>

#include <unordered_set>

namespace brovik {

namespace {

// Makes each change in a fresh context on the same coordinator, so context_ never holds a
// half-finished edit. Objects passed in belong to another context, so they are reduced to
// ObjectIDs first and looked up again inside the body, which works through a temporary
// ClippingStore. runSeparately() then saves what is pending, merges the save into context_ if
// asked, and after a save conflict runs the body again in a new context. A body can therefore run
// three times and must not rely on anything left from an earlier run. Failures reach the caller as
// exceptions.
Error cocoaError(qint64 code) {
    return Error(CocoaError::domain, code);
}

// Only these two codes lead to another attempt; the runner logs and rethrows other errors at once.
bool isSaveConflict(const Error& error) {
    return error.domain == CocoaError::domain && (error.code == CocoaError::managedObjectMerge ||
                                                  error.code == CocoaError::persistentStoreSaveConflicts);
}

// A null object becomes a null ID, which resolveObject() rejects, so a null argument ends as an
// exception instead of a dereference.
ObjectID idOf(const ManagedObject* object) {
    return object ? object->objectID() : ObjectID();
}

} // namespace

// Shares the coordinator, and so the store, with context_. The error merge policy matters: a
// conflicting save has to fail for runSeparately() to notice it and start over on current data.
std::shared_ptr<ManagedObjectContext> ClippingStore::makeSiblingContext() const {
    auto sibling = ManagedObjectContext::make(context_->concurrencyType(), context_->coordinator());
    sibling->setTransactionAuthor(context_->transactionAuthor());
    sibling->setMergePolicy(ManagedObjectContext::MergePolicy::error);
    return sibling;
}

void ClippingStore::runSeparately(const RunnerOptions& options,
                                  const std::function<void(ClippingStore&)>& body) {
    if (!context_->coordinator() || !context_->coordinator()->hasStore())
        throw cocoaError(CocoaError::persistentStoreOperation);
    // Counts retries, not runs: conflicts take it from 2 to 1 to 0, and a conflict in the third
    // run is logged and thrown.
    int attemptsLeft = 2;
    for (;;) {
        const auto sibling = makeSiblingContext();
        // Keeps the latest notification only. If a body saved twice in one attempt, just the
        // second save would be merged.
        std::shared_ptr<const SaveNotification> saved;
        QMetaObject::Connection observer;
        if (options.mergesSave) {
            // No receiver: runs on the saving thread as the save finishes.
            observer = QObject::connect(sibling.get(), &ManagedObjectContext::didSave,
                                        [&saved](std::shared_ptr<const SaveNotification> notification) {
                                            saved = std::move(notification);
                                        });
        }
        // Exceptions are caught inside the block and carried out here, so rollback, retry and
        // logging happen after performAndWait() has returned.
        std::exception_ptr failure;
        sibling->performAndWait([&] {
            try {
                ClippingStore temporary(sibling);
                temporary.setDefersSave(options.defersSave);
                body(temporary);
                // A body that has already saved leaves nothing pending, and one that changed
                // nothing causes no save and hence no merge.
                if (sibling->hasChanges())
                    sibling->save();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (!failure) {
            // Empty when merging is switched off or nothing was saved. The merge waits until the
            // body and its save have both succeeded, so context_ never takes in a failed attempt.
            if (saved)
                context_->mergeChanges(*saved);
            QObject::disconnect(observer);
            return;
        }

        sibling->performAndWait([&] { sibling->rollback(); });
        QObject::disconnect(observer);
        try {
            std::rethrow_exception(failure);
        } catch (const Error& error) {
            if (isSaveConflict(error) && attemptsLeft > 0) {
                --attemptsLeft;
                continue; // again from the start, in a new context
            }
            // The format comes from the caller's options and must hold exactly one %s, as a single
            // string is passed.
            qCCritical(lcPersistence, options.failureFormat, qUtf8Printable(errorSummary(error)));
            throw;
        } catch (const std::exception& error) {
            qCCritical(lcPersistence, options.failureFormat, error.what());
            throw;
        }
    }
}

// Checks the IDs before a sibling is opened: each must be permanent and belong to this
// coordinator's store and model. One bad ID refuses the whole list. Whether the row still exists
// is not checked here, so the callers deal with missing rows themselves.
void ClippingStore::requireSavedObjectIDs(const QList<ObjectID>& objectIDs) const {
    const auto& coordinator = context_->coordinator();
    if (!coordinator || !coordinator->hasStore())
        throw cocoaError(CocoaError::persistentStoreOperation);
    for (const ObjectID& id : objectIDs) {
        // The order counts: entity() is tested for null before its model is read. Models are
        // compared by address, so an equal model loaded separately does not pass.
        if (id.isNull() || id.isTemporary() || id.storeIdentifier() != coordinator->storeIdentifier() ||
            !id.entity() || id.entity()->model() != &coordinator->model())
            throw cocoaError(CocoaError::persistentStoreOperation);
    }
}

// Finds the counterpart of an object in the given context, and throws instead of returning null.
// Callers use the cast result without a check, which rests on the entity name being compared here.
ManagedObject* ClippingStore::resolveObject(ManagedObjectContext& context, const ObjectID& objectID,
                                            const QString& entityName) {
    if (objectID.isTemporary())
        throw cocoaError(CocoaError::persistentStoreOperation);
    const auto& coordinator = context.coordinator();
    if (!coordinator || !coordinator->hasStore() || objectID.isNull() ||
        objectID.storeIdentifier() != coordinator->storeIdentifier() ||
        objectID.entity()->model() != &coordinator->model())
        throw cocoaError(CocoaError::persistentStoreOperation);
    if (objectID.entityName().isEmpty() || objectID.entityName() != entityName)
        throw cocoaError(CocoaError::persistentStoreOperation);
    // Fetching, instead of building an object from the ID, shows whether the row still exists; a
    // missing row gets an error code of its own.
    FetchRequest request(entityName);
    request.predicate = Predicate::self(objectID);
    request.fetchLimit = 1;
    const QList<ManagedObject*> found = context.fetch(request);
    if (found.isEmpty())
        throw cocoaError(CocoaError::managedObjectReferentialIntegrity);
    return found.first();
}

// Puts the clipping first in its group and renumbers the rest from 0 in their present order:
// promoting C in A B C gives C 0, A 1, B 2. The caller makes sure that the clipping has a
// pinboard.
void ClippingStore::promoteWithinGroup(Clipping* clipping) const {
    const QList<Clipping*> listing = clippings(clipping->pinboard());
    // The touched clipping's whole duplicate group leaves its old place, whichever
    // of its members the listing shows.
    std::unordered_set<ObjectID> touched;
    for (const Clipping* member : duplicateGroup(clipping))
        touched.insert(member->objectID());
    QList<Clipping*> ordered{clipping};
    for (Clipping* entry : listing) {
        if (!touched.count(entry->objectID()))
            ordered.append(entry);
    }
    // The listing shows one member per duplicate group, so each number goes to all duplicates of
    // an entry; otherwise the hidden ones would keep outdated orders.
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        for (Clipping* member : duplicateGroup(ordered[i]))
            member->setOrderInPinboard(i);
    }
}

// Deletes the history clippings older than the given date, or all of them without one, and leaves
// the save to the runner. The result counts listing entries, not rows: five rows of which three
// are duplicates of each other give 3.
qsizetype ClippingStore::clearHistoryStep(const std::optional<QDateTime>& before) {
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
    FetchRequest request(Clipping::entityName);
    request.propertiesToFetch = groupingProperties;
    request.predicate = Key(Clipping::Attribute::pinboard).isNil();
    // The bound is exclusive, so a clipping dated exactly at it stays. Rows are not widened to
    // their duplicate groups, so a newer duplicate of a deleted clipping stays as well.
    if (before)
        request.predicate = request.predicate && Key(Clipping::Attribute::createdAt) < *before;
    QList<Clipping*> doomed;
    for (ManagedObject* object : context_->fetch(request)) {
        if (auto* clipping = Clipping::cast(object))
            doomed.append(clipping);
    }
    // Counted before the deletion, while the clippings can still be compared.
    const qsizetype entries = collapseDuplicates(doomed).size();
    for (Clipping* clipping : std::as_const(doomed))
        context_->deleteObject(clipping);
    return entries;
}

// MARK: - Runner commands

void ClippingStore::touchSeparately(Clipping* clipping, const QDateTime& at, bool promoteWithinGroup) {
    const ObjectID id = idOf(clipping);
    performSeparately([&](ClippingStore& store) {
        auto* resolved = Clipping::cast(resolveObject(*store.context(), id, Clipping::entityName));
        // Turns a false result into an exception, without which the runner would treat the attempt
        // as a success. This code is not a conflict, so it is not retried.
        if (!store.touch(resolved, at))
            throw cocoaError(CocoaError::persistentStoreSave);
        if (promoteWithinGroup && resolved->pinboard())
            store.promoteWithinGroup(resolved);
    });
}

void ClippingStore::assignSeparately(Clipping* clipping, Pinboard* to) {
    const ObjectID id = idOf(clipping);
    // Keeps "no group", which moves the clipping to the history, apart from a group that can no
    // longer be found, which throws.
    const std::optional<ObjectID> groupID = to ? std::optional(to->objectID()) : std::nullopt;
    performSeparately([&](ClippingStore& store) {
        auto* resolved = Clipping::cast(resolveObject(*store.context(), id, Clipping::entityName));
        Pinboard* group =
            groupID ? Pinboard::cast(resolveObject(*store.context(), *groupID, Pinboard::entityName))
                    : nullptr;
        // Calling assign() here would hide a failed lookup, since it swallows the exception and
        // returns nothing.
        const QList<Clipping*> duplicates = store.duplicateGroup(resolved);
        const qint64 order = group ? store.nextOrder(group) : 0;
        for (Clipping* member : duplicates) {
            member->setPinboard(group);
            if (group)
                member->setOrderInPinboard(order);
        }
    });
}

void ClippingStore::addCopySeparately(Clipping* of, Pinboard* to) {
    const ObjectID id = idOf(of);
    const ObjectID groupID = idOf(to);
    performSeparately([&](ClippingStore& store) {
        auto* resolved = Clipping::cast(resolveObject(*store.context(), id, Clipping::entityName));
        auto* group = Pinboard::cast(resolveObject(*store.context(), groupID, Pinboard::entityName));
        // Also true when the group already holds the clipping or one with its checksum; nothing is
        // changed then.
        if (!store.addCopy(resolved, group))
            throw cocoaError(CocoaError::persistentStoreSave);
    });
}

void ClippingStore::renameSeparately(Clipping* clipping, const std::optional<QString>& title) {
    const ObjectID id = idOf(clipping);
    performSeparately([&](ClippingStore& store) {
        auto* resolved = Clipping::cast(resolveObject(*store.context(), id, Clipping::entityName));
        for (Clipping* member : store.duplicateGroup(resolved))
            member->setTitle(title);
    });
}

void ClippingStore::attachThumbnailSeparately(const QByteArray& thumbnailData, Clipping* to) {
    const ObjectID id = idOf(to);
    performSeparately([&](ClippingStore& store) {
        auto* resolved = Clipping::cast(resolveObject(*store.context(), id, Clipping::entityName));
        // Set on this one clipping; unlike a new title, it is not passed on to the duplicates.
        resolved->setThumbnailData(thumbnailData);
    });
}

Pinboard* ClippingStore::createPinboardSeparately(const QString& name, qint64 colorARGB,
                                                  Clipping* assigning) {
    const std::optional<ObjectID> assignedID =
        assigning ? std::optional(assigning->objectID()) : std::nullopt;
    const ObjectID groupID = performSeparately([&](ClippingStore& store) {
        Pinboard* group = store.createPinboard(name, colorARGB);
        if (assignedID) {
            auto* resolved =
                Clipping::cast(resolveObject(*store.context(), *assignedID, Clipping::entityName));
            // The new group has no other members, so the clipping and its duplicates share the
            // first place, 0.
            for (Clipping* member : store.duplicateGroup(resolved)) {
                member->setPinboard(group);
                member->setOrderInPinboard(0);
            }
        }
        // A newly inserted object has a temporary ID that means nothing to another context. The ID
        // handed out must be permanent, because context_ looks the group up by it below.
        store.context()->obtainPermanentIDs({group});
        return group->objectID();
    });
    // Gives the caller the group as an object of context_, not the one made in the discarded
    // sibling.
    auto* pinboard = Pinboard::cast(context_->existingObject(groupID));
    if (!pinboard)
        throw cocoaError(CocoaError::persistentStoreOperation);
    return pinboard;
}

void ClippingStore::updatePinboardSeparately(Pinboard* pinboard, const std::optional<QString>& name,
                                             std::optional<qint64> colorARGB) {
    const ObjectID id = idOf(pinboard);
    performSeparately([&](ClippingStore& store) {
        auto* resolved = Pinboard::cast(resolveObject(*store.context(), id, Pinboard::entityName));
        // An absent value leaves its field alone, while an empty name is still written. With both
        // absent nothing changes and no save follows.
        if (name)
            resolved->setName(name);
        if (colorARGB)
            resolved->setColorARGB(*colorARGB);
    });
}

void ClippingStore::movePinboardSeparately(Pinboard* pinboard, qsizetype to) {
    const ObjectID id = idOf(pinboard);
    performSeparately([&](ClippingStore& store) {
        auto* resolved = Pinboard::cast(resolveObject(*store.context(), id, Pinboard::entityName));
        // The position is checked against the groups the sibling reads, so an index outside that
        // list throws.
        if (!store.movePinboard(resolved, to))
            throw cocoaError(CocoaError::persistentStoreOperation);
    });
}

void ClippingStore::deletePinboardSeparately(Pinboard* pinboard) {
    const ObjectID id = idOf(pinboard);
    performSeparately([&](ClippingStore& store) {
        // deletePinboard() returns without a word for an object of another context, so it needs
        // the resolved group and not the caller's pointer.
        store.deletePinboard(Pinboard::cast(resolveObject(*store.context(), id, Pinboard::entityName)));
    });
}

qsizetype ClippingStore::clearHistorySeparately(const std::optional<QDateTime>& before) {
    return performSeparately([&](ClippingStore& store) { return store.clearHistoryStep(before); });
}

// MARK: - Commands with their own loop

void ClippingStore::deleteSeparately(const QList<ObjectID>& objectIDs) {
    // Comes before the ID check, so an empty request succeeds even without a store.
    if (objectIDs.isEmpty())
        return;
    requireSavedObjectIDs(objectIDs);
    RunnerOptions options;
    options.defersSave = false;
    options.failureFormat = "Clipping deletion failed: %s";
    runSeparately(options, [&](ClippingStore& store) {
        FetchRequest request(Clipping::entityName);
        // IDs whose rows are already gone are simply not found, so deleting something twice is no
        // error.
        request.predicate = Predicate::selfIn(objectIDs);
        QList<Clipping*> doomed;
        for (ManagedObject* object : store.context()->fetch(request)) {
            if (auto* clipping = Clipping::cast(object))
                doomed.append(store.duplicateGroup(clipping));
        }
        // Asking for both A and its duplicate B collects A, B, A, B; each is deleted once.
        QSet<Clipping*> seen;
        for (Clipping* clipping : std::as_const(doomed)) {
            if (!seen.contains(clipping)) {
                seen.insert(clipping);
                store.context()->deleteObject(clipping);
            }
        }
        if (store.context()->hasChanges())
            store.context()->save();
    });
}

void ClippingStore::updateContentSeparately(const ClipContent& content, const ObjectID& objectID,
                                            const QDateTime& at) {
    requireSavedObjectIDs({objectID});
    RunnerOptions options;
    options.defersSave = false;
    // Without the merge, this call does not itself bring the new content into context_.
    options.mergesSave = false;
    options.failureFormat = "Image edit save failed: %s";
    runSeparately(options, [&](ClippingStore& store) {
        FetchRequest request(Clipping::entityName);
        request.predicate = Predicate::self(objectID);
        request.fetchLimit = 1;
        const QList<ManagedObject*> found = store.context()->fetch(request);
        // A clipping deleted in the meantime has nowhere to put the edit, so this throws, where
        // deleteSeparately() would carry on.
        if (found.isEmpty())
            throw ClippingContentSaveError::make(ClippingContentSaveError::removed);
        // The group is worked out once, before the first member is populated, so the changing
        // content cannot alter who belongs to it.
        for (Clipping* member : store.duplicateGroup(Clipping::cast(found.first()))) {
            member->populate(content);
            member->setCreatedAt(at);
        }
        store.context()->save();
    });
}

void ClippingStore::copyToHistorySeparately(const ClipContent& content, const ObjectID& objectID,
                                            bool hasEdits, const std::optional<QString>& sourceAppName,
                                            const std::optional<QString>& sourceBundleID,
                                            const std::optional<QByteArray>& rtfData, const QDateTime& at) {
    requireSavedObjectIDs({objectID});
    RunnerOptions options;
    options.defersSave = false;
    options.failureFormat = "Pinned copy save failed: %s";
    runSeparately(options, [&](ClippingStore& store) {
        FetchRequest request(Clipping::entityName);
        request.predicate = Predicate::self(objectID);
        request.fetchLimit = 1;
        const QList<ManagedObject*> found = store.context()->fetch(request);
        bool outcome = false;
        // A clipping that still exists is touched, after taking the new content if there are
        // edits. If it is gone, the content is captured as a new clipping; the source names and
        // RTF data are used only in that case.
        if (!found.isEmpty()) {
            auto* clipping = Clipping::cast(found.first());
            if (hasEdits) {
                for (Clipping* member : store.duplicateGroup(clipping)) {
                    member->populate(content);
                    member->setCreatedAt(at);
                }
            }
            outcome = store.touch(clipping, at);
        } else {
            outcome = store.captureChecked({.content = content,
                                            .sourceAppName = sourceAppName,
                                            .sourceBundleID = sourceBundleID,
                                            .date = at,
                                            .rtfData = rtfData});
        }
        // The store's own error comes first because it may be a save conflict, which the runner
        // retries; the general code used in its absence ends the command.
        if (!outcome)
            throw store.lastSaveError().value_or(cocoaError(CocoaError::persistentStoreSave));
    });
}

} // namespace brovik
