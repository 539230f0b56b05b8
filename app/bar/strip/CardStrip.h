#pragma once

#include "app/bar/panel/BarState.h"
#include "app/bar/strip/StripGeometry.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace brovik {

class BarStore;
class ClippingCard;
class CarouselViewportReader;
class ClippingStore;
class ListingLoader;
struct ObjectsDidChange;

// The bar's scrolling row (bottom layout) or column (side layouts) of clipping
// cards over the bar state's listing. Only the cards on screen and one more on
// either side exist as widgets; a card that scrolls away is unbound and reused
// for the next one that comes in. A card stays the same widget while its
// clipping stays in reach, wherever the listing moves it, so what it loaded
// survives; selection and the copied look are read from the bar state by object
// ID on every update. The strip's position is the state's leadingClippingID:
// scrolling writes it, and writing it scrolls. Listings that the state's cache
// does not hold are read off the interface thread; until one arrives the strip
// keeps showing the previous one. Main thread only.
class CardStrip : public QWidget {
    Q_OBJECT
public:
    // Cards kept beyond each edge of the viewport.
    static constexpr std::size_t keptMargin = 1;
    // The length of the fade at the trailing (bottom layout) or bottom edge.
    static constexpr double fadeLength = 24;

    CardStrip(BarState& state, BarStore& store, ClippingStore& clippings, QWidget* parent = nullptr);
    ~CardStrip() override;

    // The bar view's closures.
    std::function<void(const ObjectID&)> onPaste;
    std::function<void(const ObjectID&, const std::optional<QString>&)> onCopyOnly;
    std::function<void(const ObjectID&, const QPointF&)> onPinDragChanged;
    std::function<void(const ObjectID&, const QPointF&)> onPinDragEnded;
    // A card asked for its context menu at a global position.
    std::function<void(const ObjectID&, const QPoint&)> onContextMenu;
    // The widget whose coordinates card drags are reported in.
    void setPinDragSpace(QWidget* space);
    // The hot key that opens the bar, as the empty history's hint names it.
    std::function<QString()> openShortcut;
    // The hint an empty strip shows; hidden while there are cards.
    QLabel* emptyHint() const { return emptyHint_; }

    bool vertical() const { return state_.position().isVertical(); }
    StripGeometry geometry() const;
    double viewportLength() const;
    // The viewport's leading edge within the content.
    double offset() const { return offset_; }
    // Scrolls as the user does: the leading card becomes the state's leadingClippingID.
    void scrollBy(double delta);
    // Scrolls so that the card leads (as far as the content allows), without
    // writing the state.
    void scrollToCard(const ObjectID& clipping);

    // The listing on screen (the state's cached one).
    const ClippingListing& shownListing() const;
    // Whether a listing is being read.
    bool loading() const;
    // Asks for the listing of the state's current choices and shows it: at once
    // when the state's cache holds it, else once read.
    void reload();

    // The card widgets bound to clippings, in listing order; every card widget alive.
    QList<ClippingCard*> cards() const;
    ClippingCard* cardFor(const ObjectID& clipping) const;
    int cardWidgetCount() const { return int(bound_.size() + spare_.size()); }
    // The badge over the card whose image text is being read; null while none shows.
    QWidget* readingBadge() const;
    // The strip as the bar state sees it (also handed to the state).
    CarouselScrollView* scrollView() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class ScrollView;
    class EdgeFade;
    class ReadingBadge;

    void stateChanged(BarState::Field field);
    void listingArrived();
    void scrollToSelection();
    void setOffset(double offset, bool fromUser);
    void followLeading();
    void updateDateNavigator();
    void readCardValues(const ClippingListing& listing, std::size_t first, std::size_t last);
    void layoutCards();
    // Shows the hint of an empty listing, or hides it.
    void updateEmptyHint();
    void updateCard(ClippingCard* card, std::size_t index);
    ClippingCard* takeCard();
    void release(ClippingCard* card);
    std::optional<std::size_t> indexOf(const ObjectID& clipping) const;
    // Notes what changed in the store's context; the strip follows on the next
    // turn of the event loop, all of that turn's changes at once.
    void noteChanges(const ObjectsDidChange& change);
    // Binds the cards of changed clippings again (or lets them go with their
    // clipping) and reads the listing again.
    void followChanges();

    BarState& state_;
    BarStore& store_;
    ClippingStore& clippings_;
    ListingLoader* loader_ = nullptr;
    ScrollView* scrollView_ = nullptr;
    EdgeFade* fade_ = nullptr;
    ReadingBadge* badge_ = nullptr;
    QLabel* emptyHint_ = nullptr;
    CarouselViewportReader* dateReader_ = nullptr;
    QPointer<QWidget> pinDragSpace_;

    double offset_ = 0;
    double reportedOffset_ = 0;
    bool writingLeading_ = false;
    bool scrollWhenLoaded_ = false;
    QHash<ObjectID, ClippingCard*> bound_;
    QList<ClippingCard*> spare_;
    QSet<ObjectID> changed_;
    bool everythingChanged_ = false;
    bool followPending_ = false;
    // The last values the strip reacted to, so that only real changes reset the
    // selection.
    QString query_;
    std::optional<QString> appFilter_;
    std::optional<ClippingKind> kindFilter_;
    Tab selectedTab_;
};

} // namespace brovik
