/*
 * Maps pointer positions and the click count to an Outcome, relying on PressTravel's lasting moved
 * flag.
 */
#include "app/cards/TextPressTracker.h"

namespace brovik {

TextPressTracker::Outcome TextPressTracker::drag(const QPointF& point) {
    // note() comes first so that movement is recorded even when no character was hit.
    return travel_.note(point) && onCharacter_ ? Outcome::startSelection : Outcome::waiting;
}

TextPressTracker::Outcome TextPressTracker::release(const QPointF& point) {
    if (travel_.note(point))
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
