#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace brovik {

// Reads the picture of a pinned image clipping: decoded with Qt's image reader
// under an allocation limit and turned upright by its orientation tag. Data that
// is not an image, a damaged image or one past the limit throws Error
// (fileReadCorruptFile or fileReadTooLarge) with a message for the user.
namespace PinnedImageReader {

// The most a decoded picture may take, in megabytes (4 bytes a pixel).
inline constexpr int allocationLimitMB = 256;

QImage read(const QByteArray& data);
QImage readFile(const QString& path);

} // namespace PinnedImageReader

} // namespace brovik
