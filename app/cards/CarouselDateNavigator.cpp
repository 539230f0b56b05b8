/*
 * Drives the ruler's panel from carousel scrolling, wheel travel and input on the ruler. update
 * stores the timeline and cards and rebuilds the anchors; scrub maps a ruler fraction to a scroll
 * offset through them, and syncRuler maps the scroll position back to the marker. A delayed hide
 * carries the hideGeneration_ it was scheduled under and does nothing once that number has moved
 * on, while hovered_ and dragging_ keep new ones from being scheduled. Until attach supplies a
 * scroll view, scrub does nothing and positions read as 0.
 */
#include "app/cards/CarouselDateNavigator.h"

#include "app/cards/CarouselScrollView.h"

#include <QTimer>

#include <algorithm>

namespace brovik {

namespace {

// Compares ids in order and nothing else about the cards; listings of different lengths are
// unequal.
bool sameCards(const ClippingListing& a, const ClippingListing& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x.objectID == y.objectID; });
}

} // namespace

CarouselDateNavigator::CarouselDateNavigator(QObject* parent)
    : QObject(parent)
    , cards_(std::make_shared<const ClippingListing>()) {
    // An empty Defer selects the QTimer default, so defer_ is callable before the ruler's
    // callbacks below can reach it.
    setDefer({});
    ruler_.onScrub = [this](double fraction) { scrub(fraction); };
    ruler_.onDrag = [this](bool dragging) { dragChanged(dragging); };
    ruler_.onHover = [this](bool hovered) { hoverChanged(hovered); };
    ruler_.onDate = [this](const QDate& date) { jumpTo(date); };
    ruler_.onLatest = [this] { skipToNow(); };
    ruler_.changed = [this] { emit rulerChanged(); };
    ruler_.defer = [this](std::chrono::milliseconds delay, std::function<void()> work) {
        later(delay, std::move(work));
    };
}

CarouselDateNavigator::~CarouselDateNavigator() {
    // Cleared first so that tearing down the panel cannot emit rulerChanged from a navigator being
    // destroyed. The panel is then released by hand because panel_ is declared before ruler_ and
    // would otherwise outlive it, although CarouselDatePanel passes that ruler to its child
    // widget.
    ruler_.changed = nullptr;
    panel_.reset();
}

void CarouselDateNavigator::setDefer(Defer defer) {
    if (defer) {
        defer_ = std::move(defer);
        return;
    }
    defer_ = [this](std::chrono::milliseconds delay, std::function<void()> work) {
        QTimer::singleShot(delay, this, std::move(work));
    };
}

void CarouselDateNavigator::later(std::chrono::milliseconds delay, std::function<void()> work) {
    // The guard covers a Defer given from outside, which may run the work after the navigator is
    // gone; the QTimer default is already bound to this object.
    defer_(delay, [guard = QPointer<CarouselDateNavigator>(this), work = std::move(work)] {
        if (guard)
            work();
    });
}

// MARK: Carousel

void CarouselDateNavigator::update(const CarouselTimeline& timeline,
                                   std::shared_ptr<const ClippingListing> cards, bool vertical,
                                   double cardSize, std::function<void()> prepareToScrub,
                                   std::function<void()> backToTop) {
    // cards_ is never left null, since cards() and the anchors dereference it unchecked.
    if (!cards)
        cards = std::make_shared<const ClippingListing>();
    // The pointer test comes first, so an update with the same shared listing skips the walk over
    // its cards. A change of card size or timeline alone leaves the ruler open.
    if (vertical != vertical_ || (cards != cards_ && !sameCards(*cards, *cards_)))
        hide();
    timeline_ = timeline;
    cards_ = std::move(cards);
    vertical_ = vertical;
    cardSize_ = cardSize;
    prepareToScrub_ = std::move(prepareToScrub);
    backToTop_ = std::move(backToTop);
    // Reads the members, not the parameters: cards has been moved from by now.
    anchors_ = CarouselAnchors(timeline_, *cards_, cardSize_);
    ruler_.timeline = timeline_;
    ruler_.vertical = vertical_;
    if (panel_)
        emit rulerChanged();
    syncRuler();
}

// scroll_ is a QPointer, so a view destroyed without detach reads as null here rather than
// dangling.
void CarouselDateNavigator::attach(CarouselScrollView* scroll) {
    scroll_ = scroll;
}

void CarouselDateNavigator::detach() {
    hide();
    scroll_ = nullptr;
}

double CarouselDateNavigator::maxOffset() const {
    if (!scroll_)
        return 0;
    const QSizeF content = scroll_->contentSize();
    const QSizeF viewport = scroll_->viewportSize();
    // Content shorter than the viewport gives 0, not a negative offset.
    return std::max(0.0,
                    vertical_ ? content.height() - viewport.height() : content.width() - viewport.width());
}

double CarouselDateNavigator::scrollPosition() const {
    if (!scroll_)
        return 0;
    return vertical_ ? scroll_->origin().y() : scroll_->origin().x();
}

double CarouselDateNavigator::visibleLength() const {
    if (!scroll_)
        return 0;
    return vertical_ ? scroll_->viewportSize().height() : scroll_->viewportSize().width();
}

