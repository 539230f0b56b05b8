#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace brovik {

// The preview of an image file whose path came from the clipboard, that is from
// another application. Only a regular file (a symbolic link to one is followed)
// of at most `maximumFileSize` bytes is read, so a path naming a pipe, a device
// or a huge file can neither block nor exhaust the worker; decoding stays under
// Qt's image allocation limit. Safe off the main thread; every failure is none.
namespace ImageFileThumbnail {

inline constexpr qint64 maximumFileSize = 128LL * 1024 * 1024;
inline constexpr int maxPixelSize = 1024;
inline constexpr double quality = 0.85;

std::optional<QByteArray> make(const QString& path, qint64 maximumSize = maximumFileSize);

} // namespace ImageFileThumbnail

} // namespace brovik
