#pragma once

#include "app/markup/MarkupGestureController.h"
#include "app/markup/PinnedImageDocument.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace brovik {

// The drawing surface of the markup canvas: the viewport of PinnedImageScrollView.
// It paints the crop on its page with the marks, the draft and the selection's
// handles, and feeds the mouse and Escape to a MarkupGestureController. The
// scroll view tells it the scale and where the crop lies in the scrolled content.
class PinnedImageCanvasView : public QWidget {
    Q_OBJECT
public:
    explicit PinnedImageCanvasView(QWidget* parent = nullptr);
    ~PinnedImageCanvasView() override;

    void setDocument(PinnedImageDocument* document);
    PinnedImageDocument* document() const { return document_; }
    void setDisplayMode(bool displayMode);
    bool isDisplayMode() const { return displayMode_; }

    // View points per image pixel.
    double scale() const { return scale_; }
    // Where the crop's top-left corner lies in the (scrolled) content.
    QPointF imageOrigin() const { return imageOrigin_; }
    // Set by the scroll view after each layout and scroll.
    void setGeometryState(double scale, QPointF imageOrigin, QPoint scrollOffset);

    // Image pixels under a viewport position, and back.
    QPointF imagePointAt(QPointF viewportPosition) const;
    QPointF viewportPositionOf(QPointF imagePoint) const;
    // The crop's page in viewport coordinates.
    QRectF pageRect() const;

    const MarkupGestureController* gestures() const { return gestures_.get(); }

    // The light and dark backgrounds around the page.
    static QColor canvasColor(bool dark);

signals:
    // A drag with no tool asks the scroll view to scroll by this many points.
    void panBy(QPointF delta);
    // Escape with nothing left to cancel: the window may close.
    void escapePassedOn();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void drawSelection(QPainter& painter, const class PinnedImageAnnotation& annotation) const;
    // The picture of the crop at the current scale, made once per scale.
    const QImage& scaledPicture();
    void updateCursor(QPointF viewportPosition);
    // The viewport area a change of the draft touches.
    QRect draftDamage(const std::optional<PinnedImageAnnotation>& before) const;
    QRect viewRectOf(const QRectF& imageRect) const;

    QPointer<PinnedImageDocument> document_;
    std::unique_ptr<MarkupGestureController> gestures_;
    bool displayMode_ = false;
    double scale_ = 1;
    QPointF imageOrigin_;
    QPoint scrollOffset_;
    QPointF lastPanPosition_;
    QImage scaledPicture_;
    qint64 scaledPictureKey_ = 0;
    QRectF scaledPictureCrop_;
    double scaledPictureScale_ = 0;
};

} // namespace brovik
