/*
 * Shows the state's cached listing as a scrolling strip of cards, with widgets only for the
 * clippings in or near the viewport. reload gets a listing, at once or through the loader, and
 * listingArrived puts it on screen. Scrolling, resizing and changes of the state lead to
 * layoutCards, which takes back cards that left the kept range, binds cards for clippings that
 * entered it and places them all. The position is held in offset_; the state's leading clipping
 * both follows and drives it, and writingLeading_ keeps the two from chasing each other. Changes
 * to clippings are gathered and handled together in a queued pass.
 */
#include "app/bar/strip/CardStrip.h"

#include "app/bar/panel/LiveClipping.h"

#include "app/bar/panel/BarStore.h"
#include "app/bar/panel/ListingLoader.h"
#include "app/bar/strip/CardStripContent.h"
#include "app/cards/CarouselScrollView.h"
#include "app/cards/CarouselViewportReader.h"
#include "app/cards/ClippingCard.h"
#include "core/model/Clipping.h"
#include "core/model/ClippingStore.h"
#include "core/objectstore/ManagedObjectContext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QProgressBar>
#include <QWheelEvent>

#include <cmath>
#include <unordered_set>

namespace brovik {

// The strip as the bar state's deletion sees it.
class CardStrip::ScrollView final : public CarouselScrollView {
public:
    explicit ScrollView(CardStrip& strip)
        : CarouselScrollView(&strip)
        , strip_(strip) {}

