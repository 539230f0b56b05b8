/*
 * Feeds the date navigator from two sources: changes of the scroll origin and wheel events seen by
 * an application-wide filter. Both are finished in queued calls, so the scroll position is read
 * after the current event has been dealt with. A report works out the first visible index, passes
 * its ID to `visible` and syncs the ruler, while a wheel event yields a distance and a time in
 * seconds for wheelMoved.
 */
#include "app/cards/CarouselViewportReader.h"

#include "app/cards/CarouselDatePanel.h"
#include "app/cards/CarouselScrollView.h"

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>

namespace brovik {

CarouselViewportReader::CarouselViewportReader(QWidget* carousel, CarouselScrollView* scroll)
    : QObject(carousel)
    , carousel_(carousel)
    , scroll_(scroll) {
    navigator_ = new CarouselDateNavigator(this);
    navigator_->makePanel =
        [carousel =
             carousel_](CarouselDateNavigator& navigator) -> std::unique_ptr<CarouselDateNavigator::Panel> {
        // The lambda holds a QPointer copy, so a factory call after the carousel is gone yields no
        // panel instead of one with a dangling parent.
        if (!carousel)
            return nullptr;
        return std::make_unique<CarouselDatePanel>(navigator, carousel);
    };
    navigator_->attach(scroll);
    if (scroll)
        connect(scroll, &CarouselScrollView::originChanged, this, &CarouselViewportReader::scheduleReport);
    qApp->installEventFilter(this);
}

CarouselViewportReader::~CarouselViewportReader() {
    qApp->removeEventFilter(this);
    navigator_->detach();
}

void CarouselViewportReader::update(const CarouselTimeline& timeline,
                                    std::shared_ptr<const ClippingListing> cards, bool vertical,
                                    double cardSize, std::function<void()> prepareToScrub,
                                    std::function<void()> backToTop) {
    navigator_->update(timeline, std::move(cards), vertical, cardSize, std::move(prepareToScrub),
                       std::move(backToTop));
    scheduleReport();
}

void CarouselViewportReader::scheduleReport() {
    // Several scroll changes before the queued call runs share one report. The flag is cleared
    // before reporting, so a scroll set off by `visible` can queue the next one.
    if (reportPending_)
        return;
    reportPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            reportPending_ = false;
            reportVisible();
        },
        Qt::QueuedConnection);
}

void CarouselViewportReader::reportVisible() {
    if (!scroll_ || !carousel_ || !carousel_->window())
        return;
    const ClippingListing& cards = navigator_->cards();
    const auto index = CarouselAnchors::visibleIndex(navigator_->scrollPosition(), navigator_->vertical(),
                                                     navigator_->cardSize(), cards.size());
    if (visible)
        visible(index ? std::optional(cards[*index].objectID) : std::nullopt);
    if (index)
        navigator_->syncRuler();
}

bool CarouselViewportReader::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel || !carousel_ || !scroll_ || !watched->isWidgetType())
        return false;
    const auto* wheel = static_cast<QWheelEvent*>(event);
    const WheelIdentity identity{wheel->timestamp(), wheel->globalPosition(), wheel->angleDelta(),
                                 wheel->pixelDelta()};
    if (identity == lastWheel_)
        return false;
    // Wheel events of other top-level windows also pass the application filter, even where those
    // windows overlap the carousel on screen.
    if (static_cast<QWidget*>(watched)->window() != carousel_->window())
        return false;
    if (!carousel_->rect().contains(carousel_->mapFromGlobal(wheel->globalPosition()).toPoint()))
        return false;
    lastWheel_ = identity;
    // Measured once the carousel has handled the event.
    const double before = navigator_->scrollPosition();
    const double timestamp = double(wheel->timestamp()) / 1000.0;
    QMetaObject::invokeMethod(
        this,
        [this, before, timestamp] {
            // Forgotten once the event has travelled, so a later event with equal values counts
            // again.
            lastWheel_.reset();
            navigator_->wheelMoved(std::abs(navigator_->scrollPosition() - before), timestamp);
        },
        Qt::QueuedConnection);
    return false;
}

} // namespace brovik
