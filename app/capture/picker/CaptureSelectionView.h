#pragma once

#include "app/capture/picker/CaptureSelectionGesture.h"

#include <QFont>
#include <QImage>
#include <QWidget>

#include <functional>

namespace brovik {

// The overlay of one screen while an area is chosen: its frozen picture dimmed, the
// dragged rectangle at full brightness with a white outline, and a badge with the pixel
// size of the capture next to the pointer.
class CaptureSelectionView : public QWidget {
    Q_OBJECT
public:
    CaptureSelectionView(QSize size, QImage frozenImage);

    // Rectangles in the screen's own points (bottom-left origin, y up).
    std::function<QSizeF(const QRectF&)> measureSelection;
    std::function<void(const QRectF&)> onSelect;
    std::function<void()> onRefreshCursor;

    void clearSelection();
    const CaptureSelectionGesture& gesture() const { return gesture_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointF toView(QPointF position) const;
    QRectF toWidget(const QRectF& rect) const;
    void changed();

    QImage frozenImage_;
    QFont badgeFont_;
    CaptureSelectionGesture gesture_;
};

} // namespace brovik
