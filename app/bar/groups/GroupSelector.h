#pragma once

#include "app/bar/panel/BarState.h"

#include <QAbstractButton>
#include <QToolButton>

namespace brovik {

class BarStore;
class ClippingStore;

// The side layouts' clip-group selector: the open group's colour and name (or
// the history's), pressed to open or close the clip-group menu, and outlined in
// the accent colour while a dragged card shows the drop picker.
class GroupSelector : public QAbstractButton {
    Q_OBJECT
public:
    GroupSelector(BarState& state, const BarStore& store, ClippingStore& clippings,
                  QWidget* parent = nullptr);

    // What the label shows now.
    QString title() const { return title_; }
    bool showsColour() const { return colour_.has_value(); }
    // Reads the open group's name and colour again.
    void refresh();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BarState& state_;
    const BarStore& store_;
    ClippingStore& clippings_;
    QString title_;
    std::optional<QColor> colour_;
};

// "Edit Clip Groups": opens the clip-group manager.
class EditGroupsButton : public QToolButton {
    Q_OBJECT
public:
    // `side`: the side layouts' larger symbol in a 28 x 32 frame; else 28 x 34.
    EditGroupsButton(BarState& state, bool side, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool side_;
};

} // namespace brovik
