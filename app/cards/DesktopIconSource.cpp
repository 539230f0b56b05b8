/*
 * Finds an application's icon as an image: the identifier leads to a desktop entry, and the
 * entry's icon value is either an absolute path or a name. A name is looked up in the icon theme
 * first and then in the pixmap folders. Each step that fails yields no image instead of an error.
 */
#include "app/cards/DesktopIconSource.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QStandardPaths>

namespace brovik {

namespace {

constexpr int iconSide = 128;
// Icon files are small; anything far larger is not read.
constexpr qint64 largestIconFile = 8 * 1024 * 1024;

std::optional<QImage> readIconFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > largestIconFile)
        return std::nullopt;
    QImageReader reader(path);
    const QSize size = reader.size();
    // Only images with a side above 512 are scaled while reading, keeping their proportions: 1024
    // by 512 becomes 128 by 64. One of 400 by 400 is returned at its full size.
    if (size.isValid() && (size.width() > 4 * iconSide || size.height() > 4 * iconSide))
        reader.setScaledSize(size.scaled(iconSide, iconSide, Qt::KeepAspectRatio));
    else if (!size.isValid()) // scalable formats report no size: draw at the icon size
        reader.setScaledSize(QSize(iconSide, iconSide));
    QImage image;
    // The size limit and the scaling come before this point, so a huge picture is not decoded in
    // full first.
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

DesktopIconSource::DesktopIconSource(QStringList applicationFolders, QStringList pixmapFolders)
    : entries_(std::move(applicationFolders))
    , pixmapFolders_(std::move(pixmapFolders)) {}

QStringList DesktopIconSource::defaultPixmapFolders() {
    QStringList folders;
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders.append(QDir(data).filePath(QStringLiteral("pixmaps")));
    return folders;
}

std::optional<QImage> DesktopIconSource::iconForApplication(const QString& identifier) {
    if (identifier.isEmpty())
        return std::nullopt;
    const auto entry = entries_.entryForApplication(identifier);
    if (!entry || entry->icon.isEmpty())
        return std::nullopt;
    return iconNamed(entry->icon);
}

std::optional<QImage> DesktopIconSource::iconNamed(const QString& icon) const {
    if (QDir::isAbsolutePath(icon))
        return readIconFile(icon);
    // A name with a slash is refused, since joined to a pixmap folder it could lead out of it.
    if (icon.contains(QLatin1Char('/')))
        return std::nullopt; // neither a file nor an icon name
    const QIcon themed = QIcon::fromTheme(icon);
    if (!themed.isNull()) {
        const QImage image = themed.pixmap(iconSide, iconSide).toImage();
        if (!image.isNull())
            return image;
    }
    // Folders are the outer loop, so an earlier folder wins whatever its file type, and within one
    // folder PNG comes before SVG and XPM. An unreadable file does not end the search.
    for (const QString& folder : pixmapFolders_) {
        for (const char* extension : {".png", ".svg", ".xpm"}) {
            if (auto image = readIconFile(QDir(folder).filePath(icon + QLatin1String(extension))))
                return image;
        }
    }
    return std::nullopt;
}

} // namespace brovik
