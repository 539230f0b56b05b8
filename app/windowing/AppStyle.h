#pragma once

#include <QProxyStyle>

namespace brovik {

// The desktop's widget style with the few things the application draws its own
// way in every theme: the separator lines of menus, in the separator colour
// of the menu's palette, so that they stay visible in a dark theme.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit AppStyle(QStyle* base = nullptr);

    // Makes it the application's style, over the style the desktop chose.
    static void install();

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

} // namespace brovik
