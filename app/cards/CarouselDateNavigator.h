#pragma once

#include "app/cards/CarouselAnchors.h"
#include "app/cards/CarouselDateRulerModel.h"
#include "app/cards/CarouselTimeline.h"
#include "app/cards/CarouselWheelTravel.h"
#include "core/objectstore/ObjectID.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace brovik {

class CarouselScrollView;

// The date ruler beside the bar's carousel of cards: it shows when the user
// flings far through the history, follows the carousel's scrolling with its
// marker, scrolls the carousel when dragged, wheeled, stepped or given a day in
// its calendar, and fades out 1.8 seconds after the last interaction. This is
// its model: the panel it shows in is behind the Panel interface (the widgets
// in the application, a fake in tests) and its timers behind `defer`. Stale
// deferred hides are dropped by `hideGeneration`, which rises on every
// keep-visible, every reschedule and every hide. The bar state holds it weakly
// to hide it when the bar hides or changes its layout. Main thread only.
class CarouselDateNavigator : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds hideDelay{1800};
    static constexpr std::chrono::milliseconds fadeInDuration{160};
    static constexpr std::chrono::milliseconds fadeOutDuration{220};

    // The floating panel that holds the ruler, as the navigator drives it.
    class Panel {
    public:
        virtual ~Panel() = default;
        // Whether the carousel is in a window on screen (the ruler only shows beside one).
        virtual bool anchorVisible() const = 0;
        virtual bool isVisible() const = 0;
        virtual double opacity() const = 0;
        // Sets the opacity at once, stopping a fade.
        virtual void setOpacity(double opacity) = 0;
        // Puts the panel beside the carousel's window, on top of it.
        virtual void place() = 0;
        // Shows the panel, fading in from transparent.
        virtual void fadeIn() = 0;
        // Fades to transparent, then runs `done` unless the fade was stopped.
        virtual void fadeOut(std::function<void()> done) = 0;
        // Hides at once, closing the ruler's calendar.
        virtual void orderOut() = 0;
    };

    using Defer = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

    explicit CarouselDateNavigator(QObject* parent = nullptr);
    ~CarouselDateNavigator() override;

    // Makes the panel the first time the ruler shows (the widgets by default
    // are given by the carousel's reader).
    std::function<std::unique_ptr<Panel>(CarouselDateNavigator&)> makePanel;
    // Runs work later on the main thread (QTimer by default); dropped once the
    // navigator is gone.
    void setDefer(Defer defer);

    // The cards are the carousel's listing, held shared: an update with the
    // listing it holds costs the same whatever its length, and so does one with
    // a new listing whose timeline was made from it.
    void update(const CarouselTimeline& timeline, std::shared_ptr<const ClippingListing> cards, bool vertical,
                double cardSize, std::function<void()> prepareToScrub, std::function<void()> backToTop);
    void attach(CarouselScrollView* scroll);
    void detach();

    // Closes the ruler at once (the bar hides, relayouts, or the listing changed).
    void hide();
    void show();
    void place();
    void scheduleHide(bool afterActivity);
    void keepVisible();
    // Scrolls the carousel to a ruler position and puts the marker there.
    void scrub(double fraction);
    // Moves the marker to where the carousel is.
    void syncRuler();
    // The carousel scrolled `travel` points for a wheel event at `timestamp` (seconds).
    void wheelMoved(double travel, double timestamp);

    // The furthest the carousel scrolls along its axis; 0 without one.
    double maxOffset() const;
    double scrollPosition() const;
    double visibleLength() const;

    CarouselDateRulerModel& ruler() { return ruler_; }
    const CarouselDateRulerModel& ruler() const { return ruler_; }
    Panel* panel() const { return panel_.get(); }
    bool panelVisible() const { return panel_ && panel_->isVisible(); }
    const CarouselTimeline& timeline() const { return timeline_; }
    // The carousel's cards, in order.
    const ClippingListing& cards() const { return *cards_; }
    bool vertical() const { return vertical_; }
    double cardSize() const { return cardSize_; }
    const CarouselAnchors& anchors() const { return anchors_; }
    int hideGeneration() const { return hideGeneration_; }
    bool hovered() const { return hovered_; }
    bool dragging() const { return dragging_; }
    const CarouselWheelTravel& wheelTravel() const { return wheel_; }

signals:
    // The ruler's timeline, layout or position changed: the panel repaints.
    void rulerChanged();

private:
    void later(std::chrono::milliseconds delay, std::function<void()> work);
    void fadeOut(int generation);
    void dragChanged(bool dragging);
    void hoverChanged(bool hovered);
    void jumpTo(const QDate& date);
    void skipToNow();

    Defer defer_;
    std::unique_ptr<Panel> panel_;
    CarouselDateRulerModel ruler_;
    QPointer<CarouselScrollView> scroll_;
    int hideGeneration_ = 0;
    CarouselTimeline timeline_;
    std::shared_ptr<const ClippingListing> cards_;
    bool vertical_ = true;
    double cardSize_ = 200;
    std::function<void()> prepareToScrub_;
    std::function<void()> backToTop_;
    CarouselWheelTravel wheel_;
    bool hovered_ = false;
    bool dragging_ = false;
    CarouselAnchors anchors_;
};

} // namespace brovik
