#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace brovik {

// Small JPEG previews of image files and image bytes. Stateless: every function
// may run on any thread, and none throws; every failure yields none.
namespace ThumbnailService {

// The image file extensions previews are made for, lower case: png, jpg, jpeg,
// heic, heif, gif, tiff, tif, bmp, webp.
const QSet<QString>& supportedExtensions();

// The largest image file a preview is made of: 128 MiB, far above any photo.
inline constexpr qint64 maximumFileSize = 128LL * 1024 * 1024;

// Whether the location's extension, lower-cased, is supported ("PHOTO.JPG" is).
bool isSupportedImage(const QUrl& fileURL);

// The first image of the file or the bytes, turned upright by its orientation
// tag, with its longest side limited to `maxPixelSize` (never enlarged), as
// JPEG at `quality` (0 to 1). Decoding is scaled where the format allows it (JPEG
// decodes straight at a fraction of its size), so a large photo is never held
// in memory at full size. None for empty bytes, a source that does not open as
// an image, a non-positive size or a failed encoding. A file is read only when
// it is a regular file (a pipe or device there never blocks the reader) of at
// most maximumFileSize bytes.
std::optional<QByteArray> thumbnailForImageAt(const QUrl& fileURL, int maxPixelSize, double quality);
std::optional<QByteArray> thumbnailFrom(const QByteArray& imageData, int maxPixelSize, double quality);

} // namespace ThumbnailService

} // namespace brovik
