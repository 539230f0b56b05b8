#pragma once

#include "app/capture/previews/CapturePreviewController.h"

#include <QWidget>

namespace brovik {

class CapturePreviewStackView;

// The floating window of the capture previews: frameless, above other windows, on every
// desktop, never focused, its first click acting at once. Holds the preview column.
class CapturePreviewWindow : public QWidget, public CapturePreviewPanel {
    Q_OBJECT
public:
    explicit CapturePreviewWindow(CapturePreviewController& controller);

    CapturePreviewStackView* stackView() const { return view_; }

    void setFrame(const QRectF& frame) override;
    void orderFront() override;
    void orderOut() override;
    bool isVisible() const override { return QWidget::isVisible(); }

private:
    CapturePreviewStackView* view_ = nullptr;
};

} // namespace brovik