    // The strip scrolls along one axis, so the other coordinate stays 0.
    QPointF origin() const override {
        return strip_.vertical() ? QPointF(0, strip_.offset_) : QPointF(strip_.offset_, 0);
    }
    bool hasContent() const override { return !strip_.shownListing().empty(); }
    void layoutNow() override { strip_.layoutCards(); }
    QSizeF contentSize() const override {
        const double length = strip_.geometry().contentLength();
        return strip_.vertical() ? QSizeF(strip_.width(), length) : QSizeF(length, strip_.height());
    }
    QSizeF viewportSize() const override { return QSizeF(strip_.size()); }
    void scrollTo(const QPointF& origin) override {
        // Passed on as a scroll by the user, so setOffset also writes the new leading clipping to
        // the state.
        strip_.setOffset(strip_.vertical() ? origin.y() : origin.x(), true);
    }

private:
    CardStrip& strip_;
};

// The strip fades out over its last 24 points: the bar's own background drawn
// over the cards from clear to opaque.
class CardStrip::EdgeFade final : public QWidget {
public:
    explicit EdgeFade(QWidget* parent)
        : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    bool vertical = false;

protected:
    void paintEvent(QPaintEvent*) override {
        // Painted once for each size and colour: every frame of a scroll draws it.
        const QColor opaque = palette().color(QPalette::Window);
        const qreal ratio = devicePixelRatioF();
        // The key holds everything the picture depends on: orientation, size, pixel ratio and
        // colour. A new dependency of the painting must be added here too, or an outdated picture
        // would be found.
        const QString key = QStringLiteral("brovik.strip.fade.%1.%2x%3@%4.%5")
                                .arg(int(vertical))
                                .arg(width())
                                .arg(height())
                                .arg(ratio)
                                .arg(opaque.rgba(), 8, 16, QLatin1Char('0'));
        QPixmap fade;
        if (!QPixmapCache::find(key, &fade)) {
            // The pixmap is made in device pixels: at a ratio of 2, a fade of 24 by 100 takes 48
            // by 200. With the ratio set on it, the painting below goes on in widget coordinates.
            fade = QPixmap(size() * ratio);
            fade.setDevicePixelRatio(ratio);
            fade.fill(Qt::transparent);
            // Only the alpha differs between the two ends, so the fade keeps the background's hue
            // along its whole length.
            QColor clear = opaque;
            clear.setAlpha(0);
            QLinearGradient gradient(QPointF(0, 0), vertical ? QPointF(0, height()) : QPointF(width(), 0));
            gradient.setColorAt(0, clear);
            gradient.setColorAt(1, opaque);
            // The temporary painter ends with this statement, so the picture is finished before it
            // goes into the cache.
            QPainter(&fade).fillRect(rect(), gradient);
            QPixmapCache::insert(key, fade);
        }
        QPainter(this).drawPixmap(0, 0, fade);
    }
};

// "Reading Text…" over the card whose image text is being read; clicks pass
// through to the card.
class CardStrip::ReadingBadge final : public QWidget {
public:
    explicit ReadingBadge(QWidget* parent)
        : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("readingTextBadge"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(6);
        auto* progress = new QProgressBar(this);
        // A range of 0 to 0 turns the bar into a busy indicator without a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(16, 6);
        auto* label = new QLabel(QStringLiteral("Reading Text…"), this);
        QFont small = label->font();
        small.setPixelSize(11);
        label->setFont(small);
        row->addWidget(progress);
        row->addWidget(label);
        adjustSize();
        // layoutCards shows and places the badge when the card in question has a widget.
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor material = palette().color(QPalette::Window);
        material.setAlphaF(0.92f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(material);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

// State, store and clippings are held by reference and must outlive the strip. The query, filters
// and tab are copied so that stateChanged can tell a real change from a signal that leaves the
// values as they were.
CardStrip::CardStrip(BarState& state, BarStore& store, ClippingStore& clippings, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , store_(store)
    , clippings_(clippings)
    , query_(state.query())
    , appFilter_(state.appFilter())
    , kindFilter_(state.kindFilter())
    , selectedTab_(state.selectedTab()) {
    setObjectName(QStringLiteral("CardStrip"));
    setFocusPolicy(Qt::NoFocus);
    loader_ = new ListingLoader(this);
    loader_->onLoaded = [this](ListingLoader::Result result) {
        // A result the state refuses is dropped. A new read starts only if the state has no
        // listing for the store as it is now, so a late result does not set off needless reading.
        if (state_.adoptListing(store_, result.key, std::move(result.listing), std::move(result.timeline),
                                result.complete))
            listingArrived();
        else if (!state_.hasListingFor(store_))
            reload(); // the history or the choices moved while it was read
    };
    scrollView_ = new ScrollView(*this);
    state_.carouselScrollView = scrollView_;
    dateReader_ = new CarouselViewportReader(this, scrollView_);
    dateReader_->visible = [this](const std::optional<ObjectID>& id) { state_.setVisibleClippingID(id); };
    state_.dateNavigator = dateReader_->navigator();
    fade_ = new EdgeFade(this);
    badge_ = new ReadingBadge(this);
    emptyHint_ = new QLabel(this);
    emptyHint_->setObjectName(QStringLiteral("emptyHint"));
    emptyHint_->setAlignment(Qt::AlignCenter);
    emptyHint_->setWordWrap(true);
    emptyHint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    {
        QPalette secondary = emptyHint_->palette();
        QColor text = secondary.color(QPalette::WindowText);
        text.setAlphaF(0.6f);
        secondary.setColor(QPalette::WindowText, text);
        emptyHint_->setPalette(secondary);
    }
    emptyHint_->hide();
    connect(&state_, &BarState::changed, this, &CardStrip::stateChanged);
    // A card follows every change of its clipping (a rename, an edit, a change
    // merged from sync) and the listing every change of the history (a deletion,
    // a clipping moved to another group), whoever made it.
    connect(clippings_.context().get(), &ManagedObjectContext::objectsDidChange, this,
            [this](const ObjectsDidChange& change) { noteChanges(change); });
    // Comes last, because a listing that is already cached is laid out within this call, and that
    // uses the date reader, the fade, the badge and the hint made above.
    reload();
}

CardStrip::~CardStrip() {
    // Cards are unbound before the clippings they show can go.
    for (ClippingCard* card : std::as_const(bound_))
        card->setClipping(nullptr);
}

CarouselScrollView* CardStrip::scrollView() const {
    return scrollView_;
}

void CardStrip::setPinDragSpace(QWidget* space) {
    pinDragSpace_ = space;
    for (ClippingCard* card : cards())
        card->setPinDragSpace(space);
}

StripGeometry CardStrip::geometry() const {
    // Worked out anew at each call, so no stored geometry has to be updated when the orientation,
    // the number of cards or the zoom changes.
    return StripGeometry::forLayout(vertical(), shownListing().size(), state_.zoom());
}

double CardStrip::viewportLength() const {
    return vertical() ? height() : width();
}

const ClippingListing& CardStrip::shownListing() const {
    // The listing belongs to the state, so an index into it holds only until another listing is
    // adopted.
    return state_.cachedListing();
}

bool CardStrip::loading() const {
    return loader_->busy();
}

// MARK: Listing

void CardStrip::reload() {
    // A cached listing that fits the store is shown at once, and a read still under way is
    // cancelled because its result is no longer needed.
    if (state_.hasListingFor(store_)) {
        loader_->cancel();
        listingArrived();
        return;
    }
    const std::shared_ptr<const BarStore> reader = store_.backgroundReader();
    // Without a background reader the listing is read within this call, and listingArrived can
    // follow directly.
    if (!reader) {
        state_.listing(store_);
        listingArrived();
        return;
    }
    // Until the result arrives through onLoaded, the strip goes on showing whatever listing the
    // state has cached.
    loader_->request(reader, state_.listingKeyFor(store_));
}

void CardStrip::listingArrived() {
    updateEmptyHint();
    // Puts the strip back at its leading clipping first; a postponed scroll to the selection comes
    // after it and so has the last word.
    followLeading();
    if (scrollWhenLoaded_) {
        // Lowered before the call, because scrollToSelection raises it again if the listing no
        // longer fits the store.
        scrollWhenLoaded_ = false;
        scrollToSelection();
    }
}

// Searches from the front, so the cost grows with the listing. Gives nullopt for a clipping that
// is not listed, for example one the filters leave out.
std::optional<std::size_t> CardStrip::indexOf(const ObjectID& clipping) const {
    const ClippingListing& listing = shownListing();
    for (std::size_t i = 0; i < listing.size(); ++i) {
        if (listing[i].objectID == clipping)
            return i;
    }
    return std::nullopt;
}

void CardStrip::noteChanges(const ObjectsDidChange& change) {
    // Only the IDs are gathered, as the objects themselves may be gone when the queued pass runs.
    for (const QList<ManagedObject*>* objects :
         {&change.inserted, &change.updated, &change.deleted, &change.refreshed, &change.invalidated}) {
        for (const ManagedObject* object : *objects) {
            if (object)
                changed_.insert(object->objectID());
        }
    }
    everythingChanged_ = everythingChanged_ || change.invalidatedAll;
    // Changes arrive while the store is read (a listing asks for its revision):
    // the strip follows once that is over.
    if (followPending_)
        return;
    // However many changes arrive before the queued call runs, one pass handles them all. With the
    // strip as its context, the call is dropped if the strip is destroyed first.
    followPending_ = true;
    QMetaObject::invokeMethod(
        this, [this] { followChanges(); }, Qt::QueuedConnection);
}

void CardStrip::followChanges() {
    // The flag is lowered and the gathered changes are taken out before any work, so a change
    // reported during the pass starts another one instead of being lost.
    followPending_ = false;
    const QSet<ObjectID> changed = std::exchange(changed_, {});
    const bool everything = std::exchange(everythingChanged_, false);
    for (auto it = bound_.begin(); it != bound_.end();) {
        if (!everything && !changed.contains(it.key())) {
            ++it;
            continue;
        }
        // A clipping that is no longer live gives up its card at once, so that no card goes on
        // pointing to it.
        if (Clipping* clipping = liveClipping(clippings_, it.key())) {
            it.value()->setClipping(clipping); // the same clipping: what it shows is read again
            ++it;
        } else {
            release(it.value());
            it = bound_.erase(it);
        }
    }
    // Runs even when no bound card was touched, since a change to a clipping out of sight can
    // still alter the listing.
    reload();
}

// MARK: Reactions

void CardStrip::stateChanged(BarState::Field field) {
    using Field = BarState::Field;
    switch (field) {
    case Field::scrollToSelectionToken:
        scrollToSelection();
        break;
    case Field::selectedTab:
        // A signal without a new tab must not close the preview or throw the selection back to the
        // first card.
        if (state_.selectedTab() == selectedTab_)
            break;
        // Copied before the setters below, since their signals can come back into this method.
        selectedTab_ = state_.selectedTab();
        state_.setPreviewedClipping(std::nullopt);
        state_.setSelectedIndex(0);
        // Comes back here as scrollToSelectionToken. While the new tab's listing is missing,
        // scrollToSelection only notes the request, and listingArrived carries it out.
        state_.bumpScrollToSelectionToken();
        reload();
        break;
    case Field::query:
    case Field::appFilter:
    case Field::kindFilter:
        // The three fields are compared together: the selection is reset only if at least one
        // differs from the copy the strip last acted on.
        if (state_.query() == query_ && state_.appFilter() == appFilter_ &&
            state_.kindFilter() == kindFilter_)
            break;
        query_ = state_.query();
        appFilter_ = state_.appFilter();
        kindFilter_ = state_.kindFilter();
        state_.setSelectedIndex(0);
        state_.bumpScrollToSelectionToken();
        reload();
        break;
    case Field::reloadToken:
        reload();
        break;
    case Field::leadingClippingID:
        // While setOffset writes the leading clipping, the strip already stands where the user
        // scrolled it; following the signal would pull it back to the card's own offset in the
        // middle of a scroll.
        if (!writingLeading_ && state_.leadingClippingID())
            scrollToCard(*state_.leadingClippingID());
        break;
    case Field::zoom:
    case Field::position:
        // The same offset means another card once the layout changes, so it is worked out again
        // from the leading clipping.
        followLeading();
        break;
    case Field::selectedIndex:
    case Field::copiedClippingID:
    case Field::recognizingClippingID:
    case Field::textSize:
        // The listing is unchanged; the pass hands the new values to the bound cards through
        // updateCard and moves, shows or hides the badge.
        layoutCards();
        break;
    default:
        break;
    }
}

void CardStrip::scrollToSelection() {
    if (!state_.hasListingFor(store_)) {
        // The listing the selection points into is still being read.
        scrollWhenLoaded_ = true;
        reload();
        return;
    }
    const auto request = CardStripContent::scrollToSelection(shownListing(), state_.selectedIndex(),
                                                             state_.leadingClippingID());
    switch (request.kind) {
    case CardStripContent::ScrollRequest::Kind::none:
        break;
    case CardStripContent::ScrollRequest::Kind::setLeading:
        state_.setLeadingClippingID(request.clipping); // the strip follows in stateChanged
        break;
    case CardStripContent::ScrollRequest::Kind::scrollTo:
        scrollToCard(request.clipping);
        break;
    }
}

// MARK: Scrolling

void CardStrip::scrollBy(double delta) {
    setOffset(offset_ + delta, true);
}

void CardStrip::scrollToCard(const ObjectID& clipping) {
    const auto index = indexOf(clipping);
    if (!index)
        return;
    // Not marked as the user's: near the end of the strip the offset is clamped, another card may
    // then be in front, and writing that one to the state would replace the clipping that was
    // asked for.
    setOffset(geometry().offsetFor(*index, viewportLength()), false);
}

void CardStrip::setOffset(double offset, bool fromUser) {
    const StripGeometry strip = geometry();
    offset_ = strip.clampedOffset(offset, viewportLength());
    layoutCards();
    if (!fromUser)
        return;
    // Gives no index when there is no leading card, and the state's leading clipping is then
    // cleared.
    const auto leading = strip.leadingIndex(offset_);
    const std::optional<ObjectID> id =
        leading ? std::optional(shownListing()[*leading].objectID) : std::optional<ObjectID>();
    // Small steps within one card end here, so the state is written only when another card comes
    // to the front.
    if (id == state_.leadingClippingID())
        return;
    // Works because a direct connection runs stateChanged before the setter returns; with a queued
    // one the flag would be down again by then.
    writingLeading_ = true;
    state_.setLeadingClippingID(id);
    writingLeading_ = false;
}

// Holds on to the leading clipping rather than to the offset. If three clippings arrive before it,
// its index rises by three and the offset grows with it, so the same card stays in front. With no
// leading clipping, or one no longer listed, the old offset stays and layoutCards clamps it.
void CardStrip::followLeading() {
    const auto leading = state_.leadingClippingID();
    const auto index = leading ? indexOf(*leading) : std::nullopt;
    if (index)
        offset_ = geometry().offsetFor(*index, viewportLength());
    layoutCards();
    updateDateNavigator();
}

void CardStrip::updateDateNavigator() {
    dateReader_->update(
        state_.listingTimeline(), state_.sharedListing(), vertical(), geometry().extent,
        [this] { state_.setLeadingClippingID(std::nullopt); }, // the ruler scrolls the strip now
        [this] {
            // The way back to the start goes through the selection: the first card is selected,
            // and the bumped token scrolls to it.
            state_.setSelectedIndex(0);
            state_.bumpScrollToSelectionToken();
        });
}

void CardStrip::wheelEvent(QWheelEvent* event) {
    // Devices with fine scrolling report pixels. A plain wheel reports none, and its usual 120 a
    // notch is halved to 60.
    QPoint pixels = event->pixelDelta();
    if (pixels.isNull())
        pixels = event->angleDelta() / 2; // 60 points a notch
    // A horizontal strip prefers sideways movement and falls back on up and down, so an ordinary
    // wheel scrolls it too; a vertical strip ignores sideways movement. A movement of (0, -60)
    // gives -60 here and scrolls 60 towards the end.
    const int along = vertical() ? pixels.y() : (pixels.x() != 0 ? pixels.x() : pixels.y());
    if (along != 0)
        scrollBy(-along);
    // Accepted even when nothing moved, so the event does not go on to the parent widget.
    event->accept();
}

void CardStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emptyHint_->setGeometry(rect().adjusted(24, 8, -24, -8));
    followLeading();
}

void CardStrip::updateEmptyHint() {
    // An empty listing that does not fit the present store and choices says nothing yet, so no
    // hint is shown while the right one is being read.
    if (!shownListing().empty() || !state_.hasListingFor(store_)) {
        emptyHint_->hide();
        return;
    }
    const bool searching = !state_.query().isEmpty() || state_.appFilter() || state_.kindFilter();
    emptyHint_->setText(CardStripContent::emptyHint(state_.selectedTab().isHistory(), searching,
                                                    openShortcut ? openShortcut() : QString()));
    emptyHint_->setGeometry(rect().adjusted(24, 8, -24, -8));
    emptyHint_->show();
    emptyHint_->raise();
}

void CardStrip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reload(); // the history may have changed while the bar was away
}

// MARK: Cards

QList<ClippingCard*> CardStrip::cards() const {
    // The order of bound_ says nothing about the order on screen, so each card's index is worked
    // back from its position.
    QList<std::pair<std::size_t, ClippingCard*>> ordered;
    const StripGeometry strip = geometry();
    for (auto it = bound_.cbegin(); it != bound_.cend(); ++it) {
        const QPoint at = it.value()->pos();
        const double along = vertical() ? at.y() : at.x();
        // Undoes the placing in updateCard. With a padding of 12, a step of 212 and an offset of
        // 100, a card at 336 gives (336 + 100 - 12) / 212 = 2. lround takes up the fraction lost
        // when the card was put on whole pixels.
        ordered.append(
            {std::size_t(std::lround((along + offset_ - strip.leadingPadding) / strip.step())), it.value()});
    }
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<ClippingCard*> result;
    for (const auto& entry : ordered)
        result.append(entry.second);
    return result;
}

ClippingCard* CardStrip::cardFor(const ObjectID& clipping) const {
    // Null for a clipping without a card, which includes listed ones outside the kept range.
    return bound_.value(clipping);
}

QWidget* CardStrip::readingBadge() const {
    return badge_->isVisible() ? badge_ : nullptr;
}

ClippingCard* CardStrip::takeCard() {
    // A spare card keeps its handlers, and updateCard renews its values and shows it, so it needs
    // no preparation here.
    if (!spare_.isEmpty())
        return spare_.takeLast();
    auto* card = new ClippingCard(this);
    card->setPinDragSpace(pinDragSpace_);
    // One card serves many clippings in turn, so the handlers ask for the present one at each
    // event instead of capturing an ID. An unbound card gives nullopt, and they do nothing.
    const auto idOf = [card]() -> std::optional<ObjectID> {
        if (const Clipping* clipping = card->clipping())
            return clipping->objectID();
        return std::nullopt;
    };
    // The index is looked up at the click, because the listing may have changed since the card was
    // placed.
    card->onSelect = [this, idOf] {
        if (const auto id = idOf())
            if (const auto index = indexOf(*id))
                state_.setSelectedIndex(int(*index));
    };
    // onPaste and the callbacks below are tested at each event, so they may be assigned after the
    // cards are made, or not at all.
    card->onPaste = [this, idOf] {
        if (const auto id = idOf(); id && onPaste)
            onPaste(*id);
    };
    card->onCopy = [this, idOf](const std::optional<QString>& text) {
        if (const auto id = idOf(); id && onCopyOnly)
            onCopyOnly(*id, text);
    };
    card->onPinDragChanged = [this, idOf](const QPointF& point) {
        if (const auto id = idOf(); id && onPinDragChanged)
            onPinDragChanged(*id, point);
    };
    card->onPinDragEnded = [this, idOf](const QPointF& point) {
        if (const auto id = idOf(); id && onPinDragEnded)
            onPinDragEnded(*id, point);
    };
    // A right click on a card (or on its text outside a selection) opens the
    // clipping's menu.
    card->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(card, &QWidget::customContextMenuRequested, this, [this, card, idOf](const QPoint& at) {
        if (const auto id = idOf(); id && onContextMenu)
            onContextMenu(*id, card->mapToGlobal(at));
    });
    return card;
}

// Keeps the widget for the next takeCard instead of deleting it. The entry in bound_ is left to
// the caller, which erases it through the iterator it is walking with.
void CardStrip::release(ClippingCard* card) {
    card->hide();
    card->setClipping(nullptr);
    spare_.append(card);
}

void CardStrip::readCardValues(const ClippingListing& listing, std::size_t first, std::size_t last) {
    // A card reads its clipping's small values here, on the interface thread;
    // reading any one of them from a clipping not yet read would read its whole
    // row, a text of hundreds of megabytes with it, and keep that text in the
    // context. The clippings about to get a card are read without their texts
    // (a card reads its text off this thread, when it shows it).
    const auto context = clippings_.context();
    QList<ObjectID> unread;
    for (std::size_t i = first; i < last; ++i) {
        const ObjectID& id = listing[i].objectID;
        // Bound clippings are passed over, so a scroll that brings in no new card needs no fetch.
        if (bound_.contains(id))
            continue;
        // An object the context does not know, or knows only as a fault, has no values in memory
        // yet.
        const ManagedObject* object = context->registeredObject(id);
        if (!object || object->isFault())
            unread.append(id);
    }
    if (unread.isEmpty())
        return;
    FetchRequest request = ClippingStore::clippingFetchRequest();
    request.propertiesToFetch.append(Clipping::Attribute::urlString); // a link's card shows its address
    request.predicate = Predicate::selfIn(unread);
    try {
        // Made for its effect on the context, from which layoutCards then takes the objects by ID;
        // the returned list is not needed.
        context->fetch(request);
    } catch (const std::exception&) {
        // The cards then read their clippings as before.
    }
}

void CardStrip::layoutCards() {
    const ClippingListing& listing = shownListing();
    const StripGeometry strip = geometry();
    const double length = viewportLength();
    // The listing or the viewport may have shrunk since the offset was set, so it is clamped again
    // before anything is placed by it.
    offset_ = strip.clampedOffset(offset_, length);
    // The range is half open, from first up to but not including last, and is empty for an empty
    // listing, in which case all cards are released.
    const StripGeometry::Range kept = strip.kept(offset_, length, keptMargin);

    std::unordered_set<ObjectID> wanted;
    wanted.reserve(kept.size());
    for (std::size_t i = kept.first; i < kept.last; ++i)
        wanted.insert(listing[i].objectID);
    // Cards out of range are released before new ones are bound, so the loop further down can use
    // them again instead of making more widgets.
    for (auto it = bound_.begin(); it != bound_.end();) {
        if (wanted.count(it.key())) {
            ++it;
            continue;
        }
        release(it.value());
        it = bound_.erase(it);
    }

    // Must come before the binding below, which would otherwise read the unread clippings one at a
    // time, texts included.
    readCardValues(listing, kept.first, kept.last);
    for (std::size_t i = kept.first; i < kept.last; ++i) {
        const ObjectID& id = listing[i].objectID;
        ClippingCard* card = bound_.value(id);
        if (!card) {
            Clipping* clipping = nullptr;
            try {
                clipping = Clipping::cast(clippings_.context()->objectWithID(id));
            } catch (const std::exception&) {
            }
            // A clipping that cannot be had is left out. Its place stays empty and the others keep
            // theirs, since positions follow from the index.
            if (!clipping)
                continue;
            card = takeCard();
            card->setClipping(clipping);
            bound_.insert(id, card);
        }
        // Done for cards that were already bound too: their index, and with it position, shortcut
        // number and selection, may have changed.
        updateCard(card, i);
    }

    // The badge over the card whose text is being read, when it is in reach.
    ClippingCard* reading =
        state_.recognizingClippingID() ? bound_.value(*state_.recognizingClippingID()) : nullptr;
    // Comes after the loop, so the badge is centred on the card's new place and not on its old
    // one.
    if (reading) {
        badge_->adjustSize();
        badge_->move(reading->geometry().center() - QPoint(badge_->width() / 2, badge_->height() / 2));
        badge_->show();
        badge_->raise();
    } else {
        badge_->hide();
    }

    fade_->vertical = vertical();
    // Lies along the far end: with a length of 24, a horizontal strip 800 wide has its fade from
    // 776 to 800.
    fade_->setGeometry(vertical() ? QRect(0, height() - int(fadeLength), width(), int(fadeLength))
                                  : QRect(width() - int(fadeLength), 0, int(fadeLength), height()));
    // New child widgets are stacked above older ones, so the fade is raised at each pass; as it
    // follows the badge, it covers that as well.
    fade_->raise();
    fade_->update();

    // Reported after the cards have moved, so a listener sees a finished layout, and noted before
    // the signal, so a listener that leads back here does not cause the same report twice.
    if (offset_ != reportedOffset_) {
        reportedOffset_ = offset_;
        emit scrollView_->originChanged();
    }
}

void CardStrip::updateCard(ClippingCard* card, std::size_t index) {
    const ObjectID& id = shownListing()[index].objectID;
    card->setShortcutNumber(CardStripContent::shortcutNumber(index));
    card->setSelected(int(index) == state_.selectedIndex());
    card->setZoom(state_.zoom());
    card->setTextSize(state_.textSize());
    card->setCopied(state_.copiedClippingID() == id);
    const StripGeometry strip = geometry();
    // From the strip's coordinates to the widget's: a card that starts at 436 stands at 336 when
    // the offset is 100.
    const double along = strip.cardStart(index) - offset_;
    const int side = int(std::lround(strip.extent));
    // Across the strip the square card is centred: 200 in a height of 240 leaves 20 above it.
    const QPoint at = vertical() ? QPoint((width() - side) / 2, int(std::lround(along)))
                                 : QPoint(int(std::lround(along)), (height() - side) / 2);
    if (card->pos() != at)
        card->move(at);
    if (!card->isVisible())
        card->show();
}

} // namespace brovik
