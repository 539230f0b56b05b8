/*
 * Fills the widget with a single scroll view and forwards to it: the document and display mode go
 * down to the scroll view, while Escape, announced by the canvas view inside it, comes up as this
 * widget's own signal.
 */
#include "app/markup/PinnedImageCanvas.h"

#include "app/markup/PinnedImageCanvasView.h"
#include "app/markup/PinnedImageScrollView.h"

#include <QVBoxLayout>

namespace brovik {

PinnedImageCanvas::PinnedImageCanvas(QWidget* parent)
    : QWidget(parent)
    , scrollView_(new PinnedImageScrollView(this)) {
    auto* layout = new QVBoxLayout(this);
    // Without margins the scroll view reaches the widget's edges.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollView_);
    connect(scrollView_->canvasView(), &PinnedImageCanvasView::escapePassedOn, this,
            &PinnedImageCanvas::escapePassedOn);
}

PinnedImageCanvasView* PinnedImageCanvas::canvasView() const {
    return scrollView_->canvasView();
}

void PinnedImageCanvas::setDocument(PinnedImageDocument* document) {
    scrollView_->setDocument(document);
}

void PinnedImageCanvas::setDisplayMode(bool displayMode) {
    scrollView_->setDisplayMode(displayMode);
}

} // namespace brovik
