#pragma once

#include "app/capture/previews/CapturePreviewItem.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <memory>

namespace brovik {

// The previews shown, newest first. Every change replaces the list in one step and
// notifies `itemsChanged()` once. Interface thread only.
class CapturePreviewStack : public QObject {
    Q_OBJECT
public:
    using Item = std::shared_ptr<CapturePreviewItem>;

    explicit CapturePreviewStack(QObject* parent = nullptr);

    const QList<Item>& items() const { return items_; }
    // Empties the stack.
    void clear();
    // Puts `item` first and keeps, of the earlier previews, only the pinned ones.
    void insert(Item item);
    // Removes the item with that id; an unknown id changes nothing.
    void remove(const QUuid& id);
    // Advances every item and removes those that ran out.
    void tick(double elapsed);

signals:
    void itemsChanged();

private:
    void assign(QList<Item> items);

    QList<Item> items_;
};

} // namespace brovik
