#pragma once

#include "app/capture/flow/CaptureFloatingPanel.h"
#include "app/capture/scrolling/ScrollCaptureDirection.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVariantAnimation;

namespace brovik {

class ScreenCaptureController;

// The pulsing arrow over the scrolling capture's preview: a dark rounded badge with a
// white arrow, between 45 % and 100 % opacity every 0.85 s, steady with reduced
// motion. Clicks pass through it.
class ScrollDirectionBadgeView : public QWidget {
    Q_OBJECT
public:
    ScrollDirectionBadgeView(ScrollCaptureDirection direction, bool reduceMotion, QWidget* parent);

    ScrollCaptureDirection direction() const { return direction_; }
    double badgeOpacity() const { return opacity_; }
    bool pulsing() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ScrollCaptureDirection direction_;
    double opacity_;
    QVariantAnimation* pulse_ = nullptr;
};

// The live preview: the stitched image fitted inside a 14-point margin, or a spinner
// with "Preparing preview…" while there is none, and the arrow over it.
class ScrollingPreviewView : public QWidget {
    Q_OBJECT
public:
    explicit ScrollingPreviewView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    void setDirection(std::optional<ScrollCaptureDirection> direction);
    // With reduced motion the arrow does not pulse.
    void setReduceMotion(bool reduceMotion) { reduceMotion_ = reduceMotion; }

    const QImage& image() const { return image_; }
    // Where the image is drawn, in this widget.
    QRectF imageRect() const;
    ScrollDirectionBadgeView* badge() const { return badge_; }
    bool showsSpinner() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeBadge();

    QImage image_;
    QWidget* waiting_ = nullptr;
    QPointer<ScrollDirectionBadgeView> badge_;
    bool reduceMotion_ = false;
};

// The floating panel of a scrolling capture, beside the captured area: a header, the
// live preview with the arrow, the stitched size, the controller's message and detail,
// and Cancel with Finish (or Retry Save after a failed save). Follows the controller's
// changes live; dragged anywhere by its background; shown without taking the focus.
class ScrollingCapturePanel : public CaptureFloatingPanel {
    Q_OBJECT
public:
    explicit ScrollingCapturePanel(ScreenCaptureController& controller, QWidget* parent = nullptr);

    ScrollingPreviewView* preview() const { return preview_; }
    QLabel* sizeLabel() const { return size_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* detailLabel() const { return detail_; }
    QPushButton* actionButton() const { return action_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void refresh();

    QPointer<ScreenCaptureController> controller_;
    ScrollingPreviewView* preview_ = nullptr;
    QLabel* size_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* detail_ = nullptr;
    QPushButton* action_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace brovik
