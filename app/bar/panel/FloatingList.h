#pragma once

#include <QMargins>
#include <QString>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace brovik {

// The pieces the bar's small floating panels share: the clip-group menu, the
// drop picker and the drag preview.
namespace FloatingList {

// A header line in the secondary style.
QLabel* header(const QString& text, QWidget* parent);
// A frameless, transparent vertical list that resizes its rows to its width.
QScrollArea* list(QWidget* parent, bool scrollIndicators);
// Puts a new, empty column of rows into the list and answers its layout. The old
// rows go once control returns to the event loop: one may be inside its own click.
QVBoxLayout* replaceRows(QScrollArea* list, int spacing, const QMargins& margins);
// The panel's rounded background with its faint outline.
void paintPanel(QWidget* panel, double radius, double outlineOpacity);

} // namespace FloatingList

} // namespace brovik
