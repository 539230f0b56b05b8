#pragma once

#include "app/bar/drag/ClippingDropZone.h"
#include "app/bar/panel/Tab.h"
#include "app/bar/search/ClippingKind.h"
#include "app/cards/CarouselDateNavigator.h"
#include "app/cards/CarouselScrollView.h"
#include "app/cards/CarouselTimeline.h"
#include "core/model/CarouselPosition.h"
#include "core/model/ClippingListing.h"
#include "core/support/Error.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace brovik {

class BarStore;

// The view model of the clipboard bar: what it shows and every choice the user
// made in it (search, filters, zoom, layout, tab, selection, the clip-group menu
// and manager, the dragged card) and the cached listing of the cards with its day
// timeline. The bar's views observe `changed`; the bar's controller reads and
// writes it. Main thread only.
//
// Every published field has a getter and a setter; the setter stores the value
// and then emits changed(field), also when the value is the same.
class BarState : public QObject {
    Q_OBJECT
public:
    enum class Field {
        query,
        appFilter,
        kindFilter,
        zoom,
        textSize,
        position,
        selectedTab,
        showsGroupMenu,
        groupMenuIndex,
        selectedIndex,
        pendingCaptureCount,
        reloadToken,
        scrollToSelectionToken,
        leadingClippingID,
        visibleClippingID,
        copiedClippingID,
        recognizingClippingID,
        previewedClipping,
        managingPinboards,
        creatingPinboard,
        pinboardToRename,
        draggedClippingID,
        clippingDropTarget,
        showsGroupDropPicker,
        groupDropScrollDirection,
    };
    Q_ENUM(Field)

    // What the cached listing was built from; an equal key means the cache holds.
    struct ListingKey {
        std::uint64_t revision = 0;
        std::optional<std::uint64_t> imageTextRevision;
        Tab tab;
        QString query; // as typed
        std::optional<QString> app;
        std::optional<ClippingKind> kind;
        QTimeZone timeZone; // the calendar days of the timeline follow it

        bool operator==(const ListingKey&) const = default;
    };

    // The texts of the alert a refused store command shows.
    struct Alert {
        QString message;
        QString informativeText;
    };
    static Alert saveFailureAlert(const Error& error);
    // Shows the save-failure alert of a refused store command (logged when no
    // one presents alerts).
    void presentSaveFailure(const Error& error);

    explicit BarState(QObject* parent = nullptr);
    ~BarState() override;

    // Side effects, injected by the owner.
    // The time zone whose calendar days the timeline uses; the system's by default.
    std::function<QTimeZone()> currentTimeZone;
    // Shows a modal alert; without one the alert is only logged.
    std::function<void(const Alert&)> presentAlert;

    // MARK: Published fields

