#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace brovik::ClippingExport {

// The name proposed for a clipping saved to a file: "clipping 2024-03-05
// 14.07.09.png" (".txt" for text), the moment written in `timeZone` with the
// Gregorian calendar, whatever the user's locale.
QString filename(bool isImage, const QDateTime& date, const QTimeZone& timeZone);

// The stored form of the default save folder ("clippingSaveFolderBookmark"):
// opaque bytes that name the folder by its absolute path.
QByteArray bookmarkData(const QString& folderPath);
// The folder path a bookmark names. Throws Error (NSCocoaErrorDomain 259) for
// bytes that are no bookmark.
QString resolveBookmark(const QByteArray& bookmark);

} // namespace brovik::ClippingExport
