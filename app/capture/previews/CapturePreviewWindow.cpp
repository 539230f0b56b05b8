#include "app/capture/previews/CapturePreviewWindow.h"

#include "app/capture/flow/CaptureWindows.h"
#include "app/capture/previews/CapturePreviewStackView.h"
#include "app/capture/previews/CapturePreviewTile.h"
#include "app/windowing/WindowShape.h"

#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace brovik {

CapturePreviewWindow::CapturePreviewWindow(CapturePreviewController& controller)
    : QWidget(nullptr, CaptureWindows::panelFlags) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // With a compositor only the tiles show, without a square behind them.
    setAttribute(Qt::WA_TranslucentBackground);
    // The window is never active; its help texts show all the same.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setWindowTitle(QStringLiteral("Capture Previews"));
    const QPointer<CapturePreviewController> weak = &controller;
    CapturePreviewStackView::Callbacks callbacks;
    callbacks.open = [weak](const CapturePreviewStackView::Item& item) {
        if (weak) {
            weak->openItem(item);
        } else if (item->open()) {
            item->open()(CaptureWindows::pointer());
        }
    };
    callbacks.dismiss = [weak](const CapturePreviewStackView::Item& item) {
        if (weak)
            weak->dismissItem(item);
    };
    callbacks.copy = [weak](const CapturePreviewStackView::Item& item) {
        if (weak)
            weak->copyItem(item);
    };
    view_ = new CapturePreviewStackView(controller.stack(), std::move(callbacks), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // Without a compositor the window is cut to the tiles.
    WindowShape::keep(this, [this] {
        QRegion tiles;
        for (const CapturePreviewTile* tile : view_->tiles())
            if (tile->isVisible())
                tiles += WindowShape::rounded(QRect(tile->mapTo(this, QPoint(0, 0)), tile->size()),
                                              CapturePreviewTile::cornerRadius);
        return tiles;
    });
}

void CapturePreviewWindow::setFrame(const QRectF& frame) {
    setGeometry(CaptureWindows::toolkitGeometry(frame));
    // The tiles take their places once the layout has run.
    layout()->activate();
    WindowShape::refresh(this);
    repaint();
}

void CapturePreviewWindow::orderFront() {
    CaptureWindows::showOnTop(this);
}

void CapturePreviewWindow::orderOut() {
    hide();
}

} // namespace brovik
