/*
 * Mirrors the stack as a column of tile widgets. Each `itemsChanged()` runs `rebuild`, which
 * matches previews to existing tiles by id, creates the missing ones, puts all in the list's order
 * and retires the rest. Clicks travel the other way, from a tile through a forwarding wrapper to
 * the view's callbacks.
 */
#include "app/capture/previews/CapturePreviewStackView.h"

#include "app/capture/previews/CapturePreviewTile.h"

#include <QScrollBar>
#include <QVBoxLayout>

namespace brovik {

CapturePreviewStackView::CapturePreviewStackView(CapturePreviewStack& stack, Callbacks callbacks,
                                                 QWidget* parent)
    : QScrollArea(parent)
    , stack_(&stack)
    , callbacks_(std::move(callbacks)) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    column_ = new QWidget;
    layout_ = new QVBoxLayout(column_);
    layout_->setContentsMargins(8, 8, 8, 8);
    layout_->setSpacing(8);
    layout_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    setWidget(column_);
    // Only the tiles paint: between and around them the window is see-through.
    column_->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    connect(&stack, &CapturePreviewStack::itemsChanged, this, &CapturePreviewStackView::rebuild);
    rebuild();
    // Nothing scrolls when the column first shows.
    if (!stack.items().isEmpty())
        firstID_ = stack.items().first()->id();
}

QList<CapturePreviewTile*> CapturePreviewStackView::tiles() const {
    QList<CapturePreviewTile*> ordered;
    for (int i = 0; i < layout_->count(); ++i) {
        if (auto* tile = qobject_cast<CapturePreviewTile*>(layout_->itemAt(i)->widget()))
            ordered.append(tile);
    }
    return ordered;
}

CapturePreviewTile* CapturePreviewStackView::tile(const QUuid& id) const {
    return tiles_.value(id);
}

void CapturePreviewStackView::rebuild() {
    if (!stack_)
        return;
    const auto& items = stack_->items();
    QHash<QUuid, CapturePreviewTile*> kept;
    for (int i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        // Taking the tile out of the old map means that whatever is still in `tiles_` after the
        // loop belongs to previews that left.
        CapturePreviewTile* tile = tiles_.take(item->id());
        if (!tile) {
            const std::weak_ptr<CapturePreviewItem> weak = item;
            const auto forward = [weak](const std::function<void(const Item&)>& callback) {
                return [weak, callback] {
                    // The locked pointer keeps the item alive through the callback, even if the
                    // callback removes it from the stack.
                    if (const Item locked = weak.lock(); locked && callback)
                        callback(locked);
                };
            };
            tile = new CapturePreviewTile(
                item, {forward(callbacks_.open), forward(callbacks_.dismiss), forward(callbacks_.copy)},
                column_);
        }
        kept.insert(item->id(), tile);
        // Taking the tile out before inserting it at `i` makes the layout follow the list: with
        // tiles [A, B] and items [C, A], C goes to 0, A to 1, and B is pushed behind them.
        layout_->removeWidget(tile);
        layout_->insertWidget(i, tile, 0, Qt::AlignHCenter);
        tile->show();
    }
    // A tile whose preview left may be the one whose button or menu is being handled.
    for (CapturePreviewTile* gone : std::as_const(tiles_)) {
        layout_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    tiles_ = std::move(kept);

    const std::optional<QUuid> first = items.isEmpty() ? std::nullopt : std::optional(items.first()->id());
    if (first != firstID_) {
        firstID_ = first;
        if (first) {
            // A new tile has no position until the layout runs, so it must run before `y()` is
            // read. The first tile sits at the 8-point margin, which gives 8 - 8 = 0, the very
            // top.
            column_->adjustSize();
            layout_->activate();
            verticalScrollBar()->setValue(std::max(0, tiles_.value(*first)->y() - 8));
        }
    }
}

} // namespace brovik
