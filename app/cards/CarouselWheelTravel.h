#pragma once

namespace brovik {

// How far the user has scrolled the carousel with the wheel in one quick burst,
// and whether that is a fling far enough into the history to offer the date
// ruler. A burst is a window of 0.25 seconds from its first event; slow
// scrolling starts window after window and never adds up. Pure arithmetic over
// event timestamps in seconds.
class CarouselWheelTravel {
public:
    static constexpr double window = 0.25;

    // Adds the travel (points) of an event at `timestamp`, starting a new window
    // when the event lies outside the current one (or before it). Answers the
    // travel of the current window.
    double add(double travel, double timestamp);
    void reset();

    double travel() const { return travel_; }
    double start() const { return start_; }

    // Whether a burst of `travel` points, leaving the carousel at `position`,
    // shows the ruler: only over content longer than 2 cards beyond the
    // visible area, past the first screenful or 3 cards (whichever is farther,
    // but no farther than the end), after at least 240 points or 1.2 cards.
    static bool showsRuler(double travel, double position, double maxOffset, double visibleLength,
                           double cardSize);

private:
    double travel_ = 0;
    double start_ = 0;
};

} // namespace brovik
