#include "app/settings/SettingsSymbols.h"

#include "app/windowing/MenuIcons.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include <map>

namespace brovik {

namespace {

struct Symbol {
    // A freedesktop icon-theme name; empty when no theme has one that fits.
    const char* themeName;
    // The body of a 24 x 24 SVG drawn with 2-wide round black strokes.
    const char* body;
};

const std::map<QString, Symbol>& symbols() {
    static const std::map<QString, Symbol> table = {
        {QStringLiteral("gearshape"),
         {"preferences-system", "<circle cx='12' cy='12' r='3'/><circle cx='12' cy='12' r='6.5'/>"
                                "<path d='M12 2v3.5M12 18.5V22M2 12h3.5M18.5 12H22M4.9 4.9l2.5 2.5M16.6 "
                                "16.6l2.5 2.5M4.9 19.1l2.5-2.5M16.6 7.4l2.5-2.5'/>"}},
        {QStringLiteral("clock.arrow.circlepath"),
         {"document-open-recent", "<path d='M4 12a8 8 0 1 0 2.3-5.7'/><path d='M4 3v4h4'/>"
                                  "<path d='M12 8v4l3 2'/>"}},
        {QStringLiteral("command"),
         {"preferences-desktop-keyboard-shortcuts",
          "<path d='M9 9V6a3 3 0 1 0-3 3h12a3 3 0 1 0-3-3v12a3 3 0 1 0 3-3H6a3 3 0 1 0 3 3z'/>"}},
        {QStringLiteral("eyedropper"),
         {"color-picker", "<path d='M14 6l4 4'/><path d='M15.5 3.5a2.1 2.1 0 0 1 3 0l2 2a2.1 2.1 0 0 1 0 "
                          "3L18 11l-5-5z'/><path d='M13.5 8.5L5 17v2.5h2.5L16 11'/>"}},
        {QStringLiteral("hand.raised"),
         {"", "<path d='M8 13V5.5a1.5 1.5 0 0 1 3 0V12M11 11V4a1.5 1.5 0 0 1 3 0v7M14 11V5.5a1.5 1.5 0 0 1 3 "
              "0V14c0 4-2.5 7-6 7-2.5 0-3.8-1.2-5.3-3.6L4 14.2a1.5 1.5 0 0 1 2.6-1.5L8 15'/>"}},
        {QStringLiteral("icloud"),
         {"", "<path d='M7 19h10.5a4.5 4.5 0 0 0 .6-8.96A6 6 0 0 0 6.4 10.1 4.5 4.5 0 0 0 7 19z'/>"}},
        {QStringLiteral("externaldrive"),
         {"drive-harddisk", "<rect x='3' y='7' width='18' height='10' rx='2'/><path d='M3 13h18'/>"
                            "<circle cx='17' cy='15' r='0.6' fill='black'/>"}},
        {QStringLiteral("app.dashed"),
         {"", "<rect x='4' y='4' width='16' height='16' rx='4' stroke-dasharray='3 2.4'/>"}},
        {QStringLiteral("minus.circle"),
         {"list-remove", "<circle cx='12' cy='12' r='9'/><path d='M8 12h8'/>"}},
        {QStringLiteral("app.badge"),
         {"",
          "<rect x='4' y='4' width='16' height='16' rx='4'/><circle cx='18' cy='6' r='2.5' fill='black'/>"}},
        {QStringLiteral("arrow.down.circle"),
         {"", "<circle cx='12' cy='12' r='9'/><path d='M12 7v10M8 13l4 4 4-4'/>"}},
        {QStringLiteral("rectangle.split.3x1"),
         {"", "<rect x='3' y='6' width='18' height='12' rx='2'/><path d='M9 6v12M15 6v12'/>"}},
        {QStringLiteral("doc.on.clipboard"),
         {"edit-paste",
          "<rect x='5' y='4' width='14' height='17' rx='2'/><path d='M9 4V3h6v1M9 10h6M9 14h6'/>"}},
        {QStringLiteral("viewfinder"),
         {"",
          "<path d='M4 9V5a1 1 0 0 1 1-1h4M15 4h4a1 1 0 0 1 1 1v4M20 15v4a1 1 0 0 1-1 1h-4M9 20H5a1 1 0 0 "
          "1-1-1v-4'/>"}},
        {QStringLiteral("pencil.tip.crop.circle"),
         {"", "<circle cx='12' cy='12' r='9'/><path d='M9 15l1-3 4-4 2 2-4 4z'/>"}},
        {QStringLiteral("folder"),
         {"folder", "<path d='M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z'/>"}},
        {QStringLiteral("arrow.triangle.2.circlepath"),
         {"view-refresh", "<path d='M4 12a8 8 0 0 1 13.7-5.6L20 8.7'/><path d='M20 4v4.7h-4.7'/>"
                          "<path d='M20 12a8 8 0 0 1-13.7 5.6L4 15.3'/><path d='M4 20v-4.7h4.7'/>"}},
        {QStringLiteral("target"),
         {"",
          "<circle cx='12' cy='12' r='9'/><circle cx='12' cy='12' r='5'/><circle cx='12' cy='12' r='1'/>"}},
        {QStringLiteral("lock.shield"),
         {"", "<path d='M12 3l8 3v6c0 4.5-3.4 8-8 9-4.6-1-8-4.5-8-9V6z'/><rect x='9' y='11' width='6' "
              "height='5' rx='1'/><path d='M10 11V9.5a2 2 0 0 1 4 0V11'/>"}},
        {QStringLiteral("viewfinder"),
         {"",
          "<path d='M4 8V5a1 1 0 0 1 1-1h3M16 4h3a1 1 0 0 1 1 1v3M20 16v3a1 1 0 0 1-1 1h-3M8 20H5a1 1 0 0 "
          "1-1-1v-3'/><circle cx='12' cy='12' r='3'/>"}},
        {QStringLiteral("doc.on.clipboard"),
         {"edit-paste", "<rect x='5' y='4' width='12' height='16' rx='2'/><path d='M9 3h4v3H9z'/><path "
                        "d='M9 11h4M9 15h4'/>"}},
        {QStringLiteral("exclamationmark.triangle"),
         {"dialog-warning", "<path d='M12 4l9 16H3z'/><path d='M12 10v4M12 17v.5'/>"}},
    };
    return table;
}

QPixmap renderBundled(const Symbol& symbol) {
    QImage image = renderSymbolSvg(symbol.body);
    if (image.isNull())
        return {};
    QPainter painter(&image);
    // In the text colour, as the theme's symbolic icons are.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), QApplication::palette().color(QPalette::Active, QPalette::WindowText));
    painter.end();
    return QPixmap::fromImage(image);
}

} // namespace

QIcon settingsSymbol(const QString& symbol) {
    static QHash<QString, QIcon> cache;
    if (const auto cached = cache.constFind(symbol); cached != cache.cend())
        return *cached;
    const auto found = symbols().find(symbol);
    if (found == symbols().end())
        return {};
    QIcon icon;
    if (*found->second.themeName)
        icon = QIcon::fromTheme(QString::fromLatin1(found->second.themeName));
    if (icon.isNull())
        icon = QIcon(renderBundled(found->second));
    cache.insert(symbol, icon);
    return icon;
}

} // namespace brovik