    const QString& query() const { return query_; }
    void setQuery(const QString& query) { publish(query_, query, Field::query); }
    const std::optional<QString>& appFilter() const { return appFilter_; }
    // Also sets selectedIndex to 0 once the filter is stored.
    void setAppFilter(const std::optional<QString>& app);
    const std::optional<ClippingKind>& kindFilter() const { return kindFilter_; }
    // Also sets selectedIndex to 0 once the filter is stored.
    void setKindFilter(const std::optional<ClippingKind>& kind);
    double zoom() const { return zoom_; }
    void setZoom(double zoom) { publish(zoom_, zoom, Field::zoom); }
    double textSize() const { return textSize_; }
    void setTextSize(double size) { publish(textSize_, size, Field::textSize); }
    CarouselPosition position() const { return position_; }
    void setPosition(CarouselPosition position) { publish(position_, position, Field::position); }
    const Tab& selectedTab() const { return selectedTab_; }
    void setSelectedTab(const Tab& tab) { publish(selectedTab_, tab, Field::selectedTab); }
    bool showsGroupMenu() const { return showsGroupMenu_; }
    void setShowsGroupMenu(bool shows) { publish(showsGroupMenu_, shows, Field::showsGroupMenu); }
    int groupMenuIndex() const { return groupMenuIndex_; }
    void setGroupMenuIndex(int index) { publish(groupMenuIndex_, index, Field::groupMenuIndex); }
    // An index into the listing, not clamped when the listing changes: readers
    // check it against the listing's bounds (out of range selects nothing).
    int selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int index) { publish(selectedIndex_, index, Field::selectedIndex); }
    int pendingCaptureCount() const { return pendingCaptureCount_; }
    void setPendingCaptureCount(int count) {
        publish(pendingCaptureCount_, count, Field::pendingCaptureCount);
    }
    // Raised by 1 after every store command issued from the bar.
    int reloadToken() const { return reloadToken_; }
    void setReloadToken(int token) { publish(reloadToken_, token, Field::reloadToken); }
    void bumpReloadToken() { setReloadToken(reloadToken_ + 1); }
    // Raised by 1 to ask the card strip to scroll the selected card into view.
    int scrollToSelectionToken() const { return scrollToSelectionToken_; }
    void setScrollToSelectionToken(int token) {
        publish(scrollToSelectionToken_, token, Field::scrollToSelectionToken);
    }
    void bumpScrollToSelectionToken() { setScrollToSelectionToken(scrollToSelectionToken_ + 1); }
    // The card at the strip's leading (bottom layout) or top (side layouts) edge.
    const std::optional<ObjectID>& leadingClippingID() const { return leadingClippingID_; }
    void setLeadingClippingID(const std::optional<ObjectID>& id) {
        publish(leadingClippingID_, id, Field::leadingClippingID);
    }
    // The card the carousel reports as visible.
    const std::optional<ObjectID>& visibleClippingID() const { return visibleClippingID_; }
    void setVisibleClippingID(const std::optional<ObjectID>& id) {
        publish(visibleClippingID_, id, Field::visibleClippingID);
    }
    const std::optional<ObjectID>& copiedClippingID() const { return copiedClippingID_; }
    void setCopiedClippingID(const std::optional<ObjectID>& id) {
        publish(copiedClippingID_, id, Field::copiedClippingID);
    }
    const std::optional<ObjectID>& recognizingClippingID() const { return recognizingClippingID_; }
    void setRecognizingClippingID(const std::optional<ObjectID>& id) {
        publish(recognizingClippingID_, id, Field::recognizingClippingID);
    }
    // The clipping shown in the preview overlay.
    const std::optional<ObjectID>& previewedClipping() const { return previewedClipping_; }
    void setPreviewedClipping(const std::optional<ObjectID>& id) {
        publish(previewedClipping_, id, Field::previewedClipping);
    }
    bool managingPinboards() const { return managingPinboards_; }
    void setManagingPinboards(bool managing) {
        publish(managingPinboards_, managing, Field::managingPinboards);
    }
    bool creatingPinboard() const { return creatingPinboard_; }
    void setCreatingPinboard(bool creating) { publish(creatingPinboard_, creating, Field::creatingPinboard); }
    const std::optional<ObjectID>& pinboardToRename() const { return pinboardToRename_; }
    void setPinboardToRename(const std::optional<ObjectID>& id) {
        publish(pinboardToRename_, id, Field::pinboardToRename);
    }
    const std::optional<ObjectID>& draggedClippingID() const { return draggedClippingID_; }
    void setDraggedClippingID(const std::optional<ObjectID>& id) {
        publish(draggedClippingID_, id, Field::draggedClippingID);
    }
    const std::optional<ClippingDropZone>& clippingDropTarget() const { return clippingDropTarget_; }
    void setClippingDropTarget(const std::optional<ClippingDropZone>& zone) {
        publish(clippingDropTarget_, zone, Field::clippingDropTarget);
    }
    bool showsGroupDropPicker() const { return showsGroupDropPicker_; }
    void setShowsGroupDropPicker(bool shows) {
        publish(showsGroupDropPicker_, shows, Field::showsGroupDropPicker);
    }
    // -1 scrolls the drop picker up, +1 down, 0 holds it still.
    int groupDropScrollDirection() const { return groupDropScrollDirection_; }
    void setGroupDropScrollDirection(int direction) {
        publish(groupDropScrollDirection_, direction, Field::groupDropScrollDirection);
    }

    // MARK: Plain fields

    // Run by the pending-capture banner's retry button.
    std::function<void()> retryPendingCaptures;
    // Handed in by the carousel; held weakly.
    QPointer<CarouselDateNavigator> dateNavigator;
    QPointer<CarouselScrollView> carouselScrollView;
    int scrollRestoreGeneration() const { return scrollRestoreGeneration_; }
    // The clipping to move into the clip group the manager creates next.
    std::optional<ObjectID> clippingForNewPinboard;
    const std::optional<QPointF>& clippingDragPoint() const { return clippingDragPoint_; }
    // The latest frames the drop targets reported; the bar view stores them.
    const ClippingDropFrames& clippingDropFrames() const { return clippingDropFrames_; }
    // Stores new frames and, during a drag, resolves the drag point against them.
    void setClippingDropFrames(const ClippingDropFrames& frames);

    // MARK: Listing

    // The cards of the strip, in card order: the history (searched across every
    // clip group when the query is not empty) or one clip group, narrowed by the
    // app and kind filters. Cached under ListingKey: a call with an unchanged
    // key and the same store asks the store nothing.
    const ClippingListing& listing(BarStore& store);
    // The key a listing of the current choices on that store would have now.
    ListingKey listingKeyFor(const BarStore& store) const;
    // Whether listing(store) would answer from the cache.
    bool hasListingFor(const BarStore& store) const;
    // Whether the cache holds the listing of the current choices on that store,
    // whole or only its start (see adoptListing).
    bool showsListingFor(const BarStore& store) const;
    // Reads the listing a key describes (any thread the store may be read on).
    static ClippingListing readListing(const BarStore& store, const ListingKey& key);
    // The first `count` entries of that listing when it can be read much sooner
    // than the whole (a search of the history); none for other listings.
    static std::optional<ClippingListing> readListingStart(const BarStore& store, const ListingKey& key,
                                                           qsizetype count);
    // Takes a listing read elsewhere (off the interface thread, say) into the
    // cache, with its timeline: only while its key is still the current one.
    // Answers whether it was taken. A listing that is not `complete` (the start of
    // a listing still being read) is shown, but the cache does not answer with it.
    bool adoptListing(const BarStore& store, const ListingKey& key, ClippingListing listing,
                      CarouselTimeline timeline, bool complete = true);
    // The timeline of a listing read under a key (empty for a clip group).
    static CarouselTimeline timelineFor(const ListingKey& key, const ClippingListing& listing);
    // The listing the cache holds now, whatever its key (empty before the first).
    const ClippingListing& cachedListing() const { return *listing_; }
    // The same, held shared: it stays the same object until the cache takes
    // another listing.
    const std::shared_ptr<const ClippingListing>& sharedListing() const { return listing_; }
    // The day index of the cached listing (empty while a clip group is open).
    const CarouselTimeline& listingTimeline() const { return listingTimeline_; }
    const std::optional<ListingKey>& listingKey() const { return listingKey_; }

    bool hasActiveFilters() const { return appFilter_ || kindFilter_; }

    // MARK: Clip-group menu and manager

    // Opens the clip-group manager (closing the menu, dropping the preview).
    void showPinboardManager(bool creating, const std::optional<ObjectID>& renaming);
    // Opens the clip-group menu on the row of the open tab. Rows: 0 the history,
    // 1...n the clip groups in order, n + 1 the manager.
    void openGroupMenu(const BarStore& store);
    // While the menu is open it takes every key (answering true): Home, End, Up,
    // Down move the highlight, Return and Space choose, Tab and Escape close it.
    // Keys are Qt::Key values.
    bool handleGroupMenuKey(int key, const BarStore& store);
    void chooseGroupMenuRow(int index, const BarStore& store);

    // MARK: Deletion

    // Deletes one clipping from the store and keeps the bar steady: the selected
    // card stays selected, and a deletion before the visible card scrolls back by
    // one card so the view does not jump. A refused deletion shows the
    // save-failure alert and changes nothing.
    void deleteClipping(const ObjectID& clipping, BarStore& store);

    // MARK: Drag and drop

    void beginDrag(const ObjectID& clipping);
    void updateDrag(const QPointF& point);
    std::optional<ClippingDropZone> dropZone(const QPointF& point) const;
    int dropScrollDirection(const QPointF& point) const;
    // `inside`: whether the release happened inside the bar panel.
    ClippingDropOutcome dropOutcome(bool inside, const QPointF& point) const;
    void endDrag();

