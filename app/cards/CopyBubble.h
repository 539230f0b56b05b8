#pragma once

#include "app/cards/CopyBubblePlacement.h"

#include <QWidget>

#include <functional>

namespace brovik {

// The small "Copy" bubble beside a card's text selection, with a pointer aimed
// at the selection's centre. A frameless child panel of the bar that never takes
// the keyboard focus: clicking it leaves the focus where it was.
class CopyBubble : public QWidget {
    Q_OBJECT
public:
    // `owner`: the bar's window, which the bubble stays above and moves with.
    explicit CopyBubble(QWidget* owner);

    // Run when the bubble is clicked.
    std::function<void()> onCopy;

    // Moves the bubble to its frame (screen coordinates) with its pointer on the
    // edge facing the selection, aimed at `target` (screen coordinates).
    void place(const CopyBubblePlacement::Placement& placement, const QPointF& target);
    CopyBubblePlacement::PointerEdge pointerEdge() const { return edge_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CopyBubblePlacement::PointerEdge edge_ = CopyBubblePlacement::PointerEdge::left;
    QPointF target_; // in the bubble's own coordinates
    bool pressed_ = false;
};

} // namespace brovik
