#pragma once

#include "app/bar/drag/ScreenPinDragPreview.h"
#include "app/bar/panel/BarState.h"

#include <QWidget>

namespace brovik {

class ClippingStore;

// The floating preview beside a dragged card: a 250 x 68 window above other
// windows that never takes the keyboard and lets the pointer through to what
// lies below. It says what releasing would do, following the bar state's drop
// target.
class DragPreviewPanel : public QWidget {
    Q_OBJECT
public:
    DragPreviewPanel(BarState& state, const ClippingStore& store, QWidget* transientParent = nullptr);

    // Shows a new title and pin state (the drop target is read from the state).
    void setContent(const QString& title, bool canPin);
    // What it shows now.
    ScreenPinDragPreview content() const;
    // Moves it beside a pointer at a screen point.
    void follow(const QPointF& screenPoint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BarState& state_;
    const ClippingStore& store_;
    QString title_;
    bool canPin_ = false;
};

} // namespace brovik