signals:
    void changed(brovik::BarState::Field field);

private:
    template <typename T, typename U> void publish(T& field, U&& value, Field which) {
        field = std::forward<U>(value);
        emit changed(which);
    }
    QList<Tab> groupMenuTabs(const BarStore& store) const;
    void restoreScrollOrigin(int generation, const QPointer<CarouselScrollView>& view, const QPointF& origin);

    QString query_;
    std::optional<QString> appFilter_;
    std::optional<ClippingKind> kindFilter_;
    double zoom_ = 1.0;
    double textSize_ = 11.0;
    CarouselPosition position_ = CarouselPosition::bottom;
    Tab selectedTab_ = Tab::history();
    bool showsGroupMenu_ = false;
    int groupMenuIndex_ = 0;
    int selectedIndex_ = 0;
    int pendingCaptureCount_ = 0;
    int reloadToken_ = 0;
    int scrollToSelectionToken_ = 0;
    std::optional<ObjectID> leadingClippingID_;
    std::optional<ObjectID> visibleClippingID_;
    int scrollRestoreGeneration_ = 0;
    std::optional<ObjectID> copiedClippingID_;
    std::optional<ObjectID> recognizingClippingID_;
    std::optional<ObjectID> previewedClipping_;
    bool managingPinboards_ = false;
    bool creatingPinboard_ = false;
    std::optional<ObjectID> pinboardToRename_;
    std::uint64_t listingStore_ = 0; // BarStore::identity of the cached listing's store
    std::optional<ListingKey> listingKey_;
    bool listingComplete_ = false;
    std::shared_ptr<const ClippingListing> listing_;
    CarouselTimeline listingTimeline_;
    std::optional<ObjectID> draggedClippingID_;
    std::optional<QPointF> clippingDragPoint_;
    std::optional<ClippingDropZone> clippingDropTarget_;
    bool showsGroupDropPicker_ = false;
    int groupDropScrollDirection_ = 0;
    ClippingDropFrames clippingDropFrames_;
};

} // namespace brovik
