/*
 * Tracks one drag at a time by a random session id and passes each insertion change through
 * storeInsertion, which signals only when the value differs.
 */
#include "app/bar/groups/ClipGroupDragState.h"

#include <QLineF>

namespace brovik {

int ClipGroupDragState::insertionIndex(int row, double y, double rowHeight) {
    // With rowHeight 38, y = 18 on row 2 gives 2 and y = 19 gives 3: the exact middle counts as
    // the lower half.
    return y < rowHeight / 2 ? row : row + 1;
}

bool ClipGroupDragState::shouldStartDrag(const QPointF& from, const QPointF& to) {
    return QLineF(from, to).length() >= dragThreshold;
}

QUuid ClipGroupDragState::beginDrag() {
    const QUuid session = QUuid::createUuid();
    session_ = session;
    storeInsertion(std::nullopt);
    return session;
}

void ClipGroupDragState::endDrag(const std::optional<QUuid>& session) {
    if (session && session != session_)
        return;
    // Cleared before the signal, so a listener already finds the drag inactive.
    session_.reset();
    storeInsertion(std::nullopt);
}

void ClipGroupDragState::setInsertion(int index) {
    if (isActive())
        storeInsertion(index);
}

void ClipGroupDragState::clearInsertion() {
    storeInsertion(std::nullopt);
}

void ClipGroupDragState::storeInsertion(const std::optional<int>& index) {
    if (insertion_ == index)
        return;
    insertion_ = index;
    emit insertionChanged();
}

} // namespace brovik
