#pragma once

#include "app/bar/groups/GroupTabs.h"
#include "app/bar/panel/BarState.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QPropertyAnimation;
class QScrollArea;

namespace brovik {

class ClippingStore;

// One row of the drop picker: the group's colour (or the history's symbol) and
// name, highlighted with a plus while a dragged card would drop on it.
class DropPickerRow : public QWidget {
    Q_OBJECT
public:
    DropPickerRow(GroupTabs::Item item, BarState& state, QWidget* parent = nullptr);

    const GroupTabs::Item& item() const { return item_; }
    bool isTarget() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GroupTabs::Item item_;
    BarState& state_;
};

// "Drop into a clip group": the list that opens under the side layouts' group
// selector while a card is dragged over it. Each row is a drop target; the
// visible list area and the rows report their frames for the drag. While the
// bar state's scroll direction is not 0 the list moves one row that way at
// once and then every 0.25 s.
class ClippingGroupDropPicker : public QWidget {
    Q_OBJECT
public:
    ClippingGroupDropPicker(BarState& state, const ClippingStore& store, QWidget* parent = nullptr);

    const QList<DropPickerRow*>& rows() const { return rows_; }
    QScrollArea* list() const { return list_; }
    // The list area (as groupMenu) and every row, in the coordinates of `space`.
    ClippingDropFrames dropFrames(const QWidget* space) const;
    // One auto-scroll step in the current direction (the timer runs it).
    void autoScrollStep();
    bool autoScrolling() const { return timer_.isActive(); }

signals:
    // The rows moved in the list (a scroll): their frames changed.
    void framesChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void directionChanged();

    BarState& state_;
    const ClippingStore& store_;
    QScrollArea* list_ = nullptr;
    QList<DropPickerRow*> rows_;
    QTimer timer_;
    int direction_ = 0;
    QPointer<QPropertyAnimation> scrolling_;
};

} // namespace brovik
