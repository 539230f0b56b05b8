#pragma once

#include "app/bar/groups/GroupTabs.h"
#include "app/bar/panel/BarState.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QScrollArea;

namespace brovik {

class BarStore;
class ClippingStore;

// One row of the clip-group menu: the group's colour (or the history's symbol),
// its name, a check mark on the open tab, highlighted while it is the menu's
// highlighted row. The pointer entering it highlights it.
class GroupMenuRow : public QAbstractButton {
    Q_OBJECT
public:
    // `item`: none for the manager row ("Edit Clip Groups…").
    GroupMenuRow(std::optional<GroupTabs::Item> item, int index, BarState& state, QWidget* parent = nullptr);

    int index() const { return index_; }
    const std::optional<GroupTabs::Item>& item() const { return item_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void nextCheckState() override {} // the check follows the open tab only

private:
    std::optional<GroupTabs::Item> item_;
    int index_;
    BarState& state_;
};

// The side layouts' clip-group menu under the group selector: "Clipboard
// History", each clip group, and "Edit Clip Groups…" below the list. The
// highlighted row follows the bar state's groupMenuIndex (moved by the pointer
// and the keys); choosing a row goes through BarState::chooseGroupMenuRow.
class ClippingGroupMenu : public QWidget {
    Q_OBJECT
public:
    ClippingGroupMenu(BarState& state, const BarStore& barStore, const ClippingStore& store,
                      QWidget* parent = nullptr);

    // Every row, the manager row last.
    const QList<GroupMenuRow*>& rows() const { return rows_; }
    QScrollArea* list() const { return list_; }
    // Reads the groups again.
    void rebuild();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void highlightChanged();

    BarState& state_;
    const BarStore& barStore_;
    const ClippingStore& store_;
    QScrollArea* list_ = nullptr;
    QWidget* managerSlot_ = nullptr;
    QList<GroupMenuRow*> rows_;
};

} // namespace brovik
