/*
 * Wraps the desktop's widget style and repaints only menu separators that have no text, passing
 * other controls to the wrapped style.
 */
#include "app/windowing/AppStyle.h"

#include "app/windowing/SemanticColors.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionMenuItem>

namespace brovik {

AppStyle::AppStyle(QStyle* base)
    : QProxyStyle(base) {}

void AppStyle::install() {
    // A repeated call finds the wrapper already in place and leaves it, so wrappers do not stack.
    if (qobject_cast<AppStyle*>(QApplication::style()))
        return;
    QApplication::setStyle(new AppStyle);
}

void AppStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element == CE_MenuItem && item && item->menuItemType == QStyleOptionMenuItem::Separator &&
        item->text.isEmpty()) {
        painter->save();
        painter->fillRect(option->rect, option->palette.color(QPalette::Window));
        // The inset applies at both ends: with a margin of 0 and a row 200 pixels wide, the line
        // starts 6 pixels in and is 188 long.
        const int inset = pixelMetric(PM_MenuHMargin, option, widget) + 6;
        const int y = option->rect.center().y();
        QPalette palette = option->palette;
        // A menu's rows lie on its window colour.
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        painter->fillRect(QRect(option->rect.left() + inset, y, option->rect.width() - 2 * inset, 1),
                          SemanticColors::separator(palette));
        painter->restore();
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

} // namespace brovik
