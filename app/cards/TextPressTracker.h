#pragma once

#include "app/cards/PressTravel.h"

#include <QPointF>

namespace brovik {

// One mouse press on a card's text, from press to release: a press that does
// not move 4 points is a click (single or double, by the press's click count);
// one that moves becomes a text selection only when it started on a character,
// and otherwise does nothing at all.
class TextPressTracker {
public:
    static constexpr double dragThreshold = 4;

    enum class Outcome {
        waiting,        // keep tracking
        singleClick,    // released without moving, click count 1
        doubleClick,    // released without moving, click count 2
        startSelection, // hand the press over to text selection, from the press point
        nothing,        // released after moving, or another click count
    };

    TextPressTracker(const QPointF& press, bool startsOnCharacter, int clickCount)
        : travel_(dragThreshold, press)
        , onCharacter_(startsOnCharacter)
        , clickCount_(clickCount) {}

    bool moved() const { return travel_.moved(); }
    // Where the press began.
    const QPointF& origin() const { return travel_.origin(); }

    Outcome drag(const QPointF& point);
    Outcome release(const QPointF& point);

private:
    PressTravel travel_;
    bool onCharacter_;
    int clickCount_;
};

} // namespace brovik
