// ClippingStore: the history and clip-group commands that work directly in the
// store's own context and finish with save(). None of them throws.
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/model/Pinboard.h"
#include "core/objectstore/ManagedObjectContext.h"

#include <QSet>

#include <algorithm>

namespace brovik {

namespace {

// Changes clippings and groups directly in context_, reporting failure by a false result or by
// doing nothing. Commands on a clipping widen it to its duplicateGroup(), so the copies a listing
// hides change along with the one it shows; addCopy() is the exception and reads a single
// clipping. Lookups come before the first change, so a lookup that throws leaves the context
// untouched. The check here fails for a null or deleted object and for one without a context, so
// two null contexts do not count as a match.
bool belongsTo(const ManagedObject* object, const ManagedObjectContext* context) {
    return object && !object->isDeleted() && object->context() && object->context() == context;
}

} // namespace

// One past the largest order in the group's listing: orders 0, 4 and 2 give 5, so gaps are not
// refilled. A null or empty group gives 0.
qint64 ClippingStore::nextOrder(const Pinboard* pinboard) const {
    const QList<Clipping*> members = clippings(pinboard);
    if (members.isEmpty())
        return 0;
    // Starts from a real member instead of 0, so negative orders count properly: -5 and -3 give
    // -2.
    qint64 largest = members.first()->orderInPinboard();
    for (const Clipping* member : members)
        largest = std::max(largest, member->orderInPinboard());
    return largest + 1;
}

Pinboard* ClippingStore::createPinboard(const QString& name, qint64 colorARGB) {
    // Listed before the insert, so the new group is not among "the others".
    const QList<Pinboard*> others = pinboards();
    Pinboard* pinboard = Pinboard::create(*context_);
    pinboard->setId(QUuid::createUuid());
    pinboard->setName(name);
    pinboard->setColorARGB(colorARGB);
    // Stays empty when there are no other groups, which gives the first group 0, while a largest
    // order of 0 gives 1.
    std::optional<qint64> largest;
    for (const Pinboard* other : others)
        largest = std::max(largest.value_or(other->displayOrder()), other->displayOrder());
    pinboard->setDisplayOrder(largest ? *largest + 1 : 0);
    save();
    return pinboard;
}

bool ClippingStore::movePinboard(Pinboard* pinboard, qsizetype to) {
    QList<Pinboard*> groups = pinboards();
    // Stays -1 for a null pinboard or one that is not listed, and both are refused below.
    qsizetype from = -1;
    for (qsizetype i = 0; pinboard && i < groups.size(); ++i) {
        if (groups[i]->objectID() == pinboard->objectID()) {
            from = i;
            break;
        }
    }
    if (from < 0 || to < 0 || to >= groups.size())
        return false;
    if (to == from)
        return true;
    // The target index counts positions after the removal: moving A in A B C D to 2 gives B C A D.
    Pinboard* moved = groups.takeAt(from);
    groups.insert(to, moved);
    // Renumbers from 0 without gaps but writes just the orders that differ, so groups that keep
    // their number are not marked as changed.
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (groups[i]->displayOrder() != i)
            groups[i]->setDisplayOrder(i);
    }
    return save();
}

