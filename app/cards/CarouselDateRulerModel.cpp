/*
 * Turns presses, wheel deltas and steps into one clamped position. Each of these ends in moveTo(),
 * which stores the position, has the view refreshed and then reports the scrub. A wheel run has no
 * closing event of its own, so a deferred call ends it, and a generation number tells the latest
 * such call from outdated ones.
 */
#include "app/cards/CarouselDateRulerModel.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace brovik {

namespace {

// NaN is tested first because std::clamp would pass it through: its comparisons with NaN are all
// false.
double clamped(double fraction) {
    return std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
}

} // namespace

CarouselDateRulerModel::CarouselDateRulerModel() = default;

// Leaves out onScrub, so a scrub handler that sets the position here does not set off another
// scrub.
void CarouselDateRulerModel::setFraction(double fraction) {
    fraction_ = clamped(fraction);
    notify();
}

void CarouselDateRulerModel::notify() {
    if (changed)
        changed();
}

// MARK: Scale

double CarouselDateRulerModel::scaleStart() const {
    return vertical ? verticalScaleStart : horizontalScaleStart;
}

// Can be negative, such as -121 for a vertical ruler still at the default QSizeF of -1 by -1, so
// dragTo() checks it before dividing.
double CarouselDateRulerModel::scaleLength() const {
    return vertical ? size.height() - verticalScaleMargin : size.width() - horizontalScaleMargin;
}

// In a vertical ruler 420 high the scale is 300 long, so position 0.5 lies at 92 + 150 = 242.
double CarouselDateRulerModel::positionOf(double fraction) const {
    return scaleStart() + fraction * scaleLength();
}

std::vector<CarouselDateRulerModel::Tick> CarouselDateRulerModel::ticks() const {
    const int divisions = vertical ? verticalDivisions : horizontalDivisions;
    // Every 8th of 32 or 10th of 40 divisions is major, giving majors at 0, 1/4, 1/2, 3/4 and 1.
    // The division counts must stay multiples of 4 for the last tick to be major.
    const int majorEvery = divisions / 4;
    const auto& days = timeline.days();
    const int span = timeline.daySpan();
    const QLocale locale;
    std::vector<Tick> ticks;
    ticks.reserve(std::size_t(divisions) + 1);
    for (int i = 0; i <= divisions; ++i) {
        Tick tick{double(i) / divisions, i % majorEvery == 0, {}};
        if (tick.major && !days.empty()) {
            // The label is the calendar day at that point, whether or not it is listed: with a
            // span of 30 days the tick at 0.25 is round(7.5) = 8 days back.
            const QDate day = days.front().day.addDays(-qint64(std::round(span * tick.fraction)));
            if (day.isValid())
                tick.label = locale.toString(day, QStringLiteral("d MMM"));
        }
        ticks.push_back(std::move(tick));
    }
    return ticks;
}

// MARK: Labels

QString CarouselDateRulerModel::dateTitle() const {
    const auto day = timeline.dayAtFraction(fraction_);
    const QString date = day ? QLocale().toString(day->day, QStringLiteral("d MMM yyyy")) : QString();
    // Without any day the arrow remains, so the button still has something to show.
    return date + QStringLiteral(" \u2304");
}

QString CarouselDateRulerModel::accessibleValue() const {
    const auto day = timeline.dayAtFraction(fraction_);
    return day ? QLocale().toString(day->day, QLocale::LongFormat) : QString();
}

QDate CarouselDateRulerModel::calendarDate(const QDate& today) const {
    const auto day = timeline.dayAtFraction(fraction_);
    return day ? day->day : today;
}

// MARK: Interaction

bool CarouselDateRulerModel::pressStartsDrag(const QPointF& point) const {
    // At a height of 100 the horizontal drag area starts at y 44.
    return vertical ? point.y() >= verticalPressTop
                    : point.y() >= size.height() - horizontalPressBottomMargin;
}

bool CarouselDateRulerModel::press(const QPointF& point) {
    // A pending wheel run is ended first, so its onDrag(false) comes before this drag's
    // onDrag(true) and the pairs do not overlap.
    endWheel();
    if (!pressStartsDrag(point))
        return false;
    dragging_ = true;
    if (onDrag)
        onDrag(true);
    dragTo(point);
    return true;
}

void CarouselDateRulerModel::move(const QPointF& point) {
    if (dragging_)
        dragTo(point);
}

void CarouselDateRulerModel::release(const QPointF& point) {
    if (!dragging_)
        return;
    // The final position is scrubbed before the drag is reported as over, so it still falls inside
    // the bracket.
    dragTo(point);
    dragging_ = false;
    if (onDrag)
        onDrag(false);
}

void CarouselDateRulerModel::dragTo(const QPointF& point) {
    double t = (vertical ? point.y() : point.x()) - scaleStart();
    // A scale shorter than a point is not divided by.
    if (scaleLength() >= 1)
        t /= scaleLength();
    moveTo(t);
}

void CarouselDateRulerModel::moveTo(double fraction) {
    fraction_ = clamped(fraction);
    notify();
    if (onScrub)
        onScrub(fraction_);
}

void CarouselDateRulerModel::wheel(const QPointF& delta, bool precise) {
    const int span = timeline.daySpan();
    // A span of 0 is refused because it is the divisor below.
    if (dragging_ || span < 1)
        return;
    const double along = std::abs(delta.y()) >= std::abs(delta.x()) ? delta.y() : delta.x();
    if (along == 0)
        return;
    if (!wheelEndPending_ && onDrag)
        onDrag(true);
    wheelEndPending_ = true;
    const int generation = ++wheelGeneration_; // every event pushes the end back
    const double days = along / (precise ? pointsPerDay : linesPerDay);
    // With a span of 30 days, a trackpad delta of -80 points is -2 days and adds 2/30 to the
    // position, towards the oldest day.
    moveTo(fraction_ - days / span);
    // Without `defer` the run stays open until endWheel() or resetInteraction() is called.
    if (defer) {
        defer(wheelEndDelay, [this, generation] {
            if (wheelEndPending_ && generation == wheelGeneration_)
                endWheel();
        });
    }
}

void CarouselDateRulerModel::endWheel() {
    if (!wheelEndPending_)
        return;
    wheelEndPending_ = false;
    // Makes deferred calls that are still waiting outdated, so they cannot end a later run.
    ++wheelGeneration_;
    if (onDrag)
        onDrag(false);
}

void CarouselDateRulerModel::step(int direction) {
    if (onDrag)
        onDrag(true);
    moveTo(fraction_ + double(direction) / std::max(timeline.daySpan(), 1));
    if (onDrag)
        onDrag(false);
}

void CarouselDateRulerModel::pointerEntered() {
    if (onHover)
        onHover(true);
}

void CarouselDateRulerModel::pointerExited() {
    // The open calendar keeps the ruler as if the pointer stayed.
    if (!calendarOpen_ && onHover)
        onHover(false);
}

void CarouselDateRulerModel::calendarOpened() {
    endWheel();
    calendarOpen_ = true;
    if (onHover)
        onHover(true);
}

void CarouselDateRulerModel::calendarClosed() {
    // A repeated call, or one after resetInteraction(), finds the flag cleared and does not report
    // a second end of hover.
    if (!calendarOpen_)
        return;
    calendarOpen_ = false;
    if (onHover)
        onHover(false);
}

void CarouselDateRulerModel::chooseLatest() {
    if (onLatest)
        onLatest();
}

void CarouselDateRulerModel::resetInteraction() {
    wheelEndPending_ = false;
    ++wheelGeneration_;
    dragging_ = false;
    calendarOpen_ = false;
}

} // namespace brovik
