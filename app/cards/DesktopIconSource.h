#pragma once

#include "app/cards/ApplicationIcons.h"
#include "platform/xdg/DesktopEntries.h"

#include <QStringList>

namespace brovik {

// Application icons from the installed desktop entries: the entry that the
// identifier names (its ID, else its StartupWMClass, else an ID equal to it
// but for case), and its Icon, either a file or a name looked up in the icon
// theme and then in the pixmaps folders.
class DesktopIconSource final : public ApplicationIconSource {
public:
    explicit DesktopIconSource(QStringList applicationFolders = xdg::DesktopEntries::defaultFolders(),
                               QStringList pixmapFolders = defaultPixmapFolders());

    static QStringList defaultPixmapFolders();

    std::optional<QImage> iconForApplication(const QString& identifier) override;

private:
    std::optional<QImage> iconNamed(const QString& icon) const;

    xdg::DesktopEntries entries_;
    QStringList pixmapFolders_;
};

} // namespace brovik
