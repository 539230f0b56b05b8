/*
 * Gives the QApplication a fixed style and palette when an environment variable asks for them, so
 * that pictures do not depend on the desktop's theme. applyShotsTheme() puts the application's
 * style over Fusion first and then chooses between darkPalette() and the palette of that style.
 */
#include "tests/support/ShotsTheme.h"

#include "app/windowing/AppStyle.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace brovik::testing {

namespace {

// The colours of a common dark desktop theme.
QPalette darkPalette() {
    QPalette palette;
    const QColor window(0x2b, 0x2b, 0x2b);
    const QColor base(0x1e, 0x1e, 0x1e);
    const QColor text(0xee, 0xee, 0xec);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x40, 0x40, 0x40));
    palette.setColor(QPalette::Midlight, QColor(0x33, 0x33, 0x33));
    palette.setColor(QPalette::Mid, QColor(0x22, 0x22, 0x22));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0x35, 0x35, 0x35));
    palette.setColor(QPalette::ToolTipText, text);
    // The text colour at about half opacity (0x80 of 0xff).
    palette.setColor(QPalette::PlaceholderText, QColor(0xee, 0xee, 0xec, 0x80));
    palette.setColor(QPalette::Link, QColor(0x78, 0xae, 0xed));
    // Setting a colour without naming a group sets it for all groups, so these must come after the
    // general colours or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return palette;
}

} // namespace

void applyShotsTheme() {
    const QString theme = qEnvironmentVariable("BROVIK_SHOTS_THEME");
    // An unset variable and an empty one count alike.
    if (theme.isEmpty())
        return;
    // The style comes before the palette because the light case asks the style now in place for
    // its palette. QApplication takes ownership of the style.
    QApplication::setStyle(new AppStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    // The comparison is exact, so any other value, "Dark" included, gives the light palette.
    QApplication::setPalette(theme == QLatin1String("dark") ? darkPalette()
                                                            : QApplication::style()->standardPalette());
}

} // namespace brovik::testing
