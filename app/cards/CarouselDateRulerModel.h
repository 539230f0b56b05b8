#pragma once

#include "app/cards/CarouselTimeline.h"

#include <QDate>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <chrono>
#include <functional>
#include <vector>

namespace brovik {

// What the date ruler knows and decides, without a widget: its position
// (`fraction`, 0 = now, 1 = the oldest listed day), its scale of days, where a
// press starts a drag, how the wheel and accessibility steps move it, and its
// labels. It only keeps the position and reports through its callbacks; the
// navigator turns positions into carousel scrolling. Coordinates are the
// ruler's own, y growing downward. Main thread only.
//
// Interactions are bracketed by onDrag(true) and onDrag(false): a drag from
// press to release, a run of wheel events until 0.18 seconds after the last, an
// accessibility step. onHover brackets the pointer's presence over the ruler
// and the life of its calendar.
class CarouselDateRulerModel {
public:
    // Where the scale lies: vertical from y 92 over the height less 120;
    // horizontal from x 26 over the width less 52.
    static constexpr double verticalScaleStart = 92;
    static constexpr double verticalScaleMargin = 120;
    static constexpr double horizontalScaleStart = 26;
    static constexpr double horizontalScaleMargin = 52;
    // Presses nearer the top than these belong to the buttons.
    static constexpr double verticalPressTop = 80;
    static constexpr double horizontalPressBottomMargin = 38 + 18;
    // The baseline of the horizontal scale's ticks, this far above the bottom.
    static constexpr double horizontalTickBottom = 38;
    // One day of the wheel: 40 points of a trackpad, 3 lines of a wheel.
    static constexpr double pointsPerDay = 40;
    static constexpr double linesPerDay = 3;
    static constexpr std::chrono::milliseconds wheelEndDelay{180};
    static constexpr int verticalDivisions = 32;
    static constexpr int horizontalDivisions = 40;

    using Defer = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

    CarouselDateRulerModel();

    CarouselTimeline timeline;
    bool vertical = true;
    QSizeF size;

    std::function<void(double)> onScrub;
    std::function<void(bool)> onDrag;
    std::function<void(bool)> onHover;
    std::function<void()> onLatest;
    std::function<void(const QDate&)> onDate;
    // Runs work later on the main thread; the ruler's wheel end uses it.
    Defer defer;
    // Asks the view to repaint and refresh its labels.
    std::function<void()> changed;

    double fraction() const { return fraction_; }
    // Sets the position without reporting it (the navigator's own moves).
    void setFraction(double fraction);
    bool isDragging() const { return dragging_; }
    bool isWheeling() const { return wheelEndPending_; }
    bool calendarOpen() const { return calendarOpen_; }

    // MARK: Scale

    double scaleStart() const;
    double scaleLength() const;
    // Where a position sits along the scale.
    double positionOf(double fraction) const;
    struct Tick {
        double fraction = 0;
        bool major = false;
        QString label; // major ticks of a timeline with days: the day shown there
    };
    std::vector<Tick> ticks() const;

    // MARK: Labels

    // The date button's title: the shown day (14 Mar 2025) then " ⌄".
    QString dateTitle() const;
    // The accessible value: the shown day in full, or empty.
    QString accessibleValue() const;
    // The day the calendar opens on: the shown day, else today.
    QDate calendarDate(const QDate& today) const;

    // MARK: Interaction

    // Whether a press there drags the marker (elsewhere it belongs to the buttons).
    bool pressStartsDrag(const QPointF& point) const;
    // Answers whether a drag started.
    bool press(const QPointF& point);
    void move(const QPointF& point);
    void release(const QPointF& point);
    // A wheel or trackpad scroll: `delta` in points when `precise`, else in
    // lines; the larger axis counts, and positive moves towards now.
    void wheel(const QPointF& delta, bool precise);
    // One day towards the oldest (+1) or towards now (-1).
    void step(int direction);
    void pointerEntered();
    void pointerExited();
    void calendarOpened();
    void calendarClosed();
    void chooseLatest();
    // Ends a pending run of wheel events at once, reporting its end.
    void endWheel();
    // Forgets any interaction without reporting its end (the panel is going).
    void resetInteraction();

private:
    void moveTo(double fraction);
    void dragTo(const QPointF& point);
    void notify();

    double fraction_ = 0;
    bool dragging_ = false;
    bool wheelEndPending_ = false;
    int wheelGeneration_ = 0;
    bool calendarOpen_ = false;
};

} // namespace brovik