void CarouselDateNavigator::wheelMoved(double travel, double timestamp) {
    // Written as a negation so that NaN travel is rejected along with zero and negative travel.
    if (!(travel > 0) || timeline_.daySpan() < 1)
        return;
    wheel_.add(travel, timestamp);
    if (panelVisible()) {
        scheduleHide(true);
        return;
    }
    if (!scroll_)
        return;
    if (CarouselWheelTravel::showsRuler(wheel_.travel(), scrollPosition(), maxOffset(), visibleLength(),
                                        cardSize_))
        show();
}

void CarouselDateNavigator::scrub(double fraction) {
    if (!scroll_)
        return;
    const auto target = anchors_.offsetFor(fraction, vertical_, maxOffset());
    if (!target)
        return;
    // Only the scrolling axis moves; the other coordinate is kept from the current origin.
    const QPointF origin = scroll_->origin();
    scroll_->scrollTo(vertical_ ? QPointF(origin.x(), *target) : QPointF(*target, origin.y()));
    // The marker takes the requested fraction instead of one read back from the scroll position.
    // When the target is cut to maxOffset, fractionAt would answer 1 and the marker would jump
    // away from, say, 0.9.
    if (panel_)
        ruler_.setFraction(fraction);
}

void CarouselDateNavigator::syncRuler() {
    // During a drag the marker belongs to the pointer, so scrolling caused by scrub must not move
    // it.
    if (dragging_ || !panel_)
        return;
    ruler_.setFraction(anchors_.fractionAt(scrollPosition(), vertical_, maxOffset()));
}

// MARK: Panel

void CarouselDateNavigator::show() {
    if (timeline_.daySpan() < 1)
        return;
    if (!panel_ && makePanel)
        panel_ = makePanel(*this);
    if (!panel_ || !panel_->anchorVisible())
        return;
    // Read before the fade starts: a panel already on screen is refreshed in place, since fadeIn
    // would restart it from transparent.
    const bool wasVisible = panel_->isVisible();
    ruler_.timeline = timeline_;
    ruler_.vertical = vertical_;
    place();
    emit rulerChanged();
    syncRuler();
    if (!wasVisible)
        panel_->fadeIn();
    scheduleHide(false);
}

void CarouselDateNavigator::place() {
    if (panel_ && scroll_)
        panel_->place();
}

void CarouselDateNavigator::hide() {
    // The ruler forgets its interaction first, so the calendar closing with the
    // panel reports nothing back.
    ruler_.resetInteraction();
    // Voids any hide still waiting in a timer or at the end of a fade.
    ++hideGeneration_;
    if (panel_)
        panel_->orderOut();
    dragging_ = false;
    hovered_ = false;
    wheel_.reset();
}

// The new generation cancels a waiting hide, and setting the opacity stops a fade that has already
// begun.
void CarouselDateNavigator::keepVisible() {
    ++hideGeneration_;
    if (panel_)
        panel_->setOpacity(1);
}

// Activity restores full opacity. show passes false because that would cut short the fade-in it
// has just started.
void CarouselDateNavigator::scheduleHide(bool afterActivity) {
    if (afterActivity)
        keepVisible();
    else
        ++hideGeneration_;
    // No timer runs while the ruler is held; dragChanged or hoverChanged calls here again on
    // release.
    if (hovered_ || dragging_)
        return;
    // If a timer is set at generation 5 and another wheel event raises it to 6, the first timer
    // finds a mismatch and only the later one fades.
    const int generation = hideGeneration_;
    later(hideDelay, [this, generation] {
        if (generation == hideGeneration_)
            fadeOut(generation);
    });
}

void CarouselDateNavigator::fadeOut(int generation) {
    if (hovered_ || dragging_ || !panel_)
        return;
    // The fade ends after this call has returned, perhaps after the navigator is gone. Its
    // completion hides the panel only at opacity 0, so one made opaque again stays.
    const QPointer<CarouselDateNavigator> guard(this);
    panel_->fadeOut([guard, generation] {
        if (!guard)
            return;
        // Anything that touched the ruler meanwhile keeps it.
        if (generation == guard->hideGeneration_ && !guard->hovered_ && !guard->dragging_ && guard->panel_ &&
            guard->panel_->opacity() == 0)
            guard->hide();
    });
}

// MARK: Ruler

void CarouselDateNavigator::dragChanged(bool dragging) {
    // Set before scheduleHide runs, which would return without a timer if the drag still counted
    // as active.
    dragging_ = dragging;
    if (dragging) {
        keepVisible();
        if (prepareToScrub_)
            prepareToScrub_();
    } else {
        scheduleHide(true);
    }
}

void CarouselDateNavigator::hoverChanged(bool hovered) {
    hovered_ = hovered;
    if (hovered)
        keepVisible();
    else
        scheduleHide(true);
}

void CarouselDateNavigator::jumpTo(const QDate& date) {
    const auto day = timeline_.day(date);
    if (!day)
        return;
    // A jump has no drag start, so the preparation that dragChanged would have run is done here,
    // before the carousel scrolls.
    if (prepareToScrub_)
        prepareToScrub_();
    scrub(timeline_.fraction(*day));
    scheduleHide(true);
}

void CarouselDateNavigator::skipToNow() {
    if (backToTop_)
        backToTop_();
    // Closes at once instead of fading, which also clears hover, drag and wheel travel.
    hide();
}

} // namespace brovik
