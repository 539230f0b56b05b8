/*
 * Builds the pieces of the small floating panels: a dimmed header label, a frameless scroll list
 * and a rounded background. A caller makes the list once, then calls replaceRows for each new set
 * of rows and fills the layout it gets back.
 */
#include "app/bar/panel/FloatingList.h"

#include "app/bar/panel/BarSymbols.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brovik::FloatingList {

QLabel* header(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QPalette secondary = label->palette();
    secondary.setColor(QPalette::WindowText, primaryColour(parent, 0.55));
    label->setPalette(secondary);
    return label;
}

QScrollArea* list(QWidget* parent, bool scrollIndicators) {
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(scrollIndicators ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->viewport()->setAutoFillBackground(false);
    return area;
}

QVBoxLayout* replaceRows(QScrollArea* list, int spacing, const QMargins& margins) {
    // takeWidget hands the old rows over to this function, which must then free them; left in the
    // list, they would be deleted at once by setWidget.
    if (QWidget* old = list->takeWidget())
        old->deleteLater();
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    list->setWidget(content);
    return column;
}

void paintPanel(QWidget* panel, double radius, double outlineOpacity) {
    QPainter painter(panel);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The one pixel pen is centred on the path, so the half pixel inset keeps the outline inside
    // the panel: 100 pixels of width give a shape from 0.5 to 99.5.
    shape.addRoundedRect(QRectF(panel->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, panel->palette().color(QPalette::Window));
    painter.setPen(QPen(primaryColour(panel, outlineOpacity), 1));
    painter.drawPath(shape);
}

} // namespace brovik::FloatingList
