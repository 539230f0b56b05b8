#pragma once

#include "app/bar/groups/ClipGroupControls.h"
#include "app/bar/groups/ClipGroupDragState.h"
#include "app/bar/groups/PinboardManagerModel.h"
#include "app/bar/panel/BarState.h"

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

#include <QPushButton>
class QAbstractButton;
class QDropEvent;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace brovik {

class ClippingStore;

class PinboardManagerView;

// One clip group in the manager: the drag handle, the colour swatch, the name
// (or its rename field) with the rename and delete buttons, and the delete
// confirmation while it is open. A drop target of the reorder drag: it shows the
// insertion line above itself (or below, as the last row) while the dragged
// group would land there.
class PinboardManagerRow : public QFrame {
    Q_OBJECT
public:
    PinboardManagerRow(PinboardManagerView& manager, const PinboardManagerModel::Row& row);

    const PinboardManagerModel::Row& row() const { return row_; }
    // Shows the group's current values, its place among `count` rows and the model's state.
    void update(const PinboardManagerModel::Row& row, int index, int count);

    ClipGroupDragHandle* handle() const { return handle_; }
    ClipGroupColourWell* swatch() const { return swatch_; }
    QLabel* nameLabel() const { return name_; }
    ClipGroupRenameField* renameField() const { return renameField_; }
    QAbstractButton* renameButton() const { return renameButton_; }
    QAbstractButton* saveButton() const { return saveButton_; }
    QAbstractButton* deleteButton() const { return deleteButton_; }
    // The confirmation's "Delete" and "Cancel"; null while it is closed.
    QAbstractButton* confirmDeleteButton() const { return confirmDelete_; }
    QAbstractButton* cancelDeleteButton() const { return cancelDelete_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool acceptsDrop(const QDropEvent* event) const;
    // Entering and moving: the insertion line follows an accepted drag.
    void dragOver(QDragMoveEvent* event);
    int insertionAt(const QDropEvent* event) const;
    void showEditing(bool editing);
    void showConfirmation(bool open);

    PinboardManagerView& manager_;
    PinboardManagerModel::Row row_;
    int index_ = 0;
    int count_ = 0;
    QVBoxLayout* column_ = nullptr;
    QHBoxLayout* line_ = nullptr;
    ClipGroupDragHandle* handle_ = nullptr;
    ClipGroupColourWell* swatch_ = nullptr;
    QLabel* name_ = nullptr;
    QAbstractButton* renameButton_ = nullptr;
    QPointer<ClipGroupRenameField> renameField_;
    QPointer<QAbstractButton> saveButton_;
    QAbstractButton* deleteButton_ = nullptr;
    QPointer<QWidget> confirmation_;
    QPointer<QAbstractButton> confirmDelete_;
    QPointer<QAbstractButton> cancelDelete_;
};

// The clip-group manager of the bar: every clip group in display order, to
// create, rename, recolour, reorder (by dragging a row's handle) and delete.
// Shown in place of the header and cards in the side layouts and beside the
// cards in the bottom layout while the bar state says the manager is open; its
// own state starts afresh each time it opens.
class PinboardManagerView : public QWidget {
    Q_OBJECT
public:
    PinboardManagerView(BarState& state, ClippingStore& store, QWidget* parent = nullptr);
    ~PinboardManagerView() override;

    PinboardManagerModel& model() { return model_; }
    ClipGroupDragState& groupDrag() { return groupDrag_; }
    BarState& state() { return state_; }

    // Whether a drop comes from a drag of this process; by default, whether Qt
    // knows its source here (drags of other applications have none).
    std::function<bool(const QDropEvent*)> isOwnDrag;

    QAbstractButton* doneButton() const { return done_; }
    QAbstractButton* newGroupButton() const { return newGroup_; }
    QWidget* newGroupForm() const { return form_; }
    QLineEdit* newNameField() const { return newName_; }
    ClipGroupColourWell* newColourWell() const { return newColour_; }
    QAbstractButton* addButton() const { return add_; }
    QAbstractButton* cancelButton() const { return cancel_; }
    QLabel* errorLine() const { return error_; }
    QLabel* emptyText() const { return empty_; }
    // The rows in display order.
    QList<PinboardManagerRow*> rows() const;
    PinboardManagerRow* row(const ObjectID& group) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void stateChanged(BarState::Field field);
    // Reads the groups again and brings the rows up to date.
    void reload();
    // Shows the model's state (form, error line, rows' editing and confirmation).
    void refresh();
    void focusNewName();

    BarState& state_;
    PinboardManagerModel model_;
    ClipGroupDragState groupDrag_;
    QList<PinboardManagerModel::Row> groups_;
    QHash<ObjectID, PinboardManagerRow*> rowsByGroup_;
    QAbstractButton* done_ = nullptr;
    QAbstractButton* newGroup_ = nullptr;
    QWidget* form_ = nullptr;
    QLineEdit* newName_ = nullptr;
    ClipGroupColourWell* newColour_ = nullptr;
    QPushButton* add_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* empty_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    bool appeared_ = false;
};

} // namespace brovik
