/*
 * Keeps the list of shown previews by building a new list for each change and handing it to
 * `assign`, which stores it before emitting, so a slot that reads `items()` sees the new state.
 */
#include "app/capture/previews/CapturePreviewStack.h"

namespace brovik {

CapturePreviewStack::CapturePreviewStack(QObject* parent)
    : QObject(parent) {}

void CapturePreviewStack::assign(QList<Item> items) {
    items_ = std::move(items);
    emit itemsChanged();
}

void CapturePreviewStack::clear() {
    if (!items_.isEmpty())
        assign({});
}

// With B unpinned and A pinned, inserting C into [B, A] gives [C, A].
void CapturePreviewStack::insert(Item item) {
    QList<Item> items{std::move(item)};
    for (const Item& earlier : std::as_const(items_)) {
        if (earlier->pinned())
            items.append(earlier);
    }
    assign(std::move(items));
}

void CapturePreviewStack::remove(const QUuid& id) {
    QList<Item> items;
    for (const Item& item : std::as_const(items_)) {
        if (item->id() != id)
            items.append(item);
    }
    // The loop can only drop items, so an equal size means the id was not found.
    if (items.size() != items_.size())
        assign(std::move(items));
}

void CapturePreviewStack::tick(double elapsed) {
    // Every item ticks, so "Copied" wears off on all of them even while one expires.
    QList<Item> kept;
    bool expired = false;
    for (const Item& item : std::as_const(items_)) {
        if (item->tick(elapsed))
            expired = true;
        else
            kept.append(item);
    }
    if (expired)
        assign(std::move(kept));
}

} // namespace brovik
