#pragma once

#include "app/bar/panel/BarState.h"

#include <QWidget>

#include <functional>

class QLineEdit;
class QMenu;
class QToolButton;

namespace brovik {

class BarStore;

// The bar's search row: the magnifying glass, the search field bound to the
// state's query, the clear button (only while there is a query), and the menu
// that filters by source app and clipping kind, drawn in the accent colour while
// a filter is active. Holds no state of its own.
class SearchRow : public QWidget {
    Q_OBJECT
public:
    SearchRow(BarState& state, const BarStore& store, QWidget* parent = nullptr);
    ~SearchRow() override;

    QLineEdit* field() const { return field_; }
    QToolButton* clearButton() const { return clear_; }
    QToolButton* filterButton() const;
    // The filter menu, its entries made anew from the store and the state, and
    // at its end "Settings…".
    QMenu* filterMenu();
    // The width at which the field shows the whole placeholder.
    int widthForWholePlaceholder() const;
    // "Settings…" of the menu.
    std::function<void()> openSettings;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class FilterButton;
    void stateChanged(BarState::Field field);
    void syncQuery();
    void syncFilters();
    void fillFilterMenu();
    // The whole placeholder where it fits, else the short one with the whole as help.
    void fitPlaceholder();
    // The pixels the field's text may take, of a field `width` wide.
    int textRoom(int width) const;

    BarState& state_;
    const BarStore& store_;
    QLineEdit* field_ = nullptr;
    QToolButton* clear_ = nullptr;
    FilterButton* filter_ = nullptr;
    QMenu* menu_ = nullptr;
};

} // namespace brovik
