/*
 * Holds the bar's choices and turns them into a cached card listing, menu moves, deletions and
 * drop targets. The choices and the store's revisions form a ListingKey; listing() rereads the
 * store only when that key, the store's identity or the cache's completeness calls for it, while
 * adoptListing() accepts results read elsewhere under the same key. Setters announce changes even
 * for equal values, so the drag code compares before it publishes. A drag runs from beginDrag
 * through updateDrag to dropOutcome, which must be asked before endDrag clears the dragged card.
 */
#include "app/bar/panel/BarState.h"

#include "app/bar/panel/BarStore.h"
#include "core/support/Logging.h"

#include <QTimer>

#include <algorithm>

namespace brovik {

namespace {

// One card of the strip and the gap after it, at zoom 1.
constexpr double cardSide = 200;
// The gap does not scale with the zoom; only the card side does.
constexpr double cardGap = 10;

} // namespace

BarState::Alert BarState::saveFailureAlert(const Error& error) {
    return {QStringLiteral("Could not save history changes"),
            QStringLiteral("Please try again. (%1 %2)").arg(error.domain).arg(error.code)};
}

void BarState::presentSaveFailure(const Error& error) {
    const Alert alert = saveFailureAlert(error);
    if (presentAlert)
        presentAlert(alert);
    else
        qCWarning(lcPersistence, "%s: %s", qUtf8Printable(alert.message),
                  qUtf8Printable(alert.informativeText));
}

// The cache starts with an empty listing rather than a null pointer, because cachedListing()
// dereferences it without a check.
BarState::BarState(QObject* parent)
    : QObject(parent)
    , currentTimeZone([] { return QTimeZone::systemTimeZone(); })
    , listing_(std::make_shared<const ClippingListing>()) {}

BarState::~BarState() = default;

void BarState::setAppFilter(const std::optional<QString>& app) {
    publish(appFilter_, app, Field::appFilter);
    // Set after the filter, so an observer of the index already sees the new filter. An observer
    // of the filter change itself still sees the old index.
    setSelectedIndex(0);
}

void BarState::setKindFilter(const std::optional<ClippingKind>& kind) {
    publish(kindFilter_, kind, Field::kindFilter);
    setSelectedIndex(0);
}

void BarState::setClippingDropFrames(const ClippingDropFrames& frames) {
    clippingDropFrames_ = frames;
    // Targets can move under a pointer that stands still, so the last drag point is resolved again
    // against the new frames.
    if (clippingDragPoint_)
        updateDrag(*clippingDragPoint_);
}

// MARK: - Listing

BarState::ListingKey BarState::listingKeyFor(const BarStore& store) const {
    // Everything that can alter the cards or their day grouping belongs in this key; a missing
    // input would leave a stale listing in the cache.
    return {store.contentRevision(),
            store.imageTextRevision(),
            selectedTab_,
            query_,
            appFilter_,
            kindFilter_,
            currentTimeZone ? currentTimeZone() : QTimeZone::systemTimeZone()};
}

bool BarState::hasListingFor(const BarStore& store) const {
    return listingComplete_ && showsListingFor(store);
}

bool BarState::showsListingFor(const BarStore& store) const {
    // The store's identity is compared as well, since the revisions of two different stores could
    // happen to match.
    return listingStore_ == store.identity() && listingKey_ && *listingKey_ == listingKeyFor(store);
}

ClippingListing BarState::readListing(const BarStore& store, const ListingKey& key) {
    const ClippingTraitsFilter filter = ClippingKind::filter(key.app, key.kind);
    // An empty query means no text condition, so the history is then listed by history() instead
    // of searched.
    const std::optional<QString> matching = key.query.isEmpty() ? std::nullopt : std::optional(key.query);
    if (!key.tab.isHistory())
        return store.clippings(key.tab.group, matching, filter);
    if (matching)
        return store.searchAll(*matching, filter);
    return store.history(filter);
}

std::optional<ClippingListing> BarState::readListingStart(const BarStore& store, const ListingKey& key,
                                                          qsizetype count) {
    if (!key.tab.isHistory() || key.query.isEmpty())
        return std::nullopt;
    return store.searchAllStart(key.query, ClippingKind::filter(key.app, key.kind), count);
}

CarouselTimeline BarState::timelineFor(const ListingKey& key, const ClippingListing& listing) {
    // The date ruler browses the history only.
    static const ClippingListing none;
    // Both operands are const lvalues of one type, so the conditional yields a reference; a
    // temporary in place of `none` would force a copy.
    return CarouselTimeline(key.tab.isHistory() ? listing : none,
                            key.timeZone); // never a copy of the listing
}

const ClippingListing& BarState::listing(BarStore& store) {
    ListingKey key = listingKeyFor(store);
    // A partial listing taken by adoptListing fails this test even when its key matches, so the
    // whole listing is read here. The returned reference is good only until the cache takes
    // another listing.
    if (listingComplete_ && listingStore_ == store.identity() && listingKey_ && *listingKey_ == key)
        return *listing_;

    listing_ = std::make_shared<const ClippingListing>(readListing(store, key));
    // Needs the key intact, so it comes before the key is moved into the cache.
    listingTimeline_ = timelineFor(key, *listing_);
    listingStore_ = store.identity();
    listingKey_ = std::move(key);
    listingComplete_ = true;
    return *listing_;
}

bool BarState::adoptListing(const BarStore& store, const ListingKey& key, ClippingListing listing,
                            CarouselTimeline timeline, bool complete) {
    // The choices or the store may have changed while the listing was being read; a late result is
    // then refused and the cache stays as it was.
    if (!(key == listingKeyFor(store)))
        return false;
    listing_ = std::make_shared<const ClippingListing>(std::move(listing));
    listingTimeline_ = std::move(timeline);
    listingStore_ = store.identity();
    listingKey_ = key;
    listingComplete_ = complete;
    return true;
}

// MARK: - Clip-group menu and manager

void BarState::showPinboardManager(bool creating, const std::optional<ObjectID>& renaming) {
    setShowsGroupMenu(false);
    // Drops a clipping left from an earlier request, so that a group created now does not receive
    // it. A caller with a clipping to hand over sets it after this call.
    clippingForNewPinboard.reset();
    setPreviewedClipping(std::nullopt);
    setCreatingPinboard(creating);
    setPinboardToRename(renaming);
    // Published last, so whoever reacts to the manager opening already finds the create or rename
    // mode in place.
    setManagingPinboards(true);
}

QList<Tab> BarState::groupMenuTabs(const BarStore& store) const {
    QList<Tab> tabs{Tab::history()};
    for (const ObjectID& group : store.pinboardIDs())
        tabs.append(Tab::pinboard(group));
    return tabs;
}

void BarState::openGroupMenu(const BarStore& store) {
    const QList<Tab> tabs = groupMenuTabs(store);
    // indexOf gives -1 when the open tab is no longer among the groups; the highlight then falls
    // on the history row.
    setGroupMenuIndex(std::max(0, int(tabs.indexOf(selectedTab_))));
    setShowsGroupMenu(true);
}

bool BarState::handleGroupMenuKey(int key, const BarStore& store) {
    if (!showsGroupMenu_)
        return false;
    // Row 0 is the history, so with three groups the groups take rows 1 to 3 and the manager row
    // 4. This equals the size of groupMenuTabs, which chooseGroupMenuRow relies on.
    const int managerRow = int(store.pinboardIDs().size()) + 1;
    switch (key) {
    case Qt::Key_Home:
        setGroupMenuIndex(0);
        break;
    case Qt::Key_End:
        setGroupMenuIndex(managerRow);
        break;
    case Qt::Key_Down:
        // The highlight stops at the last row and does not wrap round.
        setGroupMenuIndex(std::min(groupMenuIndex_ + 1, managerRow));
        break;
    case Qt::Key_Up:
        setGroupMenuIndex(std::max(groupMenuIndex_ - 1, 0));
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        chooseGroupMenuRow(groupMenuIndex_, store);
        break;
    case Qt::Key_Tab:
    case Qt::Key_Escape:
        setShowsGroupMenu(false);
        break;
    default:
        break;
    }
    return true; // an open menu swallows every key
}

void BarState::chooseGroupMenuRow(int index, const BarStore& store) {
    const QList<Tab> tabs = groupMenuTabs(store);
    setShowsGroupMenu(false);
    // Rows outside 0 to tabs.size() merely close the menu.
    if (index >= 0 && index < tabs.size()) {
        setSelectedTab(tabs[index]);
        setSelectedIndex(0);
        bumpScrollToSelectionToken();
    } else if (index == tabs.size()) {
        showPinboardManager(false, std::nullopt);
    }
}

// MARK: - Deletion

void BarState::deleteClipping(const ObjectID& clipping, BarStore& store) {
    // The selection is remembered by ID because the deletion shifts the indexes after it.
    std::optional<ObjectID> selectedID;
    std::optional<size_t> deletedIndex;
    std::optional<size_t> anchorIndex;
    {
        // This reference points into the cached listing, which the later listing() call may
        // replace; the scope keeps it from being used after that.
        const ClippingListing& list = listing(store);
        if (selectedIndex_ >= 0 && size_t(selectedIndex_) < list.size())
            selectedID = list[size_t(selectedIndex_)].objectID;
        const std::optional<ObjectID> anchor = visibleClippingID_ ? visibleClippingID_ : leadingClippingID_;
        // One pass finds both indexes and stops as soon as they are known; without an anchor it
        // stops at the deleted card.
        for (size_t i = 0; i < list.size() && (!deletedIndex || (anchor && !anchorIndex)); ++i) {
            if (!deletedIndex && list[i].objectID == clipping)
                deletedIndex = i;
            if (anchor && !anchorIndex && list[i].objectID == *anchor)
                anchorIndex = i;
        }
    }

    // The card before the visible one goes away: step back by one card so the
    // visible card stays where it is.
    const QPointer<CarouselScrollView> view = carouselScrollView;
    std::optional<QPointF> origin;
    if (view) {
        origin = view->origin();
        if (deletedIndex && anchorIndex && *deletedIndex < *anchorIndex) {
            // At zoom 1.5 a step is 1.5 * 200 + 10 = 310, so an origin of 930 along the strip
            // becomes 620.
            const double step = zoom_ * cardSide + cardGap;
            if (position_.isVertical())
                origin->ry() -= step;
            else
                origin->rx() -= step;
        }
    }

    try {
        // Up to here only local values have changed, so a refused deletion can return without
        // undoing anything.
        store.deleteSeparately({clipping});
    } catch (const Error& error) {
        presentSaveFailure(error);
        return;
    }

    if (previewedClipping_ == clipping)
        setPreviewedClipping(std::nullopt);
    setLeadingClippingID(std::nullopt);
    const ClippingListing& newList = listing(store);
    int newIndex = 0;
    const auto found = selectedID
                           ? std::find_if(newList.begin(), newList.end(),
                                          [&](const auto& entry) { return entry.objectID == *selectedID; })
                           : newList.end();
    // If the selected card itself was deleted, its index is kept but held to the new last card:
    // deleting index 4 of five cards selects 3. An emptied listing gives 0.
    if (found != newList.end())
        newIndex = int(found - newList.begin());
    else if (!newList.empty())
        newIndex = std::min(selectedIndex_, int(newList.size()) - 1);
    setSelectedIndex(newIndex);
    bumpReloadToken();
    // Each deletion makes earlier pending restores outdated, so of several quick deletions only
    // the last one scrolls.
    const int generation = ++scrollRestoreGeneration_;
    if (origin && carouselScrollView) {
        const QPointer<CarouselScrollView> current = carouselScrollView;
        // The zero timer waits for the event loop, giving views time to react to the reload first.
        // With `this` as its context, the callback is dropped if the state is destroyed.
        QTimer::singleShot(0, this, [this, generation, current, origin = *origin] {
            restoreScrollOrigin(generation, current, origin);
        });
    }
}

void BarState::restoreScrollOrigin(int generation, const QPointer<CarouselScrollView>& view,
                                   const QPointF& origin) {
    if (scrollRestoreGeneration_ != generation || !view || !view->hasContent())
        return;
    // The sizes below must describe the strip after the deletion, so the layout is brought up to
    // date first.
    view->layoutNow();
    const QSizeF content = view->contentSize();
    const QSizeF viewport = view->viewportSize();
    // Keeps the origin within the scrollable range: content 1000 wide in a viewport of 800 allows
    // 0 to 200, so 310 becomes 200. Content smaller than the viewport gives 0.
    const double x = std::min(std::max(content.width() - viewport.width(), 0.0), std::max(origin.x(), 0.0));
    const double y = std::min(std::max(content.height() - viewport.height(), 0.0), std::max(origin.y(), 0.0));
    view->scrollTo({x, y});
}

// MARK: - Drag and drop

void BarState::beginDrag(const ObjectID& clipping) {
    setShowsGroupMenu(false);
    if (draggedClippingID_ == clipping)
        return;
    setDraggedClippingID(clipping);
}

void BarState::updateDrag(const QPointF& point) {
    if (!draggedClippingID_)
        return;
    clippingDragPoint_ = point;
    // In a side layout, passing over the selector opens the picker, which stays open until
    // endDrag. This must precede dropZone, which searches the picker or the tab strip depending on
    // that flag.
    if (position_.isVertical() && !showsGroupDropPicker_) {
        const auto selector = clippingDropFrames_.constFind(ClippingDropZone::selector());
        if (selector != clippingDropFrames_.cend() && DropFrames::contains(*selector, point))
            setShowsGroupDropPicker(true);
    }
    const auto zone = dropZone(point);
    if (zone != clippingDropTarget_)
        setClippingDropTarget(zone);
    const int direction = dropScrollDirection(point);
    if (direction != groupDropScrollDirection_)
        setGroupDropScrollDirection(direction);
}

std::optional<ClippingDropZone> BarState::dropZone(const QPointF& point) const {
    const ClippingDropZone containerZone =
        showsGroupDropPicker_ ? ClippingDropZone::groupMenu() : ClippingDropZone::tabStrip();
    const auto container = clippingDropFrames_.constFind(containerZone);
    // Until the container has reported its frame nothing can be a target.
    if (container == clippingDropFrames_.cend())
        return std::nullopt;
    for (auto it = clippingDropFrames_.cbegin(); it != clippingDropFrames_.cend(); ++it) {
        if (!it.key().isTarget())
            continue;
        // A target counts only where its container shows it. With a strip spanning x 0 to 200, a
        // tab spanning 180 to 240 accepts drops from 180 to 200 only.
        const QRectF visible = it.value().normalized().intersected(container->normalized());
        if (!visible.isEmpty() && DropFrames::contains(visible, point))
            return it.key();
    }
    return std::nullopt;
}

int BarState::dropScrollDirection(const QPointF& point) const {
    if (!showsGroupDropPicker_)
        return 0;
    const auto picker = clippingDropFrames_.constFind(ClippingDropZone::groupMenu());
    if (picker == clippingDropFrames_.cend() || !DropFrames::contains(*picker, point))
        return 0;
    constexpr double edge = 22;
    const QRectF frame = picker->normalized();
    // With a picker from y 100 to 300, points above 122 scroll up and points below 278 scroll
    // down. In a picker under 44 high the zones overlap and up wins.
    if (point.y() < frame.top() + edge)
        return -1;
    if (point.y() > frame.bottom() - edge)
        return 1;
    return 0;
}

ClippingDropOutcome BarState::dropOutcome(bool inside, const QPointF& point) const {
    using Kind = ClippingDropOutcome::Kind;
    if (!draggedClippingID_)
        return {};
    // A release outside the panel pins the card without looking at the drop zones.
    if (!inside)
        return {Kind::pinToScreen, {}};
    const auto zone = dropZone(point);
    if (!zone)
        return {};
    switch (zone->kind) {
    case ClippingDropZone::Kind::history:
        return {Kind::history, {}};
    case ClippingDropZone::Kind::group:
        return {Kind::group, zone->group};
    default:
        return {};
    }
}

// Each field is published only if it was set, so calling this with no drag in progress emits
// nothing.
void BarState::endDrag() {
    if (draggedClippingID_)
        setDraggedClippingID(std::nullopt);
    clippingDragPoint_.reset();
    if (clippingDropTarget_)
        setClippingDropTarget(std::nullopt);
    if (showsGroupDropPicker_)
        setShowsGroupDropPicker(false);
    if (groupDropScrollDirection_ != 0)
        setGroupDropScrollDirection(0);
}

} // namespace brovik
