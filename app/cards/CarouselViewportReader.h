#pragma once

#include "app/cards/CarouselDateNavigator.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QPointF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace brovik {

class CarouselScrollView;

// Connects the bar's carousel of cards to its date navigator: it owns the
// navigator, hands it the carousel's listing, watches the wheel events over the
// carousel (measuring how far each one scrolled it, once it has), and after
// every scroll reports the card at the start of the visible area and moves the
// ruler's marker. Main thread only.
class CarouselViewportReader : public QObject {
    Q_OBJECT
public:
    // `carousel`: the widget the cards scroll in; `scroll`: its scroll position.
    // Both outlive the reader (the carousel owns it).
    CarouselViewportReader(QWidget* carousel, CarouselScrollView* scroll);
    ~CarouselViewportReader() override;

    CarouselDateNavigator* navigator() const { return navigator_; }
    // Receives the card at the start of the visible area after each scroll.
    std::function<void(const std::optional<ObjectID>&)> visible;

    void update(const CarouselTimeline& timeline, std::shared_ptr<const ClippingListing> cards, bool vertical,
                double cardSize, std::function<void()> prepareToScrub, std::function<void()> backToTop);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleReport();
    void reportVisible();

    QPointer<QWidget> carousel_;
    QPointer<CarouselScrollView> scroll_;
    CarouselDateNavigator* navigator_ = nullptr;
    bool reportPending_ = false;
    // The wheel event seen last: one event passes the filter once per widget it
    // propagates through (as a copy each time), and counts once.
    struct WheelIdentity {
        quint64 timestamp = 0;
        QPointF globalPosition;
        QPoint angleDelta;
        QPoint pixelDelta;
        bool operator==(const WheelIdentity&) const = default;
    };
    std::optional<WheelIdentity> lastWheel_;
};

} // namespace brovik
