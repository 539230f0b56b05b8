/*
 * Builds date-stamped file names for clippings and converts a folder path to and from prefixed
 * bytes; both conversions share one prefix, so changing it makes bytes stored earlier fail to
 * resolve.
 */
#include "core/model/ClippingExport.h"

#include "core/support/Error.h"

#include <QCalendar>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace brovik::ClippingExport {

namespace {
// A marker and a version, then the path in the file system's encoding.
const QByteArray bookmarkPrefix = QByteArrayLiteral("BrovikFolderBookmark1\n");
} // namespace

QString filename(bool isImage, const QDateTime& date, const QTimeZone& timeZone) {
    // An invalid zone leaves the date in its own zone. Clippings of one kind from the same second
    // get equal names.
    const QString stamp =
        QLocale::c().toString(timeZone.isValid() ? date.toTimeZone(timeZone) : date,
                              QStringLiteral("yyyy-MM-dd HH.mm.ss"), QCalendar(QCalendar::System::Gregorian));
    return QStringLiteral("clipping ") + stamp + (isImage ? QStringLiteral(".png") : QStringLiteral(".txt"));
}

QByteArray bookmarkData(const QString& folderPath) {
    // A relative path is fixed against the current directory here, since resolveBookmark rejects
    // relative ones.
    return bookmarkPrefix + QFile::encodeName(QDir::cleanPath(QFileInfo(folderPath).absoluteFilePath()));
}

QString resolveBookmark(const QByteArray& bookmark) {
    const QString path = bookmark.startsWith(bookmarkPrefix)
                             ? QFile::decodeName(bookmark.mid(bookmarkPrefix.size()))
                             : QString();
    // A missing prefix also arrives here as an empty path. Whether the folder still exists is not
    // checked.
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        throw Error(CocoaError::domain, CocoaError::fileReadCorruptFile,
                    QStringLiteral("The file couldn’t be opened because it isn’t in the correct format."));
    return path;
}

} // namespace brovik::ClippingExport
