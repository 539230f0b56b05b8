#pragma once

#include "app/bar/groups/GroupTabs.h"
#include "app/bar/panel/BarState.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QMenu;

namespace brovik {

class ClippingStore;

// One tab of the bottom layout's tab strip: an optional colour swatch and the
// title, on a faint background while it is the open tab, outlined in the accent
// colour while a dragged card would drop on it.
class GroupTabButton : public QAbstractButton {
    Q_OBJECT
public:
    GroupTabButton(GroupTabs::Item item, QWidget* parent = nullptr);

    const GroupTabs::Item& item() const { return item_; }
    bool isCurrent() const { return current_; }
    void setCurrent(bool current);
    bool isOutlined() const { return outlined_; }
    void setOutlined(bool outlined);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GroupTabs::Item item_;
    bool current_ = false;
    bool outlined_ = false;
};

// The bottom layout's tabs: "Clipboard History", one tab per clip group, and
// "Edit Clip Groups" at the end. A group's tab has a menu to rename, recolour,
// move or delete the group.
class GroupTabStrip : public QWidget {
    Q_OBJECT
public:
    GroupTabStrip(BarState& state, ClippingStore& store, QWidget* parent = nullptr);

    // Asks to delete a group (the owner confirms first).
    std::function<void(const ObjectID&)> onDeletePinboard;

    const QList<GroupTabButton*>& tabs() const { return tabs_; }
    // A group tab's menu, made anew; the caller owns it.
    QMenu* menuFor(const ObjectID& group, QWidget* parent = nullptr);
    // Reads the groups again.
    void rebuild();
    // Every tab's drop frame in the coordinates of `space`.
    ClippingDropFrames dropFrames(const QWidget* space) const;

signals:
    // The tabs were made anew or moved.
    void tabsChanged();

private:
    void stateChanged(BarState::Field field);
    void updateTabs();

    BarState& state_;
    ClippingStore& store_;
    QHBoxLayout* row_ = nullptr;
    QList<GroupTabButton*> tabs_;
    QList<GroupTabs::Group> groups_;
};

} // namespace brovik