bool ClippingStore::addCopy(Clipping* of, Pinboard* to) {
    if (!belongsTo(of, context_.get()) || !belongsTo(to, of->context()))
        return false;
    const QList<Clipping*> members = clippings(to);
    if (of->pinboard() == to)
        return true;
    const auto checksum = of->checksum();
    // A clipping without a checksum cannot be matched with a member, so it is copied each time.
    if (checksum) {
        for (const Clipping* member : members) {
            if (member->checksum() == checksum)
                return true;
        }
    }
    qint64 order = 0;
    if (!members.isEmpty()) {
        order = members.first()->orderInPinboard();
        for (const Clipping* member : members)
            order = std::max(order, member->orderInPinboard());
        order += 1;
    }
    // The copy gets its own id and order but keeps the original's creation date; the original
    // stays where it is.
    Clipping* copy = Clipping::create(*context_);
    copy->setId(QUuid::createUuid());
    copy->setCreatedAt(of->createdAt());
    copy->setTypeRaw(of->typeRaw());
    copy->setTextContent(of->textContent());
    copy->setBinaryContent(of->binaryContent());
    copy->setFileBookmarks(of->fileBookmarks());
    copy->setUrlString(of->urlString());
    copy->setPreview(of->preview());
    copy->setTitle(of->title());
    copy->setChecksum(checksum);
    copy->setSourceAppName(of->sourceAppName());
    copy->setSourceBundleID(of->sourceBundleID());
    copy->setByteCount(of->byteCount());
    copy->setThumbnailData(of->thumbnailData());
    copy->setPinboard(to);
    copy->setOrderInPinboard(order);
    return save();
}

void ClippingStore::assign(Clipping* clipping, Pinboard* to) {
    // A group of another context, or one already deleted, cannot take members here.
    if (to && !belongsTo(to, context_.get()))
        return;
    QList<Clipping*> group;
    try {
        group = duplicateGroup(clipping);
    } catch (const std::exception&) {
        return;
    }
    // Read before any member moves, and shared by the whole duplicate group. A clipping already in
    // the group counts too: alone there with order 3, it gets 4.
    const qint64 order = to ? nextOrder(to) : 0;
    for (Clipping* member : std::as_const(group)) {
        member->setPinboard(to);
        if (to)
            member->setOrderInPinboard(order);
    }
    save();
}

bool ClippingStore::deleteClippings(const QList<Clipping*>& clippings) {
    if (clippings.isEmpty())
        return true;
    QList<Clipping*> doomed;
    try {
        for (Clipping* clipping : clippings)
            doomed.append(duplicateGroup(clipping));
    } catch (const std::exception&) {
        return false;
    }
    // Two clippings of one duplicate group each bring in the whole group, so the same pointer can
    // occur twice.
    QSet<Clipping*> seen;
    for (Clipping* clipping : std::as_const(doomed)) {
        if (!seen.contains(clipping)) {
            seen.insert(clipping);
            context_->deleteObject(clipping);
        }
    }
    return save();
}

void ClippingStore::deleteClipping(Clipping* clipping) {
    deleteClippings({clipping});
}

void ClippingStore::deletePinboard(Pinboard* pinboard) {
    if (!belongsTo(pinboard, context_.get()))
        return;
    // Members are detached first, so they outlive the group and appear in the history, which lists
    // clippings without a pinboard.
    for (Clipping* member : pinboard->clippings())
        member->setPinboard(nullptr);
    context_->deleteObject(pinboard);
    save();
}

void ClippingStore::clearHistory() {
    // history() shows one entry per duplicate group; deleteClippings() widens each entry again, so
    // the hidden duplicates go too.
    deleteClippings(history());
}

void ClippingStore::refreshAll() {
    context_->refreshAllObjects();
}

void ClippingStore::rename(Clipping* clipping, const std::optional<QString>& title) {
    QList<Clipping*> group;
    try {
        group = duplicateGroup(clipping);
    } catch (const std::exception&) {
        return;
    }
    for (Clipping* member : std::as_const(group))
        member->setTitle(title);
    save();
}

bool ClippingStore::updateContent(const ClipContent& content, Clipping* of, const QDateTime& at) {
    if (!belongsTo(of, context_.get()))
        return false;
    QList<Clipping*> group;
    try {
        // Gathered before the first populate(), because new content changes what duplicates are
        // recognised by.
        group = duplicateGroup(of);
    } catch (const std::exception&) {
        return false;
    }
    for (Clipping* member : std::as_const(group)) {
        member->populate(content);
        member->setCreatedAt(at);
    }
    return save();
}

} // namespace brovik
