#pragma once

#include "app/markup/PinnedImageDocument.h"
#include <QAbstractScrollArea>
#include <QPointer>
#include <QPointF>

#include <optional>

namespace brovik {

class PinnedImageCanvasView;

// The scroll area of the markup canvas: fits the crop to the window with a
// margin of 24 points (never enlarging it), applies the document's zoom about
// an anchor (the pointer for wheel zooms, else the centre), centres a crop
// smaller than the window and scrolls a larger one. Alt or Ctrl with the wheel
// and a pinch zoom; the plain wheel scrolls.
class PinnedImageScrollView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PinnedImageScrollView(QWidget* parent = nullptr);

    void setDocument(PinnedImageDocument* document);
    void setDisplayMode(bool displayMode);
    PinnedImageCanvasView* canvasView() const;

    // Recomputes the fit zoom, the scale, the content size and the scroll
    // position; runs after every resize and change of zoom or crop.
    void relayout();

protected:
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Zooms by a factor about a viewport position.
    void zoomAbout(QPointF position, double factor);
    void syncCanvas();

    QPointer<PinnedImageDocument> document_;
    std::optional<QPointF> zoomAnchor_;
    double scale_ = 1;
    QPointF imageOrigin_;
    bool displayMode_ = false;
};

} // namespace brovik
