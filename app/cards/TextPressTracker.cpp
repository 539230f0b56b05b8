#include "app/cards/TextPressTracker.h"

#include <QLineF>

namespace brovik {

void TextPressTracker::note(const QPointF& point) {
    if (!moved_ && QLineF(press_, point).length() >= dragThreshold)
        moved_ = true; // once moved, it stays moved
}

TextPressTracker::Outcome TextPressTracker::drag(const QPointF& point) {
    note(point);
    return moved_ && onCharacter_ ? Outcome::startSelection : Outcome::waiting;
}

TextPressTracker::Outcome TextPressTracker::release(const QPointF& point) {
    note(point);
    if (moved_)
        return Outcome::nothing;
    switch (clickCount_) {
    case 1:
        return Outcome::singleClick;
    case 2:
        return Outcome::doubleClick;
    default:
        return Outcome::nothing;
    }
}

} // namespace brovik
