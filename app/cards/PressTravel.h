#pragma once

#include <QLineF>
#include <QPointF>

namespace brovik {

// Where a mouse press began and whether the pointer has since gone a threshold
// away from it: once it has, the press counts as moved until the next press,
// even when the pointer comes back. Cards tell drags from clicks with it, card
// texts selections from clicks.
class PressTravel {
public:
    explicit PressTravel(double threshold, const QPointF& origin = {})
        : threshold_(threshold)
        , origin_(origin) {}

    // A new press at `origin`.
    void press(const QPointF& origin) {
        origin_ = origin;
        moved_ = false;
    }
    // Notes a pointer position; answers whether the press has moved by now.
    bool note(const QPointF& point) {
        if (!moved_ && QLineF(origin_, point).length() >= threshold_)
            moved_ = true;
        return moved_;
    }
    // Forgets the movement (the press is over).
    void reset() { moved_ = false; }

    const QPointF& origin() const { return origin_; }
    bool moved() const { return moved_; }

private:
    double threshold_;
    QPointF origin_;
    bool moved_ = false;
};

} // namespace brovik
