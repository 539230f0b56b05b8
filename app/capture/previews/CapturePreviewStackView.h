#pragma once

#include "app/capture/previews/CapturePreviewStack.h"

#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QUuid>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace brovik {

class CapturePreviewTile;

// The scrolling column of preview tiles, newest at the top, 8 points apart inside an
// 8-point margin. A tile stays the same widget while its preview is shown. When a new
// preview arrives at the top the column scrolls back to it.
class CapturePreviewStackView : public QScrollArea {
    Q_OBJECT
public:
    using Item = CapturePreviewStack::Item;
    struct Callbacks {
        std::function<void(const Item&)> open;
        std::function<void(const Item&)> dismiss;
        std::function<void(const Item&)> copy;
    };

    CapturePreviewStackView(CapturePreviewStack& stack, Callbacks callbacks, QWidget* parent = nullptr);

    // The tiles in the column's order.
    QList<CapturePreviewTile*> tiles() const;
    CapturePreviewTile* tile(const QUuid& id) const;

private:
    void rebuild();

    QPointer<CapturePreviewStack> stack_;
    Callbacks callbacks_;
    QWidget* column_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QHash<QUuid, CapturePreviewTile*> tiles_;
    std::optional<QUuid> firstID_;
};

} // namespace brovik
